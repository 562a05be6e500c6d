// The PostgreSQL store on a real server: start-up migration shared by several
// instances, values bound and kept byte for byte, and what a lost server does
// to an operation in flight.

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pg_server.hpp"
#include "service/pg_store.hpp"

namespace {

using svc_test::PgServer;

// Raw SQL for what the tests set up or look at behind the store's back.
class Psql {
public:
    explicit Psql(const std::string& url) : c_(PQconnectdb(url.c_str()), &PQfinish) {
        if (PQstatus(c_.get()) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(c_.get()));
    }
    // The first column of the first row, or "" when there is none.
    std::string value(const std::string& sql) {
        std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(c_.get(), sql.c_str()), &PQclear);
        const auto st = PQresultStatus(r.get());
        if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) throw std::runtime_error(PQerrorMessage(c_.get()));
        return PQntuples(r.get()) > 0 ? PQgetvalue(r.get(), 0, 0) : "";
    }

private:
    std::unique_ptr<PGconn, decltype(&PQfinish)> c_;
};

// Blocks inserts of the text "slow" for a long time inside the server, so the
// test can pull the server away while an operation is in the middle.
const char* const slowTrigger = R"sql(
CREATE FUNCTION hold_slow() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF NEW.text = 'slow' THEN PERFORM pg_sleep(60); END IF;
  RETURN NEW;
END $$;
CREATE TRIGGER hold_slow BEFORE INSERT ON %TABLE% FOR EACH ROW EXECUTE FUNCTION hold_slow();
)sql";

std::string withTable(std::string sql, const std::string& table) {
    sql.replace(sql.find("%TABLE%"), 7, table);
    return sql;
}

// Waits until a backend of the service sleeps in the trigger.
bool waitForSleeper(Psql& watch) {
    for (int i = 0; i < 400; ++i) {
        if (watch.value("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'plumora-service' "
                        "AND wait_event = 'PgSleep'") != "0")
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

class PgStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Throws with the server's words when PostgreSQL cannot run here: the
        // test fails loudly, it is never skipped.
        ASSERT_NO_THROW(server_ = &PgServer::shared());
        url_ = server_->freshDatabase("store");
    }
    void TearDown() override {
        if (server_ && !server_->running()) server_->start();
    }
    PgServer* server_ = nullptr;
    std::string url_;
};

TEST_F(PgStoreTest, InstancesStartingTogetherMakeTheSchemaOnceAndKeepEarlierData) {
    std::vector<std::thread> starters;
    std::atomic<int> opened{0};
    std::atomic<int> failed{0};
    for (int i = 0; i < 6; ++i)
        starters.emplace_back([&] {
            try {
                svc::openPostgresStore(url_);
                ++opened;
            } catch (const svc::StoreError&) {
                ++failed;
            }
        });
    for (auto& t : starters) t.join();
    EXPECT_EQ(opened, 6);
    EXPECT_EQ(failed, 0);
    Psql sql(url_);
    EXPECT_EQ(sql.value("SELECT count(*) || ':' || max(version) FROM plumora_schema"), "1:2");

    const auto ids = svc::openPostgresStore(url_)->addMissions(4, {"Wave at a bus"}, 100);
    const auto again = svc::openPostgresStore(url_)->missionsSince(0);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].id, ids[0]);
    EXPECT_EQ(again[0].text, "Wave at a bus");
}

TEST_F(PgStoreTest, RefusesASchemaNewerThanItKnows) {
    svc::openPostgresStore(url_);
    Psql(url_).value("UPDATE plumora_schema SET version = 99");
    try {
        svc::openPostgresStore(url_);
        FAIL() << "opened a newer schema";
    } catch (const svc::StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("newer"), std::string::npos) << e.what();
    }
}

TEST_F(PgStoreTest, TextsArriveByteForByte) {
    auto store = svc::openPostgresStore(url_);
    const std::vector<std::string> texts = {
        "It's a \"quote\"; DROP TABLE suggestions;--",
        "$1 $2 \\x00 %s %n",
        "caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x90\xa6",
        std::string(2000, 'x'),
        " leading and trailing ",
    };
    for (const std::string& text : texts) {
        const auto id = store->addSuggestion({"dev-1", text, "a/b", 7});
        const auto back = store->suggestion(id);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->text, text);
        EXPECT_EQ(back->extra, "a/b");
    }
    EXPECT_EQ(store->waitingSuggestions(100).size(), texts.size());
    // PostgreSQL's text holds no NUL: refused, never stored cut short.
    EXPECT_THROW(store->addSuggestion({"dev-1", std::string("a\0b", 3), "", 7}), svc::StoreError);
    EXPECT_EQ(store->waitingSuggestions(100).size(), texts.size());
}

