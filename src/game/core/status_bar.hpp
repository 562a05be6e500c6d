#pragma once
#include "engine/display/display_object.hpp"

namespace game {

class Platform;
class Progress;

// The bar across the top of every screen: level, level name, accomplished
// missions and XP. Lives in the stage's HUD layer, above scenes and
// overlays; only updateHUD replaces it.
class StatusBar {
public:
    StatusBar(Platform& platform, Progress& progress) : platform_(platform), progress_(progress) {}
    void updateHUD();
    // What the bar shows now (empty while qv_xp is 0).
    const std::string& text() const { return text_; }

private:
    Platform& platform_;
    Progress& progress_;
    eng::Handle<eng::DisplayObject> bar_;
    eng::Handle<eng::DisplayObject> label_;
    eng::Handle<eng::DisplayObject> banner_;
    std::string text_;
};

}  // namespace game
