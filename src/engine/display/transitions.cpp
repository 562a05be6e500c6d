/*
 * Animates numeric properties of display objects along easing curves. to() and from() queue a
 * Tween on the heap, and step(), called with the current time, reads the start values when a
 * tween's delay is over, writes the blended values into the target and runs the completion.
 * Cancelling just sets a flag; the tween leaves the list at the end of the next step(), so entries
 * keep their index while callbacks run.
 */
#include "engine/display/transitions.hpp"

#include <algorithm>
#include <cmath>

namespace eng {

// Clamping first makes both ends exact: OutExpo just below 1 gives about 0.999 and would not land
// on the target by itself. InOutQuad joins two halves: 0.25 gives 0.125 and 0.75 gives 0.875.
double ease(Easing e, double t) {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    switch (e) {
        case Easing::Linear:
            return t;
        case Easing::InSine:
            return 1 - std::cos(t * M_PI / 2);
        case Easing::OutSine:
            return std::sin(t * M_PI / 2);
        case Easing::InOutSine:
            return -(std::cos(M_PI * t) - 1) / 2;
        case Easing::InQuad:
            return t * t;
        case Easing::OutQuad:
            return 1 - (1 - t) * (1 - t);
        case Easing::InOutQuad:
            return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2;
        case Easing::OutExpo:
            return 1 - std::pow(2, -10 * t);
        case Easing::InExpo:
            return std::pow(2, 10 * t - 10);
    }
    return t;
}

namespace {
// `which` serves as a mask: its set fields choose what is read, and their values are ignored.
TweenProps read(const DisplayObject& o, const TweenProps& which) {
    TweenProps s;
    if (which.x) s.x = o.x;
    if (which.y) s.y = o.y;
    if (which.xScale) s.xScale = o.xScale;
    if (which.yScale) s.yScale = o.yScale;
    if (which.rotation) s.rotation = o.rotation;
    if (which.alpha) s.alpha = o.alpha;
    if (which.width) s.width = o.width();
    if (which.height) s.height = o.height();
    return s;
}
// Every field set in `b` must also be set in `a`, since `a` is dereferenced unchecked; read() with
// `b` as its mask ensures that.
void apply(DisplayObject& o, const TweenProps& a, const TweenProps& b, double k) {
    auto lerp = [k](double x, double y) { return x + (y - x) * k; };
    if (b.x) o.x = lerp(*a.x, *b.x);
    if (b.y) o.y = lerp(*a.y, *b.y);
    if (b.xScale) o.xScale = lerp(*a.xScale, *b.xScale);
    if (b.yScale) o.yScale = lerp(*a.yScale, *b.yScale);
    if (b.rotation) o.rotation = lerp(*a.rotation, *b.rotation);
    if (b.alpha) o.alpha = lerp(*a.alpha, *b.alpha);
    if (b.width) o.setWidth(lerp(*a.width, *b.width));
    if (b.height) o.setHeight(lerp(*a.height, *b.height));
}
}  // namespace

std::uint64_t TransitionService::to(DisplayObject& target, TweenProps props, TweenOptions opts) {
    auto t = std::make_unique<Tween>();
    t->id = nextId_++;
    t->target = target.handle();
    if (reducedMotion_) {
        // Zooms, flips and spins are left out (the object keeps its scale and
        // turn, which every such tween of the game returns to); a move lands
        // at once; a fade is short. The tween stays, so its completion still
        // comes in its order.
        props.xScale.reset();
        props.yScale.reset();
        props.rotation.reset();
        // A tween that both moves and fades lands at once as a whole. Without a move, 500 ms
        // becomes 200 ms, even when no property is left to animate.
        const bool moves = props.x || props.y || props.width || props.height;
        opts.time = moves ? 0 : std::min(opts.time, maxReducedFadeMs);
    }
    t->to = props;
    t->begin = now_() + opts.delay;
    t->opts = std::move(opts);
    const auto id = t->id;
    tweens_.push_back(std::move(t));
    return id;
}

std::uint64_t TransitionService::from(DisplayObject& target, TweenProps props, TweenOptions opts) {
    // The current values must be read before apply() overwrites them, as they are the goal. The
    // given values show at once, even during a delay.
    TweenProps current = read(target, props);
    apply(target, props, props, 1.0);
    return to(target, current, std::move(opts));
}

void TransitionService::cancel(std::uint64_t id) {
    for (auto& t : tweens_)
        if (t->id == id) t->cancelled = true;
}

void TransitionService::cancelAll(const DisplayObject& target) {
    for (auto& t : tweens_)
        if (t->target.get() == &target) t->cancelled = true;
}

void TransitionService::step(std::int64_t nowMs) {
    // Completion callbacks may add tweens: iterate by index over a growing list.
    for (std::size_t i = 0; i < tweens_.size(); ++i) {
        Tween& t = *tweens_[i];
        if (t.cancelled) continue;
        DisplayObject* o = t.target.get();
        // Tested before the delay, so a waiting tween is dropped too, without its completion.
        if (!o || (t.opts.owner && t.opts.owner->expired())) {
            t.cancelled = true;
            continue;
        }
        if (nowMs < t.begin) continue;
        // Reading the start this late lets a delayed tween continue from wherever earlier ones
        // left the object.
        if (!t.started) {
            t.start = read(*o, t.to);
            t.started = true;
        }
        // Begun at 1000 with a time of 500, a step at 1250 gives 0.5. A time of 0 skips the
        // division and finishes at once.
        const double k = t.opts.time <= 0 ? 1.0 : std::min(1.0, double(nowMs - t.begin) / double(t.opts.time));
        apply(*o, t.start, t.to, ease(t.opts.easing, k));
        if (k >= 1.0) {
            t.cancelled = true;
            if (t.opts.onComplete) {
                auto done = std::move(t.opts.onComplete);
                done();  // may push_back into tweens_; `t` may dangle after this
            }
        }
    }
    std::erase_if(tweens_, [](const auto& t) { return t->cancelled; });
}

// The earliest moment at which a live tween ends, delay included; nothing when none is live.
std::optional<std::int64_t> TransitionService::nextEvent() const {
    std::optional<std::int64_t> best;
    for (auto& t : tweens_) {
        if (t->cancelled) continue;
        std::int64_t e = t->begin + t->opts.time;
        if (!best || e < *best) best = e;
    }
    return best;
}

}  // namespace eng
