#include "game/core/rules/db_setup.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "game/core/rules/catalogue.hpp"
#include "game/core/rules/mission_store.hpp"

namespace game {

namespace {

constexpr std::string_view createLevels =
    "CREATE TABLE IF NOT EXISTS levels (id INTEGER PRIMARY KEY autoincrement, text, status INTEGER, "
    "date_assigned INTEGER DEFAULT 0, date_complete INTEGER DEFAULT 0);";
constexpr std::string_view createMissions =
    "CREATE TABLE IF NOT EXISTS missions (id INTEGER PRIMARY KEY autoincrement, text, level INTEGER, "
    "status INTEGER, date_assigned INTEGER DEFAULT 0, date_complete INTEGER DEFAULT 0, report_text, "
    "report_image, report_xp INTEGER, report_twitter, report_facebook, report_instagram);";
constexpr std::string_view createSuggestions =
    "CREATE TABLE IF NOT EXISTS suggestions (id INTEGER PRIMARY KEY autoincrement, text, level INTEGER, "
    "status INTEGER, datetime INTEGER DEFAULT 0, datetime_complete INTEGER DEFAULT 0, xp INTEGER DEFAULT -1, "
    "msid INTEGER);";

constexpr std::string_view insertMission =
    "INSERT INTO missions (text, level, status, report_text, report_image, report_xp) "
    "VALUES (?, ?, ?, ?, ?, ?)";

struct SeedLevel {
    int id;
    std::string_view text;
    LevelStatus status;
};
constexpr std::array<SeedLevel, 9> seedLevels{{
    {1, "Self", LevelStatus::Unlocked},
    {2, "Family", LevelStatus::Locked},
    {3, "Friends", LevelStatus::Locked},
    {4, "The City", LevelStatus::Locked},
    {5, "Nature", LevelStatus::Locked},
    {6, "Strangers", LevelStatus::Locked},
    {7, "Animals", LevelStatus::Locked},
    {8, "Adventure", LevelStatus::Locked},
    {9, "Mastery", LevelStatus::Locked},
}};

void logSqlError(eng::Logger& logger, int code, std::string_view statement) {
    logger.line(fmt::format("SQL error code {}: {}", code, statement));
}

// Set-up statements whose failure must not stop the start-up; the log line
// is for whoever reads the console.
bool execLogged(Database& db, std::string_view sql, eng::Logger& logger) {
    if (db.exec(sql)) return true;
    logSqlError(logger, db.lastErrorCode(), sql);
    return false;
}

// count(*) of a table whose name is a fixed word of this file.
std::optional<std::int64_t> countRows(Database& db, std::string_view fixedSql) {
    Statement s = db.prepare(fixedSql);
    if (s.step() != StepResult::Row) return std::nullopt;
    return s.columnInt(0);
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// The whole file, or the reason it could not be read.
bool readFile(const std::filesystem::path& path, std::string& out, std::string& reason) {
    std::unique_ptr<std::FILE, FileClose> f{std::fopen(path.c_str(), "rb")};
    if (!f) {
        reason = fmt::format("{}: {}", path.string(), std::strerror(errno));
        return false;
    }
    std::array<char, 16384> buf{};
    for (;;) {
        std::size_t n = std::fread(buf.data(), 1, buf.size(), f.get());
        out.append(buf.data(), n);
        if (n < buf.size()) break;
    }
    if (std::ferror(f.get())) {
        reason = fmt::format("{}: {}", path.string(), std::strerror(errno));
        return false;
    }
    return true;
}

// The catalogue's lines, or nothing (logged) when its file cannot be read.
std::optional<CatalogueParse> readCatalogue(const std::filesystem::path& file, eng::Logger& logger) {
    std::string text, reason;
    if (!readFile(file, text, reason)) {
        logger.line("Mission List File error: " + reason);
        return std::nullopt;
    }
    return parseCatalogue(text);
}

}  // namespace

std::string timingLine(std::int64_t ms, std::string_view text) { return fmt::format("{} t-> {}", ms, text); }

std::filesystem::path databasePath(const eng::FileSystem& fs) { return fs.document(std::string{databaseFileName}); }

std::vector<std::string> tableColumns(Database& db, std::string_view table) {
    std::vector<std::string> names;
    Statement s = db.prepare("SELECT name FROM pragma_table_info(?)");
    s.bind(1, table);
    while (s.step() == StepResult::Row) names.push_back(s.columnText(0));
    return names;
}

CatalogueImport importCatalogue(Database& db, const std::filesystem::path& catalogueFile, const eng::Clock& clock,
                                eng::Logger& logger, ImportMode mode) {
    CatalogueImport result;
    logger.line(timingLine(clock.millisSinceLaunch(), "Adding initial missions to the database..."));

    const std::optional<CatalogueParse> read = readCatalogue(catalogueFile, logger);
    if (!read) return result;
    result.fileRead = true;
    const CatalogueParse& parsed = *read;

    // Header and problem lines are logged as the import reaches them, so the
    // log reads in file order.
    std::size_t nextHeader = 0, nextProblem = 0;
    auto logNotesBefore = [&](int line) {
        for (;;) {
            bool header = nextHeader < parsed.headers.size() && parsed.headers[nextHeader].lineNumber < line;
            bool problem = nextProblem < parsed.problems.size() && parsed.problems[nextProblem].lineNumber < line;
            if (header && problem)
                header = parsed.headers[nextHeader].lineNumber < parsed.problems[nextProblem].lineNumber;
            if (header) {
                logger.line(timingLine(clock.millisSinceLaunch(),
                                       fmt::format("Reading in level {}...", parsed.headers[nextHeader].level)));
                ++nextHeader;
            } else if (problem) {
                logger.line(parsed.problems[nextProblem++].message);
            } else {
                return;
            }
        }
    };

    Statement insert = db.prepare(insertMission);
    if (!insert) {
        logNotesBefore(INT_MAX);
        logSqlError(logger, insert.errorCode(), insertMission);
        result.failed = static_cast<int>(parsed.entries.size());
        return result;
    }
    auto insertEntry = [&](const CatalogueEntry& e) {
        insert.bind(1, e.text);
        insert.bind(2, e.level);
        insert.bind(3, toInt(MissionStatus::Locked));
        insert.bind(4, "");
        insert.bind(5, "");
        insert.bind(6, 0);
        bool ok = insert.step() == StepResult::Done;
        if (!ok) logSqlError(logger, insert.errorCode(), insert.expandedSql());
        insert.reset();
        return ok;
    };

    std::optional<Transaction> tx;
    // A failure of the database or its disk (not of the line) keeps nothing
    // of this import, so that the next start runs it again whole; a
    // committed import is never run again.
    auto giveUp = [&](const CatalogueEntry* e, int code) {
        if (tx && tx->active()) tx->rollback();
        logNotesBefore(INT_MAX);
        logger.line(
            fmt::format("Mission List: the database failed{} (SQL error code {}); the import is undone and "
                        "runs again at the next start",
                        e ? fmt::format(" at line {}", e->lineNumber) : std::string(), code));
        result.inserted = 0;
        result.done = false;
        return result;
    };

    const bool callerTransaction = db.inTransaction();
    std::vector<bool> skipped(parsed.entries.size(), false);
    for (;;) {
        if (mode == ImportMode::Transaction) {
            const bool outer = db.inTransaction();
            tx.emplace(db);
            if (!tx->active() && !outer) return giveUp(nullptr, db.lastErrorCode());
        }
        result.inserted = 0;
        bool again = false;
        for (std::size_t i = 0; i < parsed.entries.size(); ++i) {
            const CatalogueEntry& e = parsed.entries[i];
            logNotesBefore(e.lineNumber + 1);
            if (skipped[i]) continue;
            if (insertEntry(e)) {
                ++result.inserted;
                continue;
            }
            if (classifySqlFailure(insert.errorCode()) == SqlFailure::OfTheDatabase)
                return giveUp(&e, insert.errorCode());
            // Inside the caller's transaction, one the failure ended took the
            // lines before it along: the caller does it all again.
            if (callerTransaction && !db.inTransaction()) return giveUp(&e, insert.errorCode());
            skipped[i] = true;
            ++result.failed;
            // Most failures undo only their own statement. Some (a trigger's
            // RAISE(ROLLBACK), a full disk) end the whole transaction, and with
            // it the lines already inserted: start over without the failed
            // lines rather than lose them.
            if (tx && tx->active() && !db.inTransaction()) {
                logger.line(
                    fmt::format("Mission List: the database ended the import at line {}; importing again "
                                "without the lines that failed",
                                e.lineNumber));
                again = true;
                break;
            }
        }
        if (!again) break;
    }
    logNotesBefore(INT_MAX);
    if (tx && tx->active() && !tx->commit()) {
        logSqlError(logger, db.lastErrorCode(), "COMMIT");
        return giveUp(nullptr, db.lastErrorCode());
    }
    result.done = true;
    return result;
}

namespace {

DbSetupResult setupSteps(Database& db, Prefs& prefs, const std::filesystem::path& catalogueFile,
                         const eng::Clock& clock, eng::Logger& logger, ImportMode mode, FirstRun firstRun) {
    DbSetupResult result;
    auto timing = [&](std::string_view text) { logger.line(timingLine(clock.millisSinceLaunch(), text)); };

    timing("setup db...");
    execLogged(db, createLevels, logger);
    execLogged(db, createMissions, logger);

    // Tables created by early versions lack the share columns.
    if (!contains(tableColumns(db, "missions"), "report_twitter")) {
        logger.line("Adding URL cols to existing database...");
        execLogged(db, "ALTER TABLE missions ADD COLUMN report_twitter", logger);
        execLogged(db, "ALTER TABLE missions ADD COLUMN report_facebook", logger);
    }
    if (!contains(tableColumns(db, "missions"), "report_instagram")) {
        logger.line("Adding instagram URL cols to existing database...");
        execLogged(db, "ALTER TABLE missions ADD COLUMN report_instagram", logger);
    }
    // The records count missions by the day they were accomplished, over a
    // hundred times a visit; new and existing files get the index alike.
    execLogged(db, "CREATE INDEX IF NOT EXISTS missions_date_complete ON missions (date_complete)", logger);
    // The list reads the taken missions newest first a few hundred at a
    // time; in the index's order each read is a short walk, not a sort of
    // the whole table with its reports. The status is in it so the walk
    // skips the untaken ones without reading their rows.
    execLogged(db, "CREATE INDEX IF NOT EXISTS missions_taken ON missions (date_assigned DESC, id, status)", logger);
    execLogged(db, createSuggestions, logger);

    if (countRows(db, "SELECT count(*) FROM levels").value_or(0) < 9) {
        logger.line("Adding initial levels to the database...");
        Statement seed = db.prepare(
            "INSERT INTO levels (id, text, status, date_assigned, date_complete) "
            "VALUES (?, ?, ?, 0, 0)");
        for (const auto& level : seedLevels) {
            seed.bind(1, level.id);
            seed.bind(2, level.text);
            seed.bind(3, toInt(level.status));
            // An id that exists already fails here: that row keeps its status.
            seed.step();
            seed.reset();
        }
    }

    const bool updateNeeded = prefs.qv_missionListVersion != catalogueVersion;
    if (updateNeeded) {
        logger.line("UPDATE MISSION LIST! Removing old ones...");
        // Active and Accomplished missions stay, with their reports.
        Statement remove = db.prepare("DELETE FROM missions WHERE status != ? AND status != ?");
        remove.bind(1, toInt(MissionStatus::Active));
        remove.bind(2, toInt(MissionStatus::Accomplished));
        if (remove.step() != StepResult::Done) logSqlError(logger, remove.errorCode(), remove.expandedSql());
    }

    if (updateNeeded || countRows(db, "SELECT count(*) FROM missions").value_or(0) < 10) {
        result.importRan = true;
        result.import = importCatalogue(db, catalogueFile, clock, logger, mode);
    }

    // A player past the first start whose missions were imported again
    // without a version change (the catalogue was missing before, or the
    // table was emptied) would otherwise find every new row Locked for
    // good: the first start's unlock never runs again.
    const bool refillForPlayer = result.importRan && !updateNeeded && prefs.qv_lvl.value_or(0) > 0;
    if (updateNeeded || refillForPlayer) {
        timing("update missions...");
        std::vector<std::int64_t> unlocked;
        {
            Statement levels = db.prepare("SELECT id FROM levels WHERE status = ?");
            levels.bind(1, toInt(LevelStatus::Unlocked));
            while (levels.step() == StepResult::Row) unlocked.push_back(levels.columnInt(0));
        }
        Statement open = db.prepare("UPDATE missions SET status = ? WHERE level = ? AND status = ?");
        for (std::int64_t level : unlocked) {
            open.bind(1, toInt(MissionStatus::Available));
            open.bind(2, level);
            open.bind(3, toInt(MissionStatus::Locked));
            if (open.step() != StepResult::Done) logSqlError(logger, open.errorCode(), open.expandedSql());
            open.reset();
        }
        if (!updateNeeded) {
            // Only the unlock was wanted; the version is current.
        } else if (result.import.done) {
            prefs.qv_missionListVersion = catalogueVersion;
            result.needsSavePrefs = true;
            result.catalogueUpdated = true;
        } else {
            // Recording the new version without its missions would never
            // retry the import for a player who keeps 10 or more missions.
            logger.line(
                fmt::format("Mission List: version {} was not imported; the update runs again at the "
                            "next start",
                            catalogueVersion));
        }
    }

    // The status bar, the badge and the menu count missions by status at
    // every start: in this index a count is a short range, not a walk of
    // every mission a long history holds. Made after the import, so a new
    // file keeps the layout of its first pages.
    execLogged(db, "CREATE INDEX IF NOT EXISTS missions_status ON missions (status)", logger);
    if (firstRun == FirstRun::UnlockLevel1 && !LevelStore(db).firstRunUnlock())
        logSqlError(logger, db.lastErrorCode(), "first start: unlock level 1");

    timing("done initial DB work");
    return result;
}

}  // namespace

DbSetupResult setupDatabase(Database& db, Prefs& prefs, const std::filesystem::path& catalogueFile,
                            const eng::Clock& clock, eng::Logger& logger, ImportMode mode, FirstRun firstRun) {
    if (mode == ImportMode::Transaction && !db.inTransaction()) {
        // The lines and the preferences of the attempt are kept only if it
        // is committed: a set-up done again says it all again.
        Prefs tried = prefs;
        eng::ConsoleLogger lines(false, true);
        Transaction whole(db);
        if (whole.active()) {
            DbSetupResult r = setupSteps(db, tried, catalogueFile, clock, lines, mode, firstRun);
            const bool importKept = !r.importRan || r.import.done;
            if (importKept && whole.active() && db.inTransaction() && whole.commit()) {
                for (const auto& line : lines.lines()) logger.line(line);
                prefs = tried;
                return r;
            }
            if (whole.active()) whole.rollback();
        }
    }
    return setupSteps(db, prefs, catalogueFile, clock, logger, mode, firstRun);
}

CatalogueRestore restoreLostCatalogueMissions(Database& db, const std::filesystem::path& catalogueFile,
                                              eng::Logger& logger) {
    CatalogueRestore result;
    const std::optional<CatalogueParse> read = readCatalogue(catalogueFile, logger);
    if (!read) return result;
    result.fileRead = true;
    const CatalogueParse& parsed = *read;

    // How many rows hold each text of each level: a catalogue line is
    // there as long as one of them is left for it.
    std::map<std::pair<std::string, std::int64_t>, int> saved;
    {
        Statement rows = db.prepare("SELECT text, level FROM missions");
        StepResult step;
        while ((step = rows.step()) == StepResult::Row) ++saved[{rows.columnText(0), rows.columnInt(1)}];
        if (step != StepResult::Done) {
            logger.line(
                fmt::format("Mission List: the saved missions could not be read (SQL error code {}); "
                            "nothing restored",
                            rows.errorCode()));
            return result;
        }
    }
    std::set<std::int64_t> unlocked;
    {
        Statement levels = db.prepare("SELECT id FROM levels WHERE status = ?");
        levels.bind(1, toInt(LevelStatus::Unlocked));
        while (levels.step() == StepResult::Row) unlocked.insert(levels.columnInt(0));
    }

    Transaction tx(db);
    if (!tx.active()) {
        logger.line(fmt::format("Mission List: the lost missions could not be restored (SQL error code {})",
                                db.lastErrorCode()));
        return result;
    }
    Statement insert = db.prepare(insertMission);
    for (const CatalogueEntry& e : parsed.entries) {
        auto it = saved.find({e.text, e.level});
        if (it != saved.end() && it->second > 0) {
            --it->second;
            continue;
        }
        insert.bind(1, e.text);
        insert.bind(2, e.level);
        insert.bind(3, toInt(unlocked.count(e.level) ? MissionStatus::Available : MissionStatus::Locked));
        insert.bind(4, "");
        insert.bind(5, "");
        insert.bind(6, 0);
        const bool ok = insert.step() == StepResult::Done;
        if (!ok) {
            logSqlError(logger, insert.errorCode(), insert.expandedSql());
            logger.line("Mission List: the lost missions could not be restored; none were");
            tx.rollback();
            return result;
        }
        insert.reset();
        ++result.restored;
    }
    if (!tx.commit()) {
        logSqlError(logger, db.lastErrorCode(), "COMMIT");
        return result;
    }
    result.done = true;
    logger.line(fmt::format("Mission List: {} catalogue missions the damage took were put back", result.restored));
    return result;
}

std::optional<std::int64_t> countGameTables(Database& db) {
    return countRows(db,
                     "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('missions', 'levels', "
                     "'suggestions')");
}

bool dropAllTables(Database& db, eng::Logger& logger) {
    bool all = true;
    for (std::string_view sql : {"DROP TABLE missions;", "DROP TABLE levels;", "DROP TABLE suggestions;"})
        all = execLogged(db, sql, logger) && all;
    return all;
}

}  // namespace game
