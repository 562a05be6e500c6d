#include "game/hub/server_checks.hpp"

#include "game/core/platform.hpp"
#include "game/core/progress.hpp"
#include "game/core/rules/mission_store.hpp"

namespace game {

void ServerChecks::startSuggestionResultsCheck() { log_.line("Server check not built yet: suggestion results"); }

void ServerChecks::startNewMissionsCheck() { log_.line("Server check not built yet: new missions"); }

std::int64_t waitingSuggestionCount(Progress& progress_) {
    auto db = progress_.openDatabase();
    if (!db) return 0;
    return SuggestionStore(*db).countWaiting().value_or(0);
}

void startDueServerChecks(Platform& platform_, Progress& progress_, ServerChecks& checks) {
    if (suggestionResultsCheckDue(waitingSuggestionCount(progress_))) {
        platform_.log().line("Checking online for waiting suggestion results...");
        checks.startSuggestionResultsCheck();
    }
    if (newMissionsCheckDue(progress_.qv_ma, platform_.now(), progress_.prefs.qv_checkedNewMissionDate)) {
        platform_.log().line("Checking online for new missions...");
        checks.startNewMissionsCheck();
    }
}

}  // namespace game
