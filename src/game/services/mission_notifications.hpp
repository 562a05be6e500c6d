#pragma once
#include <cstdint>
#include <memory>

#include "engine/core/timers.hpp"
#include "engine/platform/async.hpp"

namespace game {

class Platform;
class Progress;

// The schedule of local notifications: warnings before Active missions run
// out, plus re-engagement notices. Every rebuild cancels the whole schedule
// and builds it again from the database. On iOS the player is asked in the
// game's own words first.
class MissionNotifications {
public:
    MissionNotifications(Platform& platform, Progress& progress);
    ~MissionNotifications();
    MissionNotifications(const MissionNotifications&) = delete;
    MissionNotifications& operator=(const MissionNotifications&) = delete;

    // Rebuilds the schedule, or on iOS asks first (or waits for the time of
    // the next ask).
    void redoNotifications();
    // redoNotifications after `ms`, on a timer of its own (it outlives every
    // screen); a newer call replaces a waiting one.
    void redoNotificationsAfter(std::int64_t ms);
    // Cancels everything, sets the icon badge and schedules afresh.
    void setupNotifications();
    // The soft ask's answer: 1 "Not Now", 2 "Yes Please".
    void onNotificationAskComplete(int button);

private:
    void showSoftAsk();

    Platform& platform_;
    Progress& progress_;
    eng::Timer redoTimer_;
    eng::Timer heldAskTimer_;  // an ask waiting for the keyboard to go
    bool askShowing_ = false;
    // The soft ask's answer, wanted while this object lives.
    eng::Request softAsk_;
};

}  // namespace game
