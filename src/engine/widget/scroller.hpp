#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "engine/display/display_object.hpp"

namespace eng {

// A container that scrolls and can take over a touch a child started (a
// button in a list hands the touch over once the finger drags).
class TouchHandOff {
public:
    virtual ~TouchHandOff() = default;
    virtual void takeOverTouch(const TouchEvent& e) = 0;
};

class RoundedRect;

// Finds the nearest scrolling ancestor of `obj`, if any.
TouchHandOff* scrollingAncestor(DisplayObject& obj);

enum class ScrollLimit { Top, Bottom };

// Vertical scrolling physics shared by the table and scroll views: drag
// with rubber banding past the ends, inertia after a flick, spring back,
// animated scrolls. Offsets are content units; 0 shows the top.
class VerticalScroller {
public:
    static constexpr double dragThreshold = 6;  // units before a touch counts as a drag

    void setViewHeight(double h) {
        viewHeight_ = h;
        clampIntoRange();
    }
    void setContentHeight(double h) {
        contentHeight_ = h;
        // An animated scroll to the end ends at the end, however the
        // content grew or shrank on the way.
        if (animation_ && animation_->toEnd) animation_->to = maxOffset();
        clampIntoRange();
    }
    double viewHeight() const { return viewHeight_; }
    double contentHeight() const { return contentHeight_; }
    double maxOffset() const { return contentHeight_ > viewHeight_ ? contentHeight_ - viewHeight_ : 0; }
    double offset() const { return offset_; }

    // Returns true when the touch interrupted a moving list.
    bool touchBegan(double y, std::int64_t now);
    // Returns true once the touch is a drag.
    bool touchMoved(double y, std::int64_t now);
    void touchEnded(std::int64_t now);
    bool dragging() const { return dragging_; }
    bool touching() const { return touching_; }
    // Moving on its own (inertia, spring back or an animated scroll).
    bool moving() const { return velocity_ != 0 || animation_.has_value() || outOfRange(); }

    void jumpTo(double offset);
    // Moves the content by `d` without disturbing a drag, a glide or an
    // animated scroll: rows above the window changed height and what is on
    // screen must stay where it is.
    void shift(double d);
    void scrollTo(double offset, std::int64_t timeMs, std::int64_t now);
    // Advances the motion to `now`; returns true when the offset changed.
    bool step(std::int64_t now);
    // Opacity of the scroll bar: shown while moving, fading out after.
    double scrollBarAlpha(std::int64_t now) const;

    std::function<void(ScrollLimit)> onLimit;

private:
    bool outOfRange() const { return !touching_ && (offset_ < 0 || offset_ > maxOffset()); }
    void clampIntoRange();
    void setOffset(double o, std::int64_t now);
    void checkLimits();

    double viewHeight_ = 0, contentHeight_ = 0;
    double offset_ = 0;
    bool touching_ = false, dragging_ = false;
    double touchStartY_ = 0, dragAnchorY_ = 0, dragStartOffset_ = 0;
    std::deque<std::pair<std::int64_t, double>> samples_;  // recent finger positions
    double velocity_ = 0;                                  // units per ms, positive moves content up
    std::int64_t lastStep_ = -1;
    std::int64_t lastMotion_ = -100000;
    struct Animation {
        double from, to;
        std::int64_t begin, duration;
        bool toEnd = false;
    };
    std::optional<Animation> animation_;
    bool atTop_ = true, atBottom_ = false;
};

// Sizes and places a list's thin scroll bar (anchored top-right, at the
// right edge of the list) for the scroller's position; hidden when the
// content fits or `enabled` is false.
void layoutScrollBar(RoundedRect& bar, const VerticalScroller& scroller, bool enabled, std::int64_t now);
// The thin bar along the right edge of a scrolling view of the given width,
// hidden until the view scrolls.
RoundedRect& addScrollBar(Group& parent, double viewWidth);

}  // namespace eng
