// The full reset: every preference to its first-run default, the tables
// dropped, the report photos deleted and the app ended, so that the next
// start is a first run.
#include <fmt/format.h>

#include "engine/platform/atomic_file.hpp"
#include "engine/platform/notifications.hpp"
#include "engine/platform/process_control.hpp"
#include "game/core/platform.hpp"
#include "game/core/progress.hpp"
#include "game/core/rules/db_setup.hpp"

namespace game {

namespace {
constexpr const char* resetMarkerName = "full_reset.pending";
constexpr const char* photoPrefix = "mimage_";
}  // namespace

std::filesystem::path Progress::resetMarkerFile() const { return platform_.files().document(resetMarkerName); }

void Progress::resetApp() { resetAppSteps(); }

bool Progress::resetStepDone(ResetStep step) { return !onResetStep || onResetStep(step); }

bool Progress::resetAppSteps() {
    platform_.log().line("RESET APP *****");
    writeDefaultPrefs(platform_.prefStore(), platform_.now());
    prefs = loadPrefs(platform_.prefStore(), platform_.now(), platform_.log(),
                      platform_.qv_debug ? DebugLog::On : DebugLog::Off);
    applyVolumes();
    savePrefs();
    if (!resetStepDone(ResetStep::PreferencesReset)) return false;
    tablesGone_ = !platform_.files().exists(databaseFile());
    if (auto db = openDatabase()) {
        // The three drops land together or not at all.
        Transaction tx(*db);
        dropAllTables(*db, platform_.log());
        if (tx.active()) tx.commit();
        // A schema that cannot be read is not known to be gone.
        tablesGone_ = countGameTables(*db) == 0;
    }
    if (!resetStepDone(ResetStep::TablesDropped)) return false;
    platform_.notificationService().setBadge(0);
    // The reminders of missions that no longer exist would open a report
    // for a mission id the new game gives to another mission.
    platform_.notificationService().cancelAll();
    return resetStepDone(ResetStep::BadgeCleared);
}

// The marker is the point of no return. Before it, the old game is whole;
// after it, any start finishes the reset first. Each step is safe to repeat.
bool Progress::fullReset() {
    platform_.log().line("FULL RESET...");
    if (!eng::writeFileAtomically(resetMarkerFile(), "full reset in progress\n")) {
        // Without the marker a kill half-way could not be finished later;
        // rather than risk a half-reset game, the reset does not begin.
        platform_.log().line("QVE full reset: cannot write " + resetMarkerFile().string() + "; nothing was reset");
        return false;
    }
    // From here on the reset is under way; a step cut short is finished at
    // the next start.
    if (!resetStepDone(ResetStep::MarkerWritten)) return true;
    if (!finishInterruptedReset()) return true;
    platform_.process().requestClose();
    platform_.process().endProcess();
    return true;
}

bool Progress::finishInterruptedReset() {
    if (!platform_.files().exists(resetMarkerFile())) return false;
    if (!resetAppSteps()) return false;

    std::vector<std::string> photos;
    for (const auto& name : platform_.files().list(platform_.files().documentsDir()))
        if (name.rfind(photoPrefix, 0) == 0) photos.push_back(name);
    if (!resetStepDone(ResetStep::PhotosListed)) return false;
    for (const auto& name : photos) {
        platform_.log().line("Delete file: " + name);
        // One photo that cannot go does not stop the others or the reset.
        if (!platform_.files().remove(platform_.files().document(name)))
            platform_.log().line("QVE full reset: could not delete " + name);
        if (!resetStepDone(ResetStep::PhotoDeleted)) return false;
    }
    if (!tablesGone_) {
        // Default preferences over the old tables would start a first run
        // on the old missions: the marker stays, so the next start tries
        // the drops again before it reads anything.
        platform_.log().line("QVE full reset: the tables could not be dropped; the next start finishes the reset");
        return true;
    }
    if (!platform_.files().remove(resetMarkerFile()))
        platform_.log().line("QVE full reset: could not delete the marker " + resetMarkerFile().filename().string());
    if (!resetStepDone(ResetStep::MarkerRemoved)) return false;
    return true;
}

}  // namespace game
