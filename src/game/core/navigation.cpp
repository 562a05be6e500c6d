/*
 * Passes screen changes and queries on to the engine's scene manager and keeps no scene state
 * here, so each answer is the engine's at that moment.
 */
#include "game/core/navigation.hpp"

#include "engine/facade/engine.hpp"

namespace game {

void Navigation::registerScene(const std::string& name, eng::SceneManager::Factory factory,
                               eng::SceneManager::Shows shows) {
    engine_.scenes().registerScene(name, std::move(factory), std::move(shows));
}

void Navigation::prefetch(const std::string& name) { engine_.prefetchScene(name); }

bool Navigation::isRegistered(const std::string& name) const { return engine_.scenes().isRegistered(name); }

void Navigation::gotoScene(const std::string& name, eng::SceneEffect effect, std::int64_t time) {
    // Tested before the engine is asked, so an unknown name costs a log line and the player stays
    // on the current screen.
    if (!isRegistered(name)) {
        engine_.log().line("QVE no screen is called " + name + "; staying where we are");
        return;
    }
    engine_.scenes().gotoScene(name, effect, time);
}

// freshSfTrans and freshSbTrans call this just before gotoScene, whose check needs the name still
// registered afterwards.
void Navigation::removeScene(const std::string& name) { engine_.scenes().removeScene(name); }

std::string Navigation::currentSceneName() const { return engine_.scenes().currentName(); }

eng::Scene* Navigation::currentScene() const { return engine_.scenes().current(); }

void Navigation::resumeFix() {
    // The null test must come first: with no current screen, or one without a resume step, nothing
    // happens.
    if (eng::Scene* s = currentScene(); s && s->hasResume()) s->resume();
}

}  // namespace game
