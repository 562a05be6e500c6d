/*
 * Draws a two-state switch by keeping an off face and an on face as children and showing one of
 * them. on_ is the real state and show() copies it to the faces, so a change to on_ has to be
 * followed by show(). A press goes through handleTouch() to setState() and, for a radio, on to
 * turnOffGroupPeers(), which writes straight into the other switches without firing their
 * callbacks. onPress comes at touch down with the new state already set, onRelease only if the
 * finger lifts inside.
 */
#include "engine/widget/switch.hpp"

#include <vector>

#include "engine/facade/engine.hpp"
#include "engine/widget/shapes.hpp"

namespace eng {

namespace {

const char* imageFor(SwitchStyle style, bool on) {
    if (style == SwitchStyle::Radio) return on ? "widget-radio-on.png" : "widget-radio-off.png";
    return on ? "widget-checkbox-on.png" : "widget-checkbox-off.png";
}

// Drawn when the switch pictures are not among the resources.
std::unique_ptr<DisplayObject> vectorFace(SwitchStyle style, bool on, double w, double h, double px) {
    Mesh2D m;
    // Everything scales with the shorter side and is centred on 0. A 30 by 30 switch gets a box of
    // 24, from -12 to 12, which leaves room for outline and shadow.
    const double s = std::min(w, h);
    const double box = s * 0.8;
    if (style == SwitchStyle::Checkbox) {
        const double l = -box / 2, t = -box / 2, r = box * 0.22;
        appendShadow(m, l, t + s * 0.05, box, box, r, s * 0.12, style::shadow());
        // The outline is a larger dark shape under the face, not a stroke. For a box of 24 it is
        // 26 wide, with a face of 23 on it when on and 22 when off.
        appendRoundedRect(m, l - 1, t - 1, box + 2, box + 2, r + 1, style::blueDark(), style::blueDark(), px);
        if (on) {
            appendRoundedRect(m, l + 0.5, t + 0.5, box - 1, box - 1, r, style::blueLight(), style::blue());
            appendPolyline(m, {{-box * 0.27, box * 0.02}, {-box * 0.07, box * 0.22}, {box * 0.28, -box * 0.2}},
                           std::max(2.0, s * 0.11), style::yellow());
        } else {
            appendRoundedRect(m, l + 1, t + 1, box - 2, box - 2, r - 0.5, Color{1, 1, 1, 1}, style::paper());
        }
    } else {
        const double rad = box / 2;
        appendShadow(m, -rad, -rad + s * 0.05, box, box, rad, s * 0.12, style::shadow());
        // Same layering as the check box: for a radius of 12, a dark disc of 13 lies under a face
        // of 11.
        appendDisc(m, 0, 0, rad + 1, style::blueDark(), 40, px);
        appendDisc(m, 0, 0, rad - 1, on ? style::paper() : Color{1, 1, 1, 1});
        if (on) {
            appendDisc(m, 0, 0, rad * 0.55, style::blue(), 40, px);
            appendDisc(m, -rad * 0.12, -rad * 0.14, rad * 0.2, Color{1, 1, 1, 0.35f});
        }
    }
    return std::make_unique<MeshShape>(std::move(m), w, h);
}

void collectRadios(Group& g, const std::string& groupId, std::vector<Switch*>& out) {
    for (auto& c : g.children()) {
        if (auto* sw = dynamic_cast<Switch*>(c.get())) {
            if (sw->switchStyle() == SwitchStyle::Radio && sw->radioGroup() == groupId) out.push_back(sw);
            // A switch is itself a group, so without this the search would go on into its faces.
            continue;
        }
        if (auto* sub = dynamic_cast<Group*>(c.get())) collectRadios(*sub, groupId, out);
    }
}

}  // namespace

Switch::Switch(Engine& engine, SwitchOptions options) : engine_(engine), options_(std::move(options)) {
    name = options_.name;
    automationLabel = options_.name.empty() ? options_.id : options_.name;
    onPress = std::move(options_.onPress);
    onRelease = std::move(options_.onRelease);
    isTouchable = options_.touchable;
    // Set directly and not through setState(), so creating a radio that is on leaves its group's
    // others as they are.
    on_ = options_.initialState == SwitchState::On;
    const double w = options_.width, h = options_.height;
    auto& hit = add<Rect>(w, h);
    hit.alpha = 0;
    hit.isHitTestable = true;
    hit.name = "hit area";
    hitArea_ = hit.handle();
    // Each state falls back on its own: if just one picture is missing, that face is drawn and the
    // other stays a picture.
    for (bool state : {false, true}) {
        std::unique_ptr<DisplayObject> face;
        std::string file = state ? options_.onImage : options_.offImage;
        if (file.empty()) file = imageFor(options_.style, state);
        if (auto img = engine_.graphics().loadImage(file)) {
            auto image = std::make_unique<Image>();
            image->setPicture(file, *img);
            image->fileName = file;
            image->setWidth(w);
            image->setHeight(h);
            face = std::move(image);
        } else {
            // The last argument is the size of one screen pixel in content units.
            face = vectorFace(options_.style, state, w, h, 1 / engine_.graphics().pixelsPerUnit());
        }
        face->name = state ? "on" : "off";
        (state ? onFace_ : offFace_) = insert(std::move(face)).handle();
    }
    show();
    onTouch = [](DisplayObject& self, const TouchEvent& e) { return static_cast<Switch&>(self).handleTouch(e); };
}

void Switch::show() {
    if (auto* f = onFace_.get()) f->isVisible = on_;
    if (auto* f = offFace_.get()) f->isVisible = !on_;
}

// Gathers the peers first and changes them afterwards. Radios with a group id are looked for in
// the whole tree, at any depth; those without one only among direct siblings. A switch with no
// parent has no peers.
void Switch::turnOffGroupPeers() {
    std::vector<Switch*> peers;
    if (options_.radioGroup.empty()) {
        // Without a group id the radios sharing a parent belong together.
        if (Group* p = parent())
            for (auto& c : p->children())
                if (auto* sw = dynamic_cast<Switch*>(c.get()))
                    if (sw->switchStyle() == SwitchStyle::Radio && sw->radioGroup().empty()) peers.push_back(sw);
    } else {
        // Climbs to the topmost ancestor, so radios with the same id exclude each other even when
        // they sit in different groups.
        Group* root = parent();
        while (root && root->parent()) root = root->parent();
        if (root) collectRadios(*root, options_.radioGroup, peers);
    }
    for (Switch* sw : peers)
        if (sw != this) {
            sw->on_ = false;
            sw->show();
        }
}

void Switch::setState(SwitchState s) {
    // on_ is set before the peers are turned off; the loop there skips this switch, so it stays
    // on.
    on_ = s == SwitchState::On;
    if (on_ && options_.style == SwitchStyle::Radio) turnOffGroupPeers();
    show();
}

bool Switch::handleTouch(const TouchEvent& e) {
    DisplayObject* hit = hitArea_.get();
    // Worked out anew for each event, so a finger that slides off and lifts outside fires no
    // onRelease.
    const bool inside = hit && hit->containsPoint(e.x, e.y);
    switch (e.phase) {
        case TouchPhase::Began:
            if (!isTouchable || !inside || worldAlpha() <= 0.01) return false;
            tracking_ = true;
            // A radio can only be pressed on, never off; a check box flips. This comes before
            // onPress so that the callback sees the new state.
            setState(options_.style == SwitchStyle::Radio || !on_ ? SwitchState::On : SwitchState::Off);
            if (auto cb = onPress) cb(SwitchEvent{*this, options_.id, on_});
            return true;
        case TouchPhase::Moved:
            return true;
        case TouchPhase::Ended:
            if (!tracking_) return true;
            // The state changed at touch down, so lifting outside skips onRelease but does not
            // flip the switch back.
            tracking_ = false;
            if (inside)
                if (auto cb = onRelease) cb(SwitchEvent{*this, options_.id, on_});
            return true;
        case TouchPhase::Cancelled:
            // A cancelled touch also keeps the new state, and fires nothing.
            tracking_ = false;
            return true;
    }
    return true;
}

// The state not shown comes with a touch, too late to load its picture then.
void Switch::draw(DrawContext& ctx, const Affine& world, double alpha) {
    // The hidden face is picked from on_ on each call, so the two swap roles after a press.
    prepareHidden(on_ ? offFace_.get() : onFace_.get(), ctx, world);
    Group::draw(ctx, world, alpha);
}

void Switch::prepare(DrawContext& ctx, const Affine& world) {
    prepareHidden(on_ ? offFace_.get() : onFace_.get(), ctx, world);
    Group::prepare(ctx, world);
}

}  // namespace eng
