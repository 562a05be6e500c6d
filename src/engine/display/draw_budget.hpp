#pragma once
#include <chrono>
#include <functional>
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
    // What the deadline is measured by: the steady clock unless a test
    // gives a clock of its own.
    using Now = std::function<Clock::time_point()>;
    // Without a deadline everything is done at once (snapshots, tests).
    explicit DrawBudget(std::optional<Clock::time_point> deadline = std::nullopt, bool mustProgress = false,
                        Now now = {})
        : deadline_(deadline), mustProgress_(mustProgress), now_(std::move(now)) {}

    // Whether a costly piece may be done now; false leaves it for a later frame.
    bool allows() {
        if (deadline_ && !(mustProgress_ && done_ == 0) && now() >= *deadline_) {
            leftWork_ = true;
            return false;
        }
        ++done_;
        return true;
    }
    // Time left before the deadline (never without one: a draw without a
    // budget makes what it shows and nothing ahead).
    bool hasSpareTime() const { return deadline_ && now() < *deadline_; }
    bool hasDeadline() const { return deadline_.has_value(); }
    // A piece started earlier is not finished yet (work beside the game):
    // a later frame is needed all the same.
    void notDone() { leftWork_ = true; }
    // Some piece was left for a later frame.
    bool leftWork() const { return leftWork_; }
    // Work was left and none was done: the next frame must make a piece.
    bool starved() const { return leftWork_ && done_ == 0; }

private:
    Clock::time_point now() const { return now_ ? now_() : Clock::now(); }

    std::optional<Clock::time_point> deadline_;
    bool mustProgress_ = false;
    Now now_;
    int done_ = 0;
    bool leftWork_ = false;
};

}  // namespace eng
