/*
 * Moves the journal out of the game's database into an archive and a page, and back in from an
 * archive. An export reads the missions once, then writes the archive, makes thumbnails and
 * finishes the page as separate stages that hand a JournalArchiveBuilt along. An import is one run
 * through Check, Read, Plan, Missions and Commit, with a single transaction on the game's database
 * open from Plan to the end. The long stages are cut into step() calls: an empty return means call
 * again, and a missing deadline means run through to a result. A failure drops what was half made,
 * and the reason travels in the result.
 */
#include "game/options/rules/journal_transfer.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include <fmt/format.h>

#include "engine/platform/clock.hpp"
#include "game/missions/rules/mission_list.hpp"
#include "game/options/rules/journal_store.hpp"

namespace game {

namespace fs = std::filesystem;

namespace {

// An empty file gives an empty string, not nothing, so a caller that needs content has to check
// for it.
std::optional<std::string> readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// The error_code form does not throw, which matters because a destructor calls this too. A file
// that is not there counts as removed.
void removeQuietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

constexpr const char* damagedMessage = "The file is damaged or is not a Plumora journal.";

}  // namespace

// Zero until a total is known, which also avoids dividing by zero. With 3 of 12 done it gives
// 0.25, and the cap keeps a done count above the total at 1.0.
double JournalCount::fraction() const {
    const std::int64_t t = total.load(), d = done.load();
    return t <= 0 ? 0.0 : std::min(1.0, static_cast<double>(d) / static_cast<double>(t));
}

JournalArchiveBuilt readJournalForExport(const JournalExportJob& job, eng::Logger& log) {
    JournalArchiveBuilt r;
    eng::FakeClock clock(job.now);
    auto game = Database::open(job.database, clock, log);
    if (!game) {
        r.error = "the game's database could not be opened";
        return r;
    }
    std::optional<std::vector<JournalEntry>> entries;
    std::optional<std::vector<JournalLevel>> levels;
    {
        // One read transaction: the missions and the levels of one moment.
        Transaction read(*game);
        entries = readAccomplishedMissions(*game);
        levels = readJournalLevels(*game);
    }
    game.reset();
    if (!entries || !levels) {
        r.error = "the game's missions could not be read";
        return r;
    }
    std::error_code ec;
    for (JournalEntry& e : *entries) {
        // With the error_code a missing or unreadable file simply yields false. This only says a
        // photo seems to be there; writing the archive settles it when the bytes are read.
        e.hasPhoto = fs::is_regular_file(job.photosDir / missionPhotoName(e.sourceId), ec);
        r.photos += e.hasPhoto;
    }
    // Every mission, every photo's thumbnail, and the page.
    if (job.count) job.count->total = static_cast<std::int64_t>(entries->size()) + r.photos + 1;
    r.entries = std::move(*entries);
    r.levels = std::move(*levels);
    r.ok = true;
    return r;
}

// clock_ is built from job_, not from the parameter, which has been moved from by then. So job_
// has to be declared before clock_ in the class.
JournalArchiveWriting::JournalArchiveWriting(JournalArchiveBuilt read, JournalExportJob job,
                                             std::shared_ptr<eng::Logger> log)
    : r_(std::move(read)), job_(std::move(job)), log_(std::move(log)), clock_(job_.now) {}

// Dropped midway, the half-written archive is deleted. The statements go before the transaction
// and the transaction before the database, since each refers to the next. The path is empty until
// the first step has chosen it, and then there is nothing to delete.
JournalArchiveWriting::~JournalArchiveWriting() {
    if (ended_) return;
    writer_.reset();
    tx_.reset();
    archive_.reset();
    if (!r_.archive.empty()) removeQuietly(r_.archive);
}

// The reason arrives as a string of its own, so a message taken from archive_ outlives the reset
// of archive_ below.
JournalArchiveBuilt JournalArchiveWriting::fail(std::string why) {
    ended_ = true;
    writer_.reset();
    tx_.reset();
    archive_.reset();
    removeQuietly(r_.archive);
    JournalArchiveBuilt failed;
    failed.error = std::move(why);
    return failed;
}

// Writes missions until the deadline passes and continues at next_ in the following call. The
// deadline is looked at before each mission, so a call whose deadline is already past writes none.
// The tables and levels are written in the first call whatever the deadline.
std::optional<JournalArchiveBuilt> JournalArchiveWriting::step(std::optional<eng::SliceDeadline> until) {
    // The result was moved out when the run ended, so a further call gets a failure instead of an
    // emptied result.
    if (ended_) {
        JournalArchiveBuilt none;
        none.error = "the archive was asked for again";
        return none;
    }
    if (!archive_) {
        // A failed read passes through with its own error, before a file is made.
        if (!r_.ok) {
            ended_ = true;
            return std::move(r_);
        }
        // Counted anew from the photos really stored, because one can vanish between the read and
        // this write.
        r_.photos = 0;
        r_.archive = job_.workDir / (std::string(eng::JournalFiles::archiveName) + ".building");
        // A leftover of an earlier export would already hold tables, and the writer needs an empty
        // archive.
        removeQuietly(r_.archive);
        archive_ = Database::open(r_.archive, clock_, *log_);
        if (!archive_) return fail("the archive could not be made in " + job_.workDir.string());
        useScratchSettings(*archive_);
        tx_ = std::make_unique<Transaction>(*archive_);
        writer_ = std::make_unique<JournalArchiveWriter>(*archive_);
        if (!tx_->active() || !writer_->create(job_.now) || !writer_->addProgress(job_.progress))
            return fail("the archive's tables could not be written: " + archive_->lastErrorMessage());
        for (const JournalLevel& l : r_.levels)
            if (!writer_->addLevel(l)) return fail("a level could not be written: " + archive_->lastErrorMessage());
    }
    while (next_ < r_.entries.size()) {
        if (until && std::chrono::steady_clock::now() >= *until) return std::nullopt;
        JournalEntry& e = r_.entries[next_++];
        std::optional<std::string> photo;
        if (e.hasPhoto) photo = readBytes(job_.photosDir / missionPhotoName(e.sourceId));
        // An empty photo file counts as no photo. The flag is then corrected in the entry itself,
        // so the archive, the page and the photo count agree.
        if (photo && photo->empty()) photo.reset();
        e.hasPhoto = photo.has_value();
        if (!writer_->addEntry(e, photo))
            return fail("a mission could not be written: " + archive_->lastErrorMessage());
        r_.photos += e.hasPhoto;
        if (job_.count) ++job_.count->done;
    }
    if (!tx_->commit()) return fail("the archive could not be committed: " + archive_->lastErrorMessage());
    ended_ = true;
    // The file is closed here, before its path is handed on, so the finishing stage syncs a
    // complete archive.
    writer_.reset();
    tx_.reset();
    archive_.reset();
    return std::move(r_);
}

JournalArchiveBuilt writeJournalArchive(JournalArchiveBuilt read, const JournalExportJob& job, eng::Logger& log) {
    // A shared_ptr with an empty owner only points at the log and never deletes it. The caller's
    // log outlives w, which is local.
    JournalArchiveWriting w(std::move(read), job, std::shared_ptr<eng::Logger>(std::shared_ptr<void>(), &log));
    for (;;)
        if (auto built = w.step(std::nullopt)) return std::move(*built);
}

// Deals the photos out in turn: five photos over three parts give the first and fourth, the second
// and fifth, and the third. Zero parts count as one, and jobs left without a photo are dropped, so
// the result can be empty. Each photo keeps its entry's index, so the entries must not be
// reordered before the page is made.
std::vector<JournalThumbnailJob> thumbnailJobs(const JournalArchiveBuilt& built, const JournalExportJob& job,
                                               std::size_t parts) {
    std::vector<JournalThumbnailJob> jobs(std::max<std::size_t>(parts, 1));
    std::size_t next = 0;
    for (std::size_t i = 0; i < built.entries.size(); ++i) {
        if (!built.entries[i].hasPhoto) continue;
        jobs[next++ % jobs.size()].photos.emplace_back(i, job.photosDir / missionPhotoName(built.entries[i].sourceId));
    }
    for (JournalThumbnailJob& j : jobs) {
        j.thumbnailer = job.thumbnailer;
        j.count = job.count;
    }
    std::erase_if(jobs, [](const JournalThumbnailJob& j) { return j.photos.empty(); });
    return jobs;
}

std::optional<JournalThumbnails> JournalThumbnailing::step(std::optional<eng::SliceDeadline> until) {
    // One a step at least: a photo's decoding is longer than a slice.
    for (bool first = true; next_ < job_.photos.size(); first = false) {
        if (!first && until && std::chrono::steady_clock::now() >= *until) return std::nullopt;
        const auto& [index, file] = job_.photos[next_++];
        // A photo gone since, or no picture: the page shows the entry without one.
        if (job_.thumbnailer)
            if (auto bytes = readBytes(file))
                if (auto thumb = job_.thumbnailer(*bytes, journalThumbnailSide)) out_.emplace(index, std::move(*thumb));
        // Counted even when no thumbnail came of it, as the total was set from the photos found at
        // the read.
        if (job_.count) ++job_.count->done;
    }
    return std::move(out_);
}

JournalThumbnails makeThumbnails(const JournalThumbnailJob& job) {
    JournalThumbnailing t(job);
    return *t.step(std::nullopt);
}

JournalExportResult finishJournalExport(const JournalArchiveBuilt& built, const JournalExportJob& job,
                                        JournalThumbnails thumbnails, eng::FileCalls& calls) {
    JournalExportResult r;
    r.archive = built.archive;
    r.page = job.workDir / (std::string(eng::JournalFiles::pageName) + ".building");
    // Either both files are handed over or neither: a failure with one removes the other as well.
    auto fail = [&](std::string why) {
        removeQuietly(r.archive);
        removeQuietly(r.page);
        JournalExportResult failed;
        failed.error = std::move(why);
        return failed;
    };
    if (!built.ok) return fail(built.error);
    JournalPage page;
    page.entries = built.entries;
    page.levels = built.levels;
    page.progress = job.progress;
    page.exportedAt = job.now;
    page.thumbnails = std::move(thumbnails);
    const std::string html = journalPageHtml(page);
    // Written in place and synced rather than through the durable writer:
    // the hand-over renames the pair into place.
    for (const auto& [file, content] : {std::pair<fs::path, const std::string*>{r.page, &html},
                                        std::pair<fs::path, const std::string*>{r.archive, nullptr}}) {
        // The page is created or truncated and then written. The archive, marked by the null
        // content, is already written and is opened only to be synced.
        const int fd = calls.open(file.c_str(), content ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY, 0644);
        if (fd < 0) return fail(file.string() + " could not be opened: " + std::strerror(errno));
        bool ok = true;
        for (std::size_t at = 0; content && ok && at < content->size();) {
            // A write may take only part of the data, so it goes on from where the last one
            // stopped: of 100 bytes, 60 and then 40.
            const ssize_t n = calls.write(fd, content->data() + at, content->size() - at);
            if (n <= 0)
                ok = false;
            else
                at += static_cast<std::size_t>(n);
        }
        ok = ok && calls.fsync(fd) == 0;
        // Kept before close, which may change errno.
        const int error = errno;
        calls.close(fd);
        if (!ok) return fail(file.string() + " could not be written: " + std::strerror(error));
    }
    if (job.count) ++job.count->done;
    r.missions = static_cast<std::int64_t>(built.entries.size());
    r.photos = built.photos;
    r.ok = true;
    return r;
}

// The whole export in one call. Asking for one part gives at most one thumbnail job, so the
// assignment in the loop never overwrites earlier thumbnails. A failed read runs through the later
// stages unchanged and comes out as the error.
JournalExportResult exportJournal(const JournalExportJob& job, eng::Logger& log) {
    JournalArchiveBuilt built = readJournalForExport(job, log);
    JournalThumbnails thumbs;
    if (built.ok)
        for (const JournalThumbnailJob& j : thumbnailJobs(built, job, 1)) thumbs = makeThumbnails(j);
    built = writeJournalArchive(std::move(built), job, log);
    return finishJournalExport(built, job, std::move(thumbs), eng::systemFileCalls());
}

JournalImportRun::JournalImportRun(JournalImportJob job, std::int64_t now) : job_(std::move(job)), clock_(now) {}

// Not ended: the writer's statements go, the transaction is rolled back,
// and the batch removes the photos' temporaries (none was renamed: that
// happens in the step that commits).
JournalImportRun::~JournalImportRun() = default;

// Ends the run and keeps the refusal in r_, so a later step() returns the same answer. It undoes
// nothing itself, so from Plan on failures go through undo().
JournalImportResult JournalImportRun::refuse(eng::Logger& log, std::string why) {
    stage_ = Stage::Ended;
    r_.ok = false;
    r_.refusal = std::move(why);
    log.line("Journal import refused: " + r_.refusal);
    return r_;
}

// Photos already renamed into place are deleted, then the transaction is dropped uncommitted,
// which rolls the rows back. The result is cleared so that counts of missions no longer stored are
// not reported.
JournalImportResult JournalImportRun::undo(eng::Logger& log, std::string why) {
    eng::FileCalls& calls = job_.fileCalls ? *job_.fileCalls : eng::systemFileCalls();
    if (photos_)
        for (const fs::path& p : photos_->renamed()) calls.unlink(p.c_str());
    writer_.reset();
    tx_.reset();
    photos_.reset();
    r_ = JournalImportResult{};
    return refuse(log, std::move(why));
}

// Each stage falls through to the next while time is left. From Plan on, the transaction and the
// writer are bound to the database passed in then, so every later call must pass the same one.
std::optional<JournalImportResult> JournalImportRun::step(Database& game, eng::Logger& log,
                                                          std::optional<eng::SliceDeadline> until) {
    const auto past = [&until] { return until && std::chrono::steady_clock::now() >= *until; };
    std::error_code ec;
    switch (stage_) {
        case Stage::Check: {
            if (!fs::is_regular_file(job_.archive, ec)) return refuse(log, "The journal file could not be found.");
            // Open() would make a database of a missing file; it is there, so it
            // only reads what the file holds.
            archive_ = Database::open(job_.archive, clock_, log);
            if (!archive_) return refuse(log, damagedMessage);
            // The reader keeps a reference to the archive, so archive_ must stay open as long as
            // the reader is used.
            reader_ = std::make_unique<JournalArchiveReader>(*archive_);
            // The whole file's check, then its rows: each as long as the file is big.
            if (auto why = reader_->refusal()) return refuse(log, *why);
            stage_ = Stage::Read;
            if (past()) return std::nullopt;
            [[fallthrough]];
        }
        case Stage::Read: {
            auto entries = reader_->entries();
            auto levels = reader_->levels();
            auto progress = reader_->progress();
            if (!entries || !levels || !progress) return refuse(log, "The file is damaged.");
            entries_ = std::move(*entries);
            levels_ = std::move(*levels);
            r_.progress = *progress;
            if (job_.count) job_.count->total = static_cast<std::int64_t>(entries_.size()) + 1;
            stage_ = Stage::Plan;
            if (past()) return std::nullopt;
            [[fallthrough]];
        }
        case Stage::Plan: {
            // The photos go in one batch: durable with a few syncs of the
            // disk, before the commit.
            photos_ = std::make_unique<eng::FileBatch>(job_.fileCalls ? *job_.fileCalls : eng::systemFileCalls());
            // Opened before the reads below, so the plan and the writes that follow it rest on the
            // same state of the database. It stays open between calls.
            tx_ = std::make_unique<Transaction>(game);
            if (!tx_->active()) return undo(log, "The game's database is busy. Try again in a moment.");
            auto keys = readAccomplishedKeys(game);
            auto open = readOpenMissions(game);
            auto here = readJournalLevels(game);
            if (!keys || !open || !here) return undo(log, "The game's missions could not be read.");
            here_ = std::move(*here);
            // A row whose photo file is there already is not taken over: an
            // import that fails must leave every photo it did not write.
            std::erase_if(
                *open, [&](const OpenMission& m) { return fs::exists(job_.photosDir / missionPhotoName(m.id), ec); });
            // The steps refer to entries_ by index, so entries_ must not change from here on.
            steps_ = planJournalMerge(*keys, *open, entries_);
            writer_ = std::make_unique<JournalImportWriter>(game);
            if (!writer_->valid()) return undo(log, "The game's database cannot take the journal.");
            stage_ = Stage::Missions;
            if (past()) return std::nullopt;
            [[fallthrough]];
        }
        case Stage::Missions:
            while (next_ < steps_.size()) {
                if (past()) return std::nullopt;
                const MergeStep& step = steps_[next_++];
                const JournalEntry& e = entries_[step.entry];
                if (job_.count) ++job_.count->done;
                if (step.kind == MergeKind::AlreadyThere) {
                    ++r_.alreadyThere;
                    continue;
                }
                // Taking over a row that is no longer open gives nothing, and that undoes the
                // whole import rather than skipping one mission.
                const auto id =
                    step.kind == MergeKind::TakeOver ? writer_->takeOver(step.missionId, e) : writer_->insert(e);
                if (!id) return undo(log, "The journal could not be stored: " + writer_->lastError());
                ++r_.added;
                if (!e.hasPhoto) continue;
                // No phone takes a photo this big: it is left out, not loaded.
                if (reader_->photoSize(e.sourceId).value_or(0) > maxJournalPhotoBytes) {
                    // The mission itself stays added; only its photo is missing, and the photo
                    // count is not raised.
                    log.line(fmt::format("Journal import: the photo of \"{}\" is too big and is left out", e.text));
                    continue;
                }
                // A size that could not be read counted as 0 and passed the limit above, so such a
                // photo is caught here if its bytes cannot be read either.
                const auto photo = reader_->photo(e.sourceId);
                if (!photo) return undo(log, "A photo of the journal could not be read. The file is damaged.");
                // Named after the row in this database, not the archive's id: entry 12 stored as
                // row 40 gets the photo name of mission 40.
                if (!photos_->add(job_.photosDir / missionPhotoName(*id), *photo))
                    return undo(log, "A photo could not be written. Is the disk full?");
                ++r_.photos;
            }
            // The photos' sync and the commit have a slice of their own.
            stage_ = Stage::Commit;
            // Any deadline ends the call here, even with time left. Without one the run goes
            // straight on to the commit.
            if (until) return std::nullopt;
            [[fallthrough]];
        case Stage::Commit: {
            for (std::int64_t level : levelsToUnlock(here_, levels_)) {
                if (!writer_->unlockLevel(level))
                    return undo(log, "The journal's levels could not be stored: " + writer_->lastError());
                r_.levelsUnlocked.push_back(level);
            }
            // The photos come before the database's commit: the other way round, a crash between
            // the two could leave missions whose photos were never stored. If a later step fails,
            // undo() deletes the renamed files.
            if (!photos_->commit()) return undo(log, "The photos could not be written. Is the disk full?");
            // The caller's last chance to stop the import: returning false undoes the photos and
            // the rows together.
            if (job_.beforeCommit && !job_.beforeCommit()) return undo(log, "The journal could not be stored.");
            if (!tx_->commit()) return undo(log, "The journal could not be stored: " + game.lastErrorMessage());
            if (job_.count) ++job_.count->done;
            stage_ = Stage::Ended;
            writer_.reset();
            tx_.reset();
            photos_.reset();
            r_.ok = true;
            log.line(
                fmt::format("Journal imported: {} missions added ({} photos), {} already there, {} levels unlocked",
                            r_.added, r_.photos, r_.alreadyThere, r_.levelsUnlocked.size()));
            return r_;
        }
        case Stage::Ended:
            break;
    }
    return r_;
}

JournalImportResult importJournal(Database& game, const JournalImportJob& job, const eng::Clock& clock,
                                  eng::Logger& log) {
    JournalImportRun run(job, clock.unixSeconds());
    for (;;)
        if (auto r = run.step(game, log, std::nullopt)) return std::move(*r);
}

}  // namespace game
