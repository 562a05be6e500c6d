/*
 * Opens addresses, exchanges clipboard text and ends the process, keeping a headless run away from
 * the browser and the system clipboard. An address passes through fixed steps: it is recorded, its
 * scheme must have a program, and only a windowed run then hands it to SDL. Closing has two
 * separate parts, a queued quit event and an immediate process end that does not return.
 */
#include "engine/desktop/desktop_system.hpp"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace eng {

namespace {

// The scheme of an address as RFC 3986 spells one, lower-cased; empty when
// the address has none.
std::string schemeOf(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    std::string s;
    for (std::size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        const bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
        if (!ok) return {};
        s += static_cast<char>(std::tolower(c));
    }
    return s;
}

}  // namespace

bool DesktopUrlOpener::openUrl(const std::string& url) {
    recorded_.push_back(url);
    const std::string scheme = schemeOf(url);
    if (!hasProgram_ || !hasProgram_(scheme)) {
        log_.line("open URL: no program of this computer opens " + (scheme.empty() ? "it" : scheme + ": addresses"));
        return false;
    }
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
    // Reached in a headless run or when the system clipboard has no text; holds nothing until the
    // first setText.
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
    // _Exit runs no destructors or exit handlers, so open C streams are flushed by hand first.
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace eng
