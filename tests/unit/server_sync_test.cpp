/*
 * Feeds answers of the service, written out as strings, to the two handlers and checks what they
 * leave behind; no request is sent. SyncTest is both the gtest fixture and the SyncContext the
 * handlers call back into, so a test passes *this and then reads the tables, checkedAt, highestId
 * and the logger. The tables live in a database file that handlers and helpers open separately,
 * and they share their data through it. Within one test the state carries on from call to call, so
 * the order of the calls matters. The paging tests go further and let a small model of the service
 * answer from the date and id the game would send.
 */
#include "game/hub/rules/server_sync.hpp"

#include <fmt/format.h>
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
    // The test's name and the process id make the directory its own, so tests running side by side
    // don't meet; a directory left under the same name is removed first. If the ASSERT fails,
    // gtest skips the test's body but still runs TearDown.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() /
              (std::string("plumora-sync-") + info->name() + "-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        auto db = openDatabase();
        ASSERT_TRUE(db);
        Prefs prefs;
        // Nothing here creates the catalogue file that is named, and the tests count on a missions
        // table that starts empty.
        setupDatabase(*db, prefs, dir / "no-catalogue.txt", clock, logger);
    }
    void TearDown() override { fs::remove_all(dir); }

    eng::Logger& log() override { return logger; }
    // A new connection to the same file at each call, so the helpers read what a handler has put
    // into the file and not what some connection still holds.
    std::unique_ptr<Database> openDatabase() override { return Database::open(dir / "QV_data.db", clock, logger); }
    // Called by the handler in the middle of its work. The row count taken here is what later
    // tells at which point that was.
    void markNewMissionsChecked() override {
        checkedAt = clock.unixSeconds();
        // What the handler decodes must not be known yet when the date moves.
        rowsWhenChecked = missionCount();
    }
    std::optional<std::int64_t> newMissionsHighestId() override { return highestId; }
    void setNewMissionsHighestId(std::int64_t id) override { highestId = id; }

    // count(*) gives one row even for an empty table, so the result of the step needs no check.
    std::int64_t missionCount() {
        auto db = openDatabase();
        auto st = db->prepare("SELECT count(*) FROM missions");
        st.step();
        return st.columnInt(0);
    }
    // Filled by position in missions(): the order of the fields has to stay that of the SELECT
    // list there.
    struct Mission {
        std::string text;
        std::int64_t level, status;
        std::string report_text, report_image;
        std::int64_t report_xp;
    };
    // Ordered by id because the tests pick missions by index. Each call reads the table again, so
    // a vector kept from before a handler call is out of date.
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
    // An xp of -1 marks a suggestion still waiting for its result. The default datetime of 100 is
    // far from the clock's times, so a row that a handler has stamped stands out. A failed ASSERT
    // leaves only this helper, and the test goes on.
    void addSuggestion(std::int64_t msid, std::int64_t xp, std::int64_t datetime = 100) {
        auto db = openDatabase();
        auto st = db->prepare("INSERT INTO suggestions (text, msid, xp, datetime) VALUES ('idea', ?, ?, ?)");
        st.bind(1, msid);
        st.bind(2, xp);
        st.bind(3, datetime);
        ASSERT_EQ(st.step(), StepResult::Done);
    }
    // The defaulted comparison lets a test compare the whole table with a list in one go,
    // untouched columns included.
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
    // The first member says that the transport failed. With true there, the string is the error's
    // text and not a body.
    static ServiceAnswer ok(std::string body) { return {false, std::move(body)}; }

    fs::path dir;
    eng::FakeClock clock{1767225600};
    eng::ConsoleLogger logger{false, true};
    // Empty until the handler moves the date; a test that wants to see it move again has to reset
    // it.
    std::optional<std::int64_t> checkedAt;
    // -1 means the date was never moved, which an empty table's 0 could not say.
    std::int64_t rowsWhenChecked = -1;
    // Empty is an older game's store that never kept an id, 0 a new game that has seen none yet.
    // The first is asked for by date, the second by id.
    std::optional<std::int64_t> highestId;
};

