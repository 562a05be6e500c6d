#include "game/progression/rules/completion_store.hpp"

#include <string_view>

namespace game {

namespace {

// count(*) rather than count(id): id is the row id, never NULL, so the
// number is the same, and the date_complete index's entries are counted
// without reading each one's row id (which took half the time of a long
// history's visit).
constexpr std::string_view countSql =
    "SELECT count(*) AS count FROM missions WHERE date_complete >= ? AND date_complete < ?";
constexpr const char* earliestSql = "SELECT min(date_complete) FROM missions WHERE date_complete > 0";

}  // namespace

CompletionCounter::CompletionCounter(Database& db) : db_(db), stmt_(db.prepare(countSql)) {}

std::optional<std::int64_t> CompletionCounter::earliest() {
    ++queries_;
    Statement s = db_.prepare(earliestSql);
    if (s.step() != StepResult::Row || s.columnIsNull(0)) return std::nullopt;
    return s.columnInt(0);
}

std::int64_t CompletionCounter::count(std::int64_t start, std::int64_t end) {
    ++queries_;
    if (!stmt_) return 0;
    stmt_.reset();
    stmt_.bind(1, start);
    stmt_.bind(2, end);
    if (stmt_.step() != StepResult::Row) return 0;
    return stmt_.columnInt(0);
}

}  // namespace game
