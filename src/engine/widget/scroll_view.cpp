/*
 * Wraps a clipped content group in a vertically scrolling view. Touches are converted to local
 * coordinates and fed to the scroller, which owns the offset; the content group and scroll bar are
 * then placed from it. The same placement runs after each update step, so glides and animated
 * scrolls take the path that drags do. Listeners hear of touch phases and of limits reached.
 */
#include "engine/widget/scroll_view.hpp"

#include <algorithm>

#include "engine/facade/engine.hpp"
#include "engine/widget/clip.hpp"

namespace eng {

ScrollView::ScrollView(Engine& engine, ScrollViewOptions options) : engine_(engine), options_(std::move(options)) {
    name = options_.name;
    automationLabel = options_.name;
    x = options_.left;
    y = options_.top;
    listener = std::move(options_.listener);
    const double w = options_.width, h = options_.height;
    auto& bg = add<Rect>(w, h);
    bg.anchorX = bg.anchorY = 0;
    bg.name = "background";
    if (options_.backgroundColor)
        bg.fill = *options_.backgroundColor;
    else
        bg.alpha = 0;
    bg.isHitTestable = true;

    auto& clip = add<ClipGroup>(w, h);
    clip.name = "clip";
    auto& content = clip.add<Group>();
    content.name = "content";
    content_ = content.handle<Group>();

    // The bar is a child of the view itself, not of the content, so it stays put while the content
    // moves.
    scrollBar_ = addScrollBar(*this, w).handle<RoundedRect>();

    // Both heights are set before the limit callback is attached, so setting up the view reports
    // no limit to the listener.
    scroller_.setViewHeight(h);
    scroller_.setContentHeight(options_.scrollHeight);
    auto self = handle<ScrollView>();
    scroller_.onLimit = [self](ScrollLimit l) {
        if (ScrollView* s = self.get()) s->emit(ScrollPhase::LimitReached, l);
    };
    onTouch = [](DisplayObject& s, const TouchEvent& e) { return static_cast<ScrollView&>(s).handleTouch(e); };
}

// Detached before the members are destroyed, so the scroller cannot report a limit into a view
// that is going away.
ScrollView::~ScrollView() { scroller_.onLimit = nullptr; }

Group& ScrollView::content() { return *content_.get(); }

void ScrollView::setScrollHeight(double h) {
    scroller_.setContentHeight(h);
    // The new height may have pulled the offset back into range, so the content is placed now and
    // not a frame later.
    place(engine_.clock().millisSinceLaunch());
}

void ScrollView::scrollToY(double yOffset, std::int64_t timeMs) {
    scroller_.scrollTo(yOffset, timeMs, engine_.clock().millisSinceLaunch());
    place(engine_.clock().millisSinceLaunch());
}

void ScrollView::emit(ScrollPhase phase, std::optional<ScrollLimit> limit) {
    // Calls a copy, so a listener may replace or clear itself while it runs.
    if (auto cb = listener) cb(ScrollViewEvent{*this, phase, limit});
}

bool ScrollView::handleTouch(const TouchEvent& e) {
    const auto now = engine_.clock().millisSinceLaunch();
    double lx = e.x, ly = e.y;
    // If the transform has no inverse, the untransformed touch coordinates are used as they are.
    if (auto inv = worldTransform().inverse()) inv->apply(e.x, e.y, lx, ly);
    switch (e.phase) {
        case TouchPhase::Began:
            if (lx < 0 || ly < 0 || lx > options_.width || ly > options_.height || worldAlpha() <= 0.01) return false;
            touchActive_ = true;
            scroller_.touchBegan(ly, now);
            emit(ScrollPhase::Began);
            return true;
        case TouchPhase::Moved:
            // Moves and ends without an accepted start are swallowed without an event.
            if (!touchActive_) return true;
            // The content follows only once the scroller calls the touch a drag, but the event
            // goes out either way: a move of 2 units is reported and scrolls nothing.
            if (scroller_.touchMoved(ly, now)) place(now);
            emit(ScrollPhase::Moved);
            return true;
        case TouchPhase::Ended:
        case TouchPhase::Cancelled:
            if (!touchActive_) return true;
            touchActive_ = false;
            scroller_.touchEnded(now);
            emit(ScrollPhase::Ended);
            return true;
    }
    return true;
}

void ScrollView::takeOverTouch(const TouchEvent& e) {
    const auto now = engine_.clock().millisSinceLaunch();
    double sx = e.xStart, sy = e.yStart, lx = e.x, ly = e.y;
    if (auto inv = worldTransform().inverse()) {
        inv->apply(e.xStart, e.yStart, sx, sy);
        inv->apply(e.x, e.y, lx, ly);
    }
    engine_.stage().setFocus(this);
    touchActive_ = true;
    // Begins at the point where the finger first went down, so the distance covered while a child
    // held the touch counts towards the drag. A touch from 200 to 190 already has 10 units against
    // the threshold of 6. The active flag is set by hand because no start phase comes through
    // here, and the listener gets no Began event.
    scroller_.touchBegan(sy, now);
    if (scroller_.touchMoved(ly, now)) place(now);
}

void ScrollView::place(std::int64_t now) {
    // Scrolling down by 120 puts the content at y = -120.
    if (Group* c = content_.get()) c->y = -scroller_.offset();
    if (RoundedRect* bar = scrollBar_.get()) layoutScrollBar(*bar, scroller_, options_.showScrollBar, now);
}

void ScrollView::update(std::int64_t nowMs) {
    scroller_.step(nowMs);
    // Placed even when the step changed nothing, because the bar's opacity depends on the time as
    // well as the offset.
    place(nowMs);
}

}  // namespace eng
