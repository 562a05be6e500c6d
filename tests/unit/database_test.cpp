/*
 * Exercises the game's SQLite wrapper: opening databases, running statements, reporting errors and
 * handling transactions. Each test has its own directory, a fake clock and a logger whose lines it
 * can read back; the clock and logger are handed to every Database::open. SQL run on a connection
 * shows which time SQLite sees, and counting the registered VFS objects shows whether a connection
 * cleaned up after itself.
 */
#include "game/core/rules/database.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace game {
namespace {

namespace fs = std::filesystem;

class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name and the process id keep tests that run in parallel processes out of each
        // other's files.
        dir =
            fs::temp_directory_path() / (std::string("plumora-db-") + info->name() + "-" + std::to_string(::getpid()));
        // Clears what an earlier run with the same name and process id may have left.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::unique_ptr<Database> openMemory() { return Database::open(":memory:", clock, log); }

    // Asks SQLite for the time through SQL instead of reading the clock, so it shows what the
    // game's own queries would get. strftime returns text, hence the conversion.
    static std::int64_t now(Database& db) {
        Statement s = db.prepare("SELECT strftime('%s','now')");
        EXPECT_EQ(s.step(), StepResult::Row);
        return std::stoll(s.columnText(0));
    }

    static int registeredVfsCount() {
        int n = 0;
        // Asking for a null name gives the default VFS, which heads SQLite's list, so following
        // pNext reaches all of them.
        for (sqlite3_vfs* v = sqlite3_vfs_find(nullptr); v; v = v->pNext) ++n;
        return n;
    }

    fs::path dir;
    eng::FakeClock clock{1700000000};
    eng::ConsoleLogger log{false, true};
};

TEST_F(DatabaseTest, SqliteNowFollowsTheGameClock) {
    auto memory = openMemory();
    auto file = Database::open(dir / "QV_data.db", clock, log);
    ASSERT_TRUE(memory && file);
    for (Database* db : {memory.get(), file.get()}) {
        clock.setUnixSeconds(1700000000);
        EXPECT_EQ(now(*db), 1700000000);
        // 2500 milliseconds move the clock from 1700000000 to 1700000002; the remaining half
        // second does not show in '%s'.
        clock.advance(2500);  // whole seconds only
        EXPECT_EQ(now(*db), clock.unixSeconds());
        EXPECT_GE(clock.unixSeconds(), 1700000002);
        // This is 1261440000, earlier than the time before it, so a connection must also follow a
        // clock that is set back.
        clock.setUnixSeconds(86400LL * 365 * 40);
        EXPECT_EQ(now(*db), 86400LL * 365 * 40);
    }
    clock.setUnixSeconds(1700000000);
    // 1700000000 is 2023-11-14 22:13:20 UTC, and one day later keeps the time of day.
    Statement s = memory->prepare("SELECT date('now'), datetime('now', '+1 day')");
    ASSERT_EQ(s.step(), StepResult::Row);
    EXPECT_EQ(s.columnText(0), "2023-11-14");
    EXPECT_EQ(s.columnText(1), "2023-11-15 22:13:20");
}

TEST_F(DatabaseTest, EachConnectionKeepsItsOwnClockAndUnregistersIt) {
    // SQLite brings VFS objects of its own, so the test compares with this count and not with
    // zero.
    const int before = registeredVfsCount();
    {
        // Declared before the databases so that it is destroyed after `b`, which uses it.
        eng::FakeClock other{1000};
        auto a = openMemory();
        auto b = Database::open(":memory:", other, log);
        auto c = openMemory();  // same clock twice
        ASSERT_TRUE(a && b && c);
        // Three connections add three, although `a` and `c` share a clock: registration goes by
        // connection.
        EXPECT_EQ(registeredVfsCount(), before + 3);
        EXPECT_EQ(now(*a), 1700000000);
        EXPECT_EQ(now(*b), 1000);
        EXPECT_EQ(now(*c), 1700000000);
        b.reset();
        EXPECT_EQ(now(*a), 1700000000);
        EXPECT_EQ(registeredVfsCount(), before + 2);
    }
    EXPECT_EQ(registeredVfsCount(), before);
    // A failed open leaves nothing registered either.
    EXPECT_EQ(Database::open(dir / "missing" / "QV_data.db", clock, log), nullptr);
    EXPECT_EQ(registeredVfsCount(), before);
}

