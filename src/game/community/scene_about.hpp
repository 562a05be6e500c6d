#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/display/display_object.hpp"
#include "engine/scene/scene.hpp"
#include "engine/widget/scroll_view.hpp"
#include "game/core/scene_context.hpp"
#include "game/core/scene_timers.hpp"

namespace game {

class Platform;
class Session;
class Progress;
class Navigation;
class ScreenKit;

// scene_about: what the game is, where the idea came from and who makes
// it, in three text blocks with the kiosk photo between the second and the
// third, scrolling under the title "About Plumora". The menu discards it
// before each visit.
class SceneAbout final : public eng::Scene {
public:
    explicit SceneAbout(SceneContext& c);
    // The pictures it shows as it is built, got ready by whoever knows it comes next.
    static std::vector<std::string> shows(SceneContext& c);

    void create() override;
    void willShow() override;
    void didShow() override;
    bool hasResume() const override { return true; }
    void resume() override;

    static const std::array<const char*, 3>& blockTexts();

    // For tests.
    eng::ScrollView* scrollView() const { return scroll_.get(); }
    eng::DisplayObject* block(std::size_t i) const { return blocks_[i].get(); }
    eng::DisplayObject* photo() const { return photo_.get(); }
    eng::DisplayObject* title() const { return title_.get(); }
    eng::DisplayObject* menuButton() const { return menu_.get(); }

private:
    void placeBlocks();
    void makeBlock(std::size_t i, double y);

    Platform& platform_;
    Session& session_;
    Progress& progress_;
    Navigation& nav_;
    ScreenKit& kit_;
    eng::Handle<eng::DisplayObject> title_, menu_, photo_;
    std::array<eng::Handle<eng::DisplayObject>, 3> blocks_;
    eng::Handle<eng::ScrollView> scroll_;
    double blockWidth_ = 0;
    std::int64_t shownAt_ = 0;
    SceneTimers pending_{platform_};  // blocks still to be made
    bool leaving_ = false;
};

}  // namespace game
