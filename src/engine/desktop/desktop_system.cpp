#include "engine/desktop/desktop_system.hpp"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

namespace eng {

bool DesktopUrlOpener::openUrl(const std::string& url) {
    recorded_.push_back(url);
    if (headless_ == HeadlessRun::Yes) {
        // The address itself may carry the web service host, a setting:
        // it is recorded, not logged.
        log_.line("open URL (headless run): recorded, not opened");
        return true;
    }
    if (SDL_OpenURL(url.c_str()) != 0) {
        log_.line(std::string("open URL: the system could not open it: ") + SDL_GetError());
        return false;
    }
    return true;
}

void DesktopClipboard::setText(const std::string& text) {
    text_ = text;
    if (headless_ == HeadlessRun::No) SDL_SetClipboardText(text.c_str());
}

std::optional<std::string> DesktopClipboard::text() const {
    if (headless_ == HeadlessRun::No && SDL_HasClipboardText()) {
        char* t = SDL_GetClipboardText();
        std::string s = t ? t : "";
        SDL_free(t);
        return s;
    }
    return text_;
}

void DesktopProcessControl::requestClose() {
    log_.line("Asking the system to close the app");
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

void DesktopProcessControl::endProcess() {
    log_.line("Ending the process");
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace eng
