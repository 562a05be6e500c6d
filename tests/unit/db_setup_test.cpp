/*
 * Runs the start-up of the game's SQLite database against a real file: creating and migrating
 * tables, filling nine levels, importing the mission catalogue, replacing it when its version
 * changes, and rescuing a damaged file. The tests put tables, Prefs or the catalogue file into
 * some earlier state, call setup() as a start of the game would, and read rows and log lines back.
 * The clock stands at 1234, which is why timing lines begin with that number. Database, Prefs and
 * log last for a whole test, so loops over cases have to reset what the round before left.
 */
#include "game/core/rules/db_setup.hpp"
#include "game/core/rules/mission_store.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "game/core/rules/catalogue.hpp"

namespace game {
namespace {

namespace fs = std::filesystem;

// 11 missions over four levels, with the kinds of line the file may hold
// (the line under the misspelt header belongs to no level and is skipped).
constexpr std::string_view sampleCatalogue =
    "# Missions shipped with the game\n"
    "LEVEL 1: Self\n"
    "Look in a mirror\n"
    "Write down three wishes; keep them\n"
    "Sing in the shower\n"
    "\n"
    "LEVEL 2: Family\n"
    "Call your \"favourite\" aunt\n"
    "Cook dinner\n"
    "Find an old photo\n"
    "LEVEL : misspelt header\n"
    "Play a board game\n"
    "LEVEL 3: Friends\n"
    "Send a postcard\n"
    "   \n"
    "Plan a picnic\n"
    "LEVEL 4: The City\n"
    "Ride a bus to its end\n"
    "Visit a museum\n"
    "Eat at a new place\n";
// 3 + 3 + 2 + 3 lines; "Play a board game" stands under the misspelt header and does not count.
constexpr int sampleCount = 11;
// The level of each mission in file order, so entry i belongs to the i-th imported row by id.
const std::vector<int> sampleLevels = {1, 1, 1, 2, 2, 2, 3, 3, 4, 4, 4};

// The columns the tests compare. The defaulted comparison lets whole tables be checked against an
// earlier copy, ids included.
struct MissionRow {
    std::int64_t id;
    std::string text;
    std::int64_t level;
    std::int64_t status;
    std::string reportText;
    bool operator==(const MissionRow&) const = default;
};

class DbSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name and the process id keep tests that run at the same time out of each
        // other's files.
        dir = fs::temp_directory_path() /
              (std::string("plumora-setup-") + info->name() + "-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        catalogue = dir / std::string{catalogueFileName};
        writeCatalogue(sampleCatalogue);
        clock.advance(1234);
        db = Database::open(dir / std::string{databaseFileName}, clock, log);
        ASSERT_TRUE(db);
        // The version setup() compares with, so a plain start sees no catalogue change. Tests of
        // an update set another value or none.
        prefs.qv_missionListVersion = 3;
    }
    void TearDown() override {
        // Closes the database before its file is removed.
        db.reset();
        fs::remove_all(dir);
    }

    // Replaces the whole file. The stream closes on return, so a setup() that follows reads all of
    // it.
    void writeCatalogue(std::string_view text) {
        std::ofstream out(catalogue, std::ios::binary);
        out << text;
    }

    DbSetupResult setup(ImportMode mode = ImportMode::Transaction) {
        return setupDatabase(*db, prefs, catalogue, clock, log, mode);
    }

    // ASSERT_TRUE leaves only this helper; after a failed statement the calling test goes on, with
    // the failure recorded.
    void exec(std::string_view sql) { ASSERT_TRUE(db->exec(sql)) << sql << ": " << db->lastErrorMessage(); }

    // Returns the first column of the first row, so it serves for any single number and not just
    // for counts.
    std::int64_t count(std::string_view sql) {
        Statement s = db->prepare(sql);
        EXPECT_EQ(s.step(), StepResult::Row) << sql;
        return s.columnInt(0);
    }

    // Ordered by id, which is the order of insertion. An error ends the loop just as the last row
    // does and shows as a shorter list.
    std::vector<MissionRow> missions() {
        std::vector<MissionRow> rows;
        Statement s = db->prepare("SELECT id, text, level, status, report_text FROM missions ORDER BY id");
        while (s.step() == StepResult::Row)
            rows.push_back({s.columnInt("id"), s.columnText("text"), s.columnInt("level"), s.columnInt("status"),
                            s.columnText("report_text")});
        return rows;
    }

    std::vector<std::int64_t> levelStatuses() {
        std::vector<std::int64_t> out;
        Statement s = db->prepare("SELECT status FROM levels ORDER BY id");
        while (s.step() == StepResult::Row) out.push_back(s.columnInt(0));
        return out;
    }

    // The old missions table of the first versions: no share columns.
    void createOldMissionsTable(std::string_view extraColumns) {
        // extraColumns is pasted straight after the last column, so it must be empty or begin with
        // a comma, as in ", report_twitter".
        exec(std::string("CREATE TABLE missions (id INTEGER PRIMARY KEY autoincrement, text, level INTEGER, "
                         "status INTEGER, date_assigned INTEGER DEFAULT 0, date_complete INTEGER DEFAULT 0, "
                         "report_text, report_image, report_xp INTEGER") +
             std::string(extraColumns) + ");");
    }

