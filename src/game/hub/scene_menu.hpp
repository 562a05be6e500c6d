#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/scene.hpp"
#include "game/hub/rules/menu_layout.hpp"

namespace eng {
class AdService;
class Button;
class Image;
class Text;
}  // namespace eng

namespace game {

class Platform;
class Progress;
class Navigation;
class ScreenKit;
class Advertising;
class ServerChecks;
struct SceneContext;

// The hub: title logo, the button column with its greyed states, the two
// count badges, the trophy and the row of level icons that switches the
// current level. Built once per instance; screens that change progress
// discard it so the next visit shows fresh numbers.
class SceneMenu final : public eng::Scene {
public:
    // The web service checks are the App's: their answers may come after
    // the player has left the menu.
    explicit SceneMenu(SceneContext& c);
    ~SceneMenu() override;
    // The pictures it shows as it is built, got ready by whoever knows it comes next.
    static std::vector<std::string> shows(SceneContext& c);

    void create() override;
    void willShow() override;
    void didShow() override;

    // For tests and debugging.
    const MenuLayout& layout() const { return layout_; }
    std::int64_t startedCount() const { return startedCount_; }
    std::int64_t activeCountAtBuild() const { return activeAtBuild_; }

private:
    struct LevelIcon {
        int level = 0;
        LevelLock lock = LevelLock::Locked;
        eng::Handle<eng::Image> image;
    };

    MenuScreen screen() const;
    void buildLevelRow();
    void buildButtons();
    eng::Button& addMenuButton(const MenuButtonSpec& item, const MenuBox& box);
    void onMenuButton(const MenuButtonSpec& item, Greyed greyed, eng::Button& button);
    void buildBadges();
    // The badge's number; the badge group is its parent.
    eng::Text& addBadge(const char* file, const MenuBox& box, std::int64_t number, const char* name);
    void placeEmitter();
    void placeLogo();

    bool onLevelIconTouch(int level, const eng::TouchEvent& e);
    // The icon's image with its running animations stopped; nothing when gone.
    eng::Image* stillIcon(LevelIcon& icon);
    void showLockedLevel(LevelIcon& icon);
    void showCurrentLevel(LevelIcon& icon);
    void switchToLevel(LevelIcon& icon);
    void removeLevelLabel();
    eng::DisplayObject& addLevelName(double x, double y);
    std::int64_t currentLevel() const;

    Platform& platform_;
    eng::AdService& ads_;
    Progress& progress_;
    Navigation& nav_;
    ScreenKit& kit_;
    Advertising& advertising_;
    ServerChecks& checks_;

    MenuLayout layout_{};
    std::int64_t startedCount_ = 0;
    std::int64_t activeAtBuild_ = 0;

    eng::Handle<eng::Group> menuGroup_;
    eng::Handle<eng::Group> levelRow_;
    std::array<LevelIcon, menuLevelCount> icons_{};
    eng::Handle<eng::Image> logo_;
    eng::Handle<eng::Button> newMissionButton_;
    eng::Handle<eng::Group> greenBadge_, orangeBadge_;
    eng::Handle<eng::Text> orangeNumber_;
    // The one transient label of the level row: a "LOCKED: " hint or a name.
    eng::Handle<eng::DisplayObject> levelLabel_;
};

}  // namespace game
