// The suggestions table as the community screens and the results check
// read and write it.
#include <algorithm>

#include "game/community/rules/suggestions.hpp"

namespace game {

namespace {
// Rows stored within the same second tie, and their order is then left open.
constexpr const char* selectAll = "SELECT * FROM suggestions ORDER BY datetime DESC";
constexpr const char* insertSuggestion =
    "INSERT INTO suggestions (msid, text, datetime) VALUES (?, ?, strftime('%s','now'))";

std::vector<SuggestionRow> readRows(Statement& st) {
    std::vector<SuggestionRow> rows;
    while (st.step() == StepResult::Row) {
        SuggestionRow r;
        r.id = st.columnInt("id");
        r.text = st.columnText("text");
        // A NULL xp means no result yet; it becomes -1, which suggestionState reads as Waiting,
        // while a stored 0 stays 0 and reads as NotTaken.
        r.xp = st.columnIsNull("xp") ? -1 : st.columnInt("xp");
        r.datetime = st.columnInt("datetime");
        rows.push_back(std::move(r));
    }
    return rows;
}
}  // namespace

std::vector<SuggestionRow> listSuggestions(Database& db) {
    Statement st = db.prepare(selectAll);
    return readRows(st);
}

bool storeSuggestion(Database& db, std::string_view msid, std::string_view text) {
    Statement st = db.prepare(insertSuggestion);
    st.bind(1, msid);
    st.bind(2, text);
    // An INSERT yields no rows, so Done is its success; whatever else step() returns gives false.
    return st.step() == StepResult::Done;
}

}  // namespace game