TEST(SyncRequests, QueryKeysInOrderWithTheBaseFromTheSetting) {
    EXPECT_EQ(serviceBaseUrl(""), "");
    // A bare host gets https, while a setting with its own scheme keeps it and only loses the
    // slash at the end, as the paths begin with one.
    EXPECT_EQ(serviceBaseUrl("plumora.example"), "https://plumora.example");
    EXPECT_EQ(serviceBaseUrl("http://127.0.0.1:8080/"), "http://127.0.0.1:8080");
    EXPECT_EQ(newMissionsUrl("https://p.example", 0, "abc123"),
              "https://p.example/api/export.php?sincedate=0&uid=abc123");
    EXPECT_EQ(newMissionsUrl("https://p.example", 1767225600, "abc"),
              "https://p.example/api/export.php?sincedate=1767225600&uid=abc");
    // An id of 0 is still sent. Leaving after= out means going by date, so the two must not fall
    // together.
    EXPECT_EQ(newMissionsUrl("https://p.example", 1767225600, "abc", 0),
              "https://p.example/api/export.php?sincedate=1767225600&uid=abc&after=0");
    EXPECT_EQ(newMissionsUrl("https://p.example", 5, "abc", 4800),
              "https://p.example/api/export.php?sincedate=5&uid=abc&after=4800");
    EXPECT_EQ(suggestionResultsUrl("https://p.example", "abc"), "https://p.example/api/suggest_xpcheck.php?uid=abc");
}

// ---- New missions -------------------------------------------------------------

TEST_F(SyncTest, NewMissionsAreInsertedLockedExactlyAsReceived) {
    // One text has quotes and a semicolon, the other would end an SQL statement if it were pasted
    // into one. Both have to come back character for character, with or without an id beside them.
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
    // An empty optional equals no number, so this also fails when the date was not moved at all.
    EXPECT_EQ(checkedAt, clock.unixSeconds());
    EXPECT_EQ(rowsWhenChecked, 0) << "the date moves before the answer is decoded";
    EXPECT_TRUE(logger.contains("NEW MISSION: level:2, text:Say \"hi\"; then leave"));
    // The same text again is a second row, never merged.
    handleNewMissionsAnswer(ok(R"([{"level": 2, "text": "Say \"hi\"; then leave"}])"), *this);
    // The repeated member has no id, so there is nothing to know it by: 2 rows and 1 more.
    EXPECT_EQ(missionCount(), 3);
}

