#pragma once
#include <filesystem>
#include <memory>

#include "engine/desktop/sdl_graphics.hpp"
#include "engine/facade/engine.hpp"
#include "engine/platform/clock.hpp"
#include "engine/platform/logger.hpp"

namespace eng {

// SDL's parts that work without a display (fonts, images, software
// rendering). Idempotent; released at process exit.
bool initSdlHeadless();

// An engine with a fake clock drawing offscreen: what tests and the
// `--headless` option run on. `work` sets up its pool for work beside the
// game (tests run it without threads, or hold its tasks).
class HeadlessEngine {
public:
    HeadlessEngine(std::filesystem::path resources, int devicePixelWidth = 750, int devicePixelHeight = 1334,
                   double safeTopPixels = 0, std::int64_t startUnix = 1700000000, WorkPool::Options work = {});
    ~HeadlessEngine();

    Engine& engine() { return *engine_; }
    FakeClock& clock() { return clock_; }
    ConsoleLogger& log() { return log_; }
    SdlGraphics& graphics() { return *graphics_; }
    WorkPool& work() { return work_; }

    // Moves the clock forward frame by frame (about 60 a second), running
    // the loop as a real one would.
    void advance(std::int64_t ms);
    // Draws the current frame and returns its pixels.
    PixelBuffer snapshot();
    bool screenshot(const std::string& pngPath);

private:
    FakeClock clock_;
    ConsoleLogger log_{false, true};
    WorkPool work_;  // before what submits to it, so it goes last
    std::unique_ptr<SdlGraphics> graphics_;
    std::unique_ptr<Engine> engine_;
};

}  // namespace eng
