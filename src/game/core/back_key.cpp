#include "game/core/back_key.hpp"

#include <fmt/format.h>

#include "game/core/navigation.hpp"
#include "game/core/sound.hpp"

namespace game {

bool handleBackKey(eng::Engine& engine, Navigation& nav, Sound& sound, const eng::KeyEvent& event) {
    engine.log().line(
        fmt::format("scene_menu key: {} {}", event.phase == eng::KeyPhase::Down ? "down" : "up", event.keyName));
    if (event.phase != eng::KeyPhase::Up || event.keyName != "back") return false;
    const std::string current = nav.currentSceneName();
    // On the menu the system's own back behaviour applies.
    if (current == scenes::scene_menu) return false;
    if (current == scenes::scene_social) {
        auto* withView = dynamic_cast<ClosesWebView*>(nav.currentScene());
        if (withView)
            withView->closeWebView();
        else
            engine.log().line("closing web view: scene_social has none yet");
    }
    sound.playSFX(sound.buttonSound);
    nav.sbTrans(scenes::scene_menu);
    return true;
}

void installBackKeyHandler(eng::Engine& engine, Navigation& nav, Sound& sound) {
    if (engine.onKey) return;
    // The engine, the navigation and the sound all belong to the App, which
    // clears this handler before any of them goes.
    engine.onKey = [&engine, &nav, &sound](const eng::KeyEvent& e) { return handleBackKey(engine, nav, sound, e); };
}

}  // namespace game
