// Every screen of the game, registered by name. A new screen adds its
// include and one line below, and leaves the placeholder list.
#include "game/community/scene_suggest.hpp"
#include "game/community/scene_suggest_xp.hpp"
#include "game/core/app.hpp"
#include "game/core/navigation.hpp"
#include "game/core/scene_alert.hpp"
#include "game/core/scene_loading.hpp"
#include "game/core/scene_placeholder.hpp"
#include "game/hub/scene_menu.hpp"
#include "game/missions/scene_list.hpp"
#include "game/missions/scene_mission.hpp"

namespace game {

namespace {
template <class S>
App::SceneFactory make() {
    return [](SceneContext& c) { return std::make_unique<S>(c); };
}
App::SceneFactory placeholder(std::string title) {
    return [title](SceneContext& c) { return std::make_unique<ScenePlaceholder>(c, title); };
}
}  // namespace

// Screens that later work builds stand in as placeholders (listed in the README).
const std::vector<std::string>& placeholderScenes() {
    using namespace scenes;
    static const std::vector<std::string> names = {
        scene_levelup_describe, scene_report, scene_levelup_yay, scene_levelup_select, scene_awards,  scene_social,
        scene_invite,           scene_about,  scene_store,       scene_menu,           scene_mission, scene_list};
    return names;
}

void App::registerScenes() {
    using namespace scenes;
    registerScene(scene_loading,
                  [this](SceneContext& c) { return std::make_unique<SceneLoading>(c, [this] { mainFull(); }); });
    registerScene(scene_alert, make<SceneAlert>());
    registerScene(scene_menu, make<SceneMenu>());
    registerScene(scene_list, make<SceneList>());
    registerScene(scene_mission, make<SceneMission>());
    registerScene(scene_suggest, make<SceneSuggest>());
    registerScene(scene_suggest_xp, make<SceneSuggestXp>());
    for (const auto& n : placeholderScenes())
        if (!nav_->isRegistered(n)) registerScene(n, placeholder(n));
}

}  // namespace game
