/*
 * Works out from stored data which of two online checks are due and starts them, while the default
 * checks here only write a log line.
 */
#include "game/hub/server_checks.hpp"

#include "game/core/platform.hpp"
#include "game/core/progress.hpp"

namespace game {

void ServerChecks::startSuggestionResultsCheck() { log_.line("Server check not built yet: suggestion results"); }

void ServerChecks::startNewMissionsCheck() { log_.line("Server check not built yet: new missions"); }

std::int64_t waitingSuggestionCount(Progress& progress_) {
    auto db = progress_.openDatabase();
    if (!db) return 0;
    Statement st = db->prepare("SELECT xp FROM suggestions WHERE xp < 0");
    // Any step result other than Row ends the count, so the rows seen up to then are what is
    // returned.
    std::int64_t n = 0;
    while (st.step() == StepResult::Row) ++n;
    return n;
}

void startDueServerChecks(Platform& platform_, Progress& progress_, ServerChecks& checks) {
    if (suggestionResultsCheckDue(waitingSuggestionCount(progress_))) {
        platform_.log().line("Checking online for waiting suggestion results...");
        checks.startSuggestionResultsCheck();
    }
    // Tested separately from the check above, so one appearance can start both, one or neither.
    if (newMissionsCheckDue(progress_.qv_ma, platform_.now(), progress_.prefs.qv_checkedNewMissionDate)) {
        platform_.log().line("Checking online for new missions...");
        checks.startNewMissionsCheck();
    }
}

}  // namespace game
