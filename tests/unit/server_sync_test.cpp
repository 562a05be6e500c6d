#include "game/hub/rules/server_sync.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/core/rules/db_setup.hpp"

namespace game {
namespace {

namespace fs = std::filesystem;

// A database of the game's shape, and the game around the handlers.
class SyncTest : public ::testing::Test, public SyncContext {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() /
              (std::string("plumora-sync-") + info->name() + "-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        auto db = openDatabase();
        ASSERT_TRUE(db);
        Prefs prefs;
        setupDatabase(*db, prefs, dir / "no-catalogue.txt", clock, logger);
    }
    void TearDown() override { fs::remove_all(dir); }

    eng::Logger& log() override { return logger; }
    std::unique_ptr<Database> openDatabase() override { return Database::open(dir / "QV_data.db", clock, logger); }
    void markNewMissionsChecked() override {
        checkedAt = clock.unixSeconds();
        // What the handler decodes must not be known yet when the date moves.
        rowsWhenChecked = missionCount();
    }
    std::optional<std::int64_t> newMissionsHighestId() override { return highestId; }
    void setNewMissionsHighestId(std::int64_t id) override { highestId = id; }

    std::int64_t missionCount() {
        auto db = openDatabase();
        auto st = db->prepare("SELECT count(*) FROM missions");
        st.step();
        return st.columnInt(0);
    }
    struct Mission {
        std::string text;
        std::int64_t level, status;
        std::string report_text, report_image;
        std::int64_t report_xp;
    };
    std::vector<Mission> missions() {
        std::vector<Mission> out;
        auto db = openDatabase();
        auto st =
            db->prepare("SELECT text, level, status, report_text, report_image, report_xp FROM missions ORDER BY id");
        while (st.step() == StepResult::Row)
            out.push_back({st.columnText(0), st.columnInt(1), st.columnInt(2), st.columnText(3), st.columnText(4),
                           st.columnInt(5)});
        return out;
    }
    void addSuggestion(std::int64_t msid, std::int64_t xp, std::int64_t datetime = 100) {
        auto db = openDatabase();
        auto st = db->prepare("INSERT INTO suggestions (text, msid, xp, datetime) VALUES ('idea', ?, ?, ?)");
        st.bind(1, msid);
        st.bind(2, xp);
        st.bind(3, datetime);
        ASSERT_EQ(st.step(), StepResult::Done);
    }
    struct Suggestion {
        std::int64_t msid, xp, datetime;
        bool operator==(const Suggestion&) const = default;
    };
    std::vector<Suggestion> suggestions() {
        std::vector<Suggestion> out;
        auto db = openDatabase();
        auto st = db->prepare("SELECT msid, xp, datetime FROM suggestions ORDER BY id");
        while (st.step() == StepResult::Row) out.push_back({st.columnInt(0), st.columnInt(1), st.columnInt(2)});
        return out;
    }
    static ServiceAnswer ok(std::string body) { return {false, std::move(body)}; }

    fs::path dir;
    eng::FakeClock clock{1767225600};
    eng::ConsoleLogger logger{false, true};
    std::optional<std::int64_t> checkedAt;
    std::int64_t rowsWhenChecked = -1;
    std::optional<std::int64_t> highestId;
};

TEST(SyncRequests, QueryKeysInOrderWithTheBaseFromTheSetting) {
    EXPECT_EQ(serviceBaseUrl(""), "");
    EXPECT_EQ(serviceBaseUrl("plumora.example"), "https://plumora.example");
    EXPECT_EQ(serviceBaseUrl("http://127.0.0.1:8080/"), "http://127.0.0.1:8080");
    EXPECT_EQ(newMissionsUrl("https://p.example", 0, "abc123"),
              "https://p.example/api/export.php?sincedate=0&uid=abc123");
    EXPECT_EQ(newMissionsUrl("https://p.example", 1767225600, "abc"),
              "https://p.example/api/export.php?sincedate=1767225600&uid=abc");
    EXPECT_EQ(suggestionResultsUrl("https://p.example", "abc"), "https://p.example/api/suggest_xpcheck.php?uid=abc");
}

// ---- New missions -------------------------------------------------------------

TEST_F(SyncTest, NewMissionsAreInsertedLockedExactlyAsReceived) {
    const auto r = handleNewMissionsAnswer(
        ok(R"([{"level": 2, "text": "Say \"hi\"; then leave"}, {"level": 9, "text": "x'); DROP TABLE missions;--", "id": 7}])"),
        *this);
    EXPECT_EQ(r.outcome, SyncOutcome::Handled);
    EXPECT_EQ(r.inserted, 2u);
    ASSERT_EQ(missions().size(), 2u);
    EXPECT_EQ(missions()[0].text, "Say \"hi\"; then leave");
    EXPECT_EQ(missions()[0].level, 2);
    EXPECT_EQ(missions()[1].text, "x'); DROP TABLE missions;--");
    for (const auto& m : missions()) {
        EXPECT_EQ(m.status, toInt(MissionStatus::Locked));
        EXPECT_EQ(m.report_text, "");
        EXPECT_EQ(m.report_image, "");
        EXPECT_EQ(m.report_xp, 0);
    }
    EXPECT_EQ(checkedAt, clock.unixSeconds());
    EXPECT_EQ(rowsWhenChecked, 0) << "the date moves before the answer is decoded";
    EXPECT_TRUE(logger.contains("NEW MISSION: level:2, text:Say \"hi\"; then leave"));
    // The same text again is a second row, never merged.
    handleNewMissionsAnswer(ok(R"([{"level": 2, "text": "Say \"hi\"; then leave"}])"), *this);
    EXPECT_EQ(missionCount(), 3);
}

