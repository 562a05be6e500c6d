/*
 * Checks the classes and functions that read and write missions, levels and suggestions, against a
 * database built by the game's own setup. The fixture sets the clock, opens the database in memory
 * and runs the setup; a test then inserts rows with add() or addExample(), calls a store and reads
 * the effect back, often through another query. Rows inserted later get higher ids, and the
 * expected orders rely on that where times are equal. Several tests drop the tables at the end,
 * since a failed query has to be told apart from an empty answer.
 */
#include "game/core/rules/mission_store.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/core/rules/db_setup.hpp"
#include "game/report/rules/report_store.hpp"

namespace game {
namespace {

// The real schema (and the nine levels) on an in-memory database whose "now"
// is a fake clock.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock.setUnixSeconds(1800000000);
        db = Database::open(":memory:", clock, log);
        ASSERT_TRUE(db);
        Prefs prefs;
        // The path of the mission list does not exist, so the setup brings no missions of its own
        // and the counts below come from add() alone.
        setupDatabase(*db, prefs, "/nonexistent/MissionList.txt", clock, log);
        // Stops the test here if the setup did not build the full missions table, before the
        // inserts fail in less obvious ways.
        ASSERT_EQ(tableColumns(*db, "missions").size(), 12u);
    }

    // The status is a plain number rather than a MissionStatus, so a test can store values the
    // enum does not name. Without an assigned time the column gets NULL, which is not the same as
    // 0.
    std::int64_t add(const std::string& text, int level, std::int64_t status, std::optional<std::int64_t> assigned,
                     const std::string& report = "") {
        Statement s = db->prepare(
            "INSERT INTO missions (text, level, status, date_assigned, report_text) VALUES (?, ?, ?, ?, ?)");
        s.bind(1, text);
        s.bind(2, level);
        s.bind(3, status);
        if (assigned)
            s.bind(4, *assigned);
        else
            s.bind(4, nullptr);
        s.bind(5, report);
        EXPECT_EQ(s.step(), StepResult::Done);
        return db->lastInsertRowId();
    }

    // The example the tables below read: one mission of every status,
    // one with the status 4 that the game never writes.
    void addExample() {
        // The times are out of step with the ids on purpose: newest first gives 3000, 2000, 1000,
        // 500, 100, that is activeNew, done, activeOld, expired, odd. An order by id alone would
        // differ.
        locked = add("locked", 1, 0, std::nullopt);
        available = add("available", 1, 1, std::nullopt);
        activeOld = add("active old", 2, 2, 1000);
        activeNew = add("active new", 2, 2, 3000);
        done = add("done", 3, 3, 2000, "did it");
        expired = add("expired", 1, 5, 500);
        odd = add("odd", 4, 4, 100);
    }

    // A failed query and an empty result both give an empty list here, so tests that care about
    // the difference check the optional first.
    std::vector<std::int64_t> ids(const std::optional<std::vector<MissionRow>>& rows) {
        std::vector<std::int64_t> out;
        if (rows)
            for (const auto& r : *rows) out.push_back(r.id);
        return out;
    }

    eng::FakeClock clock;
    eng::ConsoleLogger log{false, true};
    std::unique_ptr<Database> db;
    std::int64_t locked = 0, available = 0, activeOld = 0, activeNew = 0, done = 0, expired = 0, odd = 0;
};

