#pragma once
#include <memory>
#include <optional>

#include "engine/platform/async.hpp"
#include "engine/platform/journal_files.hpp"
#include "engine/platform/work_pool.hpp"
#include "game/options/rules/journal_transfer.hpp"

namespace game {

class Platform;
class Progress;
class ScreenKit;

// The Options screen's journal rows: the export and the import, each run
// beside the game behind an alert that shows how far it is, and the alert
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
    void exportEnded(const eng::Outcome<JournalExportResult>& o);
    void importChosen(const eng::JournalPick& pick);
    void importEnded(const JournalImportResult& r);

    Platform& platform_;
    Progress& progress_;
    ScreenKit& kit_;
    std::shared_ptr<JournalCount> count_;
    bool importing_ = false;
    eng::Request pick_;
    eng::BackgroundTask<JournalExportResult> export_;
    eng::Lifetime life_;  // last: an import's end reaches this only while it lives
};

}  // namespace game
