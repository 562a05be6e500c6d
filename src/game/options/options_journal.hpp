#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "engine/platform/async.hpp"
#include "engine/platform/journal_files.hpp"
#include "engine/platform/logger.hpp"
#include "engine/platform/work_pool.hpp"
#include "game/options/rules/journal_transfer.hpp"

namespace game {

class Platform;
class Progress;
class ScreenKit;

// The Options screen's journal rows: the export and the import, each run
// beside the game (a slice a frame without threads, the long parts of
// them) behind an alert that shows how far it is, and the alert
// that tells how it ended. A part of the screen; what the import changes in
// the player's progress is applied by the game even when the screen is
// gone before it ends.
class OptionsJournal {
public:
    OptionsJournal(Platform& platform, Progress& progress, ScreenKit& kit);

    void exportJournal();
    void importJournal();
    // An export or an import is under way.
    bool busy() const;

private:
    void journalRead(eng::Outcome<JournalArchiveBuilt> o);
    void archiveWritten(eng::Outcome<JournalArchiveBuilt> o);
    void thumbnailsMade(eng::Outcome<JournalThumbnails> o);
    // Once the archive and every part of the thumbnails have come back.
    void partEnded();
    void exportEnded(const eng::Outcome<JournalExportResult>& o);
    void importChosen(const eng::JournalPick& pick);
    void importEnded(const JournalImportResult& r);

    Platform& platform_;
    Progress& progress_;
    ScreenKit& kit_;
    std::shared_ptr<JournalCount> count_;
    bool exporting_ = false, importing_ = false;
    eng::Request pick_;
    // The export's parts: the reading, then the archive and its thumbnails
    // side by side, then the page.
    JournalExportJob exportJob_;
    std::shared_ptr<eng::ConsoleLogger> exportLog_;  // the reading's and the archive's own
    JournalArchiveBuilt built_;
    std::optional<std::string> archiveError_;
    JournalThumbnails thumbnails_;
    std::size_t partsLeft_ = 0;
    eng::BackgroundTask<JournalArchiveBuilt> readTask_, archiveTask_;
    std::vector<eng::BackgroundTask<JournalThumbnails>> thumbnailTasks_;
    eng::BackgroundTask<JournalExportResult> pageTask_;
    eng::Lifetime life_;  // last: an import's end reaches this only while it lives
};

}  // namespace game
