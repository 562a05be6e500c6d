/*
 * Reads and writes the report side of a mission's row in the missions table. The screen first
 * loads the row as a ReportMission, later stores the sent report under the same id, and the share
 * answers follow in separate updates of one column each. Each function prepares its own statement
 * on the caller's Database, and failure comes back as an empty optional or false, for the caller
 * to act on.
 */
#include "game/report/rules/report_store.hpp"

#include "game/core/rules/text_rules.hpp"

#include "game/core/rules/mission_store.hpp"
#include "game/core/rules/progress.hpp"

namespace game {

namespace {
constexpr std::string_view selectMission = "SELECT * FROM missions WHERE id=? LIMIT 1";
// SQLite stamps date_complete itself, in whole seconds since 1970, as the row is written. Both
// report updates take the same five parameters in the same order, so storeReport binds them
// without a branch.
constexpr std::string_view updateFirstReport =
    "UPDATE missions SET status=?, date_complete=strftime('%s','now'), report_text=?, report_image=?, report_xp=? "
    "WHERE id=?";
constexpr std::string_view updateReport =
    "UPDATE missions SET status=?, report_text=?, report_image=?, report_xp=? WHERE id=?";
constexpr std::string_view countAccepted = "SELECT count(id) as count FROM missions WHERE status > ?";
constexpr std::string_view updateTweet = "UPDATE missions SET report_twitter=? WHERE id=?";
constexpr std::string_view updateFacebook = "UPDATE missions SET report_facebook=? WHERE id=?";
}  // namespace

std::optional<ReportMission> readReportMission(Database& db, std::int64_t id) {
    auto st = db.prepare(selectMission);
    st.bind(1, id);
    if (st.step() != StepResult::Row) return std::nullopt;
    ReportMission m;
    m.id = st.columnInt("id");
    // A row an older version wrote may hold any length.
    m.text = std::string(boundedText(st.columnText("text"), maxMissionTextBytes));
    m.level = st.columnInt("level");
    m.status = missionStatusFrom(st.columnInt("status"));
    // A NULL column would read as an empty text, so it is tested first and the parser is left out.
    if (!st.columnIsNull("date_assigned")) m.date_assigned = parseAssignedTime(st.columnText("date_assigned"));
    m.date_complete = st.columnInt("date_complete");
    m.report_text = st.columnText("report_text");
    m.report_xp = st.columnInt("report_xp");
    m.report_twitter = st.columnText("report_twitter");
    m.report_facebook = st.columnText("report_facebook");
    m.report_instagram = st.columnText("report_instagram");
    return m;
}

bool storeReport(Database& db, std::int64_t id, std::string_view reportText, std::int64_t reportXP, ReportKind kind) {
    auto st = db.prepare(kind == ReportKind::First ? updateFirstReport : updateReport);
    st.bind(1, toInt(MissionStatus::Accomplished));
    st.bind(2, reportText);
    st.bind(3, reportImageMarker);
    st.bind(4, reportXP);
    st.bind(5, id);
    // An UPDATE that matches no row still ends with Done; the change count is what tells an
    // unknown id from a stored report.
    return st.step() == StepResult::Done && db.changes() == 1;
}

std::optional<std::int64_t> countAcceptedMissions(Database& db) {
    auto st = db.prepare(countAccepted);
    st.bind(1, toInt(MissionStatus::Available));
    // A count gives a row even for an empty table, so no row here means that the query failed, not
    // that there are 0 missions.
    if (st.step() != StepResult::Row) return std::nullopt;
    return st.columnInt(0);
}

bool storeTweetId(Database& db, std::int64_t id, std::string_view tweetId) {
    auto st = db.prepare(updateTweet);
    st.bind(1, tweetId);
    st.bind(2, id);
    return st.step() == StepResult::Done;
}

bool storeFacebookResponse(Database& db, std::int64_t id, std::string_view response) {
    auto st = db.prepare(updateFacebook);
    st.bind(1, response);
    st.bind(2, id);
    return st.step() == StepResult::Done;
}

}  // namespace game