TEST_F(StoreTest, MissionsTakenAtTheSameSecondComeInTheOrderTheyWereAdded) {
    const auto a = add("a", 1, 2, 100), b = add("b", 1, 3, 100), c = add("c", 1, 5, 100), d = add("d", 1, 2, 200);
    MissionStore m(*db);
    // Newest time first, then the lower id: d has 200, and a, b and c share 100 and follow in the
    // order they were added.
    EXPECT_EQ(ids(m.taken()), (std::vector<std::int64_t>{d, a, b, c}));
    // A first page is the start of the whole list.
    EXPECT_EQ(ids(m.taken(2)), (std::vector<std::int64_t>{d, a}));
    EXPECT_EQ(ids(m.taken(10)), ids(m.taken()));
    // Pages one after the other make up the whole, the same second included.
    EXPECT_EQ(ids(m.taken(2, 2)), (std::vector<std::int64_t>{b, c}));
    // Without a limit the second argument still skips rows: one skipped leaves three.
    EXPECT_EQ(ids(m.taken(std::nullopt, 1)), (std::vector<std::int64_t>{a, b, c}));
    // Skipping as many rows as there are gives an empty page.
    EXPECT_EQ(ids(m.taken(2, 4)), std::vector<std::int64_t>{});
}

TEST_F(StoreTest, ReadsAfterAKeyGiveEveryTakenMissionOnceInTheListsOrder) {
    // Ties at one second on both sides of every page boundary, missions
    // without a time, times older versions stored as text or as a real, and
    // untaken missions between them (never listed).
    std::vector<std::int64_t> added;
    // Five equal times in a row, so with pages of 1 to 4 a page ends inside the tie and the next
    // read has to go on by id.
    for (int i = 0; i < 5; ++i) added.push_back(add("tie high", 1, 3, 900));
    add("untaken", 1, 1, 900);
    added.push_back(add("alone", 1, 2, 800));
    for (int i = 0; i < 4; ++i) added.push_back(add("tie low", 1, i % 2 ? 5 : 3, 700));
    add("locked", 1, 0, 700);
    for (int i = 0; i < 3; ++i) added.push_back(add("no time", 1, 3, std::nullopt));
    add("untaken, no time", 1, 1, std::nullopt);
    // Written as raw SQL because add() binds whole numbers or NULL. The first two texts are equal,
    // which puts a tie at the very top of the list.
    for (const char* v : {"'2011-05-01 10:00:00'", "'2011-05-01 10:00:00'", "'2010-01-01'", "650.5"}) {
        db->exec(std::string("INSERT INTO missions (text, level, status, date_assigned, report_text) VALUES ('old', 1, "
                             "3, ") +
                 v + ", '')");
        added.push_back(db->lastInsertRowId());
    }
    MissionStore m(*db);
    const auto whole = ids(m.taken());
    // 17 rows: 5 + 1 + 4 + 3 + 4. The three untaken ones were not put in added, so they would show
    // up here as extra rows.
    ASSERT_EQ(whole.size(), added.size());
    // Text sorts above numbers, and no time below everything, as in the index.
    EXPECT_EQ(m.taken()->front().text, "old");
    EXPECT_EQ(m.taken()->back().text, "no time");
    // From one row per page up to 18, one more than the list holds, so the last round reads
    // everything in a single short page.
    for (std::int64_t page = 1; page <= static_cast<std::int64_t>(whole.size()) + 1; ++page) {
        std::vector<std::int64_t> read;
        std::optional<TakenKey> after;
        // The limit stops a key that does not advance from looping for ever. The smallest page
        // needs 18 reads, 17 with a row and one empty.
        for (int reads = 0; reads < 100; ++reads) {
            auto got = m.takenAfter(after, page);
            ASSERT_TRUE(got) << page;
            for (const auto& r : got->rows) read.push_back(r.id);
            // A short page means the end. When the rows divide evenly, as with 17 per page, one
            // more read comes back empty and ends the loop.
            if (static_cast<std::int64_t>(got->rows.size()) < page) break;
            // A full page must supply a key; without one the next read would start again from the
            // top.
            ASSERT_TRUE(got->last);
            after = got->last;
        }
        EXPECT_EQ(read, whole) << "a page of " << page;
    }
    // A page ends on its last row: the next one starts right after it.
    auto first = m.takenAfter(std::nullopt, 2);
    ASSERT_TRUE(first && first->last);
    // The first two rows are the equal texts, so their order comes from the id, and the key has to
    // carry that id besides the time.
    EXPECT_EQ(first->last->id, whole[1]);
    EXPECT_EQ(first->last->kind, TakenKey::Kind::Text);
    // A page of 0 rows is a valid answer with nothing in it, not a failure: the result is
    // dereferenced without being empty itself.
    EXPECT_TRUE(m.takenAfter(std::nullopt, 0)->rows.empty());
}

