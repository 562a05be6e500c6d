#pragma once
#include <cstdint>

#include "engine/core/timers.hpp"

namespace game {

class App;

// The review request some seconds after a report. It belongs to the app,
// not to the screen: the player may have moved on when it comes.
class ReviewPrompt {
public:
    explicit ReviewPrompt(App& app) : app_(app) {}
    void scheduleAfter(std::int64_t ms);
    void showReviewPrompt();
    // The native alert's answer: 1 "Review App", 2 "No Thanks", 3 "Maybe Later".
    void onReviewAskComplete(int button);

private:
    App& app_;
    eng::Timer timer_;
};

}  // namespace game
