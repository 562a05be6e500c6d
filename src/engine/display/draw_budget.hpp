#pragma once
#include <chrono>
#include <optional>

namespace eng {

// How much first-time drawing one frame may do: laying a text's glyphs
// into a texture, blurring its glow. Whatever no longer fits waits for the
// next frame, which is drawn without it, so a screen of new texts comes in
// over a few frames instead of holding one frame up. A frame whose own
// work has used its time makes nothing, unless the frame before it made
// nothing either: then it makes one piece, so drawing always moves on.
class DrawBudget {
public:
    using Clock = std::chrono::steady_clock;
    // Without a deadline everything is done at once (snapshots, tests).
    explicit DrawBudget(std::optional<Clock::time_point> deadline = std::nullopt, bool mustProgress = false)
        : deadline_(deadline), mustProgress_(mustProgress) {}

    // Whether a costly piece may be done now; false leaves it for a later frame.
    bool allows() {
        if (deadline_ && !(mustProgress_ && done_ == 0) && Clock::now() >= *deadline_) {
            leftWork_ = true;
            return false;
        }
        ++done_;
        return true;
    }
    // Time left before the deadline (never without one: a draw without a
    // budget makes what it shows and nothing ahead).
    bool hasSpareTime() const { return deadline_ && Clock::now() < *deadline_; }
    bool hasDeadline() const { return deadline_.has_value(); }
    // A piece started earlier is not finished yet (work beside the game):
    // a later frame is needed all the same.
    void notDone() { leftWork_ = true; }
    // Some piece was left for a later frame.
    bool leftWork() const { return leftWork_; }
    // Work was left and none was done: the next frame must make a piece.
    bool starved() const { return leftWork_ && done_ == 0; }

private:
    std::optional<Clock::time_point> deadline_;
    bool mustProgress_ = false;
    int done_ = 0;
    bool leftWork_ = false;
};

}  // namespace eng
