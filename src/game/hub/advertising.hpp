#pragma once
#include <memory>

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

private:
    Platform& platform_;
    Session& session_;
    Progress& progress_;
    Navigation& nav_;
    // The ad package may outlive the game (it is the platform's); its events
    // check this first.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace game
