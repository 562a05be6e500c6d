#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/timers.hpp"
#include "engine/platform/work_pool.hpp"
#include "game/core/rules/comfort_prefs.hpp"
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
    // Stores the mirror: in a window, made durable beside the game.
    void savePrefs();
    // Waits until every save so far is durable: an exit, a suspend (the
    // system may end a suspended game without a word), a step that must
    // survive a kill.
    void flushPrefs();
    bool doubleTime() const { return prefs.qv_doubletime.value_or(false); }
    // Sets both volumes from the mirror.
    void applyVolumes();

    // --- Quiet hours, comfort, streak shields (keys of their own) ------------
    ComfortPrefs comfort;
    // Writes them and hands the comfort switches to the engine and the screens.
    void saveComfort();
    void loadComfort();
    void applyComfort();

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
    // `then`, when given, runs on the game's thread once the write has ended
    // and what it logged is passed on (at once without a deadline; at the
    // frame's pump, or the next frame when a connection of the game's had to
    // wait for it), also when the screen that asked for it is gone.
    using Write = std::function<void(Database&, eng::Logger&)>;
    void writeBeside(Write write, std::function<void()> then = {});
    // A write too long for one frame, in steps on one connection of its
    // own: `write(db, log, until)` does some of it, stopping by `until`
    // when given, and returns false once it has ended. It runs as
    // writeBeside's does (and the game's connections wait for it the same
    // way); without threads a slice a frame, so that the frames go on. A
    // game that ends before it has ended drops it: the write, going, undoes
    // what it had begun.
    using SlicedWrite = std::function<bool(Database&, eng::Logger&, std::optional<eng::SliceDeadline>)>;
    void writeInSlices(SlicedWrite write, std::function<void()> then = {});
    // False once no write beside the game is under way (what it logged is
    // passed on at the frame's pump); it never waits.
    bool writingBeside() const { return beside_.has_value(); }
    std::filesystem::path databaseFile() const;

    // --- The database's health --------------------------------------------------
    // A start after an unclean end (the process killed, the phone out of
    // power) checks the whole file before anything reads it; after a clean
    // end it starts at once and reads the file's rows beside the game, a
    // slice a frame. Damage found that way, or by any statement of the game
    // on the way, sets the file aside and salvages it before the next
    // connection is handed out, so a damaged file is not written on.
    //
    // The clean end is a mark written at the exit and at a suspend (an app
    // suspended may be killed without a word) and removed at the start and at
    // a resume. Its absence only costs a check, so it is not made durable.
    std::filesystem::path cleanEndFile() const;
    void markCleanEnd();
    void clearCleanEnd();
    // Whether the last run ended cleanly; the mark is removed.
    bool takeCleanEndMark();
    struct StartDatabase {
        std::unique_ptr<Database> db;  // nullptr (logged): no usable file
        bool salvaged = false;         // rows of damaged pages may be lost: restore the catalogue's
    };
    enum class WholeCheck { Now, Beside };
    // The start's connection: a file that is no database is kept aside and a
    // new one begun; a damaged one is salvaged (Now), or read beside the game
    // (Beside: at once where frames have no deadline, as in tests).
    StartDatabase openAtStart(WholeCheck check);
    // True while the rows are being read beside the game.
    bool checkingBeside() const { return scan_ != nullptr || scanTimer_.active(); }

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
    // Where frames have a deadline (a window) it goes on over the next
    // frames, a step a frame and the photos a few milliseconds a frame
    // (resetProgress); at once otherwise.
    bool fullReset();
    bool finishInterruptedReset();
    std::filesystem::path resetMarkerFile() const;
    // How far a reset under way in a window is, from 0 to 1; nothing when
    // none is.
    std::optional<double> resetProgress() const;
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
    struct ResetRun {
        enum class Stage { Preferences, Tables, TablesChecked, PhotosListed, Photos, Marker, Done, Stopped };
        Stage stage = Stage::Preferences;
        std::vector<std::string> photos;
        std::size_t next = 0;  // the next photo to delete
    };
    SaveTiming saveTiming() const;
    bool resetSlice(ResetRun& run, std::optional<std::chrono::steady_clock::time_point> until);
    bool resetStepDone(ResetStep step);
    void finishWriting();
    Database::DamageHook damageHook() const;
    // Keeps the damaged file aside and salvages what it holds into a new one.
    bool salvageDamagedFile();
    // Damage heard after the start: salvaged, and the catalogue's missions
    // the damage took put back.
    void salvageHeardDamage();
    void scanSlice();

    Platform& platform_;
    Session& session_;
    Sound& sound_;
    std::function<void()> hudChanged_;
    bool tablesGone_ = false;  // the last reset's drops took effect
    struct BesideWrite {
        std::shared_ptr<eng::ConsoleLogger> log;  // its lines, until they can be passed on
        eng::BackgroundTask<bool> done;
        std::function<void()> then;
        bool sliced = false;
    };
    // Passes on what the write beside the game logged, once it has ended,
    // and runs what follows it.
    void passOnWrite(bool atPump);
    std::optional<BesideWrite> beside_;
    // Set by any connection (on any thread) that met a damaged page.
    std::shared_ptr<std::atomic<bool>> damageHeard_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<RowScan> scan_;
    eng::Timer scanTimer_;
    std::int64_t scanFromMs_ = 0;
    std::optional<ResetRun> reset_;  // a reset under way in a window
    eng::Timer resetTimer_;
};

}  // namespace game
