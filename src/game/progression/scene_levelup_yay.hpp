#pragma once
#include "engine/display/display_object.hpp"
#include "engine/scene/scene.hpp"
#include "game/progression/progression_kit.hpp"

namespace eng {
class Button;
class Emitter;
}  // namespace eng

namespace game {

class Platform;
class Session;
class Progress;
class Navigation;
class ScreenKit;
struct SceneContext;

// scene_levelup_yay: the congratulation when the XP reached the next level.
// It changes nothing; its button leads to the choice of the next level.
class SceneLevelupYay final : public eng::Scene {
public:
    explicit SceneLevelupYay(SceneContext& c);
    ~SceneLevelupYay() override;

    void create() override;
    void didShow() override;
    bool hasResume() const override { return true; }
    void resume() override;

private:
    void next();

    Platform& platform_;
    Progress& progress_;
    Navigation& nav_;
    ScreenKit& kit_;
    SceneTimers timers_;
    bool presented_ = false;
    bool ready_ = false;  // the button has faded in
    bool left_ = false;
    eng::Handle<eng::Button> button_;
    eng::Handle<eng::Emitter> buttonStars_;
    eng::Handle<eng::DisplayObject> title_;
    eng::Handle<eng::DisplayObject> paragraph_;
};

}  // namespace game