TEST_F(PgStoreTest, ServerGoneInTheMiddleOfATransactionLeavesNothingAndTheNextOperationWorks) {
    auto store = svc::openPostgresStore(url_);
    Psql(url_).value(withTable(slowTrigger, "missions"));
    std::atomic<bool> threw{false};
    std::thread adder([&] {
        try {
            store->addMissions(2, {"one", "two", "slow", "four"}, 50);
        } catch (const svc::StoreError&) {
            threw = true;
        }
    });
    {
        Psql watch(server_->url());
        ASSERT_TRUE(waitForSleeper(watch));
    }
    server_->stop(PgServer::StopMode::Fast);
    adder.join();
    EXPECT_TRUE(threw);
    // While it is away every operation fails the same way, without hanging.
    EXPECT_THROW(store->missionsSince(0), svc::StoreError);

    server_->start();
    EXPECT_TRUE(store->missionsSince(0).empty()) << "the two missions before the cut stayed";
    const auto ids = store->addMissions(2, {"after"}, 60);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(store->missionsSince(0).size(), 1u);
}

TEST_F(PgStoreTest, ConnectionsIdleThroughARestartAreMadeAgainUnseen) {
    auto store = svc::openPostgresStore(url_);
    // Several threads at once leave several connections idle in the store.
    std::vector<std::thread> users;
    for (int i = 0; i < 6; ++i)
        users.emplace_back([&, i] { store->addSuggestion({"dev-" + std::to_string(i), "hello there", "", 1}); });
    for (auto& t : users) t.join();

    for (auto mode : {PgServer::StopMode::Fast, PgServer::StopMode::Immediate}) {
        server_->stop(mode);
        server_->start();
        std::vector<std::thread> again;
        std::atomic<int> failures{0};
        for (int i = 0; i < 6; ++i)
            again.emplace_back([&, i] {
                try {
                    store->resultsFor("dev-" + std::to_string(i));
                } catch (const svc::StoreError&) {
                    ++failures;
                }
            });
        for (auto& t : again) t.join();
        EXPECT_EQ(failures, 0);
    }
    EXPECT_EQ(store->waitingSuggestions(100).size(), 6u);
}

TEST_F(PgStoreTest, ManyThreadsShareABoundedNumberOfConnections) {
    auto store = svc::openPostgresStore(url_);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 60; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                try {
                    store->addSuggestion({"dev-" + std::to_string(t), "idea " + std::to_string(i), "", 1});
                } catch (const svc::StoreError&) {
                    ++failures;
                }
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    Psql sql(url_);
    EXPECT_EQ(sql.value("SELECT count(*) FROM suggestions"), "300");
    const int open =
        std::stoi(sql.value("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                            "AND application_name = 'plumora-service'"));
    EXPECT_GE(open, 1);
    EXPECT_LE(open, 24);
}

TEST_F(PgStoreTest, AnUnreachableServerIsAStoreErrorWithoutThePassword) {
    try {
        svc::openPostgresStore("postgresql://plumora:hunter2@127.0.0.1:1/plumora");
        FAIL() << "connected to a closed port";
    } catch (const svc::StoreError& e) {
        const std::string what = e.what();
        EXPECT_EQ(what.find("hunter2"), std::string::npos) << what;
        EXPECT_NE(what.find("unavailable"), std::string::npos) << what;
    }
}

TEST(PgUrl, PasswordsAreHiddenInLogLines) {
    struct Case {
        const char* url;
        const char* shown;
    } cases[] = {
        {"postgresql://svc:s3cret@db.example:5432/plumora", "postgresql://svc:***@db.example:5432/plumora"},
        {"postgresql://svc@db/plumora?password=s3cret&sslmode=require",
         "postgresql://svc@db/plumora?password=***&sslmode=require"},
        {"postgresql://svc@db:5432/plumora", "postgresql://svc@db:5432/plumora"},
        {"postgres://db/plumora", "postgres://db/plumora"},
        {"postgresql://a:b@c@db/x", "postgresql://a:***@db/x"},
    };
    for (const Case& c : cases) EXPECT_EQ(svc::redactedUrl(c.url), c.shown) << c.url;
    EXPECT_TRUE(svc::isPostgresUrl("postgresql://x/y"));
    EXPECT_TRUE(svc::isPostgresUrl("postgres://x/y"));
    EXPECT_FALSE(svc::isPostgresUrl("/var/lib/plumora"));
    EXPECT_FALSE(svc::isPostgresUrl("mysql://x/y"));
}

}  // namespace
