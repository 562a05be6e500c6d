#pragma once
#include "engine/platform/ads.hpp"

namespace game {

class App;

// The advertising package's set-up, its events and the re-activation of an
// expired mission that a watched rewarded video pays for.
class Advertising {
public:
    explicit Advertising(App& app) : app_(app) {}
    // Initialises the package once (the main menu does it before it is built).
    void initialise();
    void adListener(const eng::AdEvent& event);
    // Makes restore_mission_id Active again from now, rebuilds the list and
    // confirms with a native alert.
    void reactivateMission();

private:
    App& app_;
};

} // namespace game
