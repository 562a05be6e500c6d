// Every screen of the game, registered by name. A new screen adds its
// include and one line below; one with a static shows(SceneContext&) has
// declared the pictures it shows, which Navigation::prefetch gets ready.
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
// Registers S under the name, with a factory that constructs a new S from the SceneContext on each
// call. S therefore needs a constructor that takes the context alone; a scene that needs more must
// be registered by hand.
template <class S>
void add(App& app, const char* name) {
    App::SceneShows shows;
    // Decided at compile time for each S: without a callable S::shows(c) the assignment is dropped
    // and shows stays an empty function, the same value registerScene takes by default.
    if constexpr (requires(SceneContext & c) { S::shows(c); }) shows = [](SceneContext& c) { return S::shows(c); };
    app.registerScene(
        name, [](SceneContext& c) { return std::make_unique<S>(c); }, std::move(shows));
}
}  // namespace

void App::registerScenes() {
    using namespace scenes;
    // The loading scene can't go through add, because its constructor takes a second argument: the
    // callback that runs mainFull. Both lambdas hold this App's pointer, so neither the factory
    // nor a loading scene built by it may be used after the App is gone.
    registerScene(scene_loading,
                  [this](SceneContext& c) { return std::make_unique<SceneLoading>(c, [this] { mainFull(); }); });
    add<SceneAlert>(*this, scene_alert);
    add<SceneMenu>(*this, scene_menu);
    add<SceneList>(*this, scene_list);
    add<SceneMission>(*this, scene_mission);
    add<SceneReport>(*this, scene_report);
    add<SceneSuggest>(*this, scene_suggest);
    add<SceneSuggestXp>(*this, scene_suggest_xp);
    add<SceneLevelupYay>(*this, scene_levelup_yay);
    add<SceneLevelupSelect>(*this, scene_levelup_select);
    add<SceneLevelupDescribe>(*this, scene_levelup_describe);
    add<SceneAwards>(*this, scene_awards);
    add<SceneStore>(*this, scene_store);
    add<SceneInvite>(*this, scene_invite);
    add<SceneSocial>(*this, scene_social);
    add<SceneAbout>(*this, scene_about);
}

}  // namespace game