TEST_F(DatabaseTest, OpenRefusesWhatIsNotAUsableDatabase) {
    // A real database to damage.
    {
        auto db = Database::open(dir / "real.db", clock, log);
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->exec("CREATE TABLE t (a); INSERT INTO t VALUES (1);"));
    }
    std::string real;
    {
        // The database was closed at the end of the block above, so the file is complete when its
        // bytes are copied.
        std::ifstream in(dir / "real.db", std::ios::binary);
        real.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Makes sure that bytes 100 to 199, overwritten below, lie inside the file.
    ASSERT_GT(real.size(), 200u);

    struct Case {
        std::string name;
        std::string content;
        bool usable;
    };
    std::string damaged = real;
    // The first 100 bytes are SQLite's file header and stay intact, so the file still looks like a
    // database until its first page is read.
    for (std::size_t i = 100; i < 200; ++i) damaged[i] = '\xFF';  // the schema page's header
    // The 16 bytes of the signature include its NUL, hence the explicit length, and 84 more fill
    // the 100-byte header. The page size then reads 0x7F7F, which is not a power of two.
    const std::vector<Case> cases = {
        {"a text file", std::string(4096, 'x'), false},
        {"a damaged schema page", damaged, false},
        {"a header with an impossible page size", std::string("SQLite format 3\0", 16) + std::string(84, '\x7F'),
         false},
        {"an empty file is a new database", "", true},
        {"the undamaged copy", real, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "QV_data.db";
        fs::remove(file);
        {
            std::ofstream out(file, std::ios::binary);
            out << c.content;
        }
        // A new logger for each case, because the check below expects exactly one line.
        log = eng::ConsoleLogger{false, true};
        auto db = Database::open(file, clock, log);
        EXPECT_EQ(db != nullptr, c.usable);
        if (!c.usable) {
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_NE(log.lines()[0].find("QVE Database: " + file.string() + " is not a usable database"),
                      std::string::npos)
                << log.lines()[0];
        }
    }
}

TEST_F(DatabaseTest, OpenFailsWhereNoFileCanBeMade) {
    // The first path lacks its parent directories and the second is itself a directory.
    for (const fs::path& p : {dir / "no" / "such" / "dir" / "QV_data.db", dir}) {
        SCOPED_TRACE(p.string());
        log = eng::ConsoleLogger{false, true};
        EXPECT_EQ(Database::open(p, clock, log), nullptr);
        ASSERT_EQ(log.lines().size(), 1u);
        // rfind from position 0 can match only at the start, so this tests the prefix.
        EXPECT_EQ(log.lines()[0].rfind("QVE Database: ", 0), 0u) << log.lines()[0];
    }
}

TEST_F(DatabaseTest, StatementsBindAndReadEveryType) {
    auto db = openMemory();
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("CREATE TABLE t (i INTEGER, r REAL, s, n)"));
    Statement ins = db->prepare("INSERT INTO t VALUES (?, ?, ?, ?)");
    ASSERT_TRUE(ins.valid());
    // 21 bytes, counting the NUL after "a"; text must be bound and read by length and not stop
    // there.
    const std::string withNul("a\0b; DROP TABLE t; '\"", 21);
    // Too large for 32 bits, so a narrowing on the way in or out would show.
    EXPECT_TRUE(ins.bind(1, std::int64_t{1} << 40));
    EXPECT_TRUE(ins.bind(2, 0.25));
    EXPECT_TRUE(ins.bind(3, std::string_view{withNul}));
    EXPECT_TRUE(ins.bind(4, nullptr));
    EXPECT_EQ(ins.step(), StepResult::Done);
    EXPECT_EQ(db->changes(), 1);
    EXPECT_EQ(db->lastInsertRowId(), 1);

    Statement sel = db->prepare("SELECT i, r, s, n FROM t");
    ASSERT_EQ(sel.step(), StepResult::Row);
    EXPECT_EQ(sel.columnCount(), 4);
    EXPECT_EQ(sel.columnName(2), "s");
    EXPECT_EQ(sel.columnInt(0), std::int64_t{1} << 40);
    EXPECT_EQ(sel.columnDouble("r"), 0.25);
    EXPECT_EQ(sel.columnText("s"), withNul);
    EXPECT_TRUE(sel.columnIsNull("n"));
    EXPECT_FALSE(sel.columnIsNull(0));
    // An unknown column name gives index -1, and reading by that name gives null or an empty
    // string instead of an error.
    EXPECT_EQ(sel.columnIndex("nope"), -1);
    EXPECT_TRUE(sel.columnIsNull("nope"));
    EXPECT_EQ(sel.columnText("nope"), "");
    EXPECT_EQ(sel.step(), StepResult::Done);

    // Reset clears the bindings so the statement runs again with new values.
    ins.reset();
    // The statement has four parameters. The refused bind leaves its error code behind but does
    // not stop the step that follows.
    EXPECT_FALSE(ins.bind(5, 1));  // no such parameter
    EXPECT_EQ(ins.errorCode(), SQLITE_RANGE);
    EXPECT_EQ(ins.step(), StepResult::Done);
    Statement nulls = db->prepare("SELECT count(*) FROM t WHERE i IS NULL AND s IS NULL");
    // Only the second row matches: nothing was bound after reset(), so all its values are NULL,
    // while the first row has both `i` and `s`.
    ASSERT_EQ(nulls.step(), StepResult::Row);
    EXPECT_EQ(nulls.columnInt(0), 1);
}

