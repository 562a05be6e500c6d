/*
 * Runs the journal's export and import as chains of background work, with the game thread stepping
 * in between the stages. An export reads the missions, writes the archive and makes the thumbnails
 * side by side, then builds the page and hands both files over; each completion callback starts
 * the next stage, and a failure at any of them goes to exportEnded. An import waits for the player
 * to pick a file, writes its rows in slices through Progress, and merges the records once that
 * write has ended. The two share one counter for the progress alert, so busy() keeps them from
 * overlapping.
 */
#include "game/options/options_journal.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "engine/platform/file_system.hpp"
#include "engine/platform/logger.hpp"
#include "game/core/platform.hpp"
#include "game/core/progress.hpp"
#include "game/core/screen_kit.hpp"

namespace game {

namespace {

// The values are matched to JournalProgress by position. Its seven members have one type, so the
// compiler would not notice two of them swapped: keep this order in step with the struct.
JournalProgress progressOf(const Prefs& p) {
    return {p.qv_lvl, p.qv_lvl_xp, p.qv_xp, p.qv_mostDayCount, p.qv_mostDayDate, p.qv_mostWeekCount, p.qv_mostWeekDate};
}

// Overwrites all seven fields, absent ones included, so it must be given merged progress and not
// an archive's own.
void applyProgress(Prefs& p, const JournalProgress& j) {
    p.qv_lvl = j.qv_lvl;
    p.qv_lvl_xp = j.qv_lvl_xp;
    p.qv_xp = j.qv_xp;
    p.qv_mostDayCount = j.qv_mostDayCount;
    p.qv_mostDayDate = j.qv_mostDayDate;
    p.qv_mostWeekCount = j.qv_mostWeekCount;
    p.qv_mostWeekDate = j.qv_mostWeekDate;
}

// Gives "1 mission" for 1, and "0 missions" or "3 missions" for other counts.
std::string plural(std::int64_t n, const char* one, const char* many) {
    return fmt::format("{} {}", n, n == 1 ? one : many);
}

}  // namespace

OptionsJournal::OptionsJournal(Platform& platform, Progress& progress, ScreenKit& kit)
    : platform_(platform), progress_(progress), kit_(kit) {}

// The pending pick covers the time the file chooser is open, when importing_ is not set yet.
bool OptionsJournal::busy() const { return exporting_ || importing_ || pick_.pending(); }

void OptionsJournal::exportJournal() {
    if (busy()) return;
    exporting_ = true;
    // A write of the game still under way is finished first, so that the
    // export sees it.
    progress_.openDatabase();
    // The work and the alert's callback share ownership of the counter, so neither depends on this
    // object to keep it alive. Each run gets a new one.
    count_ = std::make_shared<JournalCount>();
    // The preferences and the clock are read once here, and every later stage works from this one
    // job, so the archive and the page agree.
    exportJob_ = JournalExportJob{progress_.databaseFile(),
                                  platform_.files().documentsDir(),
                                  platform_.files().temporaryDir(),
                                  progressOf(progress_.prefs),
                                  platform_.now(),
                                  platform_.journalFiles().thumbnailer(),
                                  count_};
    kit_.showWorkProgress("Export my journal", "Writing your missions, their photos and your records...",
                          [count = count_] { return std::optional<double>(count->fraction()); });
    // Its own logger: the game's is the game thread's.
    exportLog_ = std::make_shared<eng::ConsoleLogger>(false, true);
    // The work gets copies of the job and of the logger's pointer and does not touch this object;
    // members are changed in the completion callbacks.
    readTask_ = platform_.engine().work().submit(
        "a journal's missions", [job = exportJob_, log = exportLog_] { return readJournalForExport(job, *log); },
        [this](eng::Outcome<JournalArchiveBuilt> o) { journalRead(std::move(o)); });
}

void OptionsJournal::journalRead(eng::Outcome<JournalArchiveBuilt> o) {
    // There are two ways to fail: the task itself did not complete (o.error), or it ran and
    // reported an error of its own (value->error).
    if (!o.ok() || !o.value->ok) {
        // Only a failure copies the lines here. After a good reading the same logger goes on to
        // the archive, and archiveWritten copies them all.
        for (const auto& line : exportLog_->lines()) platform_.log().line(line);
        exportEnded({std::nullopt, o.ok() ? o.value->error : o.error});
        return;
    }
    thumbnails_.clear();
    archiveError_.reset();
    // A few tasks beside the archive's: decoding the photos is most of the work.
    const std::size_t parts = std::clamp<std::size_t>(eng::WorkPool::defaultThreads(), 1, 6);
    // Has to come before the archive's task below, which moves *o.value away.
    std::vector<JournalThumbnailJob> jobs = thumbnailJobs(*o.value, exportJob_, parts);
    // One for each thumbnail part and one for the archive: 4 parts make 5. It is set before
    // anything is submitted, so that no callback can count down from an old value.
    partsLeft_ = jobs.size() + 1;
    // Both in slices: a game without threads goes on drawing its frames.
    archiveTask_ = platform_.engine().work().submitSliced(
        "a journal's archive",
        [w = std::make_unique<JournalArchiveWriting>(std::move(*o.value), exportJob_, exportLog_)](
            std::optional<eng::SliceDeadline> until) { return w->step(until); },
        [this](eng::Outcome<JournalArchiveBuilt> a) { archiveWritten(std::move(a)); });
    thumbnailTasks_.clear();
    for (JournalThumbnailJob& j : jobs)
        thumbnailTasks_.push_back(platform_.engine().work().submitSliced(
            "a journal's thumbnails",
            [t = std::make_unique<JournalThumbnailing>(std::move(j))](std::optional<eng::SliceDeadline> until) {
                return t->step(until);
            },
            [this](eng::Outcome<JournalThumbnails> t) { thumbnailsMade(std::move(t)); }));
}

// A failure is only noted here, since thumbnail parts may still be running; partEnded reports it
// once the last part is back.
void OptionsJournal::archiveWritten(eng::Outcome<JournalArchiveBuilt> o) {
    for (const auto& line : exportLog_->lines()) platform_.log().line(line);
    if (o.ok() && o.value->ok)
        built_ = std::move(*o.value);
    else
        archiveError_ = o.ok() ? o.value->error : o.error;
    partEnded();
}

void OptionsJournal::thumbnailsMade(eng::Outcome<JournalThumbnails> o) {
    // A part that failed leaves its entries without a picture.
    if (o.ok()) thumbnails_.merge(*o.value);
    // Counted down after a failure too, or the export would never reach its page.
    partEnded();
}

void OptionsJournal::partEnded() {
    // With 3 parts left, the first two calls leave 2 and 1 and return; the third reaches 0 and
    // goes on. The first test keeps the unsigned count from wrapping below zero.
    if (partsLeft_ > 0 && --partsLeft_ > 0) return;
    thumbnailTasks_.clear();
    exportLog_.reset();
    if (archiveError_) {
        exportEnded({std::nullopt, *archiveError_});
        return;
    }
    pageTask_ = platform_.engine().work().submit(
        "a journal's page",
        [built = std::move(built_), job = exportJob_, thumbs = std::move(thumbnails_),
         calls = &platform_.files().fileCalls()]() mutable {
            return finishJournalExport(built, job, std::move(thumbs), *calls);
        },
        [this](eng::Outcome<JournalExportResult> r) { exportEnded(r); });
    // The task now owns what these held; they are put back to empty for the next export.
    built_ = {};
    thumbnails_.clear();
}

void OptionsJournal::exportEnded(const eng::Outcome<JournalExportResult>& o) {
    // Cleared before any return, so that a failed export can be tried again.
    exporting_ = false;
    if (!o.ok() || !o.value->ok) {
        platform_.log().line("Journal export failed: " + (o.ok() ? o.value->error : o.error));
        kit_.showAlert("Export my journal", "Your journal could not be written. Is the disk full?", {"OK"});
        return;
    }
    const JournalExportResult& r = *o.value;
    const eng::JournalHandOver h = platform_.journalFiles().handOver(r.archive, r.page);
    // Both files go whether or not the hand-over worked, so this stands after it and before the
    // return below.
    platform_.files().remove(r.archive);
    platform_.files().remove(r.page);
    if (!h.ok) {
        platform_.log().line("Journal export failed: " + h.error);
        kit_.showAlert("Export my journal", "Your journal could not be saved. Is the disk full?", {"OK"});
        return;
    }
    platform_.log().line(fmt::format("Journal exported: {} missions, {} photos to {}", r.missions, r.photos, h.where));
    kit_.showAlert("Journal Exported",
                   fmt::format("{} and {} are in {}, with a page to print beside it.",
                               plural(r.missions, "mission", "missions"), plural(r.photos, "photo", "photos"), h.where),
                   {"OK"});
}

void OptionsJournal::importJournal() {
    if (busy()) return;
    pick_ = platform_.journalFiles().chooseImport([this](const eng::JournalPick& pick) { importChosen(pick); });
}

void OptionsJournal::importChosen(const eng::JournalPick& pick) {
    // importing_ is not set yet, so there is nothing to undo. A pick that ends without a message
    // closes silently.
    if (pick.outcome != eng::JournalPickOutcome::Chosen) {
        if (!pick.message.empty()) kit_.showAlert("Import a journal", pick.message, {"OK"});
        return;
    }
    importing_ = true;
    count_ = std::make_shared<JournalCount>();
    JournalImportJob job;
    job.archive = pick.file;
    job.photosDir = platform_.files().documentsDir();
    job.fileCalls = &platform_.files().fileCalls();
    job.count = count_;
    kit_.showWorkProgress("Import a journal", "Adding the journal's missions, photos and records...",
                          [count = count_] { return std::optional<double>(count->fraction()); });
    // Shared by the slices that fill it and the end that reads it, so it outlives this object if
    // the screen closes.
    auto result = std::make_shared<JournalImportResult>();
    // The game's connections wait for this write; the progress it brings is
    // applied on the game thread, by the game, once it has ended.
    progress_.writeInSlices(
        [run = std::make_shared<JournalImportRun>(std::move(job), platform_.now()), result](
            Database& db, eng::Logger& log, std::optional<eng::SliceDeadline> until) {
            // step gives nothing until the run has ended; true is returned while there is more to
            // do.
            auto r = run->step(db, log, until);
            if (r) *result = std::move(*r);
            return !r;
        },
        [&progress = progress_, result, self = life_.weakRef(*this)] {
            if (result->ok) {
                // Merged with the preferences as they stand now, not as they were when the import
                // began, so XP earned meanwhile is kept.
                applyProgress(progress.prefs, mergeProgress(progressOf(progress.prefs), result->progress));
                progress.savePrefs();
                progress.updateMACount();
                progress.updateLevelName();
            }
            if (auto* s = self.get()) s->importEnded(*result);
        });
}

void OptionsJournal::importEnded(const JournalImportResult& r) {
    importing_ = false;
    if (!r.ok) {
        kit_.showAlert("Journal Not Imported", r.refusal + "\n\nNothing was changed.", {"OK"});
        return;
    }
    std::string text = r.added == 0 ? std::string("Every mission of this journal was already in your game.")
                                    : fmt::format("{} added, with {}.", plural(r.added, "mission", "missions"),
                                                  plural(r.photos, "photo", "photos"));
    // Three added and two held reads "3 missions added, with 1 photo. 2 already there." With none
    // added, the first sentence has said it already.
    if (r.alreadyThere > 0 && r.added > 0) text += fmt::format(" {} already there.", r.alreadyThere);
    if (!r.levelsUnlocked.empty())
        text += " " + plural(static_cast<std::int64_t>(r.levelsUnlocked.size()), "level", "levels") + " unlocked.";
    kit_.showAlert("Journal Imported", text, {"OK"});
}

}  // namespace game
