/*
 * Turns finger positions and timestamps into a scroll offset. A touch runs through touchBegan(),
 * touchMoved() and touchEnded(); the last leaves a velocity that step() then plays out frame by
 * frame. When no finger is down, step() drives one motion at a time: an animated scroll first,
 * then a glide, then the spring back into range. Times passed in must come from one clock, as they
 * are subtracted from each other. The two free functions at the end draw a scroll bar from the
 * same state.
 */
#include "engine/widget/scroller.hpp"

#include <algorithm>
#include <cmath>

#include "engine/widget/shapes.hpp"

namespace eng {

namespace {
constexpr std::int64_t kVelocityWindowMs = 100;
constexpr double kMaxVelocity = 6;     // units per ms
constexpr double kMinVelocity = 0.02;  // below this a release does not glide
// The per-frame factors apply to a 16 ms frame. step() raises them to the number of such frames
// elapsed, so motion decays at the same rate whatever the real frame time.
constexpr double kFrictionPerFrame = 0.95;
constexpr double kBrakePerFrame = 0.7;  // past an end the glide stops quickly
constexpr double kSpringPerFrame = 0.78;
constexpr double kFrameMs = 16;
}  // namespace

// The search starts at the parent, so a scrolling object never finds itself.
TouchHandOff* scrollingAncestor(DisplayObject& obj) {
    for (Group* p = obj.parent(); p; p = p->parent())
        if (auto* h = dynamic_cast<TouchHandOff*>(p)) return h;
    return nullptr;
}

bool VerticalScroller::touchBegan(double y, std::int64_t now) {
    // Read before the motion is cleared. A spring back alone does not count, since it has neither
    // velocity nor animation.
    const bool wasMoving = velocity_ != 0 || animation_.has_value();
    velocity_ = 0;
    animation_.reset();
    touching_ = true;
    dragging_ = false;
    touchStartY_ = y;
    samples_.clear();
    samples_.push_back({now, y});
    lastStep_ = now;
    return wasMoving;
}

bool VerticalScroller::touchMoved(double y, std::int64_t now) {
    if (!touching_) return false;
    samples_.push_back({now, y});
    // Keeps the recent window and at most 32 samples, but never fewer than two here; touchEnded()
    // applies the time limit strictly.
    while (samples_.size() > 2 && (samples_.front().first < now - kVelocityWindowMs || samples_.size() > 32))
        samples_.pop_front();
    if (!dragging_ && std::abs(y - touchStartY_) > dragThreshold) {
        dragging_ = true;
        // The list follows the finger from the point the drag began to count.
        dragAnchorY_ = touchStartY_ + (y > touchStartY_ ? dragThreshold : -dragThreshold);
        // Undo the rubber band so a drag that starts past an end does not jump.
        const double max = maxOffset();
        // The inverse of the halving below: an offset of -20 becomes a raw -40, which halves to
        // -20 again.
        dragStartOffset_ = offset_ < 0 ? offset_ * 2 : (offset_ > max ? max + (offset_ - max) * 2 : offset_);
    }
    if (dragging_) {
        const double raw = dragStartOffset_ - (y - dragAnchorY_);
        const double max = maxOffset();
        // Beyond either end the content follows at half speed: with a maximum of 300, a raw 340
        // shows as 320.
        setOffset(raw < 0 ? raw / 2 : (raw > max ? max + (raw - max) / 2 : raw), now);
    }
    return dragging_;
}

void VerticalScroller::touchEnded(std::int64_t now) {
    if (!touching_) return;
    touching_ = false;
    lastStep_ = now;
    if (!dragging_) return;
    dragging_ = false;
    while (!samples_.empty() && samples_.front().first < now - kVelocityWindowMs) samples_.pop_front();
    velocity_ = 0;
    if (samples_.size() >= 2) {
        const auto& a = samples_.front();
        const auto& b = samples_.back();
        // A finger moving up lowers y but raises the offset, hence the minus: from 300 to 240 in
        // 50 ms gives 1.2 units per ms. Samples with equal times give no speed, which avoids
        // dividing by zero. A finger held still for longer than the window leaves too few samples,
        // so the list does not glide.
        if (b.first > a.first) velocity_ = -(b.second - a.second) / static_cast<double>(b.first - a.first);
    }
    velocity_ = std::clamp(velocity_, -kMaxVelocity, kMaxVelocity);
    if (std::abs(velocity_) < kMinVelocity) velocity_ = 0;
    lastMotion_ = now;
}

// Leaves lastMotion_ alone, so a plain jump does not bring up the scroll bar; scrollTo() sets it
// itself.
void VerticalScroller::jumpTo(double o) {
    velocity_ = 0;
    animation_.reset();
    offset_ = std::clamp(o, 0.0, maxOffset());
    checkLimits();
}

void VerticalScroller::shift(double d) {
    if (d == 0) return;
    offset_ += d;
    // A drag computes its offset from this start value, so without the shift the next finger move
    // would undo the correction.
    dragStartOffset_ += d;
    if (animation_) {
        animation_->from += d;
        // A scroll bound for the end already gets its target from setContentHeight(), so adding d
        // would count the change twice.
        if (!animation_->toEnd) animation_->to += d;
    }
    clampIntoRange();
    checkLimits();
}

void VerticalScroller::scrollTo(double o, std::int64_t timeMs, std::int64_t now) {
    const double target = std::clamp(o, 0.0, maxOffset());
    if (timeMs <= 0) {
        jumpTo(target);
        lastMotion_ = now;
        return;
    }
    velocity_ = 0;
    // The last field marks a scroll to the end, which lets the target follow later changes in
    // content height. It stays false when the content fits.
    animation_ = Animation{offset_, target, now, timeMs, target > 0 && target >= maxOffset()};
    lastStep_ = now;
}

bool VerticalScroller::step(std::int64_t now) {
    const std::int64_t dt = lastStep_ < 0 ? static_cast<std::int64_t>(kFrameMs) : now - lastStep_;
    lastStep_ = now;
    // lastStep_ has already advanced, so time spent with a finger down is not counted as glide
    // time afterwards.
    if (dt <= 0 || touching_) return false;
    const double before = offset_;
    const double frames = static_cast<double>(dt) / kFrameMs;
    if (animation_) {
        const double t = std::min(1.0, static_cast<double>(now - animation_->begin) / animation_->duration);
        // Fast at first and slowing towards the target: at half the time, three quarters of the
        // way is done. The duration is above zero here because scrollTo() turns shorter ones into
        // jumps.
        const double eased = 1 - (1 - t) * (1 - t);
        setOffset(animation_->from + (animation_->to - animation_->from) * eased, now);
        if (t >= 1) animation_.reset();
    } else if (velocity_ != 0) {
        setOffset(offset_ + velocity_ * static_cast<double>(dt), now);
        const bool past = offset_ < 0 || offset_ > maxOffset();
        // At 1 unit per ms, a 16 ms frame moves 16 units and leaves a speed of 0.95, or 0.7 once
        // past an end.
        velocity_ *= std::pow(past ? kBrakePerFrame : kFrictionPerFrame, frames);
        if (std::abs(velocity_) < 0.01) velocity_ = 0;
    } else if (offset_ < 0 || offset_ > maxOffset()) {
        const double bound = offset_ < 0 ? 0 : maxOffset();
        // Each frame keeps 78 percent of the overshoot, so -10 becomes -7.8; under 0.3 it snaps to
        // the bound, which lets moving() turn false.
        double d = (offset_ - bound) * std::pow(kSpringPerFrame, frames);
        if (std::abs(d) < 0.3) d = 0;
        setOffset(bound + d, now);
    }
    return offset_ != before;
}

double VerticalScroller::scrollBarAlpha(std::int64_t now) const {
    if (dragging_ || moving()) return 1;
    const double since = static_cast<double>(now - lastMotion_);
    // Fully opaque for 300 ms after the last motion, then fades over the next 300; at 450 ms it is
    // 0.5.
    return std::clamp(1 - (since - 300) / 300, 0.0, 1.0);
}

void VerticalScroller::clampIntoRange() {
    // While a finger is down the offset may stay past an end, so that the rubber band is not cut
    // short.
    if (!touching_) offset_ = std::clamp(offset_, 0.0, maxOffset());
    if (animation_) animation_->to = std::clamp(animation_->to, 0.0, maxOffset());
}

void VerticalScroller::setOffset(double o, std::int64_t now) {
    if (o != offset_) lastMotion_ = now;
    offset_ = o;
    checkLimits();
}

// Reports arriving at an end, not resting there. The flags are stored before the callbacks run, so
// a listener that scrolls again is compared with the current state. Content that fits has no
// bottom to reach.
void VerticalScroller::checkLimits() {
    const bool top = offset_ <= 0, bottom = offset_ >= maxOffset() && maxOffset() > 0;
    const bool reachedTop = top && !atTop_, reachedBottom = bottom && !atBottom_;
    atTop_ = top;
    atBottom_ = bottom;
    if (onLimit) {
        auto cb = onLimit;  // the listener may replace itself
        if (reachedTop) cb(ScrollLimit::Top);
        if (reachedBottom) cb(ScrollLimit::Bottom);
    }
}

RoundedRect& addScrollBar(Group& parent, double viewWidth) {
    auto& bar = parent.add<RoundedRect>(3, 20, 1.5);
    bar.anchorX = 1;
    bar.anchorY = 0;
    bar.x = viewWidth - 2;
    bar.fill = Color{0, 0, 0, 0.45f};
    bar.alpha = 0;
    bar.name = "scroll bar";
    return bar;
}

void layoutScrollBar(RoundedRect& bar, const VerticalScroller& scroller, bool enabled, std::int64_t now) {
    const double h = scroller.viewHeight(), total = scroller.contentHeight(), max = scroller.maxOffset();
    if (!enabled || total <= h + 0.5) {
        bar.alpha = 0;
        return;
    }
    // The bar's share of the view equals the view's share of the content: a view of 480 over 960
    // gives 240, with a floor of 24 for long lists.
    double barH = std::max(24.0, h * h / total);
    double offset = scroller.offset();
    // Squeezed while the content is pulled past an end.
    if (offset < 0) {
        barH = std::max(8.0, barH + offset);
        offset = 0;
    } else if (offset > max) {
        barH = std::max(8.0, barH - (offset - max));
        offset = max;
    }
    bar.setHeight(barH - 4);
    // The 4 units taken off the height and the 2 added here leave a margin at both ends. In the
    // same example, the bar at the end starts at 242, is 236 high and stops at 478 of 480.
    bar.y = 2 + (h - barH) * (max > 0 ? offset / max : 0);
    bar.alpha = scroller.scrollBarAlpha(now);
}

}  // namespace eng
