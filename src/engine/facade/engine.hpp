#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/timers.hpp"
#include "engine/display/draw_budget.hpp"
#include "engine/display/draw_list.hpp"
#include "engine/display/layer_cache.hpp"
#include "engine/display/stage.hpp"
#include "engine/display/transitions.hpp"
#include "engine/platform/clock.hpp"
#include "engine/platform/graphics.hpp"
#include "engine/platform/logger.hpp"
#include "engine/platform/random.hpp"
#include "engine/platform/work_pool.hpp"
#include "engine/scene/scene.hpp"

namespace eng {

enum class KeyPhase { Down, Up };
struct KeyEvent {
    KeyPhase phase = KeyPhase::Up;
    std::string keyName;  // "back", "return", "backspace", ...
};

enum class SystemEventType { ApplicationStart, ApplicationSuspend, ApplicationResume, ApplicationExit };
std::string systemEventName(SystemEventType t);

// Receives typed text and editing keys while it has the keyboard focus.
class TextInputTarget {
public:
    virtual ~TextInputTarget() = default;
    virtual void onTextInput(const std::string& utf8) = 0;
    virtual void onEditKey(const std::string& keyName) = 0;  // "backspace", "return"
};

// The engine's context: one per running game (tests build as many as they
// like). One thread runs everything through frame().
class FakeClock;

class Engine {
public:
    // `work`, the pool for work beside the game, is pumped by frame(); like
    // the clock and the graphics it outlives the engine. Every draw of
    // chance the game makes comes from `randomSeed` (RandomSource::systemSeed
    // for a player; a fixed one where a run must draw the same every time).
    Engine(Clock& clock, Graphics& graphics, Viewport viewport, Logger& log, WorkPool& work, std::uint64_t randomSeed);
    ~Engine();

    Clock& clock() { return clock_; }
    Graphics& graphics() { return graphics_; }
    Logger& log() { return log_; }
    WorkPool& work() { return work_; }
    RandomSource& randomness() { return randomness_; }
    Stage& stage() { return stage_; }
    TimerService& timers() { return timers_; }
    TransitionService& tweens() { return tweens_; }
    LayerCache& layers() { return layers_; }
    SceneManager& scenes() { return *scenes_; }
    const Viewport& viewport() const { return viewport_; }
    void setViewport(const Viewport& v) {
        viewport_ = v;
        frameInvalid_ = true;
    }

    // One frame of work at the clock's current time: the outcomes of work
    // beside the game, posted callbacks, timers, tweens, per-frame updates,
    // deferred removals and scene changes.
    void frame();
    void render();
    // Lays the frame out without drawing it; true when it differs from the
    // last frame drawn with drawPrepared() (or a redraw was asked for), so a
    // screen at rest costs no drawing at all.
    bool prepareFrame();
    // Draws what prepareFrame() laid out.
    void drawPrepared();
    // How long after the start of a frame (its call of frame()) the laying
    // out may still make costly first pictures (a text's glyphs, a glow);
    // what is left waits for the next frame. None: everything at once.
    void setDrawBudget(std::optional<std::chrono::microseconds> budget) { drawBudget_ = budget; }
    // Set when frames have a deadline, as in a window.
    std::optional<std::chrono::microseconds> drawBudget() const { return drawBudget_; }
    // When this frame's work that can wait (first pictures, loaders'
    // slices) should be over: its start plus the budget. None without a
    // budget: such frames make everything at once.
    std::optional<std::chrono::steady_clock::time_point> frameDeadline() const {
        if (!drawBudget_) return std::nullopt;
        return frameStart_ + *drawBudget_;
    }
    // What frames are timed by against their budget: the steady clock, or
    // a test's own that moves only when told to (none: the steady clock).
    void setFrameClock(DrawBudget::Now now) { frameClock_ = std::move(now); }
    std::chrono::steady_clock::time_point frameClockNow() const {
        return frameClock_ ? frameClock_() : std::chrono::steady_clock::now();
    }
    // The last prepareFrame() left first pictures for a later frame.
    bool drawingLeft() const { return drawingLeft_; }
    // The picture on screen was lost (the window was exposed or resized).
    void invalidateFrame() { frameInvalid_ = true; }
    // Something needs a frame every 16 ms to come out the same: a tween, a
    // scene change, posted work, an animating object on the stage or first
    // pictures left for the next frame.
    bool animating() const;
    // Frames run so far (tests of idle skipping count them).
    std::uint64_t frameCount() const { return frames_; }

