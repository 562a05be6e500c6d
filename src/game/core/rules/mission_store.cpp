#include "game/core/rules/mission_store.hpp"

#include <algorithm>

#include "game/core/rules/progress.hpp"
#include "game/core/rules/text_rules.hpp"

namespace game {

PickIndex randomPick(eng::Random random) {
    return [random](std::size_t n) mutable { return random.below(n); };
}

namespace {

// missionRow reads these columns by position, 0 to 5, so the two must change together. The
// trailing space separates the table name from the WHERE that callers append.
constexpr const char* missionColumns = "SELECT id, text, level, status, date_assigned, report_text FROM missions ";

MissionRow missionRow(const Statement& s) {
    MissionRow r;
    r.id = s.columnInt(0);
    // A row an older version (or a broken import) wrote may hold any length;
    // cut in place, as a long history reads a hundred thousand of them.
    r.text = s.columnText(1);
    r.text.resize(boundedText(r.text, maxMissionTextBytes).size());
    r.level = s.columnInt(2);
    r.status = missionStatusFrom(s.columnInt(3));
    // Older versions stored the time as text; a number reads back as its
    // digits, so one parse serves both.
    if (!s.columnIsNull(4)) r.date_assigned = parseAssignedTime(s.columnText(4));
    r.report_text = s.columnText(5);
    r.report_text.resize(boundedText(r.report_text, maxReportTextBytes).size());
    return r;
}

// An empty vector means that nothing matched. If an error comes midway, the rows already read are
// dropped, so a caller never takes a partial list for the whole.
std::optional<std::vector<MissionRow>> missionRows(Statement& s) {
    if (!s) return std::nullopt;
    std::vector<MissionRow> rows;
    StepResult r = StepResult::Done;
    while ((r = s.step()) == StepResult::Row) rows.push_back(missionRow(s));
    if (r == StepResult::Error) return std::nullopt;
    return rows;
}

std::optional<std::int64_t> count(Statement& s) {
    // count(*) yields a row even for an empty table, so a step that gives no row means failure,
    // not zero.
    if (!s || s.step() != StepResult::Row) return std::nullopt;
    return s.columnInt(0);
}

}  // namespace

// A long history is nearly all Accomplished, and counting those one by one
// walks every one of them, at every start. The count of the whole table is
// a count of index pages, and what is not Accomplished (the catalogue's
// rest, the running, the expired) stays small: the difference is the same
// number, NULL and text statuses included, read in a few short ranges.
std::optional<std::int64_t> MissionStore::countWithStatus(MissionStatus status) {
    Statement s = status == MissionStatus::Accomplished
                      ? db_.prepare(
                            "SELECT (SELECT count(*) FROM missions) - (SELECT count(*) FROM missions WHERE status IS "
                            "NULL) - (SELECT count(*) FROM missions WHERE status < ?1) - (SELECT count(*) FROM "
                            "missions WHERE status > ?1)")
                      : db_.prepare("SELECT count(*) FROM missions WHERE status = ?");
    s.bind(1, toInt(status));
    return count(s);
}

std::optional<std::int64_t> MissionStore::countTaken() {
    // All but the untaken (and NULL), as above.
    Statement s = db_.prepare(
        "SELECT (SELECT count(*) FROM missions) - (SELECT count(*) FROM missions WHERE status IS NULL) - "
        "(SELECT count(*) FROM missions WHERE status < ?)");
    s.bind(1, toInt(MissionStatus::Active));
    return count(s);
}

std::optional<std::vector<MissionRow>> MissionStore::taken(std::optional<std::int64_t> limit, std::int64_t offset) {
    // A negative limit is SQLite's "no limit", which the offset needs.
    Statement s =
        db_.prepare(std::string(missionColumns) + "WHERE status >= ? ORDER BY date_assigned DESC, id LIMIT ? OFFSET ?");
    s.bind(1, toInt(MissionStatus::Active));
    // A negative limit from the caller becomes 0 and gives no rows; passed on as it is, it would
    // mean "no limit". For example, taken(20, 40) reads the 41st to the 60th mission.
    s.bind(2, limit ? std::max<std::int64_t>(*limit, 0) : std::int64_t{-1});
    s.bind(3, std::max<std::int64_t>(offset, 0));
    return missionRows(s);
}

namespace {

// The list's columns, and the assigned time's storage class for the key.
constexpr const char* takenColumns =
    "SELECT id, text, level, status, date_assigned, report_text, typeof(date_assigned) FROM missions ";

bool bindKeyTime(Statement& s, int index, const TakenKey& k) {
    switch (k.kind) {
        case TakenKey::Kind::Integer:
            return s.bind(index, k.integer);
        case TakenKey::Kind::Real:
            return s.bind(index, k.real);
        case TakenKey::Kind::Text:
            return s.bind(index, std::string_view{k.text});
        case TakenKey::Kind::Null:
            break;
    }
    return s.bind(index, nullptr);
}

TakenKey keyOf(const Statement& s) {
    TakenKey k;
    k.id = s.columnInt(0);
    const std::string type = s.columnText(6);
    if (type == "integer") {
        k.kind = TakenKey::Kind::Integer;
        k.integer = s.columnInt(4);
    } else if (type == "real") {
        k.kind = TakenKey::Kind::Real;
        k.real = s.columnDouble(4);
    } else if (type == "text" || type == "blob") {
        k.kind = TakenKey::Kind::Text;
        k.text = s.columnText(4);
    }
    return k;
}

// Appends the statement's rows to the page; false when it failed.
bool readInto(Statement& s, TakenPage& page) {
    if (!s) return false;
    StepResult r = StepResult::Done;
    while ((r = s.step()) == StepResult::Row) {
        page.rows.push_back(missionRow(s));
        page.last = keyOf(s);
    }
    return r != StepResult::Error;
}

}  // namespace

std::optional<TakenPage> MissionStore::takenAfter(const std::optional<TakenKey>& after, std::int64_t limit) {
    TakenPage page;
    limit = std::max<std::int64_t>(limit, 0);
    if (limit == 0) return page;
    const std::string columns = takenColumns;
    // Newest first, then (at one time) by id, missions without a time
    // last: the order of the index missions_taken, whose range each read
    // below starts from.
    bool nullsFromStart = false;
    std::int64_t nullsAfterId = 0;
    if (!after) {
        Statement s = db_.prepare(columns + "WHERE status >= ? ORDER BY date_assigned DESC, id LIMIT ?");
        s.bind(1, toInt(MissionStatus::Active));
        s.bind(2, limit);
        if (!readInto(s, page)) return std::nullopt;
        return page;
    }
    if (after->kind != TakenKey::Kind::Null) {
        // The rest of the rows at the key's time, then the older ones.
        Statement s = db_.prepare(columns +
                                  "WHERE status >= ?1 AND date_assigned <= ?2 AND (date_assigned < ?2 OR id > ?3) "
                                  "ORDER BY date_assigned DESC, id LIMIT ?4");
        s.bind(1, toInt(MissionStatus::Active));
        bindKeyTime(s, 2, *after);
        s.bind(3, after->id);
        s.bind(4, limit);
        if (!readInto(s, page)) return std::nullopt;
        nullsFromStart = true;
    } else {
        nullsAfterId = after->id;
    }
    const auto left = limit - static_cast<std::int64_t>(page.rows.size());
    if (left <= 0) return page;
    // Then those without a time (a comparison with NULL is never true).
    Statement s = db_.prepare(
        columns + (nullsFromStart ? "WHERE status >= ?1 AND date_assigned IS NULL ORDER BY id LIMIT ?3"
                                  : "WHERE status >= ?1 AND date_assigned IS NULL AND id > ?2 ORDER BY id LIMIT ?3"));
    s.bind(1, toInt(MissionStatus::Active));
    if (!nullsFromStart) s.bind(2, nullsAfterId);
    s.bind(3, left);
    if (!readInto(s, page)) return std::nullopt;
    return page;
}

std::optional<std::vector<MissionRow>> MissionStore::newestActive(int limit) {
    Statement s = db_.prepare(std::string(missionColumns) + "WHERE status = ? ORDER BY date_assigned DESC LIMIT ?");
    s.bind(1, toInt(MissionStatus::Active));
    s.bind(2, limit);
    return missionRows(s);
}

std::optional<std::vector<MissionRow>> MissionStore::available() {
    Statement s = db_.prepare(std::string(missionColumns) + "WHERE status = ? ORDER BY level, id");
    s.bind(1, toInt(MissionStatus::Available));
    return missionRows(s);
}

bool MissionStore::activate(std::int64_t id) {
    // strftime gives Unix seconds as text; missionRow parses the column from text, so it reads the
    // time back whichever form is stored.
    Statement s = db_.prepare("UPDATE missions SET status = ?, date_assigned = strftime('%s','now') WHERE id = ?");
    if (!s.bind(1, toInt(MissionStatus::Active)) || !s.bind(2, id)) return false;
    // An UPDATE that matches no row still ends in Done, so the change count is what reveals an
    // unknown id. It must be read after the step.
    return s.step() == StepResult::Done && db_.changes() > 0;
}

std::vector<MissionStore::Failure> MissionStore::markExpired(const std::vector<std::int64_t>& ids) {
    std::vector<Failure> failed;
    if (ids.empty()) return failed;
    // Many missions may have run out while the app was closed: one
    // transaction instead of a disk sync each.
    Transaction tx(db_);
    Statement s = db_.prepare("UPDATE missions SET status = ? WHERE id = ?");
    for (std::int64_t id : ids) {
        // SQLite refuses new bindings on a statement that has been stepped but not reset, so the
        // reset comes first in each round.
        s.reset();
        s.bind(1, toInt(MissionStatus::Expired));
        s.bind(2, id);
        // One failure does not stop the loop. An id without a row is not reported, since its
        // update simply matches nothing.
        if (s.step() == StepResult::Error) failed.push_back({id, s.errorMessage()});
    }
    // SQLite can roll a transaction back by itself on errors such as a full disk, so the commit is
    // tried only while one is still open.
    if (tx.active()) tx.commit();
    return failed;
}

bool MissionStore::openLevel(std::int64_t level) {
    // The status filter leaves missions already taken on untouched, so opening a level twice does
    // no harm.
    Statement s = db_.prepare("UPDATE missions SET status = ? WHERE level = ? AND status = ?");
    s.bind(1, toInt(MissionStatus::Available));
    s.bind(2, level);
    s.bind(3, toInt(MissionStatus::Locked));
    return s.step() == StepResult::Done;
}

WriteOutcome MissionStore::reactivateExpired() {
    Statement s = db_.prepare("UPDATE missions SET status = ?, date_assigned = strftime('%s','now') WHERE status = ?");
    s.bind(1, toInt(MissionStatus::Active));
    s.bind(2, toInt(MissionStatus::Expired));
    if (s.step() != StepResult::Done) return {std::nullopt, s.errorMessage()};
    return {db_.changes(), {}};
}

namespace {
// The rows of a statement selecting (id, text, status) of levels; nothing
// when the database could not answer.
std::optional<std::vector<LevelRecord>> readLevels(Statement& s) {
    if (!s) return std::nullopt;
    std::vector<LevelRecord> rows;
    StepResult r = StepResult::Done;
    while ((r = s.step()) == StepResult::Row)
        rows.push_back({s.columnInt(0), s.columnText(1), levelStatusFrom(s.columnInt(2))});
    if (r == StepResult::Error) return std::nullopt;
    return rows;
}
}  // namespace

std::optional<std::vector<LevelRecord>> LevelStore::all() {
    Statement s = db_.prepare("SELECT id, text, status FROM levels ORDER BY id");
    return readLevels(s);
}

std::optional<std::string> LevelStore::text(std::int64_t id) {
    Statement s = db_.prepare("SELECT text FROM levels WHERE id = ?");
    s.bind(1, id);
    // A failed query looks the same as a missing row here, unlike in all().
    if (s.step() != StepResult::Row || s.columnIsNull(0)) return std::nullopt;
    return s.columnText(0);
}

bool LevelStore::setStatus(std::int64_t id, LevelStatus status) {
    Statement s = db_.prepare("UPDATE levels SET status = ? WHERE id = ?");
    s.bind(1, toInt(status));
    s.bind(2, id);
    // True means the statement ran, even if no level has this id; activate is stricter.
    return s.step() == StepResult::Done;
}

std::optional<std::vector<LevelRecord>> LevelStore::lowestLocked(int count) {
    Statement s = db_.prepare("SELECT id, text, status FROM levels WHERE status = ? ORDER BY id LIMIT ?");
    s.bind(1, toInt(LevelStatus::Locked));
    s.bind(2, count);
    return readLevels(s);
}

bool LevelStore::unlockWithMissions(std::int64_t id) {
    Transaction tx(db_);
    Statement level = db_.prepare("UPDATE levels SET status = ?, date_assigned = strftime('%s','now') WHERE id = ?");
    level.bind(1, toInt(LevelStatus::Unlocked));
    level.bind(2, id);
    const bool levelOk = level.step() == StepResult::Done;
    const bool missionsOk = MissionStore(db_).openLevel(id);
    if (!levelOk || !missionsOk) return false;  // the transaction rolls back
    return !tx.active() || tx.commit();
}

bool LevelStore::firstRunUnlock() {
    // Both results are computed before they are combined, so a failure on the level row does not
    // skip the missions. Either step can be repeated after a false result.
    const bool levelOk = setStatus(1, LevelStatus::Unlocked);
    const bool missionsOk = MissionStore(db_).openLevel(1);
    return levelOk && missionsOk;
}

std::optional<std::int64_t> SuggestionStore::countWaiting() {
    Statement s = db_.prepare("SELECT count(*) FROM suggestions WHERE xp < 0");
    return count(s);
}

}  // namespace game
