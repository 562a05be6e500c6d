#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/scene/scene.hpp"

namespace eng {
class Engine;
}

namespace game {

// Every screen's name, as the game calls it.
namespace scenes {
inline constexpr const char* scene_loading = "scene_loading";
inline constexpr const char* scene_alert = "scene_alert";
inline constexpr const char* scene_menu = "scene_menu";
inline constexpr const char* scene_mission = "scene_mission";
inline constexpr const char* scene_list = "scene_list";
inline constexpr const char* scene_report = "scene_report";
inline constexpr const char* scene_levelup_describe = "scene_levelup_describe";
inline constexpr const char* scene_levelup_yay = "scene_levelup_yay";
inline constexpr const char* scene_levelup_select = "scene_levelup_select";
inline constexpr const char* scene_awards = "scene_awards";
inline constexpr const char* scene_social = "scene_social";
inline constexpr const char* scene_suggest = "scene_suggest";
inline constexpr const char* scene_suggest_xp = "scene_suggest_xp";
inline constexpr const char* scene_invite = "scene_invite";
inline constexpr const char* scene_about = "scene_about";
inline constexpr const char* scene_store = "scene_store";
}  // namespace scenes

// Going from screen to screen: the standard transitions, discarding a
// screen so that its next visit builds it afresh, and the current screen.
class Navigation {
public:
    explicit Navigation(eng::Engine& engine) : engine_(engine) {}
    Navigation(const Navigation&) = delete;
    Navigation& operator=(const Navigation&) = delete;

    // The standard transition time (short in the fast build).
    std::int64_t sftime = 500;

    void registerScene(const std::string& name, eng::SceneManager::Factory factory,
                       eng::SceneManager::Shows shows = {});
    bool isRegistered(const std::string& name) const;
    // The screen that comes next gets its pictures ready while this one
    // stands: the ones it declared it shows (a screen's static shows()).
    void prefetch(const std::string& name);

    // Refuses (and logs) a name no screen was registered under.
    void gotoScene(const std::string& name, eng::SceneEffect effect, std::int64_t time);
    // The standard transitions. Forward (sfTrans), back (sbTrans) and playful
    // (funTrans) are one and the same flip-and-fade over sftime: the three
    // names only say where the player is going, so a screen reads as the
    // game describes it and a later change of one look touches one line.
    void sfTrans(const std::string& name) { gotoScene(name, eng::SceneEffect::FlipFade, sftime); }
    void sbTrans(const std::string& name) { gotoScene(name, eng::SceneEffect::FlipFade, sftime); }
    void funTrans(const std::string& name) { gotoScene(name, eng::SceneEffect::FlipFade, sftime); }
    // Discards the screen, so the next visit builds it again.
    void removeScene(const std::string& name);
    // Discard-and-go: the screen is built from fresh data, entered forward.
    void freshSfTrans(const std::string& name) {
        removeScene(name);
        sfTrans(name);
    }
    // The same, entered backward.
    void freshSbTrans(const std::string& name) {
        removeScene(name);
        sbTrans(name);
    }
    // The level-up flow's entry: always built again.
    void advanceLevel() { freshSfTrans(scenes::scene_levelup_yay); }

    std::string currentSceneName() const;
    eng::Scene* currentScene() const;
    // After a return from the background: the current screen rebuilds its
    // styled texts.
    void resumeFix();

private:
    eng::Engine& engine_;
};

}  // namespace game