TEST_F(StoreTest, CountsOfEveryQuery) {
    addExample();
    SuggestionStore suggestions(*db);
    // An xp of -1 marks a suggestion as waiting. 0 and 30 do not count, so the border lies below 0
    // and the expected count is 2.
    for (int xp : {-1, -1, 0, 30}) {
        Statement s = db->prepare("INSERT INTO suggestions (text, xp) VALUES ('s', ?)");
        s.bind(1, xp);
        ASSERT_EQ(s.step(), StepResult::Done);
    }
    MissionStore m(*db);
    struct Case {
        const char* name;
        std::function<std::optional<std::int64_t>()> query;
        std::int64_t want;
    };
    // The lambdas hold references to the stores, so the same table of queries can run again after
    // the tables are dropped.
    const Case cases[] = {
        {"Locked", [&] { return m.countWithStatus(MissionStatus::Locked); }, 1},
        {"Available", [&] { return m.countWithStatus(MissionStatus::Available); }, 1},
        {"Active", [&] { return m.countWithStatus(MissionStatus::Active); }, 2},
        {"Accomplished", [&] { return m.countWithStatus(MissionStatus::Accomplished); }, 1},
        {"Expired", [&] { return m.countWithStatus(MissionStatus::Expired); }, 1},
        // Taken on: every status from Active up, the unknown 4 included.
        {"taken", [&] { return m.countTaken(); }, 5},
        {"waiting suggestions", [&] { return suggestions.countWaiting(); }, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.query(), c.want);
    }
    // A database that cannot answer says so rather than "none".
    ASSERT_TRUE(db->exec("DROP TABLE missions; DROP TABLE suggestions;"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.query(), std::nullopt);
    }
}

