#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/display/display_object.hpp"
#include "engine/platform/async.hpp"

namespace eng {

enum class Easing { Linear, InSine, OutSine, InOutSine, InQuad, OutQuad, InOutQuad, OutExpo, InExpo };
double ease(Easing e, double t);  // t in 0..1 → 0..1

struct TweenProps {
    std::optional<double> x{}, y{}, xScale{}, yScale{}, rotation{}, alpha{}, width{}, height{};
};

struct TweenOptions {
    std::int64_t time = 500;
    std::int64_t delay = 0;
    Easing easing = Easing::Linear;
    std::function<void()> onComplete{};
    // When the owner's life has ended (a scene gone), the tween is dropped
    // silently.
    std::optional<LifeWatch> owner{};
};

// Timed property animations stepped once per frame by the loop, bound to
// their target: a tween whose target or owner has died is dropped.
class TransitionService {
public:
    explicit TransitionService(std::function<std::int64_t()> now) : now_(std::move(now)) {}
    std::uint64_t to(DisplayObject& target, TweenProps props, TweenOptions opts = {});
    // Animates from the given values to the object's current ones.
    std::uint64_t from(DisplayObject& target, TweenProps props, TweenOptions opts = {});
    void cancel(std::uint64_t id);
    void cancelAll(const DisplayObject& target);
    void step(std::int64_t nowMs);
    std::size_t running() const { return tweens_.size(); }
    // For a player who asked for less motion: tweens no longer scale or turn
    // their object, one that moves it lands at once when its delay is over,
    // and a fade takes at most maxReducedFadeMs. Delays are kept, so what
    // follows keeps its order.
    void setReducedMotion(bool on) { reducedMotion_ = on; }
    bool reducedMotion() const { return reducedMotion_; }
    static constexpr std::int64_t maxReducedFadeMs = 200;
    std::optional<std::int64_t> nextEvent() const;

private:
    struct Tween {
        std::uint64_t id;
        Handle<DisplayObject> target;
        TweenProps to, start;
        bool started = false;
        std::int64_t begin;
        TweenOptions opts;
        bool cancelled = false;
    };
    std::function<std::int64_t()> now_;
    std::vector<std::unique_ptr<Tween>> tweens_;
    std::uint64_t nextId_ = 1;
    bool reducedMotion_ = false;
};

}  // namespace eng
