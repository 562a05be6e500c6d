// Each store and the operator's commands on top of it.

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "pg_server.hpp"
#include "service/admin.hpp"
#include "service/pg_store.hpp"
#include "service/sqlite_store.hpp"
#include "service_fixture.hpp"

namespace svctest {
namespace {

// Runs its tests once per store. url doubles as the switch: empty means the SQLite file in dir,
// otherwise it names the PostgreSQL database. dir is declared before store, so the store is closed
// before its directory is removed.
class StoreTest : public ::testing::TestWithParam<StoreKind> {
protected:
    void SetUp() override {
        if (GetParam() == StoreKind::Postgres) {
            ASSERT_NO_THROW(url = svc_test::PgServer::shared().freshDatabase("store"));
        }
        store = open();
    }
    // The same database again, as after a restart.
    std::unique_ptr<svc::Store> open() {
        return url.empty() ? svc::openSqliteStore(dir.path()) : svc::openPostgresStore(url);
    }
    TempDir dir;
    std::string url;
    std::unique_ptr<svc::Store> store;
};

TEST_P(StoreTest, MissionsAreAddedAllOrNone) {
    const auto ids = store->addMissions(3, {"One", "Two"}, 100);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_LT(ids[0], ids[1]);
    // Level 10 is one above the highest level, 9. The count after it must still be 2.
    EXPECT_THROW(store->addMissions(10, {"Bad level"}, 200), svc::StoreError);
    EXPECT_EQ(store->missionsSince(0).size(), 2u);
    // The bound is exclusive: missions stamped 100 are not newer than 100.
    EXPECT_EQ(store->missionsSince(100).size(), 0u);
}

TEST_P(StoreTest, WhatWasConfirmedSurvivesReopening) {
    const std::int64_t first = store->addSuggestion({"dev", "An idea worth ten", "x", 1});
    store->decideSuggestion(first, 5, 2);
    // The old store is closed before the database is opened again, so what is read back comes from
    // storage and not from the object that wrote it.
    store.reset();
    store = open();
    const auto kept = store->suggestion(first);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->xp, 5);
    EXPECT_GT(store->addSuggestion({"dev", "Another idea here", "x", 3}), first);
}

TEST_P(StoreTest, ValuesWithSqlInThemAreStoredAsTheyAre) {
    const std::string text = "Robert'); DROP TABLE suggestions;--";
    const std::int64_t id = store->addSuggestion({"dev", text, "a'/b\"", 1});
    EXPECT_EQ(store->suggestion(id)->text, text);
    EXPECT_EQ(store->resultsFor("dev' OR '1'='1").size(), 0u);
    // 0 XP is how a rejection is stored, and it still counts as a result for the device.
    store->decideSuggestion(id, 0, 2);
    EXPECT_EQ(store->resultsFor("dev").size(), 1u);
}

TEST_P(StoreTest, ASecondUploadKeepsTheReportsIdAndPlace) {
    const std::int64_t id = store->saveReport({"a_mimage_1.jpg", "a", 1, "first", 10, 100});
    store->setFeatured(id, true, 150);
    // The filename is the key: a second save under it replaces the text but returns the same id,
    // and the featured mark set above stays.
    EXPECT_EQ(store->saveReport({"a_mimage_1.jpg", "a", 1, "second", 20, 200}), id);
    const auto r = store->reportByFilename("a_mimage_1.jpg");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text, "second");
    EXPECT_TRUE(r->featured);

    const std::int64_t other = store->saveReport({"b_mimage_2.jpg", "b", 2, "other", 10, 300});
    store->setFeatured(other, true, 400);
    const auto featured = store->reports(svc::ReportFilter::Featured, 10);
    ASSERT_EQ(featured.size(), 2u);
    EXPECT_EQ(featured[0].id, other);  // most recently chosen first
    EXPECT_TRUE(store->setFeatured(other, false, 500));
    EXPECT_EQ(store->reports(svc::ReportFilter::Featured, 10).size(), 1u);
    EXPECT_FALSE(store->setFeatured(999, true, 500));
}

