// The full reset: every preference to its first-run default, the tables
// dropped, the report photos deleted and the app ended, so that the next
// start is a first run.
#include <chrono>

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
// The game work a frame gives the photos in a window.
constexpr auto photosPerFrame = std::chrono::milliseconds(4);
}  // namespace

std::filesystem::path Progress::resetMarkerFile() const { return platform_.files().document(resetMarkerName); }

void Progress::resetApp() {
    ResetRun run;
    while (run.stage != ResetRun::Stage::Photos && resetSlice(run, std::nullopt)) {
    }
}

bool Progress::resetStepDone(ResetStep step) { return !onResetStep || onResetStep(step); }

// One stage of the reset, or the photos for as long as `until` allows (all
// of them without it). False once it stopped or ended.
bool Progress::resetSlice(ResetRun& run, std::optional<std::chrono::steady_clock::time_point> until) {
    using Stage = ResetRun::Stage;
    const auto stop = [&run] {
        run.stage = Stage::Stopped;
        return false;
    };
    switch (run.stage) {
        case Stage::Preferences:
            platform_.log().line("RESET APP *****");
            writeDefaultPrefs(platform_.prefStore(), platform_.now());
            prefs = loadPrefs(platform_.prefStore(), platform_.now(), platform_.log(),
                              platform_.qv_debug ? DebugLog::On : DebugLog::Off);
            applyVolumes();
            savePrefs();
            // The shields are progress and go with it; the player's comfort
            // settings are not, and stay.
            {
                ComfortPrefs kept = loadComfortPrefs(platform_.prefStore(), platform_.log());
                ComfortPrefs fresh;
                fresh.qv_quietHours = kept.qv_quietHours;
                fresh.qv_quietStart = kept.qv_quietStart;
                fresh.qv_quietEnd = kept.qv_quietEnd;
                fresh.qv_reduceMotion = kept.qv_reduceMotion;
                fresh.qv_largerText = kept.qv_largerText;
                fresh.qv_streakShield = kept.qv_streakShield;
                // The store cannot drop a key: a day of -1 reads as none.
                if (kept.qv_shieldsHeld) {
                    fresh.qv_shieldsHeld = fresh.qv_shieldRunDays = fresh.qv_shieldCoveredCount = 0;
                    fresh.qv_shieldCheckedDay = fresh.qv_shieldEarnedDay = fresh.qv_shieldVideoWeek = -1;
                    fresh.qv_shieldCovered1 = fresh.qv_shieldCovered2 = -1;
                }
                comfort = fresh;
                saveComfort();
            }
            if (!resetStepDone(ResetStep::PreferencesReset)) return stop();
            run.stage = Stage::Tables;
            return true;
        case Stage::Tables: {
            tablesGone_ = !platform_.files().exists(databaseFile());
            // The three drops land together or not at all. In a window their
            // commit waits for the disk beside the game.
            const Write drop = [](Database& db, eng::Logger& log) {
                Transaction tx(db);
                dropAllTables(db, log);
                if (tx.active()) tx.commit();
            };
            if (until)
                writeBeside(drop);
            else if (auto db = openDatabase())
                drop(*db, platform_.log());
            run.stage = Stage::TablesChecked;
            return true;
        }
        case Stage::TablesChecked:
            if (until && writingBeside()) return true;
            if (auto db = openDatabase()) {
                // A schema that cannot be read is not known to be gone.
                tablesGone_ = countGameTables(*db) == 0;
            }
            if (!resetStepDone(ResetStep::TablesDropped)) return stop();
            platform_.notificationService().setBadge(0);
            // The reminders of missions that no longer exist would open a report
            // for a mission id the new game gives to another mission.
            platform_.notificationService().cancelAll();
            if (!resetStepDone(ResetStep::BadgeCleared)) return stop();
            run.stage = Stage::PhotosListed;
            return true;
        case Stage::PhotosListed:
            for (const auto& name : platform_.files().list(platform_.files().documentsDir()))
                if (name.rfind(photoPrefix, 0) == 0) run.photos.push_back(name);
            if (!resetStepDone(ResetStep::PhotosListed)) return stop();
            run.stage = Stage::Photos;
            return true;
        case Stage::Photos:
            while (run.next < run.photos.size()) {
                const std::string& name = run.photos[run.next++];
                platform_.log().line("Delete file: " + name);
                // One photo that cannot go does not stop the others or the reset.
                if (!platform_.files().remove(platform_.files().document(name)))
                    platform_.log().line("QVE full reset: could not delete " + name);
                if (!resetStepDone(ResetStep::PhotoDeleted)) return stop();
                if (until && std::chrono::steady_clock::now() >= *until) return true;
            }
            run.stage = Stage::Marker;
            return true;
        case Stage::Marker:
            run.stage = Stage::Done;
            if (!tablesGone_) {
                // Default preferences over the old tables would start a first run
                // on the old missions: the marker stays, so the next start tries
                // the drops again before it reads anything.
                platform_.log().line(
                    "QVE full reset: the tables could not be dropped; the next start finishes the reset");
                return false;
            }
            // Past the marker nothing repeats the reset: the first-run
            // preferences saved beside the game must be on the disk first.
            flushPrefs();
            if (!platform_.files().remove(resetMarkerFile()))
                platform_.log().line("QVE full reset: could not delete the marker " +
                                     resetMarkerFile().filename().string());
            if (!resetStepDone(ResetStep::MarkerRemoved)) return stop();
            return false;
        case Stage::Done:
        case Stage::Stopped:
            return false;
    }
    return false;
}

std::optional<double> Progress::resetProgress() const {
    if (!reset_) return std::nullopt;
    using Stage = ResetRun::Stage;
    // The stages before the photos are quick; the photos are most of it.
    switch (reset_->stage) {
        case Stage::Preferences:
        case Stage::Tables:
        case Stage::TablesChecked:
            return 0.0;
        case Stage::PhotosListed:
            return 0.05;
        case Stage::Photos:
            return 0.05 + 0.95 * (reset_->photos.empty()
                                      ? 1.0
                                      : static_cast<double>(reset_->next) / static_cast<double>(reset_->photos.size()));
        default:
            return 1.0;
    }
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
    if (!platform_.engine().drawBudget()) {
        if (!finishInterruptedReset()) return true;
        platform_.process().requestClose();
        platform_.process().endProcess();
        return true;
    }
    // In a window a step a frame, and the photos (thousands in a long
    // history) a few milliseconds a frame, so that the screen keeps showing
    // how far it is.
    reset_.emplace();
    resetTimer_ = platform_.engine().timers().every(1, [this] {
        const bool more = resetSlice(*reset_, std::chrono::steady_clock::now() + photosPerFrame);
        if (more) return;
        const bool ended = reset_->stage == ResetRun::Stage::Done;
        resetTimer_.cancel();
        reset_.reset();
        if (!ended) return;
        platform_.process().requestClose();
        platform_.process().endProcess();
    });
    return true;
}

bool Progress::finishInterruptedReset() {
    if (!platform_.files().exists(resetMarkerFile())) return false;
    ResetRun run;
    while (resetSlice(run, std::nullopt)) {
    }
    return run.stage == ResetRun::Stage::Done;
}

}  // namespace game