TEST_F(DatabaseTest, ErrorsAreReportedNotThrown) {
    auto db = openMemory();
    ASSERT_TRUE(db);
    Statement bad = db->prepare("SELEKT 1");
    EXPECT_FALSE(bad.valid());
    EXPECT_EQ(bad.errorCode(), SQLITE_ERROR);
    EXPECT_NE(bad.errorMessage().find("syntax error"), std::string::npos);
    // A statement that failed to compile can still be stepped; it answers Error.
    EXPECT_EQ(bad.step(), StepResult::Error);

    EXPECT_FALSE(db->exec("DROP TABLE missing"));
    EXPECT_EQ(db->lastErrorCode(), SQLITE_ERROR);
    EXPECT_NE(db->lastErrorMessage().find("no such table"), std::string::npos);

    ASSERT_TRUE(db->exec("CREATE TABLE u (a UNIQUE)"));
    ASSERT_TRUE(db->exec("INSERT INTO u VALUES (1)"));
    Statement dup = db->prepare("INSERT INTO u VALUES (?)");
    dup.bind(1, 1);
    EXPECT_EQ(dup.step(), StepResult::Error);
    EXPECT_EQ(dup.errorCode(), SQLITE_CONSTRAINT);
    // expandedSql() puts the bound value in place of the "?", which shows which row was refused.
    EXPECT_EQ(dup.expandedSql(), "INSERT INTO u VALUES (1)");
}

TEST_F(DatabaseTest, StatementOutlivingItsDatabaseIsHarmless) {
    // Declared outside the block so that it outlives the database it is prepared on.
    Statement s;
    const int before = registeredVfsCount();
    {
        auto db = openMemory();
        ASSERT_TRUE(db);
        s = db->prepare("SELECT 1");
        ASSERT_TRUE(s.valid());
    }
    // The connection's VFS is gone although `s` still exists, so a Statement does not keep its
    // database open.
    EXPECT_EQ(registeredVfsCount(), before);
    EXPECT_FALSE(s.valid());
    EXPECT_EQ(s.step(), StepResult::Error);
    EXPECT_FALSE(s.bind(1, 2));
    EXPECT_EQ(s.columnText(0), "");
}

TEST_F(DatabaseTest, TransactionCommitsOrRollsBack) {
    auto db = openMemory();
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("CREATE TABLE t (a)"));
    // Prepares a new statement on each call, which is destroyed on return, so no open read lingers
    // between the transactions.
    auto count = [&] {
        Statement s = db->prepare("SELECT count(*) FROM t");
        s.step();
        return s.columnInt(0);
    };
    {
        Transaction tx(*db);
        ASSERT_TRUE(tx.active());
        EXPECT_TRUE(db->inTransaction());
        db->exec("INSERT INTO t VALUES (1)");
        // Only one transaction at a time.
        Transaction inner(*db);
        EXPECT_FALSE(inner.active());
        EXPECT_FALSE(inner.commit());
    }  // not committed
    // Leaving the scope without commit() rolls back, so the row inserted above is gone.
    EXPECT_FALSE(db->inTransaction());
    EXPECT_EQ(count(), 0);
    {
        Transaction tx(*db);
        db->exec("INSERT INTO t VALUES (1)");
        EXPECT_TRUE(tx.commit());
        // A commit ends the object's part in the transaction: a later rollback() returns false and
        // the destructor undoes nothing.
        EXPECT_FALSE(tx.active());
        EXPECT_FALSE(tx.rollback());
    }
    EXPECT_EQ(count(), 1);
    {
        Transaction tx(*db);
        db->exec("INSERT INTO t VALUES (2)");
        EXPECT_TRUE(tx.rollback());
    }
    // Still the one committed row; the second was rolled back explicitly.
    EXPECT_EQ(count(), 1);
}

}  // namespace
}  // namespace game
