/*
 * Turns a released back key into a return to scene_menu, closing the social scene's web view
 * first, and reports whether the key was handled.
 */
#include "game/hub/back_key.hpp"

#include <fmt/format.h>

#include "game/core/app.hpp"
#include "game/core/sound.hpp"

namespace game {

bool handleBackKey(App& app, const eng::KeyEvent& event) {
    app.log().line(
        fmt::format("scene_menu key: {} {}", event.phase == eng::KeyPhase::Down ? "down" : "up", event.keyName));
    // Acting on the release alone makes one press count once.
    if (event.phase != eng::KeyPhase::Up || event.keyName != "back") return false;
    const std::string current = app.currentSceneName();
    // On the menu the system's own back behaviour applies.
    if (current == "scene_menu") return false;
    if (current == "scene_social") {
        auto* withView = dynamic_cast<ClosesWebView*>(app.engine().scenes().current());
        if (withView)
            withView->closeWebView();
        else
            app.log().line("closing web view: scene_social has none yet");
    }
    app.sound().playSFX(app.sound().buttonSound);
    app.sbTrans("scene_menu");
    return true;
}

void installBackKeyHandler(App& app) {
    auto& engine = app.engine();
    // A handler already set stays, so repeated calls change nothing. The lambda holds app by
    // reference, so app must outlive it.
    if (engine.onKey) return;
    engine.onKey = [&app](const eng::KeyEvent& e) { return handleBackKey(app, e); };
}

}  // namespace game
