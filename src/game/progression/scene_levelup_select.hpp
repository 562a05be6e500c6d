#pragma once
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "engine/display/display_object.hpp"
#include "engine/scene/scene.hpp"
#include "game/progression/progression_kit.hpp"
#include "game/progression/rules/levelup.hpp"

namespace eng {
class Button;
}

namespace game {

class Platform;
class Session;
class Progress;
class Navigation;
class ScreenKit;
struct SceneContext;

// scene_levelup_select: the three lowest locked levels, one of which the
// player unlocks. Leaving without a choice changes nothing.
class SceneLevelupSelect final : public eng::Scene {
public:
    explicit SceneLevelupSelect(SceneContext& c);
    ~SceneLevelupSelect() override;
    // The pictures it shows as it is built, got ready by whoever knows it comes next.
    static std::vector<std::string> shows(SceneContext& c);

    void create() override;
    void willShow() override;
    void didShow() override;
    bool hasResume() const override { return true; }
    void resume() override;

    // What the slots hold, slot 1 first (for tests).
    const std::array<std::optional<LevelRow>, levelSlotCount>& slots() const { return levels_; }

private:
    struct Slot {
        eng::Handle<eng::Button> button;
        eng::Handle<eng::DisplayObject> text;
        bool fadeBegun = false;
    };

    void choose(int index);

    Platform& platform_;
    Progress& progress_;
    Navigation& nav_;
    ScreenKit& kit_;
    SceneTimers timers_;
    bool filled_ = false;
    bool presented_ = false;
    bool ready_ = false;  // the filled slots take taps
    bool chosen_ = false;
    std::array<std::optional<LevelRow>, levelSlotCount> levels_;
    std::array<Slot, levelSlotCount> slots_;
    eng::Handle<eng::Image> background_;
    eng::Handle<eng::DisplayObject> title_;
    eng::Handle<eng::DisplayObject> allUnlocked_;
    eng::Handle<eng::Button> menuButton_;
};

}  // namespace game
