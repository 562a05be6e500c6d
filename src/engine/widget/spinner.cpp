/*
 * Shows a busy wheel, a picture if one loads and twelve drawn spokes otherwise, and turns it with
 * time. start() notes the clock and the current angle, and update() derives the rotation from
 * those two instead of adding to it each frame, so uneven frames cause no drift. The time given to
 * update() must therefore come from the same clock that start() reads.
 */
#include "engine/widget/spinner.hpp"

#include <cmath>

#include "engine/facade/engine.hpp"
#include "engine/widget/shapes.hpp"

namespace eng {

namespace {

// Twelve rounded spokes fading round the clock, the classic busy wheel.
std::unique_ptr<DisplayObject> vectorWheel(double w, double h) {
    Mesh2D m;
    const double r = std::min(w, h) / 2;
    constexpr int spokes = 12;
    constexpr double kPi = 3.14159265358979323846;
    for (int i = 0; i < spokes; ++i) {
        const double a = 2 * kPi * i / spokes;
        // Spoke 0 points straight up, because y grows downwards, and the rest follow clockwise.
        const double sx = std::sin(a), sy = -std::cos(a);
        Color c = style::mix(style::yellow(), style::blue(), static_cast<float>(i) / spokes);
        // Opacity falls from 1 at spoke 0 to 0.3125 at spoke 11.
        c.a = static_cast<float>(0.25 + 0.75 * (spokes - i) / spokes);
        appendPolyline(m, {{sx * r * 0.45, sy * r * 0.45}, {sx * r * 0.85, sy * r * 0.85}}, r * 0.2, c);
    }
    return std::make_unique<MeshShape>(std::move(m), w, h);
}

}  // namespace

Spinner::Spinner(Engine& engine, SpinnerOptions options) : engine_(engine), options_(std::move(options)) {
    name = options_.name;
    automationLabel = options_.name;
    std::unique_ptr<DisplayObject> wheel;
    if (!options_.image.empty())
        if (auto img = engine_.graphics().loadImage(options_.image)) {
            auto im = std::make_unique<Image>();
            im->setPicture(options_.image, *img);
            im->fileName = options_.image;
            im->setWidth(options_.width);
            im->setHeight(options_.height);
            wheel = std::move(im);
        }
    if (!wheel) wheel = vectorWheel(options_.width, options_.height);
    wheel->name = "wheel";
    wheel_ = insert(std::move(wheel)).handle();
}

double Spinner::angle() const {
    const DisplayObject* w = wheel_.get();
    return w ? w->rotation : 0;
}

void Spinner::start() {
    // Starting twice must not reset the time base of a turn under way.
    if (running_) return;
    running_ = true;
    startedAt_ = engine_.clock().millisSinceLaunch();
    startAngle_ = angle();
}

void Spinner::stop() { running_ = false; }

void Spinner::update(std::int64_t nowMs) {
    if (!running_) return;
    DisplayObject* w = wheel_.get();
    if (!w) return;
    // Whole steps of 30° for the spoked wheel, as a phone's spinner ticks.
    const double turned = static_cast<double>(nowMs - startedAt_) * options_.degreesPerSecond / 1000.0;
    const double a = std::fmod(startAngle_ + turned, 360.0);
    // At 360 degrees per second, 100 ms after starting from 0, a picture stands at 36 degrees and
    // the spoked wheel at 30.
    w->rotation = dynamic_cast<MeshShape*>(w) ? std::floor(a / 30.0) * 30.0 : a;
}

}  // namespace eng