TEST_F(StoreTest, RowQueriesInTheirOrderWithTypedStatus) {
    addExample();
    MissionStore m(*db);
    struct Case {
        const char* name;
        std::function<std::optional<std::vector<MissionRow>>()> query;
        std::vector<std::int64_t> want;
    };
    // Out of seven missions, five are taken. The limit is applied after the sort, so a limit of 2
    // gives the two newest and not the two lowest ids.
    const Case cases[] = {
        {"taken, newest first", [&] { return m.taken(); }, {activeNew, done, activeOld, expired, odd}},
        {"taken, limited", [&] { return m.taken(2); }, {activeNew, done}},
        {"active, newest first", [&] { return m.newestActive(14); }, {activeNew, activeOld}},
        {"active, limited", [&] { return m.newestActive(1); }, {activeNew}},
        {"available", [&] { return m.available(); }, {available}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = c.query();
        ASSERT_TRUE(rows);
        EXPECT_EQ(ids(rows), c.want);
    }
    const auto taken = m.taken();
    ASSERT_TRUE(taken);
    // Compares a whole row, so a mix-up between two columns would show here and not just a wrong
    // order.
    EXPECT_EQ((*taken)[1], (MissionRow{done, "done", 3, MissionStatus::Accomplished, 2000, "did it"}));
    EXPECT_EQ((*taken)[0].status, MissionStatus::Active);
    EXPECT_EQ((*taken)[3].status, MissionStatus::Expired);
    // Status 4 stays what it is and matches no status of the game.
    EXPECT_EQ(toInt((*taken)[4].status), 4);

    // Without the table each query must give nullopt; an empty list would look like a player
    // without missions.
    ASSERT_TRUE(db->exec("DROP TABLE missions"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.query(), std::nullopt);
    }
}

TEST_F(StoreTest, AssignedTimesStoredAsTextOrMissingReadBack) {
    const std::int64_t asText = add("as text", 2, 2, std::nullopt);
    Statement s = db->prepare("UPDATE missions SET date_assigned = ? WHERE id = ?");
    // Bound as a string, unlike in add(), to store the time as text. It must read back as the
    // number 1700000000.
    s.bind(1, "1700000000");
    s.bind(2, asText);
    ASSERT_EQ(s.step(), StepResult::Done);
    const std::int64_t missing = add("missing", 2, 2, std::nullopt);
    const auto rows = MissionStore(*db).newestActive(14);
    ASSERT_TRUE(rows);
    for (const auto& r : *rows) {
        if (r.id == asText) {
            EXPECT_EQ(r.date_assigned, 1700000000);
        } else {
            EXPECT_EQ(r.id, missing);
            // NULL comes back as nullopt and not as 0, which would be a real time.
            EXPECT_EQ(r.date_assigned, std::nullopt);
        }
    }
}

TEST_F(StoreTest, ActivatingStampsTheDatabaseClockAndOnlyThatMission) {
    addExample();
    MissionStore m(*db);
    clock.setUnixSeconds(1800000777);
    EXPECT_TRUE(m.activate(expired));
    // No row has the id 999, so nothing changes and the answer is false.
    EXPECT_FALSE(m.activate(999));
    const auto active = m.newestActive(14);
    ASSERT_TRUE(active);
    // expired had the time 500, the oldest of the three. The new stamp puts it in front of 3000
    // and 1000, which shows that the time was replaced along with the status.
    ASSERT_EQ(ids(active), (std::vector<std::int64_t>{expired, activeNew, activeOld}));
    EXPECT_EQ(active->front().date_assigned, 1800000777);
    EXPECT_EQ(m.countWithStatus(MissionStatus::Expired), 0);
}

TEST_F(StoreTest, MarkingExpiredInOneGo) {
    addExample();
    MissionStore m(*db);
    // The result lists the missions that could not be marked, so empty means success, also for an
    // empty request.
    EXPECT_TRUE(m.markExpired({}).empty());
    EXPECT_TRUE(m.markExpired({activeOld, activeNew}).empty());
    EXPECT_EQ(m.countWithStatus(MissionStatus::Active), 0);
    // The two just marked and the one that was Expired from the start.
    EXPECT_EQ(m.countWithStatus(MissionStatus::Expired), 3);
    // A transaction left open would swallow the writes that follow into it, so none may remain.
    EXPECT_FALSE(db->inTransaction());
    ASSERT_TRUE(db->exec("DROP TABLE missions"));
    const auto failed = m.markExpired({activeOld});
    // Each failure names its mission and carries a message, so a caller can report which one it
    // was.
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].id, activeOld);
    EXPECT_FALSE(failed[0].message.empty());
}

TEST_F(StoreTest, ReactivatingTheExpiredTellsNoneApartFromAFailure) {
    addExample();
    const auto second = add("expired too", 2, 5, 600);
    MissionStore m(*db);
    clock.setUnixSeconds(1800000555);
    const WriteOutcome r = m.reactivateExpired();
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.changed, 2);
    const auto active = m.newestActive(14);
    ASSERT_TRUE(active);
    EXPECT_EQ(active->front().date_assigned, 1800000555);
    EXPECT_EQ(m.countWithStatus(MissionStatus::Expired), 0);
    EXPECT_EQ(m.countWithStatus(MissionStatus::Active), 4);
    // Both missions got the same stamp, so the lower id comes first: expired at 0 and second at 1.
    EXPECT_EQ(active->at(1).id, second);
    // Nothing left to re-activate is a success that changed nothing.
    EXPECT_EQ(m.reactivateExpired().changed, 0);
    ASSERT_TRUE(db->exec("DROP TABLE missions"));
    const WriteOutcome failed = m.reactivateExpired();
    EXPECT_FALSE(failed.ok());
    EXPECT_FALSE(failed.error.empty());
}

