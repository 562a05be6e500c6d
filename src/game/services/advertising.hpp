#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "engine/platform/async.hpp"

#include "engine/platform/ads.hpp"

namespace game {

class Platform;
class Session;
class Progress;
class Navigation;

// The advertising package's set-up, its events and the re-activation of an
// expired mission that a watched rewarded video pays for.
class Advertising {
public:
    Advertising(Platform& platform, Session& session, Progress& progress, Navigation& nav)
        : platform_(platform), session_(session), progress_(progress), nav_(nav) {}
    // Initialises the package once (the main menu does it before it is built).
    void initialise();
    void adListener(const eng::AdEvent& event);
    // Makes restore_mission_id Active again from now, rebuilds the list and
    // confirms with a native alert.
    void reactivateMission();
    // The expired mission's offer: it becomes restore_mission_id, and the
    // player is asked whether a rewarded video should bring it back.
    void offerReactivation(std::int64_t missionId, std::string missionText);
    // The records screen's offer of a streak shield for a rewarded video, at
    // most once a week (streak_shield.hpp). The shield is stored when the
    // video has played to the end, and the records are shown afresh.
    void offerShieldVideo();

private:
    // What the next reward pays for: the offer last accepted decides.
    enum class RewardFor { Reactivation, Shield };
    void grantShield();

    Platform& platform_;
    Session& session_;
    Progress& progress_;
    Navigation& nav_;
    // The ad package may outlive the game (it is the platform's): its events
    // reach this object only while this request lives.
    eng::Request adEvents_;
    // The re-activation offer's alerts.
    eng::Request offer_;
    RewardFor rewardFor_ = RewardFor::Reactivation;
};

}  // namespace game