TEST_F(SyncTest, HostileNewMissionsAnswers) {
    struct Case {
        const char* what;
        ServiceAnswer answer;
        // False only for a failed transport and the body ERROR. Any other body moves the date,
        // even one that cannot be decoded.
        bool dateAdvances;
        std::size_t inserted;
    };
    // The members have no ids, so none is dropped as a repeat and the cap alone decides. Raising
    // maxMembersPerAnswer above 2500 would make this case fail.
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
        // The JSON library throws on numbers beyond a double: an answer that
        // could not be decoded, never a crash.
        {"a level beyond the range of a double", ok(R"([{"level":1e400,"text":"t"}])"), true, 0},
        {"an id beyond the range of a double", ok(R"([{"level":1,"text":"t","id":-1e999}])"), true, 0},
        {"nested a million deep", ok(std::string(500000, '[') + std::string(500000, ']')), true, 0},
        {"a member nested deep",
         ok(R"([{"level":1,"text":"t","x":)" + std::string(40, '[') + std::string(40, ']') + "}]"), true, 0},
        {"texts with a NUL or a line break",
         ok(R"([{"level":1,"text":"a\u0000b"}, {"level":1,"text":"a\nb"}, {"level":1,"text":"a\rb"},
                {"level":1,"text":"a\u2028b"}, {"level":1,"text":"a\u2029b"}, {"level":1,"text":"a\tb ok"}])"),
         true, 1},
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
            // The inner block closes this connection before the handler opens its own.
            auto db = openDatabase();
            db->exec("DELETE FROM missions");
        }
        checkedAt.reset();
        const auto r = handleNewMissionsAnswer(c.answer, *this);
        EXPECT_EQ(checkedAt.has_value(), c.dateAdvances);
        EXPECT_EQ(r.inserted, c.inserted);
        // The count reported and the rows stored must agree, so a skipped member may neither be
        // counted nor leave a row.
        EXPECT_EQ(missionCount(), static_cast<std::int64_t>(c.inserted));
        for (const auto& m : missions()) {
            EXPECT_GE(m.level, 1);
            EXPECT_LE(m.level, 9);
            EXPECT_LE(m.text.size(), maxMissionTextBytes);
        }
    }
    // The log is not emptied between the cases, so these lines are looked for in the output of all
    // of them.
    EXPECT_TRUE(logger.contains("New Missions Check Network error: Couldn't connect"));
    // Members are numbered from 1: level 10 is the second in its list.
    EXPECT_TRUE(logger.contains("NewMissions: member 2 skipped: level 10 is not 1 to 9"));
    EXPECT_TRUE(logger.contains("NewMissions: member 2 skipped: a text with a line break"));
    EXPECT_TRUE(logger.contains("NewMissions: member 1 skipped: a text with a NUL"));
    // rfind with position 0 can match only at the start of a line. Start and part are given apart
    // because the position between them varies.
    const auto logged = [&](const std::string& start, const std::string& part) {
        for (const auto& l : logger.lines())
            if (l.rfind(start, 0) == 0 && l.find(part) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(logged("NewMissions Decode failed at 1: ", "")) << "the position and the decoder's message";
    EXPECT_TRUE(logged("NewMissions Decode failed at ", "number overflow parsing '1e400'"));
    // From the million brackets: with 32 levels allowed, the 33rd opening bracket is at offset 32,
    // counted from 0. The single deep member has 27 characters before its own brackets and so
    // stops further on.
    EXPECT_TRUE(logged("NewMissions Decode failed at 32: ", "nested deeper than 32 levels"));
}

TEST_F(SyncTest, ALongAnswerIsLoggedShort) {
    // 800 members of 35 bytes with their commas and brackets make a body of 28801 bytes. The check
    // below means something only while maxLoggedBodyBytes is well under that, and the count of 800
    // needs a member cap of at least 800.
    std::string many = "[";
    for (int i = 0; i < 800; ++i) many += std::string(i ? "," : "") + R"({"level":4,"text":"a mission text"})";
    many += "]";
    const auto r = handleNewMissionsAnswer(ok(many), *this);
    EXPECT_EQ(r.inserted, 800u);
    EXPECT_EQ(missionCount(), 800);
    // The 100 bytes leave room for the words around the quoted body.
    for (const auto& l : logger.lines()) EXPECT_LE(l.size(), maxLoggedBodyBytes + 100);
}

TEST_F(SyncTest, NewMissionsOfAnUnlockedLevelCanBeDrawn) {
    {
        // Done before the answer comes, as a new mission gets its status from its level when it is
        // stored.
        auto db = openDatabase();
        db->exec("UPDATE levels SET status = 1 WHERE id = 4");
    }
    handleNewMissionsAnswer(ok(R"([{"level":1,"text":"one"}, {"level":4,"text":"four"}, {"level":5,"text":"five"}])"),
                            *this);
    const auto m = missions();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].status, toInt(MissionStatus::Available)) << "level 1 is open from the start";
    EXPECT_EQ(m[1].status, toInt(MissionStatus::Available));
    EXPECT_EQ(m[2].status, toInt(MissionStatus::Locked)) << "opened with its level";
}

// ---- Pages of new missions --------------------------------------------------------

// A page of the service: members with ids first..last.
std::string page(std::int64_t first, std::int64_t last, int level = 2) {
    // The ids run without gaps, so page(2, 5) has four members.
    std::string s = "[";
    // In the format, doubled braces print one brace; the first plain pair is the comma, left out
    // before the first member.
    for (std::int64_t id = first; id <= last; ++id)
        s += fmt::format("{}{{\"id\":{},\"level\":{},\"text\":\"mission {}\"}}", id == first ? "" : ",", id, level, id);
    return s + "]";
}

