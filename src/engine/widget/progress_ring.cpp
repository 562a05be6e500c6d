/*
 * Draws a ring filled to a fraction between 0 and 1, and moves that fraction linearly over time.
 * Starting an animation only records its end points and start time; the per-frame update turns the
 * elapsed time into a position, which drawing then reads. Setting a position directly drops the
 * running animation along with its callback.
 */
#include "engine/widget/progress_ring.hpp"

#include <algorithm>

#include "engine/facade/engine.hpp"
#include "engine/widget/shapes.hpp"

namespace eng {

// The colours are copied before the options are moved, and the position is read from the moved-to
// member, so this depends on the order in which the members are declared. Drawing uses the public
// colour fields, not the copies left in the options.
ProgressRing::ProgressRing(Engine& engine, ProgressRingOptions options)
    : ringColor(options.ringColor),
      backgroundColor(options.backgroundColor),
      strokeColor(options.strokeColor),
      engine_(engine),
      options_(std::move(options)),
      position_(std::clamp(options_.position, 0.0, 1.0)) {
    name = options_.name;
    automationLabel = options_.name;
}

void ProgressRing::setPosition(double fraction) {
    animation_.reset();
    position_ = std::clamp(fraction, 0.0, 1.0);
}

void ProgressRing::goTo(double fraction, std::int64_t timeMs, std::function<void()> onComplete) {
    // Starts from the current position, so replacing a running animation causes no jump, but the
    // old callback is dropped. A time of zero or less arrives on the next update, not here.
    animation_ = Animation{position_, std::clamp(fraction, 0.0, 1.0), engine_.clock().millisSinceLaunch(),
                           std::max<std::int64_t>(0, timeMs), std::move(onComplete)};
}

void ProgressRing::update(std::int64_t nowMs) {
    if (!animation_) return;
    const auto& a = *animation_;
    // The zero-duration case avoids a division by zero, and the clamp holds the start value if the
    // clock is behind the start time. Going from 0.2 to 0.8 in 1000 ms gives 0.35 after 250 ms.
    const double t = a.duration <= 0 ? 1.0 : std::clamp(static_cast<double>(nowMs - a.begin) / a.duration, 0.0, 1.0);
    position_ = a.from + (a.to - a.from) * t;
    if (t < 1) return;
    position_ = a.to;
    // Moved out before the reset, which would destroy it. Clearing the animation first also lets
    // the callback start a new one without having it wiped afterwards.
    auto done = std::move(animation_->onComplete);
    animation_.reset();
    // Last thing: the callback may remove this ring.
    if (done) done();
}

void ProgressRing::draw(DrawContext& ctx, const Affine& world, double alpha) {
    const double outer = options_.radius;
    const double inner = outer * (1 - std::clamp(options_.ringDepth, 0.0, 1.0));
    Mesh2D m;
    const double px = unitsPerPixel(ctx, world);
    const double s = options_.strokeWidth;
    const bool stroked = s > 0 && strokeColor.a > 0;
    // Soften whichever edges are outermost.
    const double soft = stroked ? 0 : px;
    // At a quarter full this is 90: clockwise the ring covers 0 to 90 and the background 90 to
    // 360, counterclockwise -90 to 0 and -360 to -90.
    const double sweep = 360.0 * position_;
    const bool ccw = options_.direction == RingDirection::CounterClockwise;
    if (backgroundColor.a > 0) {
        // Only the unfilled part, so a translucent ring is not tinted by it.
        if (ccw)
            appendArc(m, 0, 0, inner, outer, -360, -sweep, backgroundColor, 96, soft);
        else
            appendArc(m, 0, 0, inner, outer, sweep, 360, backgroundColor, 96, soft);
    }
    if (ringColor.a > 0 && sweep > 0) {
        if (ccw)
            appendArc(m, 0, 0, inner, outer, -sweep, 0, ringColor, 96, soft);
        else
            appendArc(m, 0, 0, inner, outer, 0, sweep, ringColor, 96, soft);
    }
    if (stroked) {
        appendArc(m, 0, 0, outer - s / 2, outer + s / 2, 0, 360, strokeColor, 96, px);
        // The outlines straddle the edges by half their width. The inner one is left out when the
        // hole's radius is no larger than the stroke.
        if (inner > s) appendArc(m, 0, 0, inner - s / 2, inner + s / 2, 0, 360, strokeColor, 96, px);
    }
    drawMesh(ctx, world, m, alpha);
}

}  // namespace eng