    // Names none of the share columns, so it works on the old table layouts as well as on the
    // present one.
    void addMission(std::string_view text, int level, MissionStatus status, std::string_view report = "") {
        Statement s = db->prepare(
            "INSERT INTO missions (text, level, status, date_assigned, report_text, "
            "report_image, report_xp) VALUES (?, ?, ?, 100, ?, '', 0)");
        s.bind(1, text);
        s.bind(2, level);
        s.bind(3, toInt(status));
        s.bind(4, report);
        ASSERT_EQ(s.step(), StepResult::Done);
    }

    fs::path dir;
    fs::path catalogue;
    eng::FakeClock clock;
    eng::ConsoleLogger log{false, true};
    std::unique_ptr<Database> db;
    Prefs prefs;
};

// The version in Prefs already matches, so this is a plain import and not an update: nothing to
// save, and the missions stay Locked until firstRunUnlock().
TEST_F(DbSetupTest, NewInstallationCreatesSeedsImportsAndLogsInOrder) {
    DbSetupResult r = setup();
    EXPECT_FALSE(r.needsSavePrefs);
    EXPECT_FALSE(r.catalogueUpdated);
    EXPECT_TRUE(r.importRan);
    EXPECT_TRUE(r.import.done);
    EXPECT_EQ(r.import.inserted, sampleCount);

    const std::vector<std::string> expectedLog = {
        "1234 t-> setup db...",
        "Adding initial levels to the database...",
        "1234 t-> Adding initial missions to the database...",
        "1234 t-> Reading in level 1...",
        "1234 t-> Reading in level 2...",
        "Mission List: line 11: \"LEVEL : misspelt header\" is not a level 1-9; skipped the 1 mission line(s) "
        "under it",
        "1234 t-> Reading in level 3...",
        "1234 t-> Reading in level 4...",
        "1234 t-> done initial DB work",
    };
    EXPECT_EQ(log.lines(), expectedLog);

    // The layouts, column by column.
    EXPECT_EQ(tableColumns(*db, "levels"),
              (std::vector<std::string>{"id", "text", "status", "date_assigned", "date_complete"}));
    EXPECT_EQ(tableColumns(*db, "missions"),
              (std::vector<std::string>{"id", "text", "level", "status", "date_assigned", "date_complete",
                                        "report_text", "report_image", "report_xp", "report_twitter", "report_facebook",
                                        "report_instagram"}));
    EXPECT_EQ(tableColumns(*db, "suggestions"), (std::vector<std::string>{"id", "text", "level", "status", "datetime",
                                                                          "datetime_complete", "xp", "msid"}));
    // Only the text is given, so xp shows the column's default.
    exec("INSERT INTO suggestions (text) VALUES ('x')");
    EXPECT_EQ(count("SELECT xp FROM suggestions"), -1);

    // Nine levels, only the first unlocked.
    EXPECT_EQ(levelStatuses(), (std::vector<std::int64_t>{1, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(LevelStore(*db).text(4), "The City");
    EXPECT_EQ(LevelStore(*db).text(9), "Mastery");
    EXPECT_EQ(count("SELECT count(*) FROM levels WHERE date_assigned = 0 AND date_complete = 0"), 9);

    // Every mission Locked, its report columns empty, texts as the file has
    // them without semicolons.
    auto rows = missions();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(sampleCount));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].level, sampleLevels[i]) << rows[i].text;
        EXPECT_EQ(rows[i].status, toInt(MissionStatus::Locked));
    }
    // Only the semicolon is taken out: "wishes; keep" becomes "wishes keep", while the quotes in
    // the fourth row stay.
    EXPECT_EQ(rows[1].text, "Write down three wishes keep them");
    EXPECT_EQ(rows[3].text, "Call your \"favourite\" aunt");
    // The report columns start as empty strings but the share columns as NULL, so a query has to
    // treat the two groups differently.
    EXPECT_EQ(count("SELECT count(*) FROM missions WHERE report_text = '' AND report_image = '' AND report_xp = 0 "
                    "AND date_assigned = 0 AND date_complete = 0 AND report_twitter IS NULL AND "
                    "report_facebook IS NULL AND report_instagram IS NULL"),
              sampleCount);

    // The first start then opens level 1.
    ASSERT_TRUE(LevelStore(*db).firstRunUnlock());
    // Level 1 has three missions, so 11 - 3 = 8 stay Locked. The level's own status was 1 before
    // the unlock and remains so.
    EXPECT_EQ(MissionStore(*db).countWithStatus(MissionStatus::Available), 3);
    EXPECT_EQ(MissionStore(*db).countWithStatus(MissionStatus::Locked), sampleCount - 3);
    EXPECT_EQ(count("SELECT count(*) FROM missions WHERE status = 1 AND level != 1"), 0);
    EXPECT_EQ(levelStatuses()[0], 1);
}

