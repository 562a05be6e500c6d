#pragma once
#include "engine/display/display_object.hpp"

namespace game {

class App;

// The bar across the top of every screen: level, level name, accomplished
// missions and XP. Lives in the stage's HUD layer, above scenes and
// overlays; only updateHUD replaces it.
class StatusBar {
public:
    explicit StatusBar(App& app) : app_(app) {}
    void updateHUD();
    // What the bar shows now (empty while qv_xp is 0).
    const std::string& text() const { return text_; }

private:
    App& app_;
    eng::Handle<eng::DisplayObject> bar_;
    eng::Handle<eng::DisplayObject> label_;
    eng::Handle<eng::DisplayObject> banner_;
    std::string text_;
};

}  // namespace game
