#include "game/hub/rules/sync_store.hpp"

namespace game {

namespace {

constexpr const char* insertMission =
    "INSERT INTO missions (text, level, status, report_text, report_image, report_xp, service_id) "
    "VALUES (?, ?, ?, '', '', 0, ?)";
constexpr const char* unlockedLevelIds = "SELECT id FROM levels WHERE status = ?";
constexpr const char* changedSuggestions = "SELECT id, text FROM suggestions WHERE msid = ? AND xp != ?";
constexpr const char* recordSuggestionXp =
    "UPDATE suggestions SET xp = ?, datetime = strftime('%s','now') WHERE msid = ?";
// Each result looks its rows up by msid; without an index an answer of a
// thousand results for a thousand suggestions reads a million rows in one
// frame.
constexpr const char* indexSuggestionMsid = "CREATE INDEX IF NOT EXISTS suggestions_msid ON suggestions (msid)";
// The service's id of a mission that came from it, kept beside the mission so
// that the missions and the highest id are written in one transaction. The
// column goes when a full reset drops the table, and the ids with it.
constexpr const char* serviceIdColumn = "ALTER TABLE missions ADD COLUMN service_id INTEGER";
constexpr const char* hasServiceIdColumn =
    "SELECT count(*) FROM pragma_table_info('missions') WHERE name = 'service_id'";
constexpr const char* maxServiceId = "SELECT max(service_id) FROM missions";

void bindMsid(Statement& st, int index, const Msid& msid) {
    if (const auto* text = std::get_if<std::string_view>(&msid))
        st.bind(index, *text);
    else
        st.bind(index, std::get<std::int64_t>(msid));
}

}  // namespace

ServiceMissionStore::ServiceMissionStore(Database& db) : db_(db) {}

bool ServiceMissionStore::hasServiceIds() {
    Statement st = db_.prepare(hasServiceIdColumn);
    return st.step() == StepResult::Row && st.columnInt(0) > 0;
}

bool ServiceMissionStore::ensureServiceIds() { return hasServiceIds() || db_.exec(serviceIdColumn); }

std::optional<std::int64_t> ServiceMissionStore::highestServiceId() {
    if (!hasServiceIds()) return std::nullopt;
    Statement st = db_.prepare(maxServiceId);
    if (st.step() != StepResult::Row || st.columnIsNull(0)) return std::nullopt;
    return st.columnInt(0);
}

std::set<std::int64_t> ServiceMissionStore::unlockedLevels() {
    std::set<std::int64_t> ids;
    Statement st = db_.prepare(unlockedLevelIds);
    st.bind(1, toInt(LevelStatus::Unlocked));
    while (st.step() == StepResult::Row) ids.insert(st.columnInt(0));
    return ids;
}

StepResult ServiceMissionStore::insert(std::string_view text, std::int64_t level, MissionStatus status,
                                       std::optional<std::int64_t> serviceId) {
    // Prepared once the column is there, and kept for the whole page.
    if (!insert_.valid()) insert_ = db_.prepare(insertMission);
    insert_.reset();
    insert_.bind(1, text);
    insert_.bind(2, level);
    insert_.bind(3, toInt(status));
    if (serviceId)
        insert_.bind(4, *serviceId);
    else
        insert_.bind(4, nullptr);
    return insert_.step();
}

SuggestionResultStore::SuggestionResultStore(Database& db) {
    db.exec(indexSuggestionMsid);
    find_ = db.prepare(changedSuggestions);
    record_ = db.prepare(recordSuggestionXp);
}

SuggestionResultStore::Changed SuggestionResultStore::changed(const Msid& msid, std::int64_t xp) {
    Changed c;
    find_.reset();
    bindMsid(find_, 1, msid);
    find_.bind(2, xp);
    while (find_.step() == StepResult::Row) {
        if (c.rows == 0) c.firstText = find_.columnText(1);
        ++c.rows;
    }
    return c;
}

bool SuggestionResultStore::record(const Msid& msid, std::int64_t xp, std::string& error) {
    record_.reset();
    record_.bind(1, xp);
    bindMsid(record_, 2, msid);
    if (record_.step() != StepResult::Error) return true;
    error = record_.errorMessage();
    return false;
}

}  // namespace game
