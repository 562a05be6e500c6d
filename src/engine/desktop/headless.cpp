/*
 * Runs the engine without a display: the constructor builds a fake clock, a work pool, an
 * offscreen renderer and the engine on top of them. Time moves only through advance(), which steps
 * the clock and the engine's frames together. snapshot() and screenshot() draw whatever state the
 * engine is in without running its loop, so a caller advances first and draws afterwards.
 */
#include "engine/desktop/headless.hpp"

#include "engine/desktop/allocator_tuning.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>

namespace eng {

bool initSdlHeadless() {
    if (TTF_WasInit() == 0 && TTF_Init() != 0) return false;
    static const bool imageReady = (IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG) != 0);
    return imageReady;
}

HeadlessEngine::HeadlessEngine(std::filesystem::path resources, int pw, int ph, double safeTop, std::int64_t startUnix,
                               WorkPool::Options work)
    : clock_(startUnix), work_(log_, std::move(work)) {
    keepLargeBlocksForReuse();
    initSdlHeadless();
    // Screenshots at half the device's pixels keep files small but sharp.
    const int w = std::max(160, pw / 2), h = std::max(240, ph / 2);
    Viewport vp = Viewport::letterbox(pw, ph, safeTop, w, h);
    const double imageScale = std::min(pw / contentAreaWidth, ph / contentAreaHeight);
    graphics_ = SdlGraphics::headless(w, h, std::move(resources), std::max(1.0, vp.scale), imageScale, work_);
    // Drawn from its start, as a headless run of the game is: one test, one
    // set of sparkles and missions.
    engine_ = std::make_unique<Engine>(clock_, *graphics_, vp, log_, work_, static_cast<std::uint64_t>(startUnix));
}

// The engine was built on the clock, graphics, log and pool, so it goes while all four still
// exist.
HeadlessEngine::~HeadlessEngine() { engine_.reset(); }

void HeadlessEngine::advance(std::int64_t ms) {
    advanceFakeClock(clock_, *engine_, ms, [this] { engine_->frame(); });
    // Runs even for advance(0), so each call gives the engine at least one frame.
    engine_->frame();
}

PixelBuffer HeadlessEngine::snapshot() {
    graphics_->beginFrame();
    engine_->render();
    return graphics_->readFrame();
}

bool HeadlessEngine::screenshot(const std::string& path) {
    std::error_code ec;
    const auto dir = std::filesystem::path(path).parent_path();
    // With `ec` passed, a directory that cannot be made does not throw; the result is writePng's
    // alone. A bare file name has no parent and skips this.
    if (!dir.empty()) std::filesystem::create_directories(dir, ec);
    return graphics_->writePng(snapshot(), path);
}

}  // namespace eng
