#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/platform/work_pool.hpp"
#include "game/core/rules/database.hpp"
#include "game/core/rules/prefs.hpp"
#include "game/core/rules/progress.hpp"

namespace eng {
class ConsoleLogger;
class FakeClock;
}  // namespace eng

namespace game {

class Platform;
class Session;
class Sound;

// The steps of a full reset, in their order.
enum class ResetStep {
    MarkerWritten,
    PreferencesReset,
    TablesDropped,
    BadgeCleared,
    PhotosListed,
    PhotoDeleted,
    MarkerRemoved
};

// The player's progress: the preference mirror and its store, the mission
// database, XP and levels, and the time limits that follow from them.
class Progress {
public:
    Progress(Platform& platform, Session& session, Sound& sound);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // --- Preference mirror ---------------------------------------------------
    Prefs prefs;
    void savePrefs();
    bool doubleTime() const { return prefs.qv_doubletime.value_or(false); }
    // Sets both volumes from the mirror.
    void applyVolumes();

    // --- Values the status bar shows -----------------------------------------
    std::int64_t qv_ma = 0;
    std::string levelName = "  ";

    // --- Database -------------------------------------------------------------
    // Opens QV_data.db for one operation; nullptr (logged) when it cannot.
    // A write beside the game is waited for first.
    std::unique_ptr<Database> openDatabase();
    // Runs `write` on a connection of its own: beside the game when its
    // frames have a deadline (a window), where the disk's sync at the commit
    // would stall a frame; at once otherwise. Until it has ended, the game's
    // own connections wait for it, so they never meet its lock (and run it
    // here when no worker has begun it). What it logs comes out on the
    // game's thread once it has ended; what it throws is logged there too.
    // It touches only its connection, its logger and its clock.
    using Write = std::function<void(Database&, eng::Logger&)>;
    void writeBeside(Write write);
    // False once no write beside the game is under way (what it logged is
    // passed on at the frame's pump); it never waits.
    bool writingBeside() const { return beside_.has_value(); }
    std::filesystem::path databaseFile() const;
    void updateMACount();
    void updateLevelName();
    void updateBadge();
    void resetApp();
    // The Options screen's full reset: resetApp, the report photos, then the
    // end of the process. A marker file written first makes it all or
    // nothing: a start that finds the marker finishes the reset before it
    // reads anything (finishInterruptedReset), so a kill at any step leaves
    // either the old game or a clean first run.
    // False when the reset could not begin (its marker could not be
    // written): nothing was reset, and the caller tells the player.
    bool fullReset();
    bool finishInterruptedReset();
    std::filesystem::path resetMarkerFile() const;
    // Called after each step of a full reset; returning false stops it there,
    // as if the process had been killed (tests).
    std::function<bool(ResetStep)> onResetStep;

    // --- XP and levels ----------------------------------------------------------
    void awardXP(std::int64_t amount);
    // Adds the XP of suggestion award `index` of set `serial` (the session's
    // hand-over) unless it was added already.
    void awardSuggestionXp(std::uint64_t serial, std::size_t index);
    // Adds every suggestion award of the current set not added yet.
    void awardPendingSuggestionXp();
    int xpRequiredForLevelup() const;
    // Seconds left (may be zero or negative) and the short / long texts.
    std::int64_t missionSecondsRemaining(std::optional<std::int64_t> date_assigned, std::int64_t level) const;
    std::string missionTimeRemaining(std::optional<std::int64_t> date_assigned, std::int64_t level,
                                     TimeTextForm form = TimeTextForm::Short) const;

    // Redraws the status bar (the composition root connects it).
    void updateHUD() {
        if (hudChanged_) hudChanged_();
    }
    void onHudChanged(std::function<void()> f) { hudChanged_ = std::move(f); }

private:
    bool resetAppSteps();
    bool resetStepDone(ResetStep step);
    void finishWriting();

    Platform& platform_;
    Session& session_;
    Sound& sound_;
    std::function<void()> hudChanged_;
    bool tablesGone_ = false;  // the last reset's drops took effect
    struct BesideWrite {
        std::shared_ptr<eng::ConsoleLogger> log;  // its lines, until they can be passed on
        eng::BackgroundTask<bool> done;
    };
    // Passes on what the write beside the game logged, once it has ended.
    void passOnWrite();
    std::optional<BesideWrite> beside_;
};

}  // namespace game
