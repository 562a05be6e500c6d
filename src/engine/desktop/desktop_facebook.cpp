#include "engine/desktop/desktop_facebook.hpp"

#include "engine/core/engine.hpp"

namespace eng {

void DesktopFacebook::deliver(FacebookEvent e) {
    // The listener is looked up when the event arrives: a screen that
    // registered its own meanwhile gets it, as with the phone's client.
    engine_.post([this, e = std::move(e)] {
        if (listener_) listener_(e);
    });
}

void DesktopFacebook::initialise(FacebookListener listener) {
    listener_ = std::move(listener);
    ready_ = true;
    deliver({"fbinit", "", true, false, ""});
}

void DesktopFacebook::login() {
    engine_.log().line(std::string("Facebook login: ") + notAvailable);
    deliver({"login", "loginFailed", false, true, notAvailable});
}

void DesktopFacebook::showDialog(const std::string& type, const FacebookDialog&) {
    engine_.log().line("Facebook " + type + " dialog: " + notAvailable);
    deliver({"dialog", "", false, true, notAvailable});
}

}  // namespace eng