TEST_P(StoreTest, WritesCommittedTogetherStillSucceedOrFailAlone) {
    // Concurrent writes share commits; a refused one must take no other
    // write down with it and leave none of its own rows.
    constexpr int threads = 16;
    // A multiple of 5, so that each thread meets (t + i) % 5 == 0 exactly 20 / 5 = 4 times,
    // whatever its t: 16 * 4 = 64 refusals in all.
    constexpr int each = 20;
    std::vector<std::thread> pool;
    std::atomic<int> refused{0};
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (int i = 0; i < each; ++i) {
                const bool bad = (t + i) % 5 == 0;
                try {
                    // Level 10 is the refused one. 1 + t % 9 stays within 1 to 9: t = 8 gives 9
                    // and t = 9 gives 1 again.
                    store->addMissions(bad ? 10 : 1 + t % 9, {"first of " + std::to_string(t), "second"}, t);
                } catch (const svc::StoreError&) {
                    // An exception that leaves a thread's function ends the whole program, so the
                    // expected one is counted here and checked after the join.
                    ++refused;
                }
                store->addSuggestion({"dev" + std::to_string(t), "idea " + std::to_string(i), "x", i});
            }
        });
    }
    for (auto& th : pool) th.join();
    const int bad = refused.load();
    EXPECT_EQ(bad, threads * each / 5);
    // Thread 0 stamps its missions 0 and the bound is exclusive, so -1 is needed to see them all:
    // (320 - 64) * 2 = 512.
    EXPECT_EQ(store->missionsSince(-1).size(), static_cast<std::size_t>((threads * each - bad) * 2));
    EXPECT_EQ(store->waitingSuggestions(10000).size(), static_cast<std::size_t>(threads * each));
}

TEST_P(StoreTest, OneSecretIsBoundPerDeviceIdWhenInstancesRace) {
    EXPECT_FALSE(store->boundSecretHash("dev"));
    constexpr int instances = 3, threads = 12;
    std::vector<std::unique_ptr<svc::Store>> stores;
    // Three stores open on one database act as three service instances. Thread t uses store t % 3,
    // so four threads share each one.
    for (int i = 0; i < instances; ++i) stores.push_back(open());
    std::vector<std::string> bound(threads);
    std::vector<std::thread> pool;
    std::atomic<int> failed{0};
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            try {
                // Each thread offers a hash of its own and keeps the one the store says is bound.
                // It writes only its own slot of a vector already at full size, so the slots need
                // no lock.
                bound[static_cast<std::size_t>(t)] = stores[static_cast<std::size_t>(t % instances)]->bindDeviceSecret(
                    "dev", "hash" + std::to_string(t), t);
            } catch (const svc::StoreError&) {
                ++failed;
            }
        });
    for (auto& th : pool) th.join();
    EXPECT_EQ(failed, 0);
    // Which thread wins is open, so slot 0 serves as the reference. The prefix check rules out
    // that the slots agree only because they are empty.
    const std::string winner = bound[0];
    EXPECT_EQ(winner.rfind("hash", 0), 0u);
    for (const std::string& b : bound) EXPECT_EQ(b, winner);
    EXPECT_EQ(store->bindDeviceSecret("dev", "another", 99), winner);
    EXPECT_FALSE(store->boundSecretHash("other-dev"));
    store.reset();
    EXPECT_EQ(open()->boundSecretHash("dev"), winner);
}