TEST_F(SyncTest, TheHighestIdOfAPageIsKeptAndNoIdIsStoredTwice) {
    // Asks anew at each call, and the answer is the larger of highestId and the ids stored with
    // the missions. Either one alone may lag behind, as the steps below show.
    auto known = [&] { return knownServiceMissionId(*openDatabase(), highestId); };
    EXPECT_EQ(known(), std::nullopt) << "an older game's first check goes by date";
    highestId = 0;
    EXPECT_EQ(known(), 0);

    auto r = handleNewMissionsAnswer(ok(page(1, 3)), *this);
    EXPECT_EQ(r.inserted, 3u);
    EXPECT_TRUE(r.askAgain);
    EXPECT_EQ(highestId, 3);
    // A crash after the missions were committed and before the preferences
    // were saved: the ids stored with the missions still say where to go on.
    highestId = 0;
    EXPECT_EQ(known(), 3);
    // The same page again (a service that ignores after=, a retry) and one
    // overlapping it: nothing twice.
    r = handleNewMissionsAnswer(ok(page(1, 3)), *this);
    EXPECT_EQ(r.inserted, 0u);
    EXPECT_FALSE(r.askAgain) << "nothing new: no further page is asked for";
    r = handleNewMissionsAnswer(ok(page(2, 5)), *this);
    // Missions 2 and 3 are in the table already, so only 4 and 5 are new.
    EXPECT_EQ(r.inserted, 2u);
    EXPECT_EQ(highestId, 5);
    EXPECT_TRUE(logger.contains("NewMissions: member 1 skipped: mission 2 came before"));
    // An id twice in one answer is one mission.
    handleNewMissionsAnswer(ok(R"([{"id":9,"level":1,"text":"a"},{"id":9,"level":1,"text":"a"}])"), *this);
    // Three from the first page, two from the overlapping one and one for id 9.
    EXPECT_EQ(missionCount(), 6);

    // Refused members are passed for good; members without a usable id are
    // taken as an older service sends them, and move nothing.
    r = handleNewMissionsAnswer(
        ok(R"([{"id":10,"level":0,"text":"x"}, {"id":11,"level":1,"text":"a\nb"}, {"level":3,"text":"no id"},
               {"id":"12","level":3,"text":"id as text"}, {"id":1e3,"level":3,"text":"fraction id"}])"),
        *this);
    // The three members without a whole-number id: none at all, one as text, and 1e3, which JSON
    // decodes as a floating-point number. Neither 12 nor 1000 becomes the highest id.
    EXPECT_EQ(r.inserted, 3u);
    EXPECT_EQ(highestId, 11);
    // The highest stored id is 9 here, because 10 and 11 were refused; the 11 comes from
    // highestId. Without it the refused members would be sent again at each check.
    EXPECT_EQ(known(), 11);
}

TEST_F(SyncTest, AnAnswerOverTheMemberCapGoesOnFromItsLastTakenId) {
    highestId = 0;
    const auto r = handleNewMissionsAnswer(ok(page(1, 1500)), *this);
    EXPECT_EQ(r.inserted, maxMembersPerAnswer);
    // The ids start at 1, so the last one taken equals the number taken. Had the id moved on to
    // 1500, the members past the cap would never be asked for again.
    EXPECT_EQ(highestId, static_cast<std::int64_t>(maxMembersPerAnswer)) << "the rest comes with the next page";
    EXPECT_TRUE(r.askAgain);
}

// The service's paging as the game meets it: pages of 500 in id order, above
// `after` when the game sends it, otherwise by the game's date.
struct CatalogueModel {
    struct Entry {
        std::int64_t id, added;
    };
    std::vector<Entry> entries;
    // The service's own clock, moved by hand. The phone's clock is set from it with the skew
    // added.
    std::int64_t now = 0;
    // Ids go on from the number of entries, so the vector stays in id order without gaps, and
    // answer() relies on that order for its pages.
    void add(int n) {
        for (int i = 0; i < n; ++i) entries.push_back({static_cast<std::int64_t>(entries.size()) + 1, now});
    }
    std::string answer(std::int64_t sincedate, std::optional<std::int64_t> after) const {
        std::string s = "[";
        int n = 0;
        for (const auto& e : entries) {
            // When after is given the date plays no part. By date the upper end is open: what was
            // added in this very second is not sent yet, which is why the test moves now on after
            // adding.
            const bool wanted = after ? e.id > *after : (e.added >= sincedate && e.added < now);
            if (!wanted || n == 500) continue;
            // n++ counts the member and picks the comma in one: 0 before the first gives none.
            s += fmt::format("{}{{\"id\":{},\"level\":3,\"text\":\"mission {}\"}}", n++ ? "," : "", e.id, e.id);
        }
        return s + "]";
    }
};