TEST_F(StoreTest, TheReportReadsATypedStatusAndCountsWhatWasAccepted) {
    addExample();
    const auto row = readReportMission(*db, done);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status, MissionStatus::Accomplished);
    EXPECT_TRUE(row->accomplished());
    // A status the game never writes is kept and matches no named one.
    EXPECT_EQ(readReportMission(*db, odd)->status, missionStatusFrom(4));
    EXPECT_FALSE(readReportMission(*db, odd)->accomplished());
    // Above Available: the two Active, the Accomplished, the Expired and the 4.
    EXPECT_EQ(countAcceptedMissions(*db), 5);
}

TEST_F(StoreTest, TheGameTablesCountedBeforeAndAfterTheDrops) {
    // The count drops from 3 to 0 below, so it looks at the tables that exist now and is no fixed
    // number.
    EXPECT_EQ(countGameTables(*db), 3);
    ASSERT_TRUE(dropAllTables(*db, log));
    EXPECT_EQ(countGameTables(*db), 0);
}

TEST_F(StoreTest, LevelsAndTheFirstRun) {
    add("level 1 a", 1, 0, std::nullopt);
    add("level 1 b", 1, 0, std::nullopt);
    add("level 2", 2, 0, std::nullopt);
    LevelStore levels(*db);
    const auto all = levels.all();
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 9u);
    EXPECT_EQ((*all)[8], (LevelRecord{9, "Mastery", LevelStatus::Locked}));
    // Locks level 1 first, so the unlock below has something to change whatever state the setup
    // left it in.
    ASSERT_TRUE(levels.setStatus(1, LevelStatus::Locked));
    EXPECT_EQ(levels.all()->front(), (LevelRecord{1, "Self", LevelStatus::Locked}));
    EXPECT_EQ(levels.text(9), "Mastery");
    // Levels start at 1; an unknown id gives nullopt instead of an empty text.
    EXPECT_EQ(levels.text(0), std::nullopt);

    ASSERT_TRUE(levels.firstRunUnlock());
    EXPECT_EQ(levels.all()->front().status, LevelStatus::Unlocked);
    // The first run opens the two level 1 missions and leaves the one of level 2 Locked.
    EXPECT_EQ(MissionStore(*db).countWithStatus(MissionStatus::Available), 2);
    ASSERT_TRUE(levels.setStatus(2, LevelStatus::Unlocked));
    // The level's status and its missions are separate writes here. openLevel() turns the Locked
    // mission of level 2 Available, which makes 3.
    ASSERT_TRUE(MissionStore(*db).openLevel(2));
    EXPECT_EQ(MissionStore(*db).countWithStatus(MissionStatus::Available), 3);
    EXPECT_EQ((*levels.all())[1].status, LevelStatus::Unlocked);

    // The choice of a level: the lowest Locked ones; choosing one opens its missions with it.
    const auto locked = levels.lowestLocked(3);
    ASSERT_TRUE(locked);
    // Seven of the nine levels are still Locked, and the argument cuts the list to 3.
    ASSERT_EQ(locked->size(), 3u);
    EXPECT_EQ(locked->front(), (LevelRecord{3, "Friends", LevelStatus::Locked}));
    add("level 3", 3, 0, std::nullopt);
    // Does both steps in one call: level 3 is no longer among the Locked, so 4 is now the lowest,
    // and its mission raises the Available count from 3 to 4.
    ASSERT_TRUE(levels.unlockWithMissions(3));
    EXPECT_EQ(levels.lowestLocked(1)->front().id, 4);
    EXPECT_EQ(MissionStore(*db).countWithStatus(MissionStatus::Available), 4);
}

}  // namespace
}  // namespace game
