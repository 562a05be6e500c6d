#pragma once
// An export and an import of the journal as work beside the game: each is
// handed copies of what it needs (paths, the player's progress, a clock's
// time, a thumbnailer) and touches no game object, so it runs on the work
// pool. The counters let the game thread show how far it has come. The
// long parts go a slice at a time (a step stops by the deadline it is
// given, and does all of it without one), so that a game without threads
// runs them over many frames.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/atomic_file.hpp"
#include "engine/platform/clock.hpp"
#include "engine/platform/journal_files.hpp"
#include "engine/platform/logger.hpp"
#include "engine/platform/work_pool.hpp"
#include "game/core/rules/database.hpp"
#include "game/options/rules/journal_rules.hpp"
#include "game/options/rules/journal_store.hpp"

namespace game {

// How far a run has come: `done` of `total` steps (both 0 until it knows).
struct JournalCount {
    std::atomic<std::int64_t> done{0}, total{0};
    // From 0 to 1.
    double fraction() const;
};

struct JournalExportJob {
    std::filesystem::path database;   // the game's
    std::filesystem::path photosDir;  // where mimage_<id>.jpg lie
    std::filesystem::path workDir;    // where the two files are built
    JournalProgress progress;
    std::int64_t now = 0;
    eng::PhotoThumbnailer thumbnailer;  // none: a page without pictures
    std::shared_ptr<JournalCount> count;
};

// An export runs in parts, each a task of its own: the missions are read;
// then the archive is written while the thumbnails of the photos are made
// in a few tasks beside it (decoding the photos is most of an export's
// work); then the page is written and synced together with the archive.
struct JournalArchiveBuilt {
    bool ok = false;
    std::string error;  // for the log
    std::filesystem::path archive;
    std::vector<JournalEntry> entries;  // in the page's order, hasPhoto set
    std::vector<JournalLevel> levels;
    std::int64_t photos = 0;
};
// The missions and levels to export (hasPhoto: the photo file is there).
JournalArchiveBuilt readJournalForExport(const JournalExportJob& job, eng::Logger& log);

// The archive of what was read, written in steps: each adds missions until
// its deadline, and the last commits and gives the archive. One that goes
// before it has ended takes its unfinished file with it.
class JournalArchiveWriting {
public:
    JournalArchiveWriting(JournalArchiveBuilt read, JournalExportJob job, std::shared_ptr<eng::Logger> log);
    ~JournalArchiveWriting();
    JournalArchiveWriting(const JournalArchiveWriting&) = delete;
    JournalArchiveWriting& operator=(const JournalArchiveWriting&) = delete;
    std::optional<JournalArchiveBuilt> step(std::optional<eng::SliceDeadline> until);

private:
    JournalArchiveBuilt fail(std::string why);
    JournalArchiveBuilt r_;
    JournalExportJob job_;
    std::shared_ptr<eng::Logger> log_;
    eng::FakeClock clock_;
    std::unique_ptr<Database> archive_;
    std::unique_ptr<Transaction> tx_;
    std::unique_ptr<JournalArchiveWriter> writer_;
    std::size_t next_ = 0;
    bool ended_ = false;
};
// All of it at once.
JournalArchiveBuilt writeJournalArchive(JournalArchiveBuilt read, const JournalExportJob& job, eng::Logger& log);

using JournalThumbnails = std::map<std::size_t, std::string>;  // by entry index
struct JournalThumbnailJob {
    std::vector<std::pair<std::size_t, std::filesystem::path>> photos;  // entry index and photo file
    eng::PhotoThumbnailer thumbnailer;
    std::shared_ptr<JournalCount> count;
};
// The photos of the archive's entries, dealt out over `parts` jobs.
std::vector<JournalThumbnailJob> thumbnailJobs(const JournalArchiveBuilt& built, const JournalExportJob& job,
                                               std::size_t parts);
// The thumbnails of a job's photos, some each step (one at least).
class JournalThumbnailing {
public:
    explicit JournalThumbnailing(JournalThumbnailJob job) : job_(std::move(job)) {}
    std::optional<JournalThumbnails> step(std::optional<eng::SliceDeadline> until);

private:
    JournalThumbnailJob job_;
    std::size_t next_ = 0;
    JournalThumbnails out_;
};
JournalThumbnails makeThumbnails(const JournalThumbnailJob& job);

struct JournalExportResult {
    bool ok = false;
    std::string error;  // for the log
    std::filesystem::path archive, page;
    std::int64_t missions = 0, photos = 0;
};
// Writes the page beside the archive and syncs both, so that handing them
// over may simply move them.
JournalExportResult finishJournalExport(const JournalArchiveBuilt& built, const JournalExportJob& job,
                                        JournalThumbnails thumbnails, eng::FileCalls& calls);

// The three parts one after the other.
JournalExportResult exportJournal(const JournalExportJob& job, eng::Logger& log);

// A photo of the archive bigger than this is not imported.
inline constexpr std::int64_t maxJournalPhotoBytes = 64 * 1024 * 1024;

struct JournalImportResult {
    bool ok = false;
    // For the player when the file was refused or the import failed; the
    // game is as it was.
    std::string refusal;
    std::int64_t added = 0, alreadyThere = 0, photos = 0;
    std::vector<std::int64_t> levelsUnlocked;
    JournalProgress progress;  // the file's, for mergeProgress on the game thread
};

struct JournalImportJob {
    std::filesystem::path archive;
    std::filesystem::path photosDir;
    eng::FileCalls* fileCalls = nullptr;  // the durable writer's (the system's when none)
    std::shared_ptr<JournalCount> count;
    // Called just before the commit; false stops the import there, as a
    // failed commit would (tests).
    std::function<bool()> beforeCommit;
};

// Merges the archive into `game` in one transaction, the photos written
// durably before its commit and removed again when it does not happen.
// A damaged or foreign file is refused before anything is written.
//
// In steps, each until its deadline, on the same connection every time:
// the file is checked, then read; the transaction is begun and the merge
// planned; the missions are written (the photos as temporaries); then the
// photos are made durable and renamed and the transaction committed, in
// one step of their own. One that goes before it has ended leaves the game as it was: the
// transaction is rolled back and the temporaries removed.
class JournalImportRun {
public:
    JournalImportRun(JournalImportJob job, std::int64_t now);
    ~JournalImportRun();
    JournalImportRun(const JournalImportRun&) = delete;
    JournalImportRun& operator=(const JournalImportRun&) = delete;
    std::optional<JournalImportResult> step(Database& game, eng::Logger& log, std::optional<eng::SliceDeadline> until);

private:
    enum class Stage { Check, Read, Plan, Missions, Commit, Ended };
    JournalImportResult refuse(eng::Logger& log, std::string why);
    JournalImportResult undo(eng::Logger& log, std::string why);

    JournalImportJob job_;
    eng::FakeClock clock_;
    Stage stage_ = Stage::Check;
    JournalImportResult r_;
    std::unique_ptr<Database> archive_;
    std::unique_ptr<JournalArchiveReader> reader_;
    std::vector<JournalEntry> entries_;
    std::vector<JournalLevel> levels_, here_;
    std::vector<MergeStep> steps_;
    std::size_t next_ = 0;
    std::unique_ptr<eng::FileBatch> photos_;
    std::unique_ptr<Transaction> tx_;
    std::unique_ptr<JournalImportWriter> writer_;
};
// All of it at once.
JournalImportResult importJournal(Database& game, const JournalImportJob& job, const eng::Clock& clock,
                                  eng::Logger& log);

}  // namespace game