// A clock a day ahead or behind would lose or repeat missions if the game went by date. The last
// case starts by date, and once its first page has stored ids it goes on by id.
TEST_F(SyncTest, EveryMissionOfABacklogArrivesOnceWhateverThePhonesClock) {
    struct Case {
        std::int64_t skew;  // the phone's clock minus the service's
        bool newGame;       // false: an older game's store, without the highest id
    };
    for (const Case c : {Case{0, true}, Case{86400, true}, Case{-86400, true}, Case{0, false}}) {
        SCOPED_TRACE(fmt::format("skew {}, new game {}", c.skew, c.newGame));
        {
            auto db = openDatabase();
            db->exec("DELETE FROM missions");
        }
        CatalogueModel service;
        service.now = 1767225600;
        highestId = c.newGame ? std::optional<std::int64_t>(0) : std::nullopt;
        // The older game last checked eight days ago by the phone's clock, so the backlog falls
        // after that date.
        checkedAt = c.newGame ? std::nullopt : std::optional<std::int64_t>(service.now - 8 * 86400 + c.skew);
        std::int64_t requests = 0;
        // One visit of the menu: ask, and ask again at once while a page
        // brings anything new.
        auto check = [&] {
            clock.setUnixSeconds(service.now + c.skew);
            // The page limit has to be at least 11, or the backlog would not be through in one
            // visit.
            for (int pages = 0; pages < maxNewMissionPagesPerCheck; ++pages) {
                // Read again for each page, as the page before has moved it.
                const auto after = knownServiceMissionId(*openDatabase(), highestId);
                ++requests;
                // The answer is built before the handler runs, so it uses the date of the check
                // before; a new game without one sends 0.
                if (!handleNewMissionsAnswer(ok(service.answer(checkedAt.value_or(0), after)), *this).askAgain) break;
            }
        };
        service.add(4800);
        service.now += 10;
        check();
        EXPECT_EQ(missionCount(), 4800);
        // 4800 missions are nine pages of 500 and one of 300. The tenth still brings something
        // new, so an eleventh is asked for and comes back empty.
        EXPECT_EQ(requests, 11) << "ten full pages and the empty one that ends the check";
        EXPECT_EQ(highestId, 4800);
        // Missions added between two checks of a phone whose clock is off.
        service.now += 3600;
        // Added 3600 seconds after the first check. A phone 86400 seconds ahead has stored a later
        // date than that, so by date alone these seven would never come.
        service.add(7);
        service.now += 7 * 86400;
        check();
        EXPECT_EQ(missionCount(), 4807);
        auto db = openDatabase();
        // Together with the row count of 4807, as many different ids between 1 and 4807 leave no
        // room for a gap or a repeat.
        auto st = db->prepare("SELECT count(DISTINCT service_id), min(service_id), max(service_id) FROM missions");
        ASSERT_EQ(st.step(), StepResult::Row);
        EXPECT_EQ(st.columnInt(0), 4807);
        EXPECT_EQ(st.columnInt(1), 1);
        EXPECT_EQ(st.columnInt(2), 4807);
    }
}

// ---- Suggestion results ----------------------------------------------------------

