// Every screen of the game, registered by name.
#include "game/core/app.hpp"
#include "game/core/scene_alert.hpp"
#include "game/core/scene_loading.hpp"
#include "game/core/scene_placeholder.hpp"
#include "game/hub/scene_menu.hpp"
#include "game/missions/scene_list.hpp"
#include "game/missions/scene_mission.hpp"
#include "game/report/scene_report.hpp"

namespace game {

namespace {
template <class S>
std::function<std::unique_ptr<eng::Scene>(App&)> make() {
    return [](App& a) { return std::make_unique<S>(a); };
}
std::function<std::unique_ptr<eng::Scene>(App&)> placeholder(std::string title) {
    return [title](App& a) { return std::make_unique<ScenePlaceholder>(a, title); };
}
}  // namespace

// Screens that later work builds stand in as placeholders (listed in the README).
const std::vector<std::string>& placeholderScenes() {
    static const std::vector<std::string> names = {"scene_levelup_describe",
                                                   "scene_levelup_yay",
                                                   "scene_levelup_select",
                                                   "scene_awards",
                                                   "scene_social",
                                                   "scene_suggest",
                                                   "scene_suggest_xp",
                                                   "scene_invite",
                                                   "scene_about",
                                                   "scene_store",
                                                   "scene_menu",
                                                   "scene_mission",
                                                   "scene_list"};
    return names;
}

void App::registerScenes() {
    registerScene("scene_loading", make<SceneLoading>());
    registerScene("scene_alert", make<SceneAlert>());
    registerScene("scene_menu", make<SceneMenu>());
    registerScene("scene_list", make<SceneList>());
    registerScene("scene_mission", make<SceneMission>());
    registerScene("scene_report", make<SceneReport>());
    for (const auto& n : placeholderScenes())
        if (!engine().scenes().isRegistered(n)) registerScene(n, placeholder(n));
}

}  // namespace game
