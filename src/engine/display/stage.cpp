/*
 * Maps content units to window pixels and runs the display tree: touches, updates, drawing and
 * deferred removal. A touch that begins is offered to objects from front to back, and the one that
 * consumes it gets the focus and receives the later phases directly. Listeners and updates may
 * change the tree while it is being walked, so the walks hold handles and look each object up
 * again before using it. Queued removals are carried out by flush(), which dispatchTouch calls
 * after its walk.
 */
#include "engine/display/stage.hpp"

#include <algorithm>

namespace eng {

Viewport Viewport::letterbox(int pw, int ph, double safeTopPixels, int ww, int wh) {
    Viewport v;
    if (ww <= 0 || wh <= 0) {
        ww = pw;
        wh = ph;
    }
    v.pixelWidth = ww;
    v.pixelHeight = wh;
    // Content units follow the device screen's shape, whatever the window.
    const double deviceScale = std::min(pw / contentAreaWidth, ph / contentAreaHeight);
    v.actualContentWidth = pw / deviceScale;
    v.actualContentHeight = ph / deviceScale;
    // The content area is centred, so on the axis with extra room the screen's origin is negative.
    v.screenOriginX = (contentAreaWidth - v.actualContentWidth) / 2.0;
    v.screenOriginY = (contentAreaHeight - v.actualContentHeight) / 2.0;
    v.safeAreaTopInset = safeTopPixels / deviceScale;
    // A device screen of 100 × 200 in a 400 × 400 window is drawn 200 × 400, which leaves offsetX
    // at 100 and offsetY at 0.
    v.scale = std::min(ww / v.actualContentWidth, wh / v.actualContentHeight);
    v.offsetX = (ww - v.actualContentWidth * v.scale) / 2.0;
    v.offsetY = (wh - v.actualContentHeight * v.scale) / 2.0;
    return v;
}

Stage::Stage() : root_(std::make_unique<Group>()) {
    root_->stage = this;
    root_->name = "stage";
    // Layers are drawn and touched by child order, so the order of these add calls sets what lies
    // in front. The root owns them; the raw pointers are shortcuts.
    background_ = &root_->add<Group>();
    background_->name = "background layer";
    scenes_ = &root_->add<Group>();
    scenes_->name = "scene layer";
    overlay_ = &root_->add<Group>();
    overlay_->name = "overlay layer";
    hud_ = &root_->add<Group>();
    hud_->name = "hud layer";
    top_ = &root_->add<Group>();
    top_->name = "top layer";
    native_ = &root_->add<Group>();
    native_->name = "native layer";
}

Stage::~Stage() {
    pending_.clear();
    // Destroyed by hand because root_ is declared first and would otherwise go last, after
    // pending_ and focus_, which destructors of objects may still reach through the stage.
    root_.reset();
}

void Stage::deferRemoval(DisplayObject& obj) { pending_.push_back(obj.handle()); }

void Stage::flush() {
    // Removing one object may queue more (destructors of scenes); loop until quiet.
    while (!pending_.empty()) {
        // The batch is moved out so that removals queued meanwhile go to a fresh list, not the one
        // being iterated.
        auto batch = std::move(pending_);
        pending_.clear();
        for (auto& h : batch) {
            if (DisplayObject* o = h.get()) {
                if (Group* p = o->parent()) p->detach(*o);
            }
        }
    }
}

void Stage::setFocus(DisplayObject* obj) { focus_ = obj ? obj->handle() : Handle<DisplayObject>(); }

// Returns whether the touch hit something here, while consumed tells whether a listener took it. A
// group counts as hit through its children, so an unconsumed touch climbs to the group's own
// listener, and it also goes on to siblings further back.
bool Stage::dispatchTo(DisplayObject& obj, const TouchEvent& e, bool& consumed) {
    if (!obj.isVisible) return false;
    bool hit = false;
    if (auto* g = dynamic_cast<Group*>(&obj)) {
        if (!g->acceptsTouchAt(e.x, e.y)) return false;
        // Children top-most first; take a snapshot of handles, listeners may
        // change the tree.
        std::vector<Handle<DisplayObject>> kids;
        kids.reserve(g->numChildren());
        for (auto& c : g->children()) kids.push_back(c->handle());
        for (auto it = kids.rbegin(); it != kids.rend() && !consumed; ++it) {
            if (DisplayObject* c = it->get())
                if (dispatchTo(*c, e, consumed)) hit = true;
        }
    } else {
        // A fully transparent object takes touches only when it is marked hit-testable.
        hit = (obj.alpha > 0 || obj.isHitTestable) && obj.containsPoint(e.x, e.y);
    }
    if (hit && !consumed && obj.onTouch) {
        // The listener may destroy obj, so the handle is checked before the focus is set.
        auto h = obj.handle();
        auto listener = obj.onTouch;  // the listener may replace itself
        if (listener(obj, e)) {
            consumed = true;
            if (e.phase == TouchPhase::Began && h) setFocus(h.get());
        }
    }
    return hit;
}

bool Stage::dispatchTouch(const TouchEvent& e) {
    // Only new touches are refused, so a gesture already under way still gets its end.
    if (touchesBlocked && e.phase == TouchPhase::Began) return false;
    beginDispatch();
    bool consumed = false;
    if (e.phase != TouchPhase::Began) {
        if (DisplayObject* f = focus_.get()) {
            if (f->onTouch) {
                auto listener = f->onTouch;
                listener(*f, e);
            }
            // The focused object owns the gesture whatever its listener returns, even without a
            // listener. If it was destroyed, the handle is empty and the touch is routed by
            // position below.
            consumed = true;
            if (e.phase == TouchPhase::Ended || e.phase == TouchPhase::Cancelled) focus_.reset();
        }
    }
    if (!consumed) dispatchTo(*root_, e, consumed);
    endDispatch();
    flush();
    return consumed;
}

void Stage::update(std::int64_t nowMs) {
    // Handles are collected before any update runs, so objects added during the pass wait for the
    // next one and destroyed ones are skipped.
    std::vector<Handle<DisplayObject>> all;
    std::vector<DisplayObject*> stack{root_.get()};
    while (!stack.empty()) {
        DisplayObject* o = stack.back();
        stack.pop_back();
        all.push_back(o->handle());
        if (auto* g = dynamic_cast<Group*>(o))
            for (auto& c : g->children()) stack.push_back(c.get());
    }
    for (auto& h : all)
        if (DisplayObject* o = h.get()) o->update(nowMs);
}

bool Stage::animating() const {
    std::vector<const DisplayObject*> stack{root_.get()};
    while (!stack.empty()) {
        const DisplayObject* o = stack.back();
        stack.pop_back();
        if (o->animating()) return true;
        if (auto* g = dynamic_cast<const Group*>(o))
            for (auto& c : g->children()) stack.push_back(c.get());
    }
    return false;
}

void Stage::draw(Graphics& g, const Viewport& vp, DrawBudget* budget) {
    DrawContext ctx{g, vp.contentToPixels(), budget, std::nullopt};
    // Only frames with a deadline care what is far from view.
    if (ctx.hasDeadline()) ctx.shownRows.emplace(0.0, static_cast<double>(vp.pixelHeight));
    root_->draw(ctx, Affine{}, 1.0);
}

}  // namespace eng