TEST_F(SyncTest, ResultsAreComparedWithEveryRowOfTheirMsid) {
    // Three suggestions wait for a result and the fourth already has the 5 XP it will be sent
    // again.
    addSuggestion(1, -1);
    addSuggestion(2, -1);
    addSuggestion(3, -1);
    addSuggestion(4, 5);
    // Moved so that rows changed by the handler get a time of their own.
    clock.setUnixSeconds(1767300000);
    const auto r = handleSuggestionResultsAnswer(
        ok(R"([{"msid":1,"xp":5}, {"msid":"2","xp":10}, {"msid":3,"xp":0}, {"msid":4,"xp":5}, {"msid":99,"xp":50}])"),
        *this);
    EXPECT_EQ(r.outcome, SyncOutcome::Handled);
    // 5 + 10 + 0. The msid sent as text counts, the unchanged fourth adds nothing, and 99 has no
    // row.
    EXPECT_EQ(r.xpAward, 15);
    EXPECT_EQ(r.xpRows, 3) << "the 0-XP result changed its row too";
    EXPECT_EQ(r.awards, (std::vector<SuggestionAward>{{"idea", 5}, {"idea", 10}, {"idea", 0}}));
    // The fourth row keeps its datetime of 100: an equal value does not touch the row.
    EXPECT_EQ(suggestions(),
              (std::vector<Suggestion>{{1, 5, 1767300000}, {2, 10, 1767300000}, {3, 0, 1767300000}, {4, 5, 100}}));
    // All equal now: nothing changes.
    const auto again = handleSuggestionResultsAnswer(ok(R"([{"msid":1,"xp":5}, {"msid":2,"xp":10}])"), *this);
    EXPECT_EQ(again.xpAward, 0);
    EXPECT_EQ(again.xpRows, 0);
    // A changed value for an awarded suggestion is recorded and awarded whole.
    const auto changed = handleSuggestionResultsAnswer(ok(R"([{"msid":1,"xp":8}])"), *this);
    // The full 8, not the 3 above the 5 awarded before.
    EXPECT_EQ(changed.xpAward, 8);
    EXPECT_EQ(suggestions()[0].xp, 8);
}

TEST_F(SyncTest, AZeroXpResultStopsTheWaitingAndAwardsNothing) {
    addSuggestion(7, -1);
    const auto r = handleSuggestionResultsAnswer(ok(R"([{"msid":7,"xp":0}])"), *this);
    EXPECT_EQ(r.xpAward, 0);
    // A change of the row without any award: whoever looks at xpAward alone would not notice that
    // the result had come.
    EXPECT_EQ(r.xpRows, 1);
    EXPECT_EQ(suggestions()[0].xp, 0);
}

TEST_F(SyncTest, HostileSuggestionResultsChangeNothing) {
    struct Case {
        const char* what;
        ServiceAnswer answer;
        SyncOutcome outcome;
    };
    // Handled says only that the list was decoded, even when each of its members was skipped. An
    // XP of 9223372036854775807 is the largest signed 64-bit number, so adding anything to it
    // would overflow the award.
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
        {"XP beyond the range of a double", ok(R"([{"msid":42,"xp":1e400}])"), SyncOutcome::DecodeFailed},
        {"msid beyond the range of a double", ok(R"([{"msid":1e400,"xp":5}])"), SyncOutcome::DecodeFailed},
        {"nested a million deep", ok(std::string(500000, '[') + std::string(500000, ']')), SyncOutcome::DecodeFailed},
    };
    // The one waiting row, with the msid most of the bad members name, so wrongly accepting one
    // would show. It is not put back between the cases, because none may change it.
    addSuggestion(1, -1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = handleSuggestionResultsAnswer(c.answer, *this);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.xpAward, 0);
        EXPECT_EQ(r.xpRows, 0);
        // The datetime of 100 shows that the row was not even rewritten with the same XP.
        EXPECT_EQ(suggestions(), (std::vector<Suggestion>{{1, -1, 100}}));
    }
    EXPECT_TRUE(logger.contains("SuggestXPCheck: result 1 skipped: no msid"));
    // Searched by hand because the position in the line varies: the start and the refused number
    // have to be in the same line.
    bool overflow = false;
    for (const auto& l : logger.lines())
        overflow |= l.rfind("SuggestXPCheck Decode failed at ", 0) == 0 && l.find("1e400") != std::string::npos;
    EXPECT_TRUE(overflow);
}

}  // namespace
}  // namespace game