TEST_F(SyncTest, HostileNewMissionsAnswers) {
    struct Case {
        const char* what;
        ServiceAnswer answer;
        bool dateAdvances;
        std::size_t inserted;
    };
    std::string many = "[";
    for (int i = 0; i < 2500; ++i) many += std::string(i ? "," : "") + R"({"level":1,"text":"m"})";
    many += "]";
    const std::vector<Case> cases = {
        {"transport failure", {true, "Couldn't connect"}, false, 0},
        {"ERROR", ok("ERROR"), false, 0},
        {"empty list", ok("[]"), true, 0},
        {"not JSON", ok("<html>oops</html>"), true, 0},
        {"cut-off JSON", ok(R"([{"level":1,"text":"a"})"), true, 0},
        {"object instead of list", ok(R"({"level":1,"text":"a"})"), true, 0},
        {"members of other kinds", ok(R"([1, "two", null, [3]])"), true, 0},
        {"missing fields", ok(R"([{"level":1}, {"text":"t"}, {}])"), true, 0},
        {"wrong types", ok(R"([{"level":"1","text":"t"}, {"level":1.5,"text":"t"}, {"level":1,"text":5},
                                {"level":true,"text":"t"}, {"level":1,"text":null}])"),
         true, 0},
        {"level outside 1 to 9", ok(R"([{"level":0,"text":"t"}, {"level":10,"text":"t"}, {"level":-1,"text":"t"},
                                         {"level":18446744073709551615,"text":"t"}])"),
         true, 0},
        {"1 MB text", ok(R"([{"level":3,"text":")" + std::string(1 << 20, 'a') + R"("}, {"level":3,"text":"ok"}])"),
         true, 1},
        {"good members among bad ones",
         ok(R"([{"level":1,"text":"a"}, {"level":0,"text":"b"}, {"level":9,"text":"c"}])"), true, 2},
        {"more members than one answer may bring", ok(many), true, maxMembersPerAnswer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            auto db = openDatabase();
            db->exec("DELETE FROM missions");
        }
        checkedAt.reset();
        const auto r = handleNewMissionsAnswer(c.answer, *this);
        EXPECT_EQ(checkedAt.has_value(), c.dateAdvances);
        EXPECT_EQ(r.inserted, c.inserted);
        EXPECT_EQ(missionCount(), static_cast<std::int64_t>(c.inserted));
        for (const auto& m : missions()) {
            EXPECT_GE(m.level, 1);
            EXPECT_LE(m.level, 9);
            EXPECT_LE(m.text.size(), maxMissionTextBytes);
        }
    }
    EXPECT_TRUE(logger.contains("New Missions Check Network error: Couldn't connect"));
    EXPECT_TRUE(logger.contains("NewMissions: member 2 skipped: level 10 is not 1 to 9"));
    bool decodeLine = false;
    for (const auto& l : logger.lines()) decodeLine |= l.rfind("NewMissions Decode failed at 1: ", 0) == 0;
    EXPECT_TRUE(decodeLine) << "the position and the decoder's message";
}

