/*
 * Holds the SQL that moves a journal between the game's database, the archive (an SQLite database
 * of its own) and the plain structs of the rules. For an export, the free functions read the game
 * and JournalArchiveWriter fills the archive, where create() has to come before addEntry. For an
 * import, JournalArchiveReader checks the file with refusal() and reads it, and
 * JournalImportWriter changes the game's rows. A failed step comes back as false or an empty
 * optional. No transaction is opened here, so a caller that wants all or nothing must hold one
 * around the calls.
 */
#include "game/options/rules/journal_store.hpp"

#include <array>

#include "game/core/rules/mission_store.hpp"
#include "game/core/rules/progress.hpp"
#include "game/core/rules/text_rules.hpp"
#include "game/report/rules/report_store.hpp"

namespace game {

namespace {

// entryFrom reads these columns by number, and selectArchived begins with the same ten: change the
// three together. The id settles the order of missions completed in the same second.
constexpr std::string_view selectAccomplished =
    "SELECT id, text, level, date_assigned, date_complete, report_text, report_xp, report_twitter, "
    "report_facebook, report_instagram FROM missions WHERE status = ? ORDER BY date_complete, id";
constexpr std::string_view selectLevels = "SELECT id, text, status FROM levels ORDER BY id";
constexpr std::string_view selectKeys = "SELECT text, date_complete FROM missions WHERE status = ?";
constexpr std::string_view selectOpen = "SELECT id, text, level FROM missions WHERE status IN (?, ?) ORDER BY id";
// The status test in the WHERE clause keeps a row that is no longer open from being overwritten;
// the update then matches nothing.
constexpr std::string_view updateTakeOver =
    "UPDATE missions SET status = ?, date_assigned = ?, date_complete = ?, report_text = ?, report_image = ?, "
    "report_xp = ?, report_twitter = ?, report_facebook = ?, report_instagram = ? "
    "WHERE id = ? AND status IN (?, ?)";
constexpr std::string_view insertEntry =
    "INSERT INTO missions (text, level, status, date_assigned, date_complete, report_text, report_image, report_xp, "
    "report_twitter, report_facebook, report_instagram) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// Matches only a level in the expected status, so one that is already unlocked keeps its date.
constexpr std::string_view unlockLevelRow =
    "UPDATE levels SET status = ?, date_assigned = strftime('%s','now') WHERE id = ? AND status = ?";
constexpr std::string_view openLevelMissions = "UPDATE missions SET status = ? WHERE level = ? AND status = ?";

// The photo is stored in the mission's own row, so the archive needs no other file. These columns
// are what the archive's selects below expect.
constexpr std::array<std::string_view, 5> createArchive{
    "CREATE TABLE journal_info (format TEXT NOT NULL, version INTEGER NOT NULL, exported_at INTEGER NOT NULL)",
    "CREATE TABLE player (key TEXT PRIMARY KEY, value INTEGER)",
    "CREATE TABLE levels (id INTEGER PRIMARY KEY, text TEXT, unlocked INTEGER NOT NULL)",
    "CREATE TABLE missions (id INTEGER PRIMARY KEY, text TEXT NOT NULL, level INTEGER NOT NULL, date_assigned "
    "INTEGER, date_complete INTEGER NOT NULL, report_text TEXT, report_xp INTEGER, report_twitter TEXT, "
    "report_facebook TEXT, report_instagram TEXT, photo BLOB)",
    "CREATE INDEX missions_by_completion ON missions (date_complete, id)",
};
constexpr std::string_view insertInfo = "INSERT INTO journal_info (format, version, exported_at) VALUES (?, ?, ?)";
constexpr std::string_view insertPlayer = "INSERT INTO player (key, value) VALUES (?, ?)";
constexpr std::string_view insertLevel = "INSERT INTO levels (id, text, unlocked) VALUES (?, ?, ?)";
// No id is given, so SQLite numbers the rows itself. The sourceId read back from an archive is
// that number, not the game's mission id.
constexpr std::string_view insertArchived =
    "INSERT INTO missions (text, level, date_assigned, date_complete, report_text, report_xp, report_twitter, "
    "report_facebook, report_instagram, photo) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr std::string_view selectInfo = "SELECT format, version FROM journal_info";
constexpr std::string_view selectTables = "SELECT name FROM sqlite_master WHERE type = 'table'";
// Asks only whether there is a photo, so that listing the entries does not load the pictures.
constexpr std::string_view selectArchived =
    "SELECT id, text, level, date_assigned, date_complete, report_text, report_xp, report_twitter, "
    "report_facebook, report_instagram, photo IS NOT NULL FROM missions ORDER BY date_complete, id";
constexpr std::string_view selectArchivedLevels = "SELECT id, text, unlocked FROM levels ORDER BY id";
constexpr std::string_view selectPlayer = "SELECT key, value FROM player";
constexpr std::string_view selectPhoto = "SELECT photo FROM missions WHERE id = ?";
// For a blob, length() is its size in bytes, so a caller can learn it before loading the picture.
constexpr std::string_view selectPhotoSize = "SELECT length(photo) FROM missions WHERE id = ?";
// Without a rollback journal and syncing, SQLite cannot undo a failed write, and a crash can leave
// the file corrupt. This suits a file that can be made again, never the game's own database.
constexpr std::string_view scratchSettings = "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;";

// The progress keys as the archive names them: the preference names.
struct PlayerKey {
    std::string_view name;
    std::optional<std::int64_t> JournalProgress::*field;
};
// addProgress and progress() both walk this table, so a new key here is written and read alike.
// The names are stored in the archives: rename one, and archives already made lose that value when
// read.
constexpr std::array<PlayerKey, 7> playerKeys{{
    {"qv_lvl", &JournalProgress::qv_lvl},
    {"qv_lvl_xp", &JournalProgress::qv_lvl_xp},
    {"qv_xp", &JournalProgress::qv_xp},
    {"qv_mostDayCount", &JournalProgress::qv_mostDayCount},
    {"qv_mostDayDate", &JournalProgress::qv_mostDayDate},
    {"qv_mostWeekCount", &JournalProgress::qv_mostWeekCount},
    {"qv_mostWeekDate", &JournalProgress::qv_mostWeekDate},
}};

// An absent value is bound as NULL rather than skipped. SQLite keeps bindings across a reset, so a
// reused statement could otherwise write the previous entry's value.
void bindOptional(Statement& s, int index, const std::optional<std::int64_t>& v) {
    if (v)
        s.bind(index, *v);
    else
        s.bind(index, nullptr);
}

// The columns both missions tables share, in the order both selects give them.
JournalEntry entryFrom(const Statement& s) {
    // hasPhoto stays false here, since only the archive's select has a column for it;
    // JournalArchiveReader::entries() sets it.
    JournalEntry e;
    e.sourceId = s.columnInt(0);
    e.text = s.columnText(1);
    e.level = s.columnInt(2);
    // The game's own rows may hold the assignment as text.
    if (!s.columnIsNull(3)) e.date_assigned = parseAssignedTime(s.columnText(3));
    e.date_complete = s.columnInt(4);
    e.report_text = s.columnText(5);
    e.report_xp = s.columnInt(6);
    e.report_twitter = s.columnText(7);
    e.report_facebook = s.columnText(8);
    e.report_instagram = s.columnText(9);
    return e;
}

// Tells an empty table from a failed read: the first gives an empty vector, the second nothing at
// all. Rows read before an error are dropped, so a caller never takes part of a table for the
// whole.
template <class Row, class Read>
std::optional<std::vector<Row>> readAll(Statement& s, Read read) {
    std::vector<Row> rows;
    StepResult r;
    while ((r = s.step()) == StepResult::Row) rows.push_back(read(s));
    if (r != StepResult::Done) return std::nullopt;
    return rows;
}

}  // namespace

std::optional<std::vector<JournalEntry>> readAccomplishedMissions(Database& game) {
    Statement s = game.prepare(selectAccomplished);
    s.bind(1, toInt(MissionStatus::Accomplished));
    return readAll<JournalEntry>(s, entryFrom);
}

std::optional<std::vector<JournalLevel>> readJournalLevels(Database& game) {
    Statement s = game.prepare(selectLevels);
    return readAll<JournalLevel>(s, [](const Statement& st) {
        // Any status other than Unlocked counts as locked in the journal.
        return JournalLevel{st.columnInt(0), st.columnText(1),
                            levelStatusFrom(st.columnInt(2)) == LevelStatus::Unlocked};
    });
}

std::optional<std::vector<JournalKey>> readAccomplishedKeys(Database& game) {
    Statement s = game.prepare(selectKeys);
    s.bind(1, toInt(MissionStatus::Accomplished));
    // Text and completion time only, the pair that keyOf takes from an incoming entry, so the two
    // can be compared directly.
    return readAll<JournalKey>(s, [](const Statement& st) { return JournalKey{st.columnText(0), st.columnInt(1)}; });
}

std::optional<std::vector<OpenMission>> readOpenMissions(Database& game) {
    Statement s = game.prepare(selectOpen);
    s.bind(1, toInt(MissionStatus::Locked));
    s.bind(2, toInt(MissionStatus::Available));
    return readAll<OpenMission>(s, [](const Statement& st) {
        return OpenMission{st.columnInt(0), st.columnText(1), st.columnInt(2)};
    });
}

// These two run once per entry, so they are prepared here and reused after a reset. unlockLevel
// prepares its own on each call.
JournalImportWriter::JournalImportWriter(Database& game)
    : db_(game), takeOver_(game.prepare(updateTakeOver)), insert_(game.prepare(insertEntry)) {}

std::optional<std::int64_t> JournalImportWriter::takeOver(std::int64_t missionId, const JournalEntry& e) {
    Statement& s = takeOver_;
    s.reset();
    s.bind(1, toInt(MissionStatus::Accomplished));
    bindOptional(s, 2, e.date_assigned);
    s.bind(3, e.date_complete);
    s.bind(4, e.report_text);
    // The same marker goes in for every entry, with a photo or without. The picture itself is not
    // written by this class.
    s.bind(5, reportImageMarker);
    s.bind(6, e.report_xp);
    s.bind(7, e.report_twitter);
    s.bind(8, e.report_facebook);
    s.bind(9, e.report_instagram);
    s.bind(10, missionId);
    s.bind(11, toInt(MissionStatus::Locked));
    s.bind(12, toInt(MissionStatus::Available));
    // An UPDATE that matches no row still ends in Done, so the count of changes is what shows that
    // the mission was there and still open.
    if (s.step() != StepResult::Done || db_.changes() != 1) return std::nullopt;
    return missionId;
}

std::optional<std::int64_t> JournalImportWriter::insert(const JournalEntry& e) {
    Statement& s = insert_;
    s.reset();
    s.bind(1, e.text);
    s.bind(2, e.level);
    s.bind(3, toInt(MissionStatus::Accomplished));
    bindOptional(s, 4, e.date_assigned);
    s.bind(5, e.date_complete);
    s.bind(6, e.report_text);
    s.bind(7, reportImageMarker);
    s.bind(8, e.report_xp);
    s.bind(9, e.report_twitter);
    s.bind(10, e.report_facebook);
    s.bind(11, e.report_instagram);
    if (s.step() != StepResult::Done) return std::nullopt;
    // Read straight after the insert, because the next one on this connection replaces it.
    return db_.lastInsertRowId();
}

// Opens the level, then turns its Locked missions into Available ones; missions in another status
// are left alone. A level that was not locked is no failure: the first update matches nothing, and
// the second still runs.
bool JournalImportWriter::unlockLevel(std::int64_t id) {
    Statement level = db_.prepare(unlockLevelRow);
    level.bind(1, toInt(LevelStatus::Unlocked));
    level.bind(2, id);
    level.bind(3, toInt(LevelStatus::Locked));
    if (level.step() != StepResult::Done) return false;
    Statement missions = db_.prepare(openLevelMissions);
    missions.bind(1, toInt(MissionStatus::Available));
    missions.bind(2, id);
    missions.bind(3, toInt(MissionStatus::Locked));
    return missions.step() == StepResult::Done;
}

// SQLite keeps the message of the latest call only, so ask for it right after the step that
// failed.
std::string JournalImportWriter::lastError() const { return db_.lastErrorMessage(); }

JournalArchiveWriter::JournalArchiveWriter(Database& archive) : db_(archive) {}

// Needs an archive without these tables, since CREATE TABLE fails on one that exists. It is called
// once, before anything is added.
bool JournalArchiveWriter::create(std::int64_t exportedAt) {
    for (std::string_view sql : createArchive)
        if (!db_.exec(sql)) return false;
    Statement s = db_.prepare(insertInfo);
    s.bind(1, journalFormatName);
    s.bind(2, journalFormatVersion);
    s.bind(3, exportedAt);
    if (s.step() != StepResult::Done) return false;
    // Prepared only now, because SQLite compiles a statement against tables that already exist.
    // addEntry reuses it for each mission.
    entry_ = db_.prepare(insertArchived);
    return entry_.valid();
}

bool JournalArchiveWriter::addProgress(const JournalProgress& p) {
    Statement s = db_.prepare(insertPlayer);
    for (const PlayerKey& k : playerKeys) {
        // An absent value gets no row, and progress() then leaves that field absent when the
        // archive is read.
        if (!(p.*k.field)) continue;
        s.reset();
        s.bind(1, k.name);
        s.bind(2, *(p.*k.field));
        if (s.step() != StepResult::Done) return false;
    }
    return true;
}

bool JournalArchiveWriter::addLevel(const JournalLevel& l) {
    Statement s = db_.prepare(insertLevel);
    s.bind(1, l.id);
    s.bind(2, l.text);
    s.bind(3, l.unlocked ? 1 : 0);
    return s.step() == StepResult::Done;
}

bool JournalArchiveWriter::addEntry(const JournalEntry& e, const std::optional<std::string>& photo) {
    Statement& s = entry_;
    s.reset();
    s.bind(1, e.text);
    s.bind(2, e.level);
    bindOptional(s, 3, e.date_assigned);
    s.bind(4, e.date_complete);
    s.bind(5, e.report_text);
    s.bind(6, e.report_xp);
    s.bind(7, e.report_twitter);
    s.bind(8, e.report_facebook);
    s.bind(9, e.report_instagram);
    // Without a photo the column is NULL, which entries() reads back as hasPhoto false.
    if (photo)
        s.bindBlob(10, *photo);
    else
        s.bind(10, nullptr);
    return s.step() == StepResult::Done;
}

// Returns the sentence to show the player, or nothing when the file can be imported. The checks
// build on each other: the file must be sound before its tables are listed, and journal_info must
// be among them before it is queried.
std::optional<std::string> JournalArchiveReader::refusal() {
    if (!db_.isIntact()) return "The file is damaged.";
    Statement tables = db_.prepare(selectTables);
    bool info = false;
    StepResult r;
    while ((r = tables.step()) == StepResult::Row) info = info || tables.columnText(0) == "journal_info";
    // The loop runs through all the tables even after finding journal_info, so that a read error
    // further on is still noticed here.
    if (r != StepResult::Done) return "The file is damaged.";
    if (!info) return "This file is not a Plumora journal.";
    Statement s = db_.prepare(selectInfo);
    if (s.step() != StepResult::Row || s.columnText(0) != journalFormatName)
        return "This file is not a Plumora journal.";
    // Versions from 1 up to journalFormatVersion are accepted. A higher one gets its own message,
    // as updating the game helps there.
    if (s.columnInt(1) > journalFormatVersion)
        return "This journal was made by a newer version of Plumora. Update the game to import it.";
    if (s.columnInt(1) < 1) return "This file is not a Plumora journal.";
    // Every table the import reads must be there with its columns.
    for (std::string_view sql : {selectArchived, selectArchivedLevels, selectPlayer, selectPhoto})
        if (!db_.prepare(sql).valid()) return "The journal is incomplete.";
    return std::nullopt;
}

std::optional<std::vector<JournalEntry>> JournalArchiveReader::entries() {
    Statement s = db_.prepare(selectArchived);
    return readAll<JournalEntry>(s, [](const Statement& st) {
        // The texts are cut here, before a key is made or a row written from the entry. Both then
        // see the same text, and a second import of the file matches what the first one stored.
        JournalEntry e = entryFrom(st);
        e.hasPhoto = st.columnInt(10) != 0;
        // A file from outside holds texts of any length; the game's own
        // are never longer than these.
        e.text = std::string(boundedText(e.text, maxMissionTextBytes));
        e.report_text = std::string(boundedText(e.report_text, maxReportTextBytes));
        for (std::string* share : {&e.report_twitter, &e.report_facebook, &e.report_instagram})
            *share = std::string(boundedText(*share, maxReportTextBytes));
        return e;
    });
}

std::optional<std::vector<JournalLevel>> JournalArchiveReader::levels() {
    Statement s = db_.prepare(selectArchivedLevels);
    return readAll<JournalLevel>(s, [](const Statement& st) {
        return JournalLevel{st.columnInt(0), st.columnText(1), st.columnInt(2) != 0};
    });
}

std::optional<JournalProgress> JournalArchiveReader::progress() {
    Statement s = db_.prepare(selectPlayer);
    JournalProgress p;
    StepResult r;
    while ((r = s.step()) == StepResult::Row) {
        const std::string key = s.columnText(0);
        // A key that is not in the table is passed over and a NULL value leaves its field absent,
        // so neither makes the reading fail.
        for (const PlayerKey& k : playerKeys)
            if (k.name == key && !s.columnIsNull(1)) p.*k.field = s.columnInt(1);
    }
    if (r != StepResult::Done) return std::nullopt;
    return p;
}

std::optional<std::int64_t> JournalArchiveReader::photoSize(std::int64_t sourceId) {
    Statement s = db_.prepare(selectPhotoSize);
    s.bind(1, sourceId);
    // A missing row, a row without a photo and a failed read all give nothing; the caller cannot
    // tell them apart.
    if (s.step() != StepResult::Row || s.columnIsNull(0)) return std::nullopt;
    return s.columnInt(0);
}

std::optional<std::string> JournalArchiveReader::photo(std::int64_t sourceId) {
    // Prepared at the first photo and kept for the others. The reset below ends the previous read
    // before a new id is bound.
    if (!photo_.valid()) photo_ = db_.prepare(selectPhoto);
    photo_.reset();
    photo_.bind(1, sourceId);
    if (photo_.step() != StepResult::Row || photo_.columnIsNull(0)) return std::nullopt;
    return photo_.columnBlob(0);
}

// Call it before a transaction is begun on the archive: SQLite does not change these settings
// inside one.
bool useScratchSettings(Database& archive) { return archive.exec(scratchSettings); }

}  // namespace game
