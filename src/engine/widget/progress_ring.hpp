#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/display/display_object.hpp"

namespace eng {

class Engine;

enum class RingDirection { Clockwise, CounterClockwise };

struct ProgressRingOptions {
    std::string id, name;
    double radius = 50;
    double ringDepth = 0.33;  // thickness as a fraction of the radius
    double strokeWidth = 0;   // outline of the ring's edges
    Color strokeColor{0, 0, 0, 1};
    Color ringColor = Color::rgb255(41, 75, 160);
    Color backgroundColor{1, 1, 1, 1};  // the unfilled part (alpha 0 for none)
    RingDirection direction = RingDirection::Clockwise;
    double position = 0;  // 0..1, filled from twelve o'clock
};

// A ring that fills from twelve o'clock, centred on (x, y).
class ProgressRing : public DisplayObject {
public:
    ProgressRing(Engine& engine, ProgressRingOptions options);

    const std::string& id() const { return options_.id; }
    const char* typeName() const override { return "progressRing"; }
    std::string label() const override { return options_.name; }
    double width() const override { return 2 * options_.radius + options_.strokeWidth; }
    double height() const override { return width(); }

    double position() const { return position_; }
    // Jumps (cancels a running animation without completing it).
    void setPosition(double fraction);
    // Animates linearly to `fraction` over `timeMs`; onComplete runs on the
    // frame the ring arrives. A new goTo replaces a running one.
    void goTo(double fraction, std::int64_t timeMs, std::function<void()> onComplete = {});
    bool isAnimating() const { return animation_.has_value(); }

    Color ringColor, backgroundColor, strokeColor;

    void update(std::int64_t nowMs) override;
    void draw(DrawContext& ctx, const Affine& world, double alpha) override;

private:
    struct Animation {
        double from, to;
        std::int64_t begin, duration;
        std::function<void()> onComplete;
    };
    Engine& engine_;
    ProgressRingOptions options_;
    double position_ = 0;
    std::optional<Animation> animation_;

public:
    bool animating() const override { return animation_.has_value(); }
};

}  // namespace eng
