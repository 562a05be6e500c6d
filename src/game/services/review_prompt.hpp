#pragma once
#include <cstdint>

#include "engine/core/timers.hpp"
#include "engine/platform/async.hpp"

namespace game {

class Platform;
class Progress;

// The review request some seconds after a report. It belongs to the app,
// not to the screen: the player may have moved on when it comes.
class ReviewPrompt {
public:
    ReviewPrompt(Platform& platform, Progress& progress) : platform_(platform), progress_(progress) {}
    void scheduleAfter(std::int64_t ms);
    void showReviewPrompt();
    // The native alert's answer: 1 "Review App", 2 "No Thanks", 3 "Maybe Later".
    void onReviewAskComplete(int button);

private:
    Platform& platform_;
    Progress& progress_;
    eng::Timer timer_;
    // The alert answers while this lives.
    eng::Request ask_;
};

}  // namespace game
