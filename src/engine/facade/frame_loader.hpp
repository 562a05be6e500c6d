#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/timers.hpp"

namespace eng {

class Engine;

// One kind of work a long screen leaves for the frames after its opening
// (reading the rest of its rows, writing what it found, decoding photos).
// The screen keeps the work itself; the stage says whether some is left
// and makes one piece of it.
struct LoaderStage {
    std::string name{};
    // Whether the stage has work now. A stage can have work again later
    // (a photo queued as a row scrolls into view): the screen wakes the
    // loader when it feeds one.
    std::function<bool()> pending{};
    // One piece of the work: a frame's worth, or less.
    std::function<void()> slice{};
    // The most slices of this stage one frame makes: the first always, so
    // the work moves on every frame however busy it is, the others only
    // while the frame is short of its deadline. 0: as many as that time
    // lets (without a budget, everything in one frame).
    int perFrame = 1;
    // Only watches work that runs beside the game (a write on a connection
    // of its own): looked at every frame, it holds up none of the stages
    // after it, and its slice must not wait.
    bool watches = false;
    // Finished at once when the loader stops with it still pending: work
    // that must not be lost with the screen (a write of what was found).
    bool finishOnStop = false;
    // Finishes the stage at once; without it the loader makes slices until
    // the stage has no work. A watching stage gives one that waits for the
    // work beside the game; without one, finishing leaves it as it is.
    std::function<void()> finish{};
    // How far the stage has come while it has work, 0 to 1 (without it: 0).
    std::function<double()> progress{};
};

// The work of a long screen spread over frames. The screen that owns it
// declares its stages in order; each frame makes slices of the first stage
// with work (a stage starts only when every one before it has none left)
// within the frame's budget (Engine::frameDeadline), on the same clock as
// the first pictures of the frame. The frame that built the screen has had
// its share: slices start on the second frame after the loader was made (a
// tap may build a screen before that frame's own work has run).
//
// Kept as a member of its owner: destroying it (with the screen) stops it,
// so no slice ever runs into a screen that is gone.
class FrameLoader {
public:
    explicit FrameLoader(Engine& engine);
    ~FrameLoader();
    FrameLoader(const FrameLoader&) = delete;
    FrameLoader& operator=(const FrameLoader&) = delete;

    // Adds a stage after those added so far, and wakes the loader.
    void add(LoaderStage stage);
    // A stage was fed work: slices go on from the next frame.
    void wake();
    // Makes everything left at once, in stage order, whatever the budget
    // (a test, or a screen that needs the whole of it now).
    void finishNow();
    // Drops what is left, but for the stages marked finishOnStop, which are
    // finished at once, in order. Nothing runs afterwards.
    void stop();

    // Some stage has work.
    bool active() const;
    // How far the work known now has come, 0 to 1: the mean over the stages
    // of their own figure, 1 for a stage with nothing left.
    double progress() const;
    // Slices made so far (not counting watching stages' looks).
    std::int64_t slicesMade() const { return slices_; }

private:
    void onFrame();
    bool frameHasTime() const;
    void finishStage(LoaderStage& s);

    Engine& engine_;
    std::uint64_t openedFrame_;
    // Held by pointer: a slice may add a stage while the frame runs.
    std::vector<std::unique_ptr<LoaderStage>> stages_;
    Timer frames_;
    std::int64_t slices_ = 0;
};

}  // namespace eng
