#include "game/options/options_journal.hpp"

#include <fmt/format.h>

#include "engine/platform/file_system.hpp"
#include "engine/platform/logger.hpp"
#include "game/core/platform.hpp"
#include "game/core/progress.hpp"
#include "game/core/screen_kit.hpp"

namespace game {

namespace {

JournalProgress progressOf(const Prefs& p) {
    return {p.qv_lvl, p.qv_lvl_xp, p.qv_xp, p.qv_mostDayCount, p.qv_mostDayDate, p.qv_mostWeekCount, p.qv_mostWeekDate};
}

void applyProgress(Prefs& p, const JournalProgress& j) {
    p.qv_lvl = j.qv_lvl;
    p.qv_lvl_xp = j.qv_lvl_xp;
    p.qv_xp = j.qv_xp;
    p.qv_mostDayCount = j.qv_mostDayCount;
    p.qv_mostDayDate = j.qv_mostDayDate;
    p.qv_mostWeekCount = j.qv_mostWeekCount;
    p.qv_mostWeekDate = j.qv_mostWeekDate;
}

std::string plural(std::int64_t n, const char* one, const char* many) {
    return fmt::format("{} {}", n, n == 1 ? one : many);
}

}  // namespace

OptionsJournal::OptionsJournal(Platform& platform, Progress& progress, ScreenKit& kit)
    : platform_(platform), progress_(progress), kit_(kit) {}

bool OptionsJournal::busy() const { return export_.pending() || importing_ || pick_.pending(); }

void OptionsJournal::exportJournal() {
    if (busy()) return;
    // A write of the game still under way is finished first, so that the
    // export sees it.
    progress_.openDatabase();
    count_ = std::make_shared<JournalCount>();
    JournalExportJob job{progress_.databaseFile(),
                         platform_.files().documentsDir(),
                         platform_.files().temporaryDir(),
                         progressOf(progress_.prefs),
                         platform_.now(),
                         platform_.journalFiles().thumbnailer(),
                         count_};
    kit_.showWorkProgress("Export my journal", "Writing your missions, their photos and your records...",
                          [count = count_] { return std::optional<double>(count->fraction()); });
    // Its own logger: the game's is the game thread's.
    auto log = std::make_shared<eng::ConsoleLogger>(false, true);
    export_ = platform_.engine().work().submit(
        "a journal export", [job = std::move(job), log] { return game::exportJournal(job, *log); },
        [this, log](eng::Outcome<JournalExportResult> o) {
            for (const auto& line : log->lines()) platform_.log().line(line);
            exportEnded(o);
        });
}

void OptionsJournal::exportEnded(const eng::Outcome<JournalExportResult>& o) {
    if (!o.ok() || !o.value->ok) {
        platform_.log().line("Journal export failed: " + (o.ok() ? o.value->error : o.error));
        kit_.showAlert("Export my journal", "Your journal could not be written. Is the disk full?", {"OK"});
        return;
    }
    const JournalExportResult& r = *o.value;
    const eng::JournalHandOver h = platform_.journalFiles().handOver(r.archive, r.page);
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
    auto result = std::make_shared<JournalImportResult>();
    // The game's connections wait for this write; the progress it brings is
    // applied on the game thread, by the game, once it has ended.
    progress_.writeBeside(
        [job = std::move(job), result, now = platform_.now()](Database& db, eng::Logger& log) {
            eng::FakeClock clock(now);
            *result = game::importJournal(db, job, clock, log);
        },
        [&progress = progress_, result, self = life_.weakRef(*this)] {
            if (result->ok) {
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
    if (r.alreadyThere > 0 && r.added > 0) text += fmt::format(" {} already there.", r.alreadyThere);
    if (!r.levelsUnlocked.empty())
        text += " " + plural(static_cast<std::int64_t>(r.levelsUnlocked.size()), "level", "levels") + " unlocked.";
    kit_.showAlert("Journal Imported", text, {"OK"});
}

}  // namespace game
