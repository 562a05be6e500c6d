// The web-service checks in the running game, with the service played by the
// fake transport: when they are sent, what they send, and what their answers
// do wherever the player is.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.hpp"
#include "game/core/navigation.hpp"
#include "game/core/platform.hpp"
#include "game/core/progress.hpp"
#include "game/core/session.hpp"
#include "game/services/server_checks.hpp"

using namespace testing_support;

namespace {

// The tests expect this value after "uid=" in the URLs. No test hands it to the game, so it has to
// equal the uid the game runs with under the harness.
constexpr const char* kUid = "0123456789abcdef0123456789abcdef";

class ServerSyncTest : public AppFixture {
protected:
    // Builds and starts a game with a service host set. The bare name, given without a scheme, is
    // asked over https, as the URLs expected below show. The tests that loop call it again for
    // each case, so that each begins with a new game.
    void startOnline() {
        HarnessOptions o;
        o.settings.webServiceHost = "plumora.test";
        make(std::move(o));
        start();
    }
    // The ASSERT leaves this helper, not the test that called it: after a failed statement the
    // test is marked failed but runs on.
    void exec(const std::string& sql) {
        auto db = h->db();
        ASSERT_TRUE(db && db->exec(sql)) << sql;
    }
    // Gives the first column of the first row, so it serves for any single number, such as one
    // row's xp, as well as for count(*). The query has to yield a row.
    std::int64_t count(const std::string& sql) {
        auto db = h->db();
        auto st = db->prepare(sql);
        st.step();
        return st.columnInt(0);
    }
    // Removes the menu first so that it appears afresh even when it is already the current scene.
    // The tests read the requests as soon as this returns, so the two advances together must
    // outlast the transition and reach the moment the checks are sent.
    void enterMenu() {
        app().nav().removeScene("scene_menu");
        app().nav().sbTrans("scene_menu");
        advance(app().nav().sftime + 100);
        advance(1100);
    }
    // Moves the lowest-numbered mission of status 1 to status 3. The SQL goes round the progress
    // object, so its count has to be brought up to date by hand. The new missions check depends on
    // this: with a waiting suggestion alone one request goes out, with an accomplished mission as
    // well there are two.
    void accomplishOne() {
        exec("UPDATE missions SET status=3 WHERE id=(SELECT min(id) FROM missions WHERE status=1)");
        app().progress().updateMACount();
    }
};

TEST_F(ServerSyncTest, FirstNewMissionsCheckSendsSinceDateZeroAndStoresLockedMissions) {
    startOnline();
    accomplishOne();
    app().progress().prefs.qv_checkedNewMissionDate.reset();
    enterMenu();
    // No suggestion is waiting here, so the award check stays silent and the one request is the
    // new missions check. The cleared date goes out as sincedate=0.
    ASSERT_EQ(h->http().requests().size(), 1u);
    const std::string url = h->http().requests()[0].url;
    EXPECT_EQ(url, std::string("https://plumora.test/api/export.php?sincedate=0&uid=") + kUid + "&after=0");
    EXPECT_TRUE(h->log().contains("Check new missions URL: " + url));
    // The menu is left before the answer comes: it is handled all the same.
    app().nav().sfTrans("scene_list");
    // Runs the transition to its end, so that the menu is really gone when the answer arrives.
    advance(app().nav().sftime + 100);
    const auto before = count("SELECT count(*) FROM missions");
    ASSERT_TRUE(
        h->http().respond("export.php", eng::FakeHttpClient::answer(200, R"([{"level":5,"text":"Feed a duck"}])")));
    advance(50);
    EXPECT_EQ(count("SELECT count(*) FROM missions"), before + 1);
    // Level 5 is not open yet, so the mission is stored with status 0; one of an open level would
    // get status 1.
    EXPECT_EQ(count("SELECT count(*) FROM missions WHERE text='Feed a duck' AND level=5 AND status=0"), 1);
    // The date kept is the clock's once the answer is handled. It is what holds back the check
    // when the menu is entered again below.
    EXPECT_EQ(app().progress().prefs.qv_checkedNewMissionDate, app().platform().now());
    EXPECT_EQ(app().nav().currentSceneName(), "scene_list") << "the answer changes no screen";

    // Answered now: the next appearance of the menu asks nothing.
    enterMenu();
    // The list holds every request since the start, so a size still at 1 means that the second
    // visit added none.
    EXPECT_EQ(h->http().requests().size(), 1u);
}

TEST_F(ServerSyncTest, PagesOfNewMissionsAreAskedForUntilOneBringsNothing) {
    startOnline();
    accomplishOne();
    app().progress().prefs.qv_checkedNewMissionDate.reset();
    enterMenu();
    const std::string first = std::string("https://plumora.test/api/export.php?sincedate=0&uid=") + kUid;
    ASSERT_EQ(h->http().pendingUrl("export.php"), first + "&after=0");
    const auto before = count("SELECT count(*) FROM missions");
    // The highest id of this page is 2, which becomes "&after=2" in the next request. The levels
    // differ on purpose: 1 is open and 6 is not.
    ASSERT_TRUE(h->http().respond("export.php", eng::FakeHttpClient::answer(200, R"([{"id":1,"level":1,"text":"a"},
                                                                                 {"id":2,"level":6,"text":"b"}])")));
    advance(50);
    // Asked again at once, from the highest id, in the same visit.
    const auto date = app().progress().prefs.qv_checkedNewMissionDate.value_or(0);
    // The follow-up carries the date stored with the first page instead of 0, so both the date and
    // the highest id must be updated before it is built.
    EXPECT_EQ(h->http().pendingUrl("export.php"),
              "https://plumora.test/api/export.php?sincedate=" + std::to_string(date) + "&uid=" + kUid + "&after=2");
    EXPECT_EQ(app().progress().prefs.qv_newMissionsHighestId, 2);
    // A single mission is still followed by another request: the size of a page does not end the
    // check, only an empty one does.
    ASSERT_TRUE(
        h->http().respond("export.php", eng::FakeHttpClient::answer(200, R"([{"id":3,"level":1,"text":"c"}])")));
    advance(50);
    ASSERT_TRUE(h->http().respond("export.php", eng::FakeHttpClient::answer(200, "[]")));
    advance(50);
    EXPECT_EQ(h->http().pendingCount(), 0u) << "an empty page ends the check";
    // Two missions from the first page, one from the second and none from the last make 3.
    EXPECT_EQ(count("SELECT count(*) FROM missions") - before, 3);
    // Level 1 is open: its new missions can be drawn at once.
    EXPECT_EQ(count("SELECT count(*) FROM missions WHERE text IN ('a','c') AND status=1"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM missions WHERE text='b' AND status=0"), 1);
    // The highest id outlives the run.
    h->restart();
    h->start();
    EXPECT_EQ(app().progress().prefs.qv_newMissionsHighestId, 3);
}

// In a window a page of a thousand missions is stored beside the game, in
// one transaction: the frames go on meanwhile, the game's own connections
// see all of it or none, and a game that ends before the page is stored
// keeps it whole and asks for nothing twice.
TEST_F(ServerSyncTest, InAWindowAThousandMissionsAreStoredBesideTheGameAllOrNone) {
    // Both rounds start alike and part after the first frame: one lets the storing finish, the
    // other restarts the game in the middle of it.
    for (const bool endEarly : {false, true}) {
        SCOPED_TRACE(endEarly ? "the game ends while the page is stored" : "stored");
        startOnline();
        // The window's draw budget is what selects storing beside the game. It belongs to the
        // engine, so it is set again after the restart below.
        h->engine().setDrawBudget(eng::windowDrawBudget);
        accomplishOne();
        app().progress().prefs.qv_checkedNewMissionDate.reset();
        enterMenu();
        ASSERT_TRUE(h->http().pendingUrl("export.php"));
        const auto before = count("SELECT count(*) FROM missions");
        std::string page = "[";
        for (int i = 1; i <= 1000; ++i)
            page += R"({"id":)" + std::to_string(i) + R"(,"level":2,"text":"Mission )" + std::to_string(i) + R"("},)";
        // Each entry ends in a comma; the last one is overwritten by the closing bracket, which
        // makes the page valid JSON.
        page.back() = ']';
        ASSERT_TRUE(h->http().respond("export.php", eng::FakeHttpClient::answer(200, page)));
        // One frame takes up the answer and hands the page over. The two checks that follow must
        // come before any query on the missions, since a query waits until the page is stored.
        h->engine().frame();
        EXPECT_TRUE(app().progress().writingBeside());
        EXPECT_TRUE(app().serverChecks().newMissionsCheckWaiting());
        if (endEarly) {
            h->restart();
            h->start();
            h->engine().setDrawBudget(eng::windowDrawBudget);
            // Counted before the menu is entered again, so the thousand rows can only come from
            // the page taken up before the restart.
            EXPECT_EQ(count("SELECT count(*) FROM missions") - before, 1000);
            // Asked again, after the highest id the missions carry.
            accomplishOne();
            app().progress().prefs.qv_checkedNewMissionDate.reset();
            enterMenu();
            const auto url = h->http().pendingUrl("export.php");
            ASSERT_TRUE(url);
            EXPECT_NE(url->find("&after=1000"), std::string::npos) << *url;
            // The same page once more, with ids 1 to 1000 that are already stored: it must add no
            // rows, which the counts after the loop confirm.
            ASSERT_TRUE(h->http().respond("export.php", eng::FakeHttpClient::answer(200, page)));
        } else {
            // The game's own connection waits for the whole page.
            EXPECT_EQ(count("SELECT count(*) FROM missions") - before, 1000);
        }
        // The storing runs in real time, so moving the game's clock is not enough and each round
        // also sleeps 2 ms. Requests for a further page are answered with an empty list, or the
        // check would never end. 500 rounds bound the wait if it hangs.
        for (int i = 0; i < 500 && app().serverChecks().newMissionsCheckWaiting(); ++i) {
            advance(16);
            if (h->http().pendingCount() > 0) h->http().respond("export.php", eng::FakeHttpClient::answer(200, "[]"));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_FALSE(app().serverChecks().newMissionsCheckWaiting());
        EXPECT_EQ(count("SELECT count(*) FROM missions") - before, 1000) << "nothing twice";
        // Beside the row count this shows that the thousand rows carry a thousand different
        // service ids, so no id was stored twice in place of another.
        EXPECT_EQ(count("SELECT count(DISTINCT service_id) FROM missions WHERE service_id IS NOT NULL"), 1000);
        // Kept once stored (a game that ended first has it from the missions).
        if (!endEarly) {
            // Left out for the early end, where the highest id was found from the missions and the
            // stored value is not what this test is about.
            EXPECT_EQ(app().progress().prefs.qv_newMissionsHighestId, 1000);
        }
    }
}

// Both checks are made due, one by the accomplished mission and one by the suggestion. The second
// visit to the menu finds both still unanswered and must leave them at that.
TEST_F(ServerSyncTest, ASecondAppearanceWhileTheAnswerIsOutSendsNoSecondRequest) {
    startOnline();
    accomplishOne();
    exec("INSERT INTO suggestions (text, msid) VALUES ('idea', 3)");
    enterMenu();
    enterMenu();
    EXPECT_EQ(h->http().requests().size(), 2u) << "one of each check";
    EXPECT_EQ(h->http().pendingCount(), 2u);
}

// Compares names exactly, case included, and gives the first match. "(none)" makes a missing
// header readable in the failure message.
std::string headerOf(const eng::HttpRequest& r, const std::string& name) {
    for (const auto& [n, v] : r.headers)
        if (n == name) return v;
    return "(none)";
}

TEST_F(ServerSyncTest, BothChecksCarryTheSecretWhichNoDumpOrLogLineShows) {
    startOnline();
    accomplishOne();
    exec("INSERT INTO suggestions (text, msid) VALUES ('idea', 3)");
    app().progress().prefs.qv_checkedNewMissionDate.reset();
    enterMenu();
    ASSERT_EQ(h->http().requests().size(), 2u);
    // The secret travels in the header and must not turn up in the URL, because the URL is written
    // to the log.
    for (const eng::HttpRequest& r : h->http().requests()) {
        EXPECT_EQ(headerOf(r, "X-Device-Secret"), testDeviceSecret) << r.url;
        EXPECT_EQ(r.url.find(testDeviceSecret), std::string::npos);
    }
    // One check succeeds and the other is refused, so the log is searched after both kinds of
    // outcome.
    ASSERT_TRUE(h->http().respond("export.php", eng::FakeHttpClient::answer(200, "[]")));
    ASSERT_TRUE(h->http().respond("suggest_xpcheck.php", eng::FakeHttpClient::answer(403, "ERROR")));
    advance(50);
    EXPECT_EQ(app().dumpValues().dump().find(testDeviceSecret), std::string::npos);
    EXPECT_FALSE(h->log().contains(testDeviceSecret));
}

// The rows' times are the device clock's: once it was set back, the rows a
// check just decided are not the newest. The screen shows and adds what the
// answer decided, and nothing else.
TEST_F(ServerSyncTest, TheAwardScreenShowsWhatTheAnswerDecidedWhateverTheClock) {
    startOnline();
    const auto later = std::to_string(app().platform().now() + 30 * 86400);
    // The two rows the answer decides have the oldest times, 5 and 6. The undecided row and the
    // one paid before lie 30 days ahead, so picking rows by newest time would show exactly the
    // wrong two.
    exec(
        "INSERT INTO suggestions (text, msid, xp, datetime) VALUES ('Bake bread', 11, -1, 5), ('Learn a word', 12, -1, "
        "6),"
        " ('Still waiting', 13, -1, " +
        later + "), ('Paid long ago', 9, 290, " + later + ")");
    const auto xp0 = app().progress().prefs.qv_xp.value_or(0);
    enterMenu();
    ASSERT_TRUE(h->http().respond("suggest_xpcheck.php",
                                  eng::FakeHttpClient::answer(200, R"([{"msid":11,"xp":10},{"msid":12,"xp":5}])")));
    advance(app().nav().sftime + 100);
    ASSERT_EQ(app().nav().currentSceneName(), "scene_suggest_xp");
    advance(6000);
    // 10 for msid 11 and 5 for msid 12 add 15. The 290 of the row paid earlier must not be added
    // again.
    EXPECT_EQ(app().progress().prefs.qv_xp.value_or(0), xp0 + 15);
    EXPECT_TRUE(run("expect text \"10 XP AWARDED for: \\n\\\"Bake bread\\\"\""));
    EXPECT_TRUE(run("expect text \"5 XP AWARDED for: \\n\\\"Learn a word\\\"\""));
    EXPECT_FALSE(run("expect text \"Still waiting\""));
    EXPECT_FALSE(run("expect text \"Paid long ago\""));
    EXPECT_EQ(count("SELECT xp FROM suggestions WHERE msid=13"), -1);
}

TEST_F(ServerSyncTest, AwardsOpenTheAwardScreenFromTheListScreen) {
    startOnline();
    // No xp is given, so the rows start at -1, the mark of a suggestion still waiting for its
    // answer.
    exec("INSERT INTO suggestions (text, msid, datetime) VALUES ('Bake bread', 11, 5), ('Learn a word', 12, 6)");
    enterMenu();
    ASSERT_EQ(h->http().pendingUrl("suggest_xpcheck.php"),
              std::string("https://plumora.test/api/suggest_xpcheck.php?uid=") + kUid);
    app().nav().sfTrans("scene_list");
    advance(app().nav().sftime + 100);
    ASSERT_EQ(app().nav().currentSceneName(), "scene_list");
    // No URL is named because just one request is out: without an accomplished mission the new
    // missions check was not sent.
    ASSERT_TRUE(h->http().respond(eng::FakeHttpClient::answer(200, R"([{"msid":11,"xp":5},{"msid":12,"xp":10}])")));
    advance(app().nav().sftime + 100);
    // The session holds the sum of the award, 5 + 10, and the number of rows it came from.
    EXPECT_EQ(app().session().xpAward(), 15);
    EXPECT_EQ(app().session().xpRows(), 2);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_suggest_xp");
    EXPECT_TRUE(h->log().contains("SuggestionXPCheck AWARD of 15 XP..."));
    EXPECT_EQ(count("SELECT count(*) FROM suggestions WHERE xp < 0"), 0);
}

// Each answer goes to both checks in a new game. Whatever it holds, the player stays in the menu
// and the suggestion stays undecided.
TEST_F(ServerSyncTest, HostileAnswersThroughTheTransport) {
    struct Case {
        const char* what;
        eng::HttpResponse answer;
        // Whether the check counts as done. If not, the old date stays and the check remains due.
        bool dateAdvances;
        std::int64_t newMissions;
    };
    eng::HttpResponse redirect = eng::FakeHttpClient::answer(302, "");
    // A complete answer of status 200 other than "ERROR" moves the date on, even when nothing in
    // it can be used. Error statuses, time-outs and bodies over the size limit leave it, so the
    // check is tried again.
    const std::vector<Case> cases = {
        {"ERROR", eng::FakeHttpClient::answer(200, "ERROR"), false, 0},
        {"HTTP 500", eng::FakeHttpClient::answer(500, R"([{"level":1,"text":"a"}])"), false, 0},
        {"not JSON", eng::FakeHttpClient::answer(200, "<html>"), true, 0},
        {"object instead of list", eng::FakeHttpClient::answer(200, R"({"level":1,"text":"a"})"), true, 0},
        {"missing and wrong-typed fields",
         eng::FakeHttpClient::answer(200,
                                     R"([{"level":1},{"text":"a"},{"level":"2","text":"b"},{"level":2,"text":3}])"),
         true, 0},
        {"level 0 and 10", eng::FakeHttpClient::answer(200, R"([{"level":0,"text":"a"},{"level":10,"text":"b"}])"),
         true, 0},
        // Over the checks' size limit with its answer: cut off, tried again later.
        {"a 1 MB text",
         eng::FakeHttpClient::answer(200, R"([{"level":2,"text":")" + std::string(1 << 20, 'x') + R"("}])"), false, 0},
        {"a text too long for a mission",
         eng::FakeHttpClient::answer(200, R"([{"level":2,"text":")" + std::string(2000, 'x') + R"("}])"), true, 0},
        {"a 10 MB body", eng::FakeHttpClient::answer(200, "[" + std::string(10 << 20, ' ') + "]"), false, 0},
        {"a redirect to another host", redirect, false, 0},
        {"a time-out", eng::FakeHttpClient::failure("Timeout was reached"), false, 0},
        {"a good one", eng::FakeHttpClient::answer(200, R"([{"level":2,"text":"ok"}])"), true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startOnline();
        accomplishOne();
        // Eight days back is old enough for the check to be due, and it differs from now, so a
        // date that moved can be told from one that did not.
        const auto date0 = app().platform().now() - 8 * 86400;
        app().progress().prefs.qv_checkedNewMissionDate = date0;
        exec("INSERT INTO suggestions (text, msid) VALUES ('idea', 3)");
        const auto missions0 = count("SELECT count(*) FROM missions");
        enterMenu();
        ASSERT_TRUE(h->http().respond("export.php", c.answer));
        ASSERT_TRUE(h->http().respond("suggest_xpcheck.php", c.answer));
        // As long as a change to the award screen would take, so that staying in the menu below
        // means something.
        advance(app().nav().sftime + 100);
        EXPECT_EQ(count("SELECT count(*) FROM missions") - missions0, c.newMissions);
        EXPECT_EQ(app().progress().prefs.qv_checkedNewMissionDate != date0, c.dateAdvances);
        // Even the good answer leaves the suggestion at -1, since none of its entries carries an
        // msid.
        EXPECT_EQ(count("SELECT count(*) FROM suggestions WHERE xp = -1"), 1);
        EXPECT_EQ(app().nav().currentSceneName(), "scene_menu");
    }
}

// Both checks are made due first, so the empty request list comes from the missing host and not
// from a lack of anything to ask.
TEST_F(ServerSyncTest, OfflineChecksLogAndSendNothing) {
    make();
    start();
    accomplishOne();
    exec("INSERT INTO suggestions (text, msid) VALUES ('idea', 3)");
    enterMenu();
    EXPECT_TRUE(h->http().requests().empty());
    EXPECT_FALSE(app().serverChecks().online());
    EXPECT_TRUE(h->log().contains("New Missions Check: no web service host set; offline, nothing asked"));
}

TEST_F(ServerSyncTest, PlainHttpIsOnlyForThisMachine) {
    for (const auto& [host, sent] : std::vector<std::pair<std::string, bool>>{
             {"http://127.0.0.1:8080", true}, {"http://localhost:8080", true}, {"http://plumora.test", false}}) {
        SCOPED_TRACE(host);
        HarnessOptions o;
        o.settings.webServiceHost = host;
        make(std::move(o));
        start();
        exec("INSERT INTO suggestions (text, msid) VALUES ('idea', 3)");
        enterMenu();
        EXPECT_EQ(h->http().pendingCount(), sent ? 1u : 0u);
    }
}

}  // namespace