    // Input, in content units.
    bool touch(TouchPhase phase, double cx, double cy, int id = 0);
    // Press and release at one point, as a tap.
    bool tap(double cx, double cy);
    // Returns true when the game handled the key.
    bool key(const KeyEvent& e);
    void textInput(const std::string& utf8);
    void systemEvent(SystemEventType t);

    // App-wide handlers (the game installs them).
    std::function<bool(const KeyEvent&)> onKey;
    std::function<void(SystemEventType)> onSystemEvent;

    void setTextInputTarget(TextInputTarget* t) { textTarget_ = t; }
    TextInputTarget* textInputTarget() const { return textTarget_; }
    // Starts decoding the pictures the named screen declared it shows
    // (SceneManager::registerScene), so that building it next finds them
    // ready; what was asked for before and not used is let go.
    void prefetchScene(const std::string& name);
    // A photo to show, read and decoded (Graphics::loadPhotoFile) beside the
    // game where frames have a deadline (a window), `done` getting it at a
    // later frame while the ticket lives; at once otherwise, `done` called
    // before this returns (and no ticket).
    std::unique_ptr<Graphics::PhotoTicket> loadPhoto(const std::string& path, int maxPixelWidth, int maxPixelHeight,
                                                     const std::string& cacheDir, Graphics::PhotoDone done);
    // Callbacks queued to run at the start of the next frame (answers of
    // asynchronous services arrive this way).
    void post(std::function<void()> fn) { posted_.push_back(std::move(fn)); }

private:
    Clock& clock_;
    Graphics& graphics_;
    Logger& log_;
    WorkPool& work_;
    RandomSource randomness_;
    Viewport viewport_;
    Stage stage_;
    TimerService timers_;
    TransitionService tweens_;
    std::unique_ptr<SceneManager> scenes_;
    TextInputTarget* textTarget_ = nullptr;  // cleared by the target before it dies
    std::vector<std::function<void()>> posted_;
    DrawList drawList_;
    LayerCache layers_;
    std::uint64_t shownFingerprint_ = 0;
    std::optional<std::chrono::microseconds> drawBudget_;
    DrawBudget::Now frameClock_;
    std::chrono::steady_clock::time_point frameStart_ = std::chrono::steady_clock::now();
    bool drawingLeft_ = false;
    bool drawingStarved_ = false;  // the last frame left pictures and made none
    bool frameInvalid_ = true;
    std::uint64_t frames_ = 0;
    double lastTouchX_ = 0, lastTouchY_ = 0, startX_ = 0, startY_ = 0;
};

// What a window's frame spends at most on first pictures before it leaves
// the rest for the next: half of a 60 Hz frame, the other half left to the
// drawing and the present.
inline constexpr std::chrono::milliseconds windowDrawBudget{8};

// Moves a fake clock forward by `ms` and runs `frame` as the real loop
// would, on the same 16 ms grid: frame by frame while the engine is
// animating, and otherwise straight to the frame at which the next timer is
// due, so that a day of idle game time costs a handful of frames. Timers
// that only redraw a clock (TimerService::everyRedraw) do not stop the jump:
// each is called once, at the frame of its last period within it. Stops
// early when `stop` says so; `busy` names another reason to run every frame
// (work outside the engine, such as a request in flight).
void advanceFakeClock(FakeClock& clock, Engine& engine, std::int64_t ms, const std::function<void()>& frame,
                      const std::function<bool()>& stop = {}, const std::function<bool()>& busy = {});

}  // namespace eng