TEST_F(DbSetupTest, LaterStartChangesNothing) {
    setup();
    // Changes some rows first, so a second start that wrote the imported state again would be
    // noticed.
    ASSERT_TRUE(LevelStore(*db).firstRunUnlock());
    const auto before = missions();
    // Assigning a fresh logger empties the lines while the object stays the same, so references to
    // it remain valid.
    log = eng::ConsoleLogger{false, true};
    DbSetupResult r = setup();
    EXPECT_FALSE(r.importRan);
    EXPECT_FALSE(r.needsSavePrefs);
    EXPECT_EQ(missions(), before);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"1234 t-> setup db...", "1234 t-> done initial DB work"}));
}

TEST_F(DbSetupTest, OldMissionTablesGainOnlyTheColumnsTheyLack) {
    struct Case {
        std::string name;
        std::string extraColumns;
        std::vector<std::string> expectedLog;
    };
    const std::vector<std::string> shareColumns = {"report_twitter", "report_facebook", "report_instagram"};
    const std::vector<Case> cases = {
        {"first version",
         "",
         {"Adding URL cols to existing database...", "Adding instagram URL cols to existing database..."}},
        {"twitter and facebook but no instagram",
         ", report_twitter, report_facebook",
         {"Adding instagram URL cols to existing database..."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Dropping the table also clears its AUTOINCREMENT counter, so the mission added next gets
        // id 1 in both rounds, as the comparison at the end expects.
        exec("DROP TABLE IF EXISTS missions");
        createOldMissionsTable(c.extraColumns);
        addMission("Kept from before", 1, MissionStatus::Accomplished, "my report");
        log = eng::ConsoleLogger{false, true};
        setup();

        auto columns = tableColumns(*db, "missions");
        ASSERT_EQ(columns.size(), 12u);
        // SQLite adds new columns at the end, so the nine old ones keep their places and the share
        // columns start at index 9.
        EXPECT_EQ(std::vector<std::string>(columns.begin() + 9, columns.end()), shareColumns);
        // With a single mission in the table the catalogue is imported too; its log lines are left
        // out here.
        std::vector<std::string> migrationLines;
        for (const auto& l : log.lines())
            if (l.find("cols to existing") != std::string::npos) migrationLines.push_back(l);
        EXPECT_EQ(migrationLines, c.expectedLog);
        // The old row is still first, and status 3 is Accomplished: neither the migration nor the
        // import has touched it.
        EXPECT_EQ(missions().front(), (MissionRow{1, "Kept from before", 1, 3, "my report"}));
    }
}

TEST_F(DbSetupTest, PartialLevelsTableKeepsItsRowsAndGainsTheRest) {
    exec(
        "CREATE TABLE levels (id INTEGER PRIMARY KEY autoincrement, text, status INTEGER, "
        "date_assigned INTEGER DEFAULT 0, date_complete INTEGER DEFAULT 0);");
    exec(
        "INSERT INTO levels (id, text, status, date_assigned) VALUES (1, 'Self', 1, 0), (2, 'Family', 1, 500), "
        "(3, 'Friends', 0, 0), (4, 'The City', 1, 600), (5, 'Nature', 0, 0)");
    setup();
    // Levels 2 and 4 stay unlocked as they were. Only the missing rows 6 to 9 are added, and they
    // are locked.
    EXPECT_EQ(levelStatuses(), (std::vector<std::int64_t>{1, 1, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(count("SELECT date_assigned FROM levels WHERE id = 4"), 600);
    EXPECT_EQ(LevelStore(*db).text(8), "Adventure");
    EXPECT_TRUE(log.contains("Adding initial levels to the database..."));
}

TEST_F(DbSetupTest, CatalogueVersionChangeReplacesUnplayedMissions) {
    // A missing version and an older one must both count as a change.
    for (std::optional<std::int64_t> oldVersion : {std::optional<std::int64_t>{}, std::optional<std::int64_t>{2}}) {
        SCOPED_TRACE(oldVersion ? "version 2" : "no version");
        exec("DROP TABLE IF EXISTS missions");
        exec("DROP TABLE IF EXISTS levels");
        // Back to the current version, so that the first setup() of each round is an ordinary
        // start and only the second one is an update.
        prefs.qv_missionListVersion = 3;
        setup();
        exec("DELETE FROM missions");
        // With a second level open, the update has to go by the level's status and not just by
        // level 1.
        exec("UPDATE levels SET status = 1 WHERE id = 2");
        addMission("Locked old", 3, MissionStatus::Locked);
        addMission("Available old", 1, MissionStatus::Available);
        addMission("Active old", 1, MissionStatus::Active);
        addMission("Look in a mirror", 1, MissionStatus::Accomplished, "I did it");
        addMission("Expired old", 2, MissionStatus::Expired);
        // One row for each status, in this order: Locked, Available, Active, Accomplished,
        // Expired. Indexes 2 and 3 are the ones that must survive.
        const auto before = missions();

        prefs.qv_missionListVersion = oldVersion;
        log = eng::ConsoleLogger{false, true};
        DbSetupResult r = setup();
        EXPECT_TRUE(r.needsSavePrefs);
        EXPECT_TRUE(r.catalogueUpdated);
        EXPECT_EQ(prefs.qv_missionListVersion, 3);
        EXPECT_TRUE(log.contains("UPDATE MISSION LIST! Removing old ones..."));
        EXPECT_TRUE(log.contains("1234 t-> update missions..."));

        auto rows = missions();
        // Two rows kept and eleven imported make 13; the Locked, Available and Expired ones are
        // gone.
        ASSERT_EQ(rows.size(), 2u + sampleCount);
        // Active and Accomplished stay as they were, reports included.
        EXPECT_EQ(rows[0], before[2]);
        EXPECT_EQ(rows[1], before[3]);
        // The catalogue is back, Available in the unlocked levels 1 and 2.
        for (std::size_t i = 0; i < sampleCount; ++i) {
            // The new rows have higher ids than the kept ones, so they follow in file order from
            // index 2.
            const auto& row = rows[2 + i];
            EXPECT_EQ(row.level, sampleLevels[i]);
            EXPECT_EQ(row.status, row.level <= 2 ? 1 : 0) << row.text;
        }
        // The accomplished mission's text is drawable again as a new row.
        EXPECT_EQ(count("SELECT count(*) FROM missions WHERE text = 'Look in a mirror' AND status = 1"), 1);
    }
}

TEST_F(DbSetupTest, FewerThanTenMissionsImportTheCatalogueBesideThem) {
    // The limit from both sides: 9 missions bring the import and end as 9 + 11 = 20, while 10 stay
    // 10.
    for (int existing : {9, 10}) {
        SCOPED_TRACE(existing);
        exec("DROP TABLE IF EXISTS missions");
        createOldMissionsTable(", report_twitter, report_facebook, report_instagram");
        for (int i = 0; i < existing; ++i) addMission("Mine", 1, MissionStatus::Available);
        DbSetupResult r = setup();
        EXPECT_EQ(r.importRan, existing < 10);
        EXPECT_FALSE(r.needsSavePrefs);
        EXPECT_EQ(count("SELECT count(*) FROM missions"), existing + (existing < 10 ? sampleCount : 0));
        EXPECT_EQ(count("SELECT count(*) FROM missions WHERE text = 'Mine' AND status = 1"), existing);
    }
}

TEST_F(DbSetupTest, MissingCatalogueIsLoggedAndRetriedNextStart) {
    fs::remove(catalogue);
    // Without a version an update is due, so this start both needs the file and would record
    // version 3 if the import succeeded.
    prefs.qv_missionListVersion.reset();
    DbSetupResult r = setup();
    EXPECT_FALSE(r.import.fileRead);
    EXPECT_EQ(count("SELECT count(*) FROM missions"), 0);
    EXPECT_TRUE(log.contains("Mission List File error: " + catalogue.string() + ": No such file or directory"));
    EXPECT_EQ(log.lines().back(), "1234 t-> done initial DB work");
    // The version is not recorded, so the next start tries again.
    EXPECT_FALSE(r.needsSavePrefs);
    EXPECT_EQ(prefs.qv_missionListVersion, std::nullopt);
    EXPECT_TRUE(log.contains("Mission List: version 3 was not imported; the update runs again at the next start"));

    writeCatalogue(sampleCatalogue);
    r = setup();
    EXPECT_TRUE(r.needsSavePrefs);
    // The import belongs to an update, which makes missions of unlocked levels Available at once;
    // level 1 has been unlocked since the first start.
    EXPECT_EQ(count("SELECT count(*) FROM missions WHERE level = 1 AND status = 1"), 3);

    // A directory where the file should be cannot be read either.
    fs::remove(catalogue);
    fs::create_directory(catalogue);
    log = eng::ConsoleLogger{false, true};
    // Here the path exists but reading fails, and that must be reported the same way as a missing
    // file: fileRead is false and the reason is logged.
    CatalogueImport imp = importCatalogue(*db, catalogue, clock, log);
    EXPECT_FALSE(imp.fileRead);
    EXPECT_TRUE(log.contains("Mission List File error: " + catalogue.string() + ": Is a directory"));
}

TEST_F(DbSetupTest, FailedInsertSkipsOnlyItsLine) {
    struct Case {
        std::string name;
        ImportMode mode;
        std::string raise;
    };
    // ABORT undoes the refused statement and leaves the transaction open. ROLLBACK ends the
    // transaction and takes the lines imported before it along, so the import has to start over
    // without the refused line. All four cases must end alike, with 11 - 2 = 9 rows.
    const std::vector<Case> cases = {
        {"one transaction, statement undone", ImportMode::Transaction, "ABORT"},
        {"one transaction, transaction undone", ImportMode::Transaction, "ROLLBACK"},
        {"line by line", ImportMode::LinePerCommit, "ABORT"},
        {"line by line, rollback", ImportMode::LinePerCommit, "ROLLBACK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DROP TABLE IF EXISTS missions");
        setup();  // creates the table (and imports once)
        exec("DELETE FROM missions");
        exec(
            "CREATE TRIGGER refuse BEFORE INSERT ON missions WHEN NEW.text IN ('Cook dinner', 'Visit a museum') "
            "BEGIN SELECT RAISE(" +
            c.raise + ", 'refused'); END;");
        // The first import has logged the level headers already; a fresh log lets them be counted
        // for the second import alone.
        log = eng::ConsoleLogger{false, true};
        CatalogueImport r = importCatalogue(*db, catalogue, clock, log, c.mode);
        EXPECT_TRUE(r.done);
        EXPECT_EQ(r.inserted, sampleCount - 2);
        EXPECT_EQ(r.failed, 2);
        EXPECT_EQ(count("SELECT count(*) FROM missions"), sampleCount - 2);
        EXPECT_EQ(count("SELECT count(*) FROM missions WHERE text IN ('Cook dinner', 'Visit a museum')"), 0);
        EXPECT_FALSE(db->inTransaction());
        // The logged statement shows the values in place of the parameters, so the line at fault
        // can be found from the log.
        EXPECT_TRUE(
            log.contains("SQL error code 19: INSERT INTO missions (text, level, status, report_text, "
                         "report_image, report_xp) VALUES ('Cook dinner', 2, 0, '', '', 0)"));
        // Every header is logged once, however often the import started over.
        int level2Lines = 0;
        for (const auto& l : log.lines()) level2Lines += l == "1234 t-> Reading in level 2...";
        EXPECT_EQ(level2Lines, 1);
        exec("DROP TRIGGER refuse");
    }
}

// A phone's disk flushes slowly, three or four times a commit: the first
// start's tables, levels, catalogue and unlock are one commit.
TEST_F(DbSetupTest, TheFirstStartIsOneCommit) {
    // FirstRun::UnlockLevel1 puts the unlock inside the set-up. Calling firstRunUnlock()
    // afterwards, as other tests do, would fall outside that one commit.
    const DbSetupResult r =
        setupDatabase(*db, prefs, catalogue, clock, log, ImportMode::Transaction, FirstRun::UnlockLevel1);
    // Counts from the opening of the database, so this also requires that opening it commits
    // nothing.
    EXPECT_EQ(db->commits(), 1);
    EXPECT_TRUE(r.import.done);
    EXPECT_EQ(count("SELECT count(*) FROM missions"), sampleCount);
    EXPECT_EQ(levelStatuses(), (std::vector<std::int64_t>{1, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(count("SELECT count(*) FROM missions WHERE level = 1 AND status = 1"), 3);
    EXPECT_EQ(count("SELECT count(*) FROM missions WHERE level > 1 AND status = 0"), sampleCount - 3);
    EXPECT_EQ(log.lines().back(), "1234 t-> done initial DB work");
}

// A trigger that ends the transaction ends the whole set-up's: it is undone
// and done again statement by statement, with the import's own retry, and
// says each thing once.
TEST_F(DbSetupTest, ASetUpTheDatabaseEndedIsDoneAgainStepByStep) {
    // The table has to exist before a trigger can be put on it. It is empty, so the import still
    // runs, and it has the share columns, so no migration does.
    createOldMissionsTable(", report_twitter, report_facebook, report_instagram");
    exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON missions WHEN NEW.text = 'Cook dinner' "
        "BEGIN SELECT RAISE(ROLLBACK, 'refused'); END;");
    const DbSetupResult r = setup();
    EXPECT_TRUE(r.import.done);
    EXPECT_EQ(r.import.inserted, sampleCount - 1);
    EXPECT_EQ(count("SELECT count(*) FROM missions"), sampleCount - 1);
    // The rollback took the levels as well; they must be there again, and once only.
    EXPECT_EQ(count("SELECT count(*) FROM levels"), 9);
    EXPECT_FALSE(db->inTransaction());
    // The attempt that was undone must not leave a second closing line in the log.
    int done = 0;
    for (const auto& l : log.lines()) done += l == "1234 t-> done initial DB work";
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(log.contains("runs again at the next start"));
}

TEST_F(DbSetupTest, BothImportModesStoreTheSameRows) {
    setup(ImportMode::Transaction);
    const auto inOne = missions();
    exec("DELETE FROM missions");
    // Deleting rows does not reset AUTOINCREMENT, which keeps its highest id in sqlite_sequence.
    // Without this the second import would start at id 12 and the rows could not be equal.
    exec("DELETE FROM sqlite_sequence WHERE name = 'missions'");
    setup(ImportMode::LinePerCommit);
    EXPECT_EQ(missions(), inOne);
}

TEST_F(DbSetupTest, CountsAndLevelNames) {
    setup();
    LevelStore(*db).firstRunUnlock();
    // Ids 1 to 3 are the missions of level 1, in file order.
    exec("UPDATE missions SET status = 3 WHERE id IN (1, 2)");
    exec("UPDATE missions SET status = 2 WHERE id = 3");
    EXPECT_EQ(MissionStore(*db).countWithStatus(MissionStatus::Accomplished), 2);
    EXPECT_EQ(MissionStore(*db).countWithStatus(MissionStatus::Active), 1);
    EXPECT_EQ(MissionStore(*db).countWithStatus(MissionStatus::Expired), 0);
    EXPECT_EQ(LevelStore(*db).text(1), "Self");
    // Levels run from 1 to 9; outside that range there is no text rather than an empty one.
    EXPECT_EQ(LevelStore(*db).text(0), std::nullopt);
    EXPECT_EQ(LevelStore(*db).text(10), std::nullopt);
    exec("DROP TABLE missions");
    // A failed query gives nullopt, which callers can tell from a count of zero.
    EXPECT_EQ(MissionStore(*db).countWithStatus(MissionStatus::Active), std::nullopt);
}

TEST_F(DbSetupTest, ResetDropsEachTableOnItsOwnAndTheNextStartIsNew) {
    setup();
    LevelStore(*db).firstRunUnlock();
    exec("DROP TABLE levels");
    log = eng::ConsoleLogger{false, true};
    // levels is gone already: its drop fails, the other two still go.
    EXPECT_FALSE(dropAllTables(*db, log));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"SQL error code 1: DROP TABLE levels;"}));
    EXPECT_TRUE(tableColumns(*db, "missions").empty());
    EXPECT_TRUE(tableColumns(*db, "suggestions").empty());

    setup();
    EXPECT_EQ(levelStatuses(), (std::vector<std::int64_t>{1, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(MissionStore(*db).countWithStatus(MissionStatus::Locked), sampleCount);
    // setup() has created all three tables again, so this time no drop fails.
    EXPECT_TRUE(dropAllTables(*db, log));
}

TEST(TimingLine, HasTheStartUpForm) {
    EXPECT_EQ(timingLine(0, "setup db..."), "0 t-> setup db...");
    EXPECT_EQ(timingLine(98765, "done initial DB work"), "98765 t-> done initial DB work");
}

}  // namespace
// The version is unchanged in both halves; qv_lvl decides. At 2 the missions of unlocked levels
// come in Available, at 0 they all come in Locked, even though levels 1 and 2 still have status 1.
TEST_F(DbSetupTest, AReimportForAPlayerPastTheFirstStartOpensTheUnlockedLevels) {
    // The first start ran (qv_lvl 2) with no catalogue; levels 1 and 2 are open.
    setup();
    exec("DELETE FROM missions");
    exec("UPDATE levels SET status=1 WHERE id IN (1, 2)");
    prefs.qv_lvl = 2;
    const auto r = setup();
    EXPECT_TRUE(r.importRan);
    EXPECT_FALSE(r.needsSavePrefs) << "the version did not change";
    for (const auto& m : missions())
        EXPECT_EQ(m.status, m.level <= 2 ? toInt(MissionStatus::Available) : toInt(MissionStatus::Locked)) << m.text;

    // A new installation still leaves everything Locked for the first start.
    exec("DELETE FROM missions");
    prefs.qv_lvl = 0;
    setup();
    for (const auto& m : missions()) EXPECT_EQ(m.status, toInt(MissionStatus::Locked)) << m.text;
}

}  // namespace game

namespace game {
namespace {

// 477 missions, as many as the shipped catalogue holds, over several pages.
std::string bigCatalogue() {
    std::string text;
    for (int level = 1; level <= 9; ++level) {
        text += fmt::format("LEVEL {}: Level\n", level);
        // Eight levels with 54 missions each and a ninth with 45.
        for (int i = 0; i < (level == 9 ? 45 : 54); ++i)
            text += fmt::format("Mission {} of level {}, long enough to fill the pages quickly\n", i, level);
    }
    return text;
}
// 432 + 45 = 477.
constexpr int bigCount = 8 * 54 + 45;

// Two kinds of fault with opposite results. A refused line costs just that line and the import
// counts as done, leaving 476 rows. A full or locked database undoes the whole import, leaving 0
// rows, and the next start stores all 477.
TEST_F(DbSetupTest, ImportFaultsSkipOnlyLinesAtFaultAndOtherwiseKeepNothingUntilTheNextStart) {
    struct Case {
        std::string name;
        std::function<void()> fault;  // set up before the import
        std::function<void()> clear;  // the fault goes away
        bool done;
        int stored;  // rows after the faulty import
        std::string logged;
    };
    // Lives outside the cases because one function opens this second connection and another closes
    // it.
    std::unique_ptr<Database> other;
    const std::vector<Case> cases = {
        {"a line the table refuses",
         [this] {
             exec(
                 "CREATE TRIGGER refuse BEFORE INSERT ON missions WHEN NEW.text LIKE 'Mission 3 of level 2,%' "
                 "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
         },
         [this] { exec("DROP TRIGGER refuse"); }, true, bigCount - 1, "SQL error code 19: INSERT"},
        {"a full disk",
         [this] {
             // Room for a few pages only: SQLite reports the disk full.
             const auto pages = count("PRAGMA page_count");
             // The limit is set relative to the present size, so the import begins normally and
             // runs out of pages partway.
             exec(fmt::format("PRAGMA max_page_count = {}", pages + 3));
         },
         [this] { exec("PRAGMA max_page_count = 1000000"); }, false, 0,
         "(SQL error code 13); the import is undone and runs again at the next start"},
        {"another writer holding the database",
         [&] {
             other = Database::open(dir / std::string{databaseFileName}, clock, log);
             ASSERT_TRUE(other);
             // BEGIN IMMEDIATE takes the write lock at once. The tested connection can still read
             // and count, but its writes fail with code 5, SQLITE_BUSY.
             ASSERT_TRUE(other->exec("BEGIN IMMEDIATE"));
         },
         [&] { other.reset(); }, false, 0, "(SQL error code 5); the import is undone and runs again at the next start"},
    };
    writeCatalogue(bigCatalogue());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DROP TABLE IF EXISTS missions");
        // An earlier round's setup() may have changed Prefs, so each round starts from fresh ones.
        prefs = Prefs{};
        prefs.qv_missionListVersion = 3;
        setup();
        exec("DELETE FROM missions");
        exec("VACUUM");  // no free pages left to fill
        // Must come after the first setup(), since the trigger needs the table and the page limit
        // needs the size after VACUUM.
        c.fault();
        log = eng::ConsoleLogger{false, true};
        DbSetupResult r = setup();
        EXPECT_EQ(r.import.done, c.done);
        EXPECT_EQ(count("SELECT count(*) FROM missions"), c.stored);
        EXPECT_TRUE(log.contains(c.logged)) << ::testing::PrintToString(log.lines());
        // A transaction left open after a failure would draw the statements of the next start into
        // it.
        EXPECT_FALSE(db->inTransaction());
        c.clear();
        // The next start: a faulty import runs again and stores every line;
        // a finished one is never run again.
        r = setup();
        // 476 rows are well above the limit of ten, so the finished import is not repeated for the
        // sake of its one refused line.
        EXPECT_EQ(r.importRan, !c.done);
        EXPECT_EQ(count("SELECT count(*) FROM missions"), c.done ? bigCount - 1 : bigCount);
    }
}

TEST_F(DbSetupTest, ADatabaseWithOneDamagedPageIsSalvagedRowByRow) {
    writeCatalogue(bigCatalogue());
    setup();
    ASSERT_TRUE(LevelStore(*db).firstRunUnlock());
    const auto path = dir / std::string{databaseFileName};
    // A leaf page in the middle of the missions table.
    std::int64_t page = 0, pageSize = count("PRAGMA page_size");
    {
        // dbstat is an optional part of SQLite. Where it gives fewer than three leaves, the page
        // is taken as the table's root page plus 3. The block ends the statement before the
        // database is closed.
        Statement s =
            db->prepare("SELECT pageno FROM dbstat WHERE name = 'missions' AND pagetype = 'leaf' ORDER BY pageno");
        std::vector<std::int64_t> leaves;
        while (s.step() == StepResult::Row) leaves.push_back(s.columnInt(0));
        if (leaves.size() > 2)
            page = leaves[leaves.size() / 2];
        else
            page = count("SELECT rootpage FROM sqlite_master WHERE name = 'missions'") + 3;
    }
    // The file is overwritten directly below, so no connection may be open that still holds its
    // pages in memory.
    db.reset();
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        // SQLite numbers pages from 1, so page n begins at (n - 1) * pageSize. Exactly one page is
        // written, and the neighbouring pages and the file's length stay as they are.
        f.seekp((page - 1) * pageSize);
        const std::string garbage(static_cast<std::size_t>(pageSize), '\xA5');
        f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    // The schema still reads, so the file passes the open check...
    db = Database::open(path, clock, log);
    ASSERT_TRUE(db);
    EXPECT_FALSE(db->isIntact());
    {
        // Read from the table itself: an index holds the status too.
        Statement s = db->prepare("SELECT count(*) FROM missions NOT INDEXED WHERE status = 1");
        EXPECT_EQ(s.step(), StepResult::Error);
        // Code 11 is SQLITE_CORRUPT. It appears only when the query reaches the bad page, which is
        // why opening the file still succeeded.
        EXPECT_EQ(s.errorCode(), 11) << "every start failed with this";
    }
    db.reset();

    log = eng::ConsoleLogger{false, true};
    const auto fresh = dir / "fresh.db";
    // Reads the damaged file and writes what it can into a new one, which is opened further down.
    const SalvageResult r = salvageDatabase(path, fresh, log);
    EXPECT_TRUE(r.ok);
    EXPECT_GT(r.lost, 0);
    EXPECT_LT(r.lost, 80) << "one page holds some fifty rows";
    // Every row is accounted for, either saved or lost: 477 missions and 9 levels make 486.
    EXPECT_EQ(r.saved + r.lost, bigCount + 9);
    EXPECT_TRUE(log.contains(
        fmt::format("QVE database salvage: table missions: {} rows saved, {} lost", bigCount - r.lost, r.lost)));
    EXPECT_TRUE(log.contains("QVE database salvage: table levels: 9 rows saved, 0 lost"));

    db = Database::open(fresh, clock, log);
    ASSERT_TRUE(db);
    EXPECT_TRUE(db->isIntact());
    EXPECT_EQ(count("SELECT count(*) FROM missions"), bigCount - r.lost);
    // firstRunUnlock() made exactly the missions of level 1 Available. The two counts stay equal
    // whichever rows were lost, provided that the saved ones kept their status.
    EXPECT_EQ(count("SELECT count(*) FROM missions WHERE status = 1"),
              count("SELECT count(*) FROM missions WHERE level = 1"));
    // The damaged page lies in the middle of the table, so the last row survives with its id.
    EXPECT_EQ(count("SELECT max(id) FROM missions"), bigCount) << "ids are kept";
    // The game goes on with it: a later start changes nothing.
    const DbSetupResult again = setup();
    // Far more than ten missions are left, so setup() does not fill the gaps;
    // restoreLostCatalogueMissions() is there for that.
    EXPECT_FALSE(again.importRan);
}

// Each catalogue line comes back at most once: a line given twice needs two
// rows, a row that is there (reported or not) stands for its line.
TEST_F(DbSetupTest, LostCatalogueMissionsAreRestoredOncePerLineAndAllOrNothing) {
    // Five missions: one text twice in level 1 and once in level 2, so matching by text alone
    // would miscount, and one whose stored text loses its semicolon, so the file's line must be
    // cleaned before it is compared.
    writeCatalogue("LEVEL 1: Self\nSame twice\nSame twice\nKept\nLEVEL 2: Family\nSame twice\nSemi;colon\n");
    // Makes this first import an update, which leaves level 1's missions Available rather than
    // Locked; the statuses checked below rely on it.
    prefs.qv_missionListVersion = std::nullopt;
    setup();
    ASSERT_EQ(count("SELECT count(*) FROM missions"), 5);
    exec("UPDATE missions SET status = 3, report_text = 'report' WHERE text = 'Kept'");
    // What the damage took: one of level 1's two, level 2's copy of it, the
    // other line of level 2.
    exec("DELETE FROM missions WHERE id IN (SELECT min(id) FROM missions WHERE text = 'Same twice' AND level = 1)");
    exec("DELETE FROM missions WHERE level = 2");

    // A failure of the database stores none of them.
    exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON missions WHEN NEW.text = 'Semicolon' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // Unlike the import, which skips a refused line, the restore gives up at the first one and
    // takes back what it had inserted. The two surviving rows remain.
    CatalogueRestore r = restoreLostCatalogueMissions(*db, catalogue, log);
    EXPECT_FALSE(r.done);
    EXPECT_EQ(count("SELECT count(*) FROM missions"), 2);
    EXPECT_TRUE(log.contains("Mission List: the lost missions could not be restored; none were"));
    exec("DROP TRIGGER refuse");

    r = restoreLostCatalogueMissions(*db, catalogue, log);
    EXPECT_TRUE(r.done);
    // One "Same twice" for level 1, one for level 2, and "Semicolon".
    EXPECT_EQ(r.restored, 3);
    // Joins the sorted statuses of all rows with this text and level, so one string shows both how
    // many there are and their state: "1,1" means two Available rows.
    auto statusOf = [&](const char* text, int level) {
        Statement s = db->prepare(
            "SELECT group_concat(status) FROM (SELECT status FROM missions WHERE text = ? AND "
            "level = ? ORDER BY status)");
        s.bind(1, text);
        s.bind(2, level);
        return s.step() == StepResult::Row ? s.columnText(0) : std::string();
    };
    EXPECT_EQ(statusOf("Same twice", 1), "1,1") << "Available: level 1 is unlocked";
    EXPECT_EQ(statusOf("Kept", 1), "3") << "the report stays, no second copy";
    EXPECT_EQ(statusOf("Same twice", 2), "0") << "Locked: level 2 is not";
    EXPECT_EQ(statusOf("Semicolon", 2), "0");
    EXPECT_EQ(count("SELECT count(*) FROM missions WHERE report_text = 'report'"), 1);
    // Nothing lost: nothing to restore.
    EXPECT_EQ(restoreLostCatalogueMissions(*db, catalogue, log).restored, 0);
    EXPECT_EQ(count("SELECT count(*) FROM missions"), 5);
    // A missing file is reported through fileRead, so it cannot be mistaken for a run that found
    // nothing to restore.
    EXPECT_FALSE(restoreLostCatalogueMissions(*db, dir / "missing.txt", log).fileRead);
}

// The class decides what an import does next: a failure of the values skips the line, a failure of
// the database undoes the import for the next start.
TEST(SqlFailure, TheValuesOrTheDatabase) {
    struct Case {
        int code;
        SqlFailure kind;
    };
    // Extended codes carry the primary code in their low byte and must be classed by it: 1299 = 5
    // * 256 + 19, and 778 = 3 * 256 + 10.
    const Case cases[] = {
        {19, SqlFailure::OfTheValues},     // SQLITE_CONSTRAINT
        {1299, SqlFailure::OfTheValues},   // SQLITE_CONSTRAINT_NOTNULL
        {18, SqlFailure::OfTheValues},     // SQLITE_TOOBIG
        {20, SqlFailure::OfTheValues},     // SQLITE_MISMATCH
        {10, SqlFailure::OfTheDatabase},   // SQLITE_IOERR
        {778, SqlFailure::OfTheDatabase},  // SQLITE_IOERR_WRITE
        {13, SqlFailure::OfTheDatabase},   // SQLITE_FULL
        {5, SqlFailure::OfTheDatabase},    // SQLITE_BUSY
        {6, SqlFailure::OfTheDatabase},    // SQLITE_LOCKED
        {8, SqlFailure::OfTheDatabase},    // SQLITE_READONLY
        {11, SqlFailure::OfTheDatabase},   // SQLITE_CORRUPT
        {7, SqlFailure::OfTheDatabase},    // SQLITE_NOMEM
    };
    for (const auto& c : cases) EXPECT_EQ(classifySqlFailure(c.code), c.kind) << c.code;
}

}  // namespace
}  // namespace game
