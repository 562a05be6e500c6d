// The full reset: every preference to its first-run default, the tables
// dropped, the report photos deleted and the app ended, so that the next
// start is a first run.
#include <fmt/format.h>

#include "engine/platform/atomic_file.hpp"
#include "engine/platform/notifications.hpp"
#include "engine/platform/process_control.hpp"
#include "game/core/app.hpp"
#include "game/core/app_version.hpp"
#include "game/core/rules/db_setup.hpp"

namespace game {

namespace {
constexpr const char* resetMarkerName = "full_reset.pending";
constexpr const char* photoPrefix = "mimage_";
}  // namespace

std::filesystem::path App::resetMarkerFile() const { return s_.files.document(resetMarkerName); }

void App::resetApp() { resetAppSteps(); }

bool App::resetStepDone(ResetStep step) { return !onResetStep || onResetStep(step); }

bool App::resetAppSteps() {
    log().line("RESET APP *****");
    writeDefaultPrefs(s_.prefs, now());
    prefs = loadPrefs(s_.prefs, now(), log(), qv_debug ? DebugLog::On : DebugLog::Off);
    applyVolumes();
    savePrefs();
    if (!resetStepDone(ResetStep::PreferencesReset)) return false;
    if (auto db = openDatabase()) {
        // The three drops land together or not at all.
        Transaction tx(*db);
        dropAllTables(*db, log());
        if (tx.active()) tx.commit();
    }
    if (!resetStepDone(ResetStep::TablesDropped)) return false;
    s_.notifications.setBadge(0);
    return resetStepDone(ResetStep::BadgeCleared);
}

// The marker is the point of no return. Before it, the old game is whole;
// after it, any start finishes the reset first. Each step is safe to repeat.
void App::fullReset() {
    log().line("FULL RESET...");
    if (!eng::writeFileAtomically(resetMarkerFile(), "full reset in progress\n")) {
        // Without the marker a kill half-way could not be finished later;
        // rather than risk a half-reset game, the reset does not begin.
        log().line("QVE full reset: cannot write " + resetMarkerFile().string() + "; nothing was reset");
        return;
    }
    if (!resetStepDone(ResetStep::MarkerWritten)) return;
    if (!finishInterruptedReset()) return;
    s_.process.requestClose();
    s_.process.endProcess();
}

bool App::finishInterruptedReset() {
    if (!s_.files.exists(resetMarkerFile())) return false;
    if (!resetAppSteps()) return false;

    std::vector<std::string> photos;
    for (const auto& name : s_.files.list(s_.files.documentsDir()))
        if (name.rfind(photoPrefix, 0) == 0) photos.push_back(name);
    if (!resetStepDone(ResetStep::PhotosListed)) return false;
    for (const auto& name : photos) {
        log().line("Delete file: " + name);
        // One photo that cannot go does not stop the others or the reset.
        if (!s_.files.remove(s_.files.document(name))) log().line("QVE full reset: could not delete " + name);
        if (!resetStepDone(ResetStep::PhotoDeleted)) return false;
    }
    if (!s_.files.remove(resetMarkerFile()))
        log().line("QVE full reset: could not delete the marker " + resetMarkerFile().filename().string());
    if (!resetStepDone(ResetStep::MarkerRemoved)) return false;
    return true;
}

std::string App::versionLabel() const {
    std::string s = std::string("v") + appVersionString;
    if (isAndroid()) s += fmt::format("/{}", androidVersionCode);
    return s;
}

}  // namespace game
