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

// scene_levelup_describe: the level just unlocked, with its description.
// On the first run it is the game's first screen and has a second page
// about XP before the menu; after a level-up it leads to the invite screen.
class SceneLevelupDescribe final : public eng::Scene {
public:
    explicit SceneLevelupDescribe(SceneContext& c);
    ~SceneLevelupDescribe() override;

    void create() override;
    void didShow() override;
    bool hasResume() const override { return true; }
    void resume() override;

private:
    enum class Page { First, Second };
    void press();
    void showSecondPage();
    void placeButton(double textBottom);
    // A describing paragraph's size and centre: a step up with larger text
    // where that still fits between the level's name and the button.
    struct Paragraph {
        double size, centerY;
    };
    Paragraph fitParagraph(const std::string& text, double width, double designCenterY) const;

    Platform& platform_;
    Session& session_;
    Progress& progress_;
    Navigation& nav_;
    ScreenKit& kit_;
    SceneTimers timers_;
    std::int64_t level_ = 1;
    Page page_ = Page::First;
    bool presented_ = false;
    bool ready_ = false;  // the button has faded in
    bool left_ = false;
    bool unlockedShown_ = false, nameShown_ = false, descriptionShown_ = false, secondShown_ = false;

    eng::Handle<eng::Button> button_;
    eng::Handle<eng::Emitter> buttonStars_;
    eng::Handle<eng::DisplayObject> unlockedLabel_;
    eng::Handle<eng::DisplayObject> levelName_;
    eng::Handle<eng::DisplayObject> description_;
    eng::Handle<eng::DisplayObject> secondPage_;
};

}  // namespace game
