#include "game/hub/server_checks.hpp"

#include "game/core/app.hpp"

namespace game {

void ServerChecks::startSuggestionResultsCheck() { log_.line("Server check not built yet: suggestion results"); }

void ServerChecks::startNewMissionsCheck() { log_.line("Server check not built yet: new missions"); }

std::int64_t waitingSuggestionCount(App& app) {
    auto db = app.openDatabase();
    if (!db) return 0;
    Statement st = db->prepare("SELECT xp FROM suggestions WHERE xp < 0");
    std::int64_t n = 0;
    while (st.step() == StepResult::Row) ++n;
    return n;
}

void startDueServerChecks(App& app, ServerChecks& checks) {
    if (suggestionResultsCheckDue(waitingSuggestionCount(app))) {
        app.log().line("Checking online for waiting suggestion results...");
        checks.startSuggestionResultsCheck();
    }
    if (newMissionsCheckDue(app.qv_ma, app.now(), app.prefs.qv_checkedNewMissionDate)) {
        app.log().line("Checking online for new missions...");
        checks.startNewMissionsCheck();
    }
}

}  // namespace game
