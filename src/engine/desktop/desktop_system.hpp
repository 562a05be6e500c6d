#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/clipboard.hpp"
#include "engine/platform/logger.hpp"
#include "engine/platform/process_control.hpp"
#include "engine/platform/url_opener.hpp"

namespace eng {

enum class HeadlessRun { No, Yes };

// Whether some program of this computer opens addresses of `scheme`
// ("https", "mailto", "instagram").
using ProgramLookup = std::function<bool(const std::string& scheme)>;
// The desktop's own answer, from its registered default programs.
bool desktopHasProgramFor(const std::string& scheme);
// Every scheme has one: what a headless run assumes, so its course does not
// depend on the programs of the machine it runs on.
inline bool anyProgram(const std::string&) { return true; }

// Opens addresses with the player's default program (browser, mail program).
// An address no program opens counts as not opened (the system's opener
// itself would only say that it started). A headless run opens nothing: it
// keeps the addresses it was given, so a script or a test can tell what a
// player would have seen.
class DesktopUrlOpener final : public UrlOpener {
public:
    DesktopUrlOpener(HeadlessRun headless, Logger& log, ProgramLookup hasProgram = anyProgram)
        : headless_(headless), log_(log), hasProgram_(std::move(hasProgram)) {}
    bool openUrl(const std::string& url) override;
    const std::vector<std::string>& recorded() const { return recorded_; }

private:
    HeadlessRun headless_;
    Logger& log_;
    ProgramLookup hasProgram_;
    std::vector<std::string> recorded_;
};

// The system clipboard of the window; a headless run keeps the text itself.
class DesktopClipboard final : public Clipboard {
public:
    explicit DesktopClipboard(HeadlessRun headless) : headless_(headless) {}
    void setText(const std::string& text) override;
    std::optional<std::string> text() const override;

private:
    HeadlessRun headless_;
    std::optional<std::string> text_;
};

// A computer lets the app close itself: the request asks SDL to quit, and
// the process then ends at once, as a phone ends an app, without the exit
// event (whatever had to be kept was saved before).
class DesktopProcessControl final : public ProcessControl {
public:
    explicit DesktopProcessControl(Logger& log) : log_(log) {}
    void requestClose() override;
    [[noreturn]] void endProcess() override;

private:
    Logger& log_;
};

}  // namespace eng