TEST_F(SyncTest, ALongAnswerIsLoggedShort) {
    std::string many = "[";
    for (int i = 0; i < 800; ++i) many += std::string(i ? "," : "") + R"({"level":4,"text":"a mission text"})";
    many += "]";
    const auto r = handleNewMissionsAnswer(ok(many), *this);
    EXPECT_EQ(r.inserted, 800u);
    EXPECT_EQ(missionCount(), 800);
    for (const auto& l : logger.lines()) EXPECT_LE(l.size(), maxLoggedBodyBytes + 100);
}

// ---- Suggestion results ----------------------------------------------------------

TEST_F(SyncTest, ResultsAreComparedWithEveryRowOfTheirMsid) {
    addSuggestion(1, -1);
    addSuggestion(2, -1);
    addSuggestion(3, -1);
    addSuggestion(4, 5);
    clock.setUnixSeconds(1767300000);
    const auto r = handleSuggestionResultsAnswer(
        ok(R"([{"msid":1,"xp":5}, {"msid":"2","xp":10}, {"msid":3,"xp":0}, {"msid":4,"xp":5}, {"msid":99,"xp":50}])"),
        *this);
    EXPECT_EQ(r.outcome, SyncOutcome::Handled);
    EXPECT_EQ(r.xpAward, 15);
    EXPECT_EQ(r.xpRows, 3) << "the 0-XP result changed its row too";
    EXPECT_EQ(suggestions(),
              (std::vector<Suggestion>{{1, 5, 1767300000}, {2, 10, 1767300000}, {3, 0, 1767300000}, {4, 5, 100}}));
    // All equal now: nothing changes.
    const auto again = handleSuggestionResultsAnswer(ok(R"([{"msid":1,"xp":5}, {"msid":2,"xp":10}])"), *this);
    EXPECT_EQ(again.xpAward, 0);
    EXPECT_EQ(again.xpRows, 0);
    // A changed value for an awarded suggestion is recorded and awarded whole.
    const auto changed = handleSuggestionResultsAnswer(ok(R"([{"msid":1,"xp":8}])"), *this);
    EXPECT_EQ(changed.xpAward, 8);
    EXPECT_EQ(suggestions()[0].xp, 8);
}

TEST_F(SyncTest, AZeroXpResultStopsTheWaitingAndAwardsNothing) {
    addSuggestion(7, -1);
    const auto r = handleSuggestionResultsAnswer(ok(R"([{"msid":7,"xp":0}])"), *this);
    EXPECT_EQ(r.xpAward, 0);
    EXPECT_EQ(r.xpRows, 1);
    EXPECT_EQ(suggestions()[0].xp, 0);
}

TEST_F(SyncTest, HostileSuggestionResultsChangeNothing) {
    struct Case {
        const char* what;
        ServiceAnswer answer;
        SyncOutcome outcome;
    };
    const std::vector<Case> cases = {
        {"transport failure", {true, "timed out"}, SyncOutcome::NetworkError},
        {"ERROR", ok("ERROR"), SyncOutcome::NetworkError},
        {"not JSON", ok("Fatal error"), SyncOutcome::DecodeFailed},
        {"object instead of list", ok(R"({"msid":1,"xp":5})"), SyncOutcome::DecodeFailed},
        {"missing fields", ok(R"([{"xp":5}, {"msid":1}, {}])"), SyncOutcome::Handled},
        {"wrong types", ok(R"([{"msid":1,"xp":"5"}, {"msid":1,"xp":5.5}, {"msid":true,"xp":5}, {"msid":[1],"xp":5},
                              {"msid":1.5,"xp":5}, {"msid":"","xp":5}])"),
         SyncOutcome::Handled},
        {"XP out of range", ok(R"([{"msid":1,"xp":-3}, {"msid":1,"xp":9223372036854775807}])"), SyncOutcome::Handled},
    };
    addSuggestion(1, -1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = handleSuggestionResultsAnswer(c.answer, *this);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.xpAward, 0);
        EXPECT_EQ(r.xpRows, 0);
        EXPECT_EQ(suggestions(), (std::vector<Suggestion>{{1, -1, 100}}));
    }
    EXPECT_TRUE(logger.contains("SuggestXPCheck: result 1 skipped: no msid"));
}

}  // namespace
}  // namespace game
