// The host's life in a page: the browser calls every frame (there is no
// loop of our own to block in), and the page's events — visibility, its end,
// a chosen photo, typed text, a test harness's script — arrive through the
// functions exported at the end of this file.
#include <SDL.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <chrono>
#include <iostream>

#include "engine/desktop/host_services.hpp"
#include "engine/desktop/sdl_audio.hpp"
#include "engine/desktop/sdl_graphics.hpp"
#include "engine/desktop/sdl_host.hpp"
#include "engine/web/web_page.hpp"

namespace eng {

namespace {

void browserFrame(void* host) { static_cast<SdlHost*>(host)->webFrame(); }

}  // namespace

int SdlHost::runFrames() {
    web::attachHost(this, opts_.headless);
    // 0 frames a second: the browser's own frame callback sets the pace.
    emscripten_set_main_loop_arg(browserFrame, this, 0, 0);
    return keepsRunning;
}

void SdlHost::webFrame() {
    if (quit_) {
        emscripten_cancel_main_loop();
        return;
    }
    // The page fetches the pictures of the set in use (again after a resize
    // that changed it).
    if (graphics_->imageSet() != imageSetTold_) {
        imageSetTold_ = graphics_->imageSet();
        web::imageSetChosen(imageSetTold_);
    }
    if (opts_.headless) {
        // A headless page shows nothing; its frames move a script on.
        if (webScript_) stepWebScript();
        return;
    }
    if (webScript_) stepWebScript();
    if (quit_) return;
    const bool shownBefore = presentedOnce_;
    const auto t0 = std::chrono::steady_clock::now();
    windowFrame();
    web::frameWorked(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (!shownBefore && presentedOnce_) web::framePresented();
    // A text box with the focus gets a real text field, so a phone shows
    // its keyboard; the field goes with the focus.
    const bool wantsField = engine_->textInputTarget() != nullptr;
    if (wantsField != textFieldShown_) {
        textFieldShown_ = wantsField;
        web::showTextField(wantsField);
    }
}

int SdlHost::webRunScript(const std::string& text) {
    if (webScript_) return 3;
    auto parsed = parseScript(text);
    if (parsed.error) {
        web::scriptEnded(2, "script " + *parsed.error);
        return 2;
    }
    webScript_ = std::make_unique<WebScript>(WebScript{std::move(parsed.commands), 0, Driver(*this), {}, {}});
    return 0;
}

void SdlHost::stepWebScript() {
    using Steady = std::chrono::steady_clock;
    // A frame of the page may run many steps, but not for so long that the
    // page stops answering.
    const auto until = Steady::now() + std::chrono::milliseconds(40);
    auto& s = *webScript_;
    while (!quit_) {
        if (!fakeClock_ && clock_->millisSinceLaunch() < waitUntilMs_) return;
        if (owedMs_ > 0) {
            advance(std::exchange(owedMs_, 0));
            if (owedMs_ > 0) return;  // the network is still busy
        }
        if (s.next >= s.commands.size() || Steady::now() > until) break;
        const auto& c = s.commands[s.next++];
        auto r = s.driver.runOne(c);
        if (!r.ok) {
            s.errors += "script " + r.message + "\n";
            return endWebScript(1);
        }
        if (opts_.checkInvariants) {
            const auto faults = s.watch.check(storedFacts());
            for (const auto& f : faults) s.errors += "after line " + std::to_string(c.line) + ": " + f + "\n";
            if (!faults.empty()) return endWebScript(1);
        }
    }
    if (quit_ || s.next >= s.commands.size()) endWebScript(0);
}

void SdlHost::endWebScript(int code) {
    const std::string errors = webScript_ ? webScript_->errors : std::string{};
    webScript_.reset();
    if (!errors.empty()) std::cerr << errors;
    web::scriptEnded(code, errors);
}

void SdlHost::webPhotoChosen(const std::string& path) {
    answerPhoto(path.empty() ? std::nullopt : std::optional(path));
}

void SdlHost::webJournalChosen(const std::string& path) { answerJournalChoice(*journalFiles_, path); }

void SdlHost::webVisibility(bool hidden) {
    if (hidden) {
        suspend();
        web::persistSoon();
    } else {
        resume();
    }
}

void SdlHost::webPageEnd() {
    quit();
    web::persistSoon();
}

void SdlHost::webResize(int cssWidth, int cssHeight) {
    if (window_ && cssWidth > 0 && cssHeight > 0) SDL_SetWindowSize(window_, cssWidth, cssHeight);
}

void SdlHost::webText(const std::string& utf8) { engine_->textInput(utf8); }

void SdlHost::webKey(const std::string& name, bool down) { engine_->key({down ? KeyPhase::Down : KeyPhase::Up, name}); }

void SdlHost::webResources(double share, bool added) {
    files_->setResourcesArrived(share);
    if (!added) return;
    graphics_->filesArrived();
    audio_->filesArrived();
}

}  // namespace eng

// The page's calls. `host` is the pointer the page was given by attachHost;
// the host lives as long as the page.
extern "C" {

EMSCRIPTEN_KEEPALIVE int plumora_web_run_script(void* host, const char* text) {
    return static_cast<eng::SdlHost*>(host)->webRunScript(text);
}
EMSCRIPTEN_KEEPALIVE void plumora_web_photo_chosen(void* host, const char* path) {
    static_cast<eng::SdlHost*>(host)->webPhotoChosen(path ? path : "");
}
EMSCRIPTEN_KEEPALIVE void plumora_web_journal_chosen(void* host, const char* path) {
    static_cast<eng::SdlHost*>(host)->webJournalChosen(path ? path : "");
}
EMSCRIPTEN_KEEPALIVE void plumora_web_visibility(void* host, int hidden) {
    static_cast<eng::SdlHost*>(host)->webVisibility(hidden != 0);
}
EMSCRIPTEN_KEEPALIVE void plumora_web_page_end(void* host) { static_cast<eng::SdlHost*>(host)->webPageEnd(); }
EMSCRIPTEN_KEEPALIVE void plumora_web_resize(void* host, int w, int h) {
    static_cast<eng::SdlHost*>(host)->webResize(w, h);
}
EMSCRIPTEN_KEEPALIVE void plumora_web_text(void* host, const char* utf8) {
    static_cast<eng::SdlHost*>(host)->webText(utf8 ? utf8 : "");
}
EMSCRIPTEN_KEEPALIVE void plumora_web_key(void* host, const char* name, int down) {
    static_cast<eng::SdlHost*>(host)->webKey(name ? name : "", down != 0);
}
EMSCRIPTEN_KEEPALIVE void plumora_web_resources(void* host, double share, int added) {
    static_cast<eng::SdlHost*>(host)->webResources(share, added != 0);
}

}  // extern "C"
