/*
 * Shows a push button and turns touches into press and release callbacks. The constructor adds an
 * invisible hit area, then buildFaces() makes the normal and pressed faces and setLabel() the text
 * above them. handleTouch() follows a touch from Began to its end and calls showPressed(), which
 * switches the faces, the tint and the label's colour and place. The children are reached through
 * handles, which can be empty.
 */
#include "engine/widget/button.hpp"

#include <cmath>

#include <fmt/format.h>

#include "engine/facade/engine.hpp"
#include "engine/widget/scroller.hpp"

namespace eng {

namespace {

// The stock face: a glossy pill with a soft shadow; pressed, it sinks a
// little and takes the highlight colours.
std::unique_ptr<DisplayObject> vectorFace(const ButtonShapeStyle& s, double w, double h, bool pressed) {
    auto g = std::make_unique<Group>();
    // The radius is held to half the height: a cornerRadius of 30 on a button 100 by 40 becomes
    // 20, and the body measures 98 by 37.
    const double r = std::min(s.cornerRadius, h / 2);
    const double sink = pressed ? 1 : 0;
    auto& body = g->add<RoundedRect>(w - 2, h - 3, r);
    body.y = -1 + sink;
    body.fill = pressed ? s.pressedTop : s.fillTop;
    body.fillBottom = pressed ? s.pressedBottom : s.fillBottom;
    body.stroke = s.stroke;
    body.strokeWidth = 1.25;
    body.shadow = Shadow{0, pressed ? 1.0 : 2.5, pressed ? 2.5 : 5, style::shadow()};
    auto& gloss = g->add<RoundedRect>(w - 2 - 2 * r * 0.6, (h - 3) * 0.38, r * 0.6);
    // Placed relative to the body, so the gloss sinks with it. At height 40 it sits 8.14 above the
    // body's y: -9.14 at rest, -8.14 pressed.
    gloss.y = body.y - (h - 3) * 0.22;
    gloss.fill = Color{1, 1, 1, pressed ? 0.35f : 0.45f};
    gloss.fillBottom = Color{1, 1, 1, 0};
    return g;
}

}  // namespace

Button::Button(Engine& engine, ButtonOptions options) : engine_(engine), options_(std::move(options)) {
    name = options_.name;
    automationLabel = options_.label.empty() ? options_.name : options_.label;
    // The callbacks are moved out of options_, so from here on only onPress and onRelease hold
    // them.
    onPress = std::move(options_.onPress);
    onRelease = std::move(options_.onRelease);
    // The hit area is the button's box, whatever its pictures' transparency.
    auto& hit = add<Rect>(options_.width, options_.height);
    hit.alpha = 0;
    hit.isHitTestable = true;
    hit.name = "hit area";
    hitArea_ = hit.handle();
    buildFaces();
    if (!options_.label.empty()) setLabel(options_.label);
    onTouch = [](DisplayObject& self, const TouchEvent& e) { return static_cast<Button&>(self).handleTouch(e); };
}

Button::~Button() = default;

// Gives a drawn face for an empty file name, the picture stretched to the button's size if it
// loads, or else a plain coloured box and a log line. The result is never null, which buildFaces()
// relies on.
std::unique_ptr<DisplayObject> Button::makeFace(const std::string& file, bool pressed) {
    const double w = options_.width, h = options_.height;
    if (file.empty()) return vectorFace(options_.shape, w, h, pressed);
    if (auto img = engine_.graphics().loadImage(file)) {
        auto face = std::make_unique<Image>();
        face->setPicture(file, *img);
        face->fileName = file;
        face->setWidth(w);
        face->setHeight(h);
        return face;
    }
    engine_.log().line(
        fmt::format("Button {}: missing image {}", options_.id.empty() ? options_.name : options_.id, file));
    auto face = std::make_unique<RoundedRect>(w, h, std::min(12.0, h / 2));
    face->fill = pressed ? style::blue() : style::yellow();
    face->stroke = style::blueDark();
    face->strokeWidth = 1.5;
    face->name = file;
    return face;
}

void Button::draw(DrawContext& ctx, const Affine& world, double alpha) {
    // The pressed face is hidden until the first touch, so it is handed over for preparation
    // separately.
    prepareHidden(overFace_.get(), ctx, world);
    Group::draw(ctx, world, alpha);
}

void Button::prepare(DrawContext& ctx, const Affine& world) {
    prepareHidden(overFace_.get(), ctx, world);
    Group::prepare(ctx, world);
}

void Button::buildFaces() {
    if (auto* f = defaultFace_.get()) detach(*f);
    if (auto* f = overFace_.get()) detach(*f);
    // Cleared by hand, since the new set may have no pressed face to replace it; defaultFace_ is
    // always assigned below.
    overFace_.reset();
    // With no files, both faces are drawn. With only a default file there is no pressed face, and
    // showPressed() tints the picture instead. With only an over file, a drawn face is paired with
    // that picture.
    const bool vector = options_.defaultFile.empty() && options_.overFile.empty();
    auto def = makeFace(options_.defaultFile, false);
    def->name = "default";
    // Inserted at a fixed place rather than added, so that a rebuild keeps the new faces beneath
    // an existing label.
    defaultFace_ = insertAt(1, std::move(def)).handle();
    if (vector || !options_.overFile.empty()) {
        auto over = makeFace(vector ? std::string() : options_.overFile, true);
        over->name = "over";
        over->isVisible = false;
        overFace_ = insertAt(2, std::move(over)).handle();
    }
    // A rebuild may happen during a press, so the new faces take on the current state.
    showPressed(pressed_);
}

void Button::setImages(const std::string& defaultFile, const std::string& overFile) {
    if (defaultFile == options_.defaultFile && overFile == options_.overFile) return;
    options_.defaultFile = defaultFile;
    options_.overFile = overFile;
    buildFaces();
}

void Button::setLabel(const std::string& text) {
    // Must run before options_.label changes. An automation label equal to the old text follows
    // the new one: "Play" becomes "Stop". One that was set to something else stays.
    if (automationLabel == options_.label || automationLabel.empty()) automationLabel = text.empty() ? name : text;
    options_.label = text;
    if (auto* t = labelText_.get()) {
        t->setText(text);
        return;
    }
    TextSpec textSpec;
    textSpec.text = text;
    textSpec.font = options_.font;
    textSpec.size = options_.fontSize;
    textSpec.align = TextAlign::Center;
    auto& t = add<Text>(engine_.graphics(), textSpec);
    t.name = "label";
    labelText_ = t.handle<Text>();
    showPressed(pressed_);
}

void Button::showPressed(bool pressed) {
    pressed_ = pressed;
    DisplayObject* def = defaultFace_.get();
    DisplayObject* over = overFace_.get();
    if (def) {
        // Without a pressed face the default one stays visible, or the button would vanish under
        // the finger.
        def->isVisible = !pressed || !over;
        // A button with one picture darkens it while pressed.
        if (auto* img = dynamic_cast<Image*>(def))
            img->tint = (pressed && !over) ? Color{0.75f, 0.75f, 0.75f, 1} : Color{1, 1, 1, 1};
    }
    if (over) over->isVisible = pressed;
    // The label rests at y -1. Pressed, it moves to 0 without a default picture, the same step of
    // 1 as the drawn face, and to 1 with one.
    if (auto* t = labelText_.get()) {
        t->color = pressed ? options_.labelOverColor : options_.labelColor;
        // The vector faces sink while pressed; the label goes with them.
        t->y = !pressed ? -1 : (options_.defaultFile.empty() ? 0 : 1);
    }
}

// tracking_ is true from an accepted Began until the touch ends, is cancelled or goes to a
// scroller. Later events are answered with true even when not tracking, but change nothing.
bool Button::handleTouch(const TouchEvent& e) {
    DisplayObject* hit = hitArea_.get();
    const bool inside = hit && hit->containsPoint(e.x, e.y);
    switch (e.phase) {
        case TouchPhase::Began: {
            // A faded-out button is gone for the player.
            if (worldAlpha() <= 0.01 || !inside) return false;
            tracking_ = true;
            showPressed(true);
            // The callback is copied first, so it can replace onPress while it runs. No member is
            // used after it.
            if (auto cb = onPress) cb(ButtonEvent{*this, options_.id, ButtonPhase::Press});
            return true;
        }
        case TouchPhase::Moved:
            if (!tracking_) return true;
            // Only vertical movement since the start counts, so a sideways slide never hands the
            // touch over. Without a scrolling ancestor the press simply goes on.
            if (std::abs(e.y - e.yStart) > VerticalScroller::dragThreshold) {
                if (TouchHandOff* list = scrollingAncestor(*this)) {
                    // Cleared before the hand-over, so a later Ended for this touch runs no
                    // onRelease.
                    tracking_ = false;
                    showPressed(false);
                    list->takeOverTouch(e);
                    return true;
                }
            }
            // Sliding off shows the normal face and sliding back the pressed one; tracking goes on
            // either way.
            showPressed(inside);
            return true;
        case TouchPhase::Ended:
            if (!tracking_) return true;
            // The state is settled before the callback runs. A finger lifted outside the box
            // releases the button without calling onRelease.
            tracking_ = false;
            showPressed(false);
            if (inside)
                if (auto cb = onRelease) cb(ButtonEvent{*this, options_.id, ButtonPhase::Release});
            return true;
        case TouchPhase::Cancelled:
            // onRelease is not called here, so a Press is not always followed by a Release.
            tracking_ = false;
            showPressed(false);
            return true;
    }
    return true;
}

}  // namespace eng
