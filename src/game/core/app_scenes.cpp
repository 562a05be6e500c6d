// Every screen of the game, registered by name. A new screen adds its
// include and one line below.
#include "game/community/scene_about.hpp"
#include "game/community/scene_invite.hpp"
#include "game/community/scene_social.hpp"
#include "game/community/scene_suggest.hpp"
#include "game/community/scene_suggest_xp.hpp"
#include "game/core/app.hpp"
#include "game/core/navigation.hpp"
#include "game/core/scene_alert.hpp"
#include "game/core/scene_loading.hpp"
#include "game/hub/scene_menu.hpp"
#include "game/missions/scene_list.hpp"
#include "game/missions/scene_mission.hpp"
#include "game/options/scene_store.hpp"
#include "game/progression/scene_awards.hpp"
#include "game/progression/scene_levelup_describe.hpp"
#include "game/progression/scene_levelup_select.hpp"
#include "game/progression/scene_levelup_yay.hpp"
#include "game/report/scene_report.hpp"

namespace game {

namespace {
// Gives the factory for a screen whose constructor needs nothing but the context. S must derive
// from eng::Scene, since the unique_ptr<S> is converted to the base pointer that SceneFactory
// returns.
template <class S>
App::SceneFactory make() {
    return [](SceneContext& c) { return std::make_unique<S>(c); };
}
}  // namespace

// Stores factories only; no screen is built here. A screen left out of this list cannot be reached
// through Navigation, whose gotoScene refuses unregistered names.
void App::registerScenes() {
    using namespace scenes;
    // The loading screen also takes a callback, so it can start mainFull without knowing the App.
    // That callback captures this, which holds because the App's destructor resets the scenes
    // before its parts go.
    registerScene(scene_loading,
                  [this](SceneContext& c) { return std::make_unique<SceneLoading>(c, [this] { mainFull(); }); });
    registerScene(scene_alert, make<SceneAlert>());
    registerScene(scene_menu, make<SceneMenu>());
    registerScene(scene_list, make<SceneList>());
    registerScene(scene_mission, make<SceneMission>());
    registerScene(scene_report, make<SceneReport>());
    registerScene(scene_suggest, make<SceneSuggest>());
    registerScene(scene_suggest_xp, make<SceneSuggestXp>());
    registerScene(scene_levelup_yay, make<SceneLevelupYay>());
    registerScene(scene_levelup_select, make<SceneLevelupSelect>());
    registerScene(scene_levelup_describe, make<SceneLevelupDescribe>());
    registerScene(scene_awards, make<SceneAwards>());
    registerScene(scene_store, make<SceneStore>());
    registerScene(scene_invite, make<SceneInvite>());
    registerScene(scene_social, make<SceneSocial>());
    registerScene(scene_about, make<SceneAbout>());
}

}  // namespace game
