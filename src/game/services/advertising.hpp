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

private:
    Platform& platform_;
    Session& session_;
    Progress& progress_;
    Navigation& nav_;
    // The ad package may outlive the game (it is the platform's): its events
    // reach this object only while this request lives.
    eng::Request adEvents_;
    // The re-activation offer's alerts.
    eng::Request offer_;
};

}  // namespace game