TEST_P(StoreTest, AStoreOfTheFirstSchemaIsUpgraded) {
    store.reset();
    // What the first version left: its tables, stamped 1, no secrets.
    const auto sql = [&](const std::string& statements) {
        if (url.empty()) {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open((dir.path() / svc::sqliteFileName).c_str(), &db), SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(db, statements.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
            sqlite3_close(db);
        } else {
            PGconn* c = PQconnectdb(url.c_str());
            PGresult* r = PQexec(c, statements.c_str());
            // PQexec runs the statements as one transaction and returns the last result, or the
            // error that stopped it, so one check covers both.
            EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(c);
            PQclear(r);
            PQfinish(c);
        }
    };
    // SQLite keeps the schema version in user_version, PostgreSQL in the plumora_schema table.
    // Both steps matter: the stamp 1 marks the database as old, and the dropped table is what the
    // upgrade has to bring back.
    sql(url.empty() ? "DROP TABLE device_secrets; PRAGMA user_version = 1"
                    : "DROP TABLE device_secrets; UPDATE plumora_schema SET version = 1");
    store = open();
    EXPECT_EQ(store->bindDeviceSecret("dev", "hash", 1), "hash");
    const std::int64_t id = store->addSuggestion({"dev", "Kept across the upgrade", "x", 1});
    // The second opening meets a schema already upgraded and must leave the rows in place.
    store.reset();
    store = open();
    EXPECT_EQ(store->boundSecretHash("dev"), "hash");
    EXPECT_EQ(store->suggestion(id)->text, "Kept across the upgrade");
}

class AdminTest : public StoreTest {
protected:
    struct Run {
        int status;
        std::string out, err;
    };
    // Runs a command in this process on the open store, with string streams in place of the
    // terminal and the time fixed at 1000, so a test can compare what was printed with what the
    // store holds.
    Run admin(std::vector<std::string> args, const std::string& input = "") {
        std::istringstream in(input);
        std::ostringstream out, err;
        const int status = svc::runAdmin(*store, args, svc::AdminIo{in, out, err}, 1'000);
        return {status, out.str(), err.str()};
    }
};

TEST_P(AdminTest, AcceptAndRejectWaitingSuggestions) {
    const std::int64_t a = store->addSuggestion({"dev", "Sing in the shower", "iOS/Apple/iPhone/320/480", 1});
    const std::int64_t b = store->addSuggestion({"dev", "Line\nbreak \x1b[31mred", "x", 2});
    const auto listed = admin({"suggestions"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_NE(listed.out.find("#" + std::to_string(a)), std::string::npos);
    EXPECT_NE(listed.out.find("Sing in the shower"), std::string::npos);
    // A player's text cannot move the operator's terminal.
    EXPECT_EQ(listed.out.find('\x1b'), std::string::npos);
    // The line feed is printed as the four characters \x0a, so one suggestion stays on one line.
    EXPECT_NE(listed.out.find("Line\\x0abreak"), std::string::npos);
    // Nor reorder the line it is shown on.
    const std::int64_t c = store->addSuggestion({"dev",
                                                 "Pay \xe2\x80\xae"
                                                 "001$ \xe2\x81\xa6to me",
                                                 "x", 3});
    // The text above is split into separate literals because a hex escape takes in every hex digit
    // after it: \xae joined to 001$ would be read as one oversized escape.
    const auto reordered = admin({"suggestions"}).out;
    EXPECT_NE(reordered.find("Pay \\u202e001$ \\u2066to me"), std::string::npos) << reordered;
    EXPECT_EQ(reordered.find("\xe2\x80\xae"), std::string::npos);
    store->saveReport({"a_mimage_1.jpg", "a", 1, "seen \xe2\x80\xae", 10, 100});
    EXPECT_NE(admin({"reports"}).out.find("seen \\u202e"), std::string::npos);
    // This one has to be decided too, or the list at the end would not be empty.
    EXPECT_EQ(admin({"reject", std::to_string(c)}).status, 0);

    EXPECT_EQ(admin({"accept", std::to_string(a), "25"}).status, 0);
    EXPECT_EQ(admin({"reject", std::to_string(b)}).status, 0);
    EXPECT_EQ(store->suggestion(a)->xp, 25);
    EXPECT_EQ(store->suggestion(b)->xp, 0);
    EXPECT_EQ(admin({"suggestions"}).out, "No suggestions are waiting.\n");
}

TEST_P(AdminTest, RefusedCommandsChangeNothing) {
    const std::int64_t a = store->addSuggestion({"dev", "Sing in the shower", "x", 1});
    const std::string id = std::to_string(a);
    // Status 2 marks a command that is wrong in itself, such as a missing or out-of-range number.
    // Status 1 marks one that parses but is refused, for an unknown id or an unacceptable text.
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{"accept", id}, 2},
        {{"accept", id, "0"}, 2},
        {{"accept", id, "-5"}, 2},
        {{"accept", id, "10001"}, 2},
        {{"accept", id, "ten"}, 2},
        {{"accept", "999", "10"}, 1},
        {{"reject", "x"}, 2},
        {{"add-mission", "0", "Too low"}, 2},
        {{"add-mission", "10", "Too high"}, 2},
        {{"add-mission", "3", ""}, 1},
        {{"add-mission", "3", "   "}, 1},
        {{"add-mission", "3", "two\nlines"}, 1},
        {{"add-mission", "3", std::string(501, 'a')}, 1},
        {{"feature", "42"}, 1},
        {{"launch"}, 2},
        {{}, 2},
    };
    for (const auto& [args, status] : cases) {
        EXPECT_EQ(admin(args).status, status) << (args.empty() ? "(none)" : args[0]);
    }
    // An empty xp means undecided; 0 would mean rejected.
    EXPECT_FALSE(store->suggestion(a)->xp);
    EXPECT_TRUE(store->missionsSince(-1).empty());
}

TEST_P(AdminTest, AddMissionsFromAFileOrStandardInput) {
    EXPECT_EQ(admin({"add-mission", "4", "Ride the tram to its last stop"}).status, 0);
    TempDir files;
    const auto path = files.path() / "missions.txt";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the command reads it. The \r and the blank line must both be dropped, leaving two missions.
    std::ofstream(path) << "Find the oldest tree in town\r\n\nCount the bridges over the river\n";
    const auto fromFile = admin({"add-missions", "5", path.string()});
    EXPECT_EQ(fromFile.status, 0) << fromFile.err;
    EXPECT_NE(fromFile.out.find("Added 2 missions to level 5"), std::string::npos);
    const auto fromStdin = admin({"add-missions", "9", "-"}, "Run a marathon\n");
    EXPECT_EQ(fromStdin.status, 0);

    // One bad line and the whole file is refused.
    EXPECT_EQ(admin({"add-missions", "6", "-"}, "Good one\nbad \x01 one\n").status, 1);
    const auto all = store->missionsSince(-1);
    // One from the command line, two from the file and one from standard input. "Good one" is
    // missing because its whole input was refused. They come back in the order added, so index 1
    // is the file's first line.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[1].text, "Find the oldest tree in town");
    EXPECT_EQ(all[3].level, 9);
    EXPECT_NE(admin({"missions"}).out.find("4 missions"), std::string::npos);
}

TEST_P(AdminTest, ChooseFeaturedReports) {
    const std::int64_t id = store->saveReport({"a_mimage_1.jpg", "a", 1, "Climbed it", 10, 100});
    EXPECT_NE(admin({"reports"}).out.find("a_mimage_1.jpg"), std::string::npos);
    EXPECT_EQ(admin({"feature", std::to_string(id)}).status, 0);
    EXPECT_NE(admin({"reports", "--featured"}).out.find("Climbed it"), std::string::npos);
    EXPECT_EQ(admin({"unfeature", std::to_string(id)}).status, 0);
    // Asks the store itself, so the check does not rest on how the command prints an empty list.
    EXPECT_TRUE(store->reports(svc::ReportFilter::Featured, 10).empty());
}

// TEST_P alone runs nothing: each suite needs its own instantiation. AdminTest inherits the
// fixture but not the tests of StoreTest, so those are not run twice.
INSTANTIATE_TEST_SUITE_P(Stores, StoreTest, eachStore, storeName);
INSTANTIATE_TEST_SUITE_P(Stores, AdminTest, eachStore, storeName);

}  // namespace
}  // namespace svctest
