/*
 * Declares the spinner and its options. The wheel is a child reached through a handle, and its
 * rotation is the only record of the current angle; the other state says whether, since when and
 * from which angle it turns.
 */
#pragma once
#include <cstdint>
#include <string>

#include "engine/display/display_object.hpp"

namespace eng {

class Engine;

struct SpinnerOptions {
    std::string id, name;
    std::string image = "widget-spinner.png";  // drawn in vectors when missing
    double width = 40, height = 40;
    double degreesPerSecond = 360;
};

// A busy indicator centred on (x, y) that turns while started.
class Spinner : public Group {
public:
    Spinner(Engine& engine, SpinnerOptions options);
    const std::string& id() const { return options_.id; }
    const char* typeName() const override { return "spinner"; }
    std::string label() const override { return options_.name; }

    void start();
    void stop();
    bool isRunning() const { return running_; }
    double angle() const;

    void update(std::int64_t nowMs) override;

private:
    // Held by reference, so the engine must outlive the spinner.
    Engine& engine_;
    SpinnerOptions options_;
    Handle<DisplayObject> wheel_;
    bool running_ = false;
    std::int64_t startedAt_ = 0;
    double startAngle_ = 0;
};

}  // namespace eng
