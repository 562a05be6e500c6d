#pragma once
#include <chrono>
#include <optional>

namespace eng {

// How much first-time drawing one frame may do: laying a text's glyphs
// into a texture, blurring its glow. Whatever no longer fits waits for the
// next frame, which is drawn without it, so a screen of new texts comes in
// over a few frames instead of holding one frame up. The first piece of
// every frame is always done, so a slow frame still moves on.
class DrawBudget {
public:
    using Clock = std::chrono::steady_clock;
    // Without a deadline everything is done at once (snapshots, tests).
    explicit DrawBudget(std::optional<Clock::time_point> deadline = std::nullopt) : deadline_(deadline) {}

    // Whether a costly piece may be done now; false leaves it for a later frame.
    bool allows() {
        if (deadline_ && done_ > 0 && Clock::now() >= *deadline_) {
            leftWork_ = true;
            return false;
        }
        ++done_;
        return true;
    }
    // Time left before the deadline (never without one: a draw without a
    // budget makes what it shows and nothing ahead).
    bool hasSpareTime() const { return deadline_ && Clock::now() < *deadline_; }
    // A piece started earlier is not finished yet (work beside the game):
    // a later frame is needed all the same.
    void notDone() { leftWork_ = true; }
    // Some piece was left for a later frame.
    bool leftWork() const { return leftWork_; }

private:
    std::optional<Clock::time_point> deadline_;
    int done_ = 0;
    bool leftWork_ = false;
};

}  // namespace eng
