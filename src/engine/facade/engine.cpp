#include "engine/facade/engine.hpp"

#include <algorithm>

#include "engine/platform/clock.hpp"

namespace eng {

std::string systemEventName(SystemEventType t) {
    switch (t) {
        case SystemEventType::ApplicationStart:
            return "applicationStart";
        case SystemEventType::ApplicationSuspend:
            return "applicationSuspend";
        case SystemEventType::ApplicationResume:
            return "applicationResume";
        case SystemEventType::ApplicationExit:
            return "applicationExit";
    }
    return "unknown";
}

Engine::Engine(Clock& clock, Graphics& graphics, Viewport viewport, Logger& log, WorkPool& work,
               std::uint64_t randomSeed)
    : clock_(clock),
      graphics_(graphics),
      log_(log),
      work_(work),
      randomness_(randomSeed),
      viewport_(viewport),
      timers_([this] { return clock_.millisSinceLaunch(); }),
      tweens_([this] { return clock_.millisSinceLaunch(); }),
      scenes_(std::make_unique<SceneManager>(stage_, tweens_, [this] { return clock_.millisSinceLaunch(); })),
      drawList_(graphics) {}

Engine::~Engine() {
    // Scenes go first: they may own timers, tweens and objects on the stage.
    scenes_.reset();
}

void Engine::frame() {
    const auto now = clock_.millisSinceLaunch();
    frameStart_ = frameClockNow();
    ++frames_;
    stage_.beginDispatch();
    // Like an answer from the network, what ended beside the game comes in
    // first, so this frame's timers and drawing see it.
    work_.pump();
    auto posted = std::move(posted_);
    posted_.clear();
    for (auto& fn : posted) fn();
    timers_.tick(now);
    tweens_.step(now);
    stage_.update(now);
    stage_.endDispatch();
    stage_.flush();
    scenes_->applyPending();
    // A scene's did-show may have queued more work at this same time.
    scenes_->applyPending();
}

bool Engine::animating() const {
    return tweens_.running() > 0 || !posted_.empty() || scenes_->busy() || stage_.animating() || drawingLeft_;
}

void advanceFakeClock(FakeClock& clock, Engine& engine, std::int64_t ms, const std::function<void()>& frame,
                      const std::function<bool()>& stop, const std::function<bool()>& busy) {
    constexpr std::int64_t frameMs = 16;
    while (ms > 0 && !(stop && stop())) {
        std::int64_t step = std::min(ms, frameMs);
        if (!engine.animating() && !(busy && busy())) {
            const std::int64_t now = clock.millisSinceLaunch();
            // The first frame of the grid at or after a time.
            auto frameAt = [&](std::int64_t t) {
                const std::int64_t wait = std::max<std::int64_t>(0, t - now);
                return std::min(ms, (wait + frameMs - 1) / frameMs * frameMs);
            };
            std::int64_t gap = ms;
            if (const auto due = engine.timers().nextDue(false)) gap = frameAt(*due);
            // A timer that only redraws a clock is called once, at the frame
            // where its last period before the jump's end falls: the frames
            // before it would only have drawn what this one draws again.
            if (const auto last = engine.timers().lastRedrawDue(now + gap)) gap = std::min(gap, frameAt(*last));
            step = std::max(step, gap);
        }
        clock.advance(step);
        ms -= step;
        frame();
    }
}

std::unique_ptr<Graphics::PhotoTicket> Engine::loadPhoto(const std::string& path, int maxW, int maxH,
                                                         const std::string& cacheDir, Graphics::PhotoDone done) {
    if (drawBudget_) return graphics_.loadPhotoFileBeside(path, maxW, maxH, cacheDir, std::move(done));
    done(graphics_.loadPhotoFile(path, maxW, maxH, cacheDir));
    return nullptr;
}

void Engine::prefetchScene(const std::string& name) {
    auto names = scenes_->showsOf(name);
    if (!names.empty()) graphics_.prefetchImages(names);
}

void Engine::render() { stage_.draw(graphics_, viewport_); }

bool Engine::prepareFrame() {
    drawList_.begin();
    DrawBudget budget(frameDeadline(), drawingStarved_, frameClock_);
    stage_.draw(drawList_, viewport_, &budget);
    drawingLeft_ = budget.leftWork();
    drawingStarved_ = budget.starved();
    return frameInvalid_ || drawList_.fingerprint() != shownFingerprint_;
}

void Engine::drawPrepared() {
    drawList_.replay();
    shownFingerprint_ = drawList_.fingerprint();
    frameInvalid_ = false;
}

bool Engine::touch(TouchPhase phase, double cx, double cy, int id) {
    if (phase == TouchPhase::Began) {
        startX_ = cx;
        startY_ = cy;
    }
    lastTouchX_ = cx;
    lastTouchY_ = cy;
    TouchEvent e{phase, cx, cy, startX_, startY_, id};
    const bool r = stage_.dispatchTouch(e);
    scenes_->applyPending();
    return r;
}

bool Engine::tap(double cx, double cy) {
    const bool a = touch(TouchPhase::Began, cx, cy);
    touch(TouchPhase::Ended, cx, cy);
    return a;
}

bool Engine::key(const KeyEvent& e) {
    if (textTarget_ && e.phase == KeyPhase::Down && (e.keyName == "backspace" || e.keyName == "return")) {
        textTarget_->onEditKey(e.keyName);
        return true;
    }
    stage_.beginDispatch();
    const bool handled = onKey ? onKey(e) : false;
    stage_.endDispatch();
    stage_.flush();
    scenes_->applyPending();
    return handled;
}

void Engine::textInput(const std::string& utf8) {
    if (!textTarget_) return;
    stage_.beginDispatch();
    textTarget_->onTextInput(utf8);
    stage_.endDispatch();
    stage_.flush();
}

void Engine::systemEvent(SystemEventType t) {
    // Kept pictures are made again after the app comes back (screens rebuild
    // their styled texts then).
    if (t == SystemEventType::ApplicationSuspend) layers_.clear();
    stage_.beginDispatch();
    if (onSystemEvent) onSystemEvent(t);
    stage_.endDispatch();
    stage_.flush();
    scenes_->applyPending();
}

}  // namespace eng
