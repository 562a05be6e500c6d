#pragma once
#include "engine/facade/engine.hpp"

namespace game {

class Navigation;
class Sound;

// A screen that shows a native web view implements this, so the back key can
// close the view before it leaves the screen (the view floats above the
// display and would otherwise stay up over the menu).
class ClosesWebView {
public:
    virtual ~ClosesWebView() = default;
    virtual void closeWebView() = 0;
};

// The hardware back key, for every screen: on release it leads to the main
// menu (closing the best-reports web view first); on the menu itself it is
// left to the system. Returns true when the key was handled.
bool handleBackKey(eng::Engine& engine, Navigation& nav, Sound& sound, const eng::KeyEvent& event);

// Installs handleBackKey as the engine's app-wide key handler, for the rest
// of the app's life. Only the first call installs it; the menu calls this
// each time it is built.
void installBackKeyHandler(eng::Engine& engine, Navigation& nav, Sound& sound);

}  // namespace game
