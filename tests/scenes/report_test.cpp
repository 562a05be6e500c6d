// The report screen, its photo and the accomplishment, over fake services.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "../engine/file_calls_double.hpp"
#include "app_fixture.hpp"
#include "engine/widget/automation.hpp"
#include "engine/widget/button.hpp"
#include "engine/widget/switch.hpp"
#include "engine/widget/text_box.hpp"
#include "game/core/lib_io.hpp"
#include "game/core/navigation.hpp"
#include "game/core/platform.hpp"
#include "game/core/progress.hpp"
#include "game/core/screen_kit.hpp"
#include "game/core/session.hpp"
#include "game/missions/rules/mission_list.hpp"
#include "game/report/rules/share_rules.hpp"
#include "game/report/scene_report.hpp"
#include "game/services/report_state.hpp"
#include "photo_files.hpp"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Default values are what row() returns when the id has no row. The status of -1 matches none of
// the statuses these tests store, so a missing mission cannot pass for a real one.
struct Row {
    std::int64_t status = -1, date_complete = 0, report_xp = 0;
    std::string report_text, report_image;
};

// Made for designated initializers: a test names just the columns it cares about, and seed()
// writes the others from the defaults. Left alone, it describes an accepted mission (status 2)
// with no report and no share answers. nullColumns overrides report_text and report_xp with SQL
// NULL, whatever those two fields hold.
struct Seed {
    std::int64_t status = 2;
    std::string report_text{};
    std::int64_t report_xp = 0;
    std::int64_t date_complete = 0;
    std::string report_twitter{}, report_facebook{};
    bool nullColumns = false;
};

// Shared ground of the report tests. A test calls begin(), prepares mission rows with seed(),
// shows one with open(), acts through the automation driver, and reads the outcome from row(), the
// widgets, the log or the fakes. Helpers that use ASSERT_* return void, because that macro returns
// from the function it stands in; those that give back a value use EXPECT_* instead.
class ReportTest : public AppFixture {
protected:
    // The order matters: fake alerts are asked for before the harness is made, and the preferences
    // are touched after start(), when app() has a running game. A test may call it again in a loop
    // to begin anew, with the options of that round.
    void begin(HarnessOptions o = {}) {
        o.fakeAlerts = true;
        make(o);
        start();
        // No soft ask for notifications in the way of the alerts under test.
        app().progress().prefs.qv_acceptedNotify = true;
        // A level-1 player with 1 XP, as after the first start.
        ASSERT_EQ(app().progress().prefs.qv_lvl_xp.value_or(0), 1);
    }

    // Makes catalogue mission `id` what the seed says.
    void seed(std::int64_t id, const Seed& s) {
        auto db = h->db();
        ASSERT_TRUE(db);
        // Updates a catalogue row that is already there and inserts none. An id outside the
        // catalogue would change nothing and still end with Done, as SQLite does not treat an
        // UPDATE without a match as an error.
        auto st = db->prepare(
            "UPDATE missions SET status=?, date_assigned=?, report_text=?, report_xp=?, date_complete=?, "
            "report_twitter=?, report_facebook=? WHERE id=?");
        st.bind(1, s.status);
        // One hour of the allowance is used up. The limit is 176400 seconds, as the clock test
        // below shows, so 172800 remain and the screen would read 48 hours. A seeded mission is
        // therefore not expired unless a test moves this date.
        st.bind(2, app().platform().now() - 3600);
        // The choice is between two whole calls because NULL and a value reach bind() as different
        // types; a single conditional argument would need one type for both.
        s.nullColumns ? st.bind(3, nullptr) : st.bind(3, s.report_text);
        s.nullColumns ? st.bind(4, nullptr) : st.bind(4, s.report_xp);
        st.bind(5, s.date_complete);
        // An empty answer becomes NULL, not an empty string. This is how a test says "not shared
        // yet", the state in which the screen offers the box and not the done label.
        s.report_twitter.empty() ? st.bind(6, nullptr) : st.bind(6, s.report_twitter);
        s.report_facebook.empty() ? st.bind(7, nullptr) : st.bind(7, s.report_facebook);
        st.bind(8, id);
        ASSERT_EQ(st.step(), game::StepResult::Done);
    }
    // Gives an empty string when the mission does not exist, so open() can be called for such an
    // id but then chooses a mission without a text.
    std::string missionText(std::int64_t id) {
        auto db = h->db();
        auto st = db->prepare("SELECT text FROM missions WHERE id=?");
        st.bind(1, id);
        return st.step() == game::StepResult::Row ? st.columnText(0) : "";
    }
    // As a player comes to it: from another screen (going "to" the screen
    // already shown changes nothing).
    void open(std::int64_t id, const std::string& text = {}) {
        // Leaving first makes it possible to open the same mission twice in a row and have the
        // screen filled again from the database, which several tests below rely on.
        if (app().nav().currentSceneName() == "scene_report") {
            app().nav().gotoScene("scene_menu", eng::SceneEffect::None, 0);
            advance(50);
        }
        // The mission is chosen before the scene change, since the report screen takes the
        // session's current mission when it is shown. Choosing afterwards would leave the previous
        // mission on the screen.
        app().session().chooseCurrentMission(id, text.empty() ? missionText(id) : text);
        app().nav().gotoScene("scene_report", eng::SceneEffect::None, 0);
        // The change has no effect and no duration, but it still needs the game clock to move
        // before the new scene counts as the current one.
        advance(50);
        ASSERT_EQ(app().nav().currentSceneName(), "scene_report");
    }
    // Looks the scene up afresh at each call, because a test may discard it with removeScene() and
    // have it built again; do not keep the reference across that. The scene must exist: the EXPECT
    // only records a failure, and the dereference after it happens all the same.
    game::SceneReport& scene() {
        auto* s = dynamic_cast<game::SceneReport*>(app().platform().engine().scenes().find("scene_report"));
        EXPECT_TRUE(s);
        return *s;
    }
    // Taps the box first so that it has the focus, then hands the text to the engine as it is.
    // Quotes, line breaks and control bytes thus need no escaping for the driver's command syntax.
    // The text is added to what the box holds: typing 11 characters and then one more makes 12.
    void type(const std::string& text) {
        ASSERT_TRUE(run("tap name=reportText"));
        app().platform().engine().textInput(text);
    }
    // Reads through its own database handle, so the tests compare what was stored and not what the
    // screen remembers.
    Row row(std::int64_t id) {
        auto db = h->db();
        auto st =
            db->prepare("SELECT status, date_complete, report_xp, report_text, report_image FROM missions WHERE id=?");
        st.bind(1, id);
        Row r;
        if (st.step() == game::StepResult::Row)
            r = {st.columnInt(0), st.columnInt(1), st.columnInt(2), st.columnText(3), st.columnText(4)};
        return r;
    }
    // Finds hidden buttons too, which is why tests can ask for isVisible or alpha on the result.
    // It is null when the name is not on the stage or belongs to another kind of widget.
    eng::Button* button(const std::string& id) {
        return dynamic_cast<eng::Button*>(findByName(app().platform().engine().stage().root(), id));
    }
    // Like button(), but for the share boxes. A box that is merely hidden is still returned; null
    // means the screen did not build it, as with Instagram on Android.
    eng::Switch* box(const std::string& id) {
        return dynamic_cast<eng::Switch*>(findByName(app().platform().engine().stage().root(), id));
    }
    FakeMedia& media() { return h->media(); }
    // Needs the fake alerts that begin() switches on; a harness made without them has nothing to
    // dereference here.
    eng::FakeAlerts& alerts() { return *h->fakeAlerts(); }
    // Writes the picture into the harness data directory, outside the game's documents, so it
    // plays the camera's or the picker's source file. The same name written twice replaces the
    // earlier picture.
    fs::path picture(const std::string& name, int w = 400, int hgt = 300, int orientation = 1) {
        const fs::path p = h->dataDir() / name;
        EXPECT_TRUE(writeTestJpeg(h->graphics(), p, w, hgt, orientation));
        return p;
    }
    // Matches a part of a shown text: "XP awarded!" is found in "26 XP awarded!". The text is put
    // between quotes without escaping, so one that holds a double quote must not be passed here.
    bool visible(const std::string& text) { return run("expect text \"" + text + "\""); }
    // Long enough for the whole result to play. The latest final button worked out in these tests
    // is at 1950 + 2500 ms plus a 350 ms fade, that is 4800 ms, and the share time-out comes at
    // 7000 ms.
    void finishPresentation() { advance(8000); }
};

// ---- The two views ---------------------------------------------------------------

TEST_F(ReportTest, ViewsByStoredStatus) {
    // The stored status alone picks the view. Of the four tried here, 3 gives the Accomplished
    // view with its date and update button, while 1, 2 and 5 give the Active view with the time
    // left. The stored text and XP are loaded in both.
    begin();
    struct Case {
        std::int64_t status;
        const char* mainLabel;
        const char* statusPrefix;
    };
    const Case cases[] = {{1, "MISSION ACCOMPLISHED", "Time left to complete: "},
                          {2, "MISSION ACCOMPLISHED", "Time left to complete: "},
                          {3, "UPDATE REPORT", "Completed on: January 01, 2026"},
                          {5, "MISSION ACCOMPLISHED", "Time left to complete: "}};
    std::int64_t id = 1;
    for (const auto& c : cases) {
        // Every case uses a mission of its own, ids 1 to 4, so nothing shown for one can come from
        // the row of the case before.
        seed(id, {.status = c.status,
                  .report_text = "a report of mine",
                  .report_xp = 12,
                  .date_complete = app().platform().now()});
        open(id);
        EXPECT_EQ(button("main")->label(), c.mainLabel) << c.status;
        EXPECT_TRUE(visible(c.statusPrefix)) << c.status;
        EXPECT_EQ(scene().textBox()->text(), "a report of mine");
        EXPECT_EQ(scene().storedReportXP(), 12);
        // False for the stored status 3 as well, so this flag must not be read as a copy of the
        // status column.
        EXPECT_FALSE(scene().missionAccomplished());
        ++id;
    }
    // An Active view of a mission whose time is up shows the expired mark and still sends.
    seed(9, {.status = 5});
    {
        // Assigned one second into the Unix epoch, so the allowance ran out long ago. The row is
        // changed after seed(), which would otherwise set the date to an hour ago.
        auto db = h->db();
        db->exec("UPDATE missions SET date_assigned=1 WHERE id=9");
    }
    open(9);
    EXPECT_TRUE(visible("Time left to complete: ✘"));
    type("This was done in the end.");
    ASSERT_TRUE(run("tap \"MISSION ACCOMPLISHED\""));
    // No time passes between the tap and this read: the row is written while the tap is being
    // handled, and an expired mission is accepted like any other.
    EXPECT_EQ(row(9).status, 3);
}

// Runs the line across the change from minutes to seconds, by moving the assignment date and not
// the clock, so the wait stays at six seconds.
TEST_F(ReportTest, TheTimeLeftLineFollowsTheClock) {
    begin();
    seed(1, {.status = 2});
    {
        auto db = h->db();
        auto st = db->prepare("UPDATE missions SET date_assigned=? WHERE id=1");
        // The allowance is 176400 seconds, or 49 hours. Assigned 176335 seconds ago, the mission
        // has 65 seconds left, shown as "1 minute, 05 seconds" with the seconds padded to two
        // digits.
        st.bind(1, app().platform().now() - 176400 + 65);  // 65 seconds left
        st.step();
    }
    open(1);
    EXPECT_TRUE(visible("1 minute, 05 seconds"));
    advance(1000);
    EXPECT_TRUE(visible("1 minute, 04 seconds"));
    // Six seconds have gone in all, and 65 - 6 = 59, so the minute is used up.
    advance(5000);
    EXPECT_TRUE(visible("59 seconds"));
}

// A stored share answer turns that service's box into a done label that works as a link, and
// leaves the other service's box as it was. Missions 1 and 2 check this once for each service,
// which also shows that the label of the first mission does not stay behind on the second.
TEST_F(ReportTest, DoneLabelsReplaceTheirBoxes) {
    begin();
    seed(1, {.status = 3,
             .report_text = "done and shared",
             .report_xp = 30,
             .date_complete = app().platform().now(),
             .report_facebook = "post 123"});
    open(1);
    EXPECT_TRUE(visible("Shared to Facebook " + app().platform().checkmark));
    // The box stays on the stage and is only hidden, so it can be looked up here without a null
    // check.
    EXPECT_FALSE(box("switchFB")->isVisible);
    EXPECT_TRUE(box("switchTwitter")->isVisible);
    EXPECT_TRUE(visible("Twitter"));
    EXPECT_TRUE(visible("Instagram |"));
    ASSERT_TRUE(
        run("tap-at 100 " +
            std::to_string(findByName(app().platform().engine().stage().root(), "link Shared to Facebook")->y)));
    // The settings of this harness hold no page address to open, so the proof that the tap reached
    // the link is the line it logs.
    EXPECT_TRUE(h->log().contains("scene_report: no Facebook page address in the settings"));

    seed(2, {.status = 3,
             .report_text = "tweeted",
             .report_xp = 30,
             .date_complete = app().platform().now(),
             .report_twitter = "1234567890"});
    open(2);
    EXPECT_TRUE(visible("Twitter " + app().platform().checkmark));
    EXPECT_FALSE(box("switchTwitter")->isVisible);
    EXPECT_TRUE(box("switchFB")->isVisible);
    EXPECT_FALSE(visible("Shared to Facebook"));
    ASSERT_TRUE(run("tap name=\"link Twitter\""));
    // The link starts a timed scene transition; sftime is its length and the extra 100 ms carry
    // the clock past its end.
    advance(app().nav().sftime + 100);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_social");
}

// The text box floats above every screen: it comes once the report's
// screen has slid in, not over the screen it leaves.
TEST_F(ReportTest, TheTextBoxWaitsForTheTransitionToEnd) {
    // Uses sfTrans() and not open(), because a change without an effect has no middle to look at.
    // At half of sftime the text box already exists but is hidden; a further full sftime takes the
    // clock well past the end, where it is shown with the stored text.
    begin();
    seed(1, {.report_text = "kept"});
    app().session().chooseCurrentMission(1, missionText(1));
    app().nav().sfTrans("scene_report");
    advance(app().nav().sftime / 2);
    ASSERT_NE(scene().textBox(), nullptr);
    EXPECT_FALSE(scene().textBox()->isShown());
    advance(app().nav().sftime);
    ASSERT_EQ(app().nav().currentSceneName(), "scene_report");
    EXPECT_TRUE(scene().textBox()->isShown());
    EXPECT_EQ(scene().textBox()->text(), "kept");
}

// On Android the Instagram box is not built at all, which is why the check is for null and not for
// isVisible. Ticking either remaining box triggers that service's login at once, before any report
// is sent.
TEST_F(ReportTest, AndroidHasNoInstagramAndTheBoxesCarryOver) {
    HarnessOptions o;
    o.device = "android";
    begin(o);
    seed(1, {});
    open(1);
    EXPECT_EQ(box("switchInstagram"), nullptr);
    EXPECT_FALSE(visible("Instagram"));
    ASSERT_TRUE(run("tap name=switchFB"));
    ASSERT_TRUE(run("tap name=switchTwitter"));
    EXPECT_TRUE(h->log().contains("FB Need to log in!"));
    EXPECT_EQ(h->extras().facebook.loginCalls, 1);
    EXPECT_TRUE(h->log().contains("Twitter user player successfully logged in!"));
    seed(2, {});
    open(2);
    // The ticks are kept in the report state of the game and not with the mission, so a second
    // report opens with both boxes on. Tests that send several reports must therefore not tap a
    // box again, as that would untick it.
    EXPECT_TRUE(box("switchFB")->isOn());
    EXPECT_TRUE(box("switchTwitter")->isOn());
}

TEST_F(ReportTest, AMissingMissionSaysSoAndWritesNothing) {
    begin();
    // Mission 1 gets a text and a photo so that there is something to leak: the checks below look
    // for its text, its photo and its row after the screen has met an id that does not exist.
    seed(1, {.status = 3, .report_text = "secret diary", .report_xp = 12, .date_complete = app().platform().now()});
    ASSERT_TRUE(writeTestJpeg(h->graphics(), app().platform().files().document(game::missionPhotoName(1)), 300, 200));
    open(1);
    // The mission is chosen while the report is still on the screen, so the leaving of mission 1
    // also happens with the missing id current. open() would have left first and chosen
    // afterwards.
    app().session().chooseCurrentMission(999999, "Gone");
    app().nav().gotoScene("scene_menu", eng::SceneEffect::None, 0);
    advance(50);
    app().nav().gotoScene("scene_report", eng::SceneEffect::None, 0);
    advance(50);
    EXPECT_TRUE(visible("This mission is no longer in your list"));
    EXPECT_FALSE(visible("secret diary"));
    EXPECT_FALSE(scene().textBox()->isShown());
    EXPECT_EQ(findVisibleByName(app().platform().engine().stage().root(), "report photo"), nullptr);
    EXPECT_FALSE(run("tap \"MISSION ACCOMPLISHED\""));
    // Neither leaving the screen nor the attempted tap may write the form back to the mission
    // shown before.
    EXPECT_EQ(row(1).report_text, "secret diary");
    ASSERT_TRUE(run("tap \"MENU\""));
    advance(app().nav().sftime + 100);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_menu");
}

// ---- Validation and sending -----------------------------------------------------

TEST_F(ReportTest, ValidationAlertsThenASend) {
    // Walks the length rule for a report without a photo: an empty text is "Missing", 11 bytes are
    // "Lacking", 12 bytes are sent. The refusals must leave the row and the XP alone, and the same
    // form is used throughout, so the text survives each alert.
    begin();
    seed(1, {});
    open(1);
    const auto before = app().progress().prefs.qv_xp.value_or(0);
    ASSERT_TRUE(run("tap \"MISSION ACCOMPLISHED\""));
    advance(500);
    EXPECT_EQ(app().kit().overlay_title, "Report Missing");
    // The text box floats above the screens and would cover the alert, so it is hidden while the
    // overlay is up and comes back after OK.
    EXPECT_FALSE(scene().textBox()->isShown());
    ASSERT_TRUE(run("tap \"OK\""));
    advance(500);
    EXPECT_TRUE(scene().textBox()->isShown());

    type("12345678901");  // 11 bytes
    ASSERT_TRUE(run("tap \"MISSION ACCOMPLISHED\""));
    advance(500);
    EXPECT_EQ(app().kit().overlay_title, "Report Lacking");
    ASSERT_TRUE(run("tap \"OK\""));
    advance(500);
    EXPECT_EQ(row(1).status, 2);
    EXPECT_EQ(app().progress().prefs.qv_xp.value_or(0), before);

    type("2");  // 12 bytes now
    ASSERT_TRUE(run("tap \"MISSION ACCOMPLISHED\""));
    // Read without advancing the clock, which is also why date_complete can be compared with now()
    // exactly.
    const Row r = row(1);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.report_text, "123456789012");
    EXPECT_EQ(r.report_image, "foo");
    // At level 1 a text of 12 bytes or more without a photo is worth 12 XP. The same amount goes
    // into the row and onto the player's total.
    EXPECT_EQ(r.report_xp, 12);
    EXPECT_EQ(r.date_complete, app().platform().now());
    EXPECT_EQ(app().progress().prefs.qv_xp.value_or(0), before + 12);
    EXPECT_TRUE(h->log().contains("Awarding 12 XP for this mission report"));
    EXPECT_EQ(app().progress().qv_ma, 1);
}

// The row is written before anything is awarded, so when the write fails the XP and the count of
// accomplished missions stay as they were. The form keeps its text, and the same press works once
// the database accepts writes again.
TEST_F(ReportTest, AReportTheDatabaseCannotStoreAwardsNothingAndKeepsTheForm) {
    begin();
    seed(1, {});
    open(1);
    const auto before = app().progress().prefs.qv_xp.value_or(0);
    {
        // What a full or read-only disk does to the statement.
        auto db = h->db();
        // The trigger belongs to the database itself and not to this connection, so it also stops
        // the UPDATE made by the game. It has to come after seed() and open(), because seed()
        // updates the same table and would be refused too.
        ASSERT_TRUE(db->exec(
            "CREATE TRIGGER full BEFORE UPDATE ON missions BEGIN SELECT RAISE(ABORT, 'database or disk is full'); "
            "END;"));
    }
    type("123456789012");
    ASSERT_TRUE(run("tap \"MISSION ACCOMPLISHED\""));
    advance(500);
    EXPECT_EQ(app().kit().overlay_title, "Could Not Save");
    EXPECT_EQ(row(1).status, 2);
    EXPECT_EQ(app().progress().prefs.qv_xp.value_or(0), before);
    EXPECT_EQ(app().progress().qv_ma, 0);
    EXPECT_FALSE(h->log().contains("Awarding"));
    ASSERT_TRUE(run("tap \"OK\""));
    advance(500);
    EXPECT_TRUE(scene().textBox()->isShown());
    EXPECT_EQ(scene().textBox()->text(), "123456789012") << "nothing typed is lost";

    // With the trigger gone, the second press sends the form without any retyping, and the 12 XP
    // are counted once.
    h->db()->exec("DROP TRIGGER full");
    ASSERT_TRUE(run("tap \"MISSION ACCOMPLISHED\""));
    EXPECT_EQ(row(1).status, 3);
    EXPECT_EQ(app().progress().prefs.qv_xp.value_or(0), before + 12);
}

// Two rules of the form. The return key ends editing and adds no line break, while a break inside
// inserted text is kept. And once a report is sent, a second press during the fade has no effect.
TEST_F(ReportTest, TheReturnKeyEndsEditingAndASecondPressSendsNothing) {
    begin();
    seed(1, {});
    open(1);
    type("Line one of it");
    ASSERT_TRUE(run("key return"));
    EXPECT_EQ(scene().textBox()->text(), "Line one of it");
    EXPECT_FALSE(scene().textBox()->hasFocus());
    type("\nand a pasted second line");  // pasted: the line break stays
    EXPECT_EQ(scene().textBox()->text(), "Line one of it\nand a pasted second line");
    const auto before = app().progress().prefs.qv_xp.value_or(0);
    ASSERT_TRUE(run("tap \"MISSION ACCOMPLISHED\""));
    advance(600);  // the form is fading, the button still there
    // Taps the button object itself and not its label, so the press reaches the button even while
    // the form around it is fading. If it counted, the total would have risen by 24 and not by 12.
    eng::tapObject(app().platform().engine(), *button("main"));
    advance(2000);
    EXPECT_EQ(app().progress().prefs.qv_xp.value_or(0), before + 12);
}

// An update replaces the XP of the old version: 50 - 36 + 26 = 40, so the total can go down. The
// completion date stays that of the first report.
TEST_F(ReportTest, AnUpdateLowersTheXPAndKeepsTheDate) {
    begin();
    app().progress().prefs.qv_xp = 50;
    seed(1, {.status = 3, .report_text = "first version", .report_xp = 36, .date_complete = 1700000000});
    open(1);
    // The new version is worth 26: a photo and a text of 12 bytes or more at level 1.
    ASSERT_TRUE(run("tap \"choose photo\""));
    ASSERT_TRUE(media().answer(picture("p.jpg").string()));
    advance(50);
    ASSERT_TRUE(run("tap \"UPDATE REPORT\""));
    // "first version" has 13 bytes, so the text is long enough for the full text value. With the
    // photo that makes 12 × 2.1 = 25.2, rounded up to 26.
    const Row r = row(1);
    EXPECT_EQ(r.report_xp, 26);
    EXPECT_EQ(r.date_complete, 1700000000);
    EXPECT_EQ(app().progress().prefs.qv_xp.value_or(0), 40);
    advance(4000);
    EXPECT_TRUE(visible("26 XP awarded!"));
    EXPECT_TRUE(visible("PHOTO BONUS !"));
}

TEST_F(ReportTest, DoubleXPAndTheShareBonuses) {
    begin();
    app().progress().prefs.qv_doublexp = true;
    seed(1, {});
    open(1);
    ASSERT_TRUE(run("tap name=switchFB"));
    ASSERT_TRUE(run("tap name=switchTwitter"));
    ASSERT_TRUE(run("tap \"choose photo\""));
    ASSERT_TRUE(media().answer(picture("p.jpg").string()));
    advance(50);
    type("123456789012");
    ASSERT_TRUE(run("tap \"MISSION ACCOMPLISHED\""));
    // The same kind of text and photo earn 26 XP without extras; the doubling and the two ticked
    // shares bring it to 72. The share bonuses are counted when the report is sent, before either
    // service has answered.
    EXPECT_EQ(row(1).report_xp, 72);
    EXPECT_EQ(media().twitter.tweets.size(), 1u);
    // The tweet is the mission's text, a colon, the report and a hashtag. Its image is the name
    // under which the photo was stored with the report, as this picture is small enough to be sent
    // unreduced.
    EXPECT_EQ(media().twitter.tweets[0].text, app().session().current_mission() + ": 123456789012 #Plumora");
    EXPECT_EQ(media().twitter.tweets[0].image, game::missionPhotoName(1));
    // Offline, the photo cannot go to the service first, so no dialog opens.
    EXPECT_TRUE(h->extras().facebook.dialogs.empty());
    EXPECT_TRUE(h->log().contains("uploadListenerWithImage Network error: no web service host is set"));
}

// The photo goes to our service first (without its metadata), then the
// dialog shares its address there; the paste hint comes once a run, and
// only for a report with text.
TEST_F(ReportTest, FacebookPhotoShareUploadsFirst) {
    HarnessOptions o;
    o.settings.webServiceHost = "https://plumora.example";
    begin(o);
    struct Case {
        std::int64_t id;
        const char* text;
        long uploadStatus;
        bool dialog, hint;
    };
    // The order of the cases matters, since all four run in one game and the paste hint comes once
    // a run. The first report has no text and must not use it up, the second gets it, the third
    // shows that it is spent.
    const Case cases[] = {
        {1, "", 200, true, false},  // no text: no hint, the hint waits for a report with text
        {2, "Hugged a tree & it hugged back", 200, true, true},
        {3, "Second report with text", 200, true, false},  // once a run
        {4, "Refused by the service", 500, false, false},  // no dialog: Facebook could not fetch it
    };
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        seed(c.id, {});
        open(c.id);
        // Ticked once for all rounds: the tick carries over to the next report, and a second tap
        // would switch it off.
        if (first) {
            ASSERT_TRUE(run("tap name=switchFB"));
        }
        first = false;
        ASSERT_TRUE(run("tap \"choose photo\""));
        ASSERT_TRUE(media().answer(picture("p.jpg").string()));
        advance(50);
        type(c.text);
        // The fakes keep everything from the earlier rounds, so each round compares with the
        // counts taken just before its press.
        const auto dialogs = h->extras().facebook.dialogs.size();
        const auto alertsBefore = alerts().shown().size();
        ASSERT_TRUE(run("tap \"MISSION ACCOMPLISHED\""));
        auto url = h->http().pendingUrl("send_report_image.php");
        ASSERT_TRUE(url);
        EXPECT_EQ(*url, "https://plumora.example/api/send_report_image.php");
        const auto& put = h->http().requests().back();
        auto header = [&](const std::string& k) {
            // Compares names exactly, upper and lower case included. The "(none)" makes a missing
            // header differ from an empty one and reads clearly in a failure message.
            for (const auto& [n, v] : put.headers)
                if (n == k) return v;
            return std::string("(none)");
        };
        // The name joins the player's id and the mission's. The same name must come back in the
        // shared address below, since that is where the dialog looks for the uploaded photo.
        const std::string name = app().platform().mission_userID + "_mimage_" + std::to_string(c.id) + ".jpg";
        EXPECT_EQ(header("filename"), name);
        EXPECT_EQ(header("mission_id"), std::to_string(c.id));
        EXPECT_EQ(header("user_id"), app().platform().mission_userID);
        // The text goes in the body beside the photo, never in a header.
        EXPECT_EQ(header("report_text"), "(none)");
        // rfind with position 0 tests for a prefix; what follows in the boundary is not fixed by
        // the test.
        EXPECT_EQ(put.contentType.rfind("multipart/form-data; boundary=plumora-report-", 0), 0u) << put.contentType;
        {
            std::ifstream in(put.bodyFile, std::ios::binary);
            const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Checks one whole part of the form: its headers, the empty line, the text byte for
            // byte with its "&" unescaped, and the start of the next boundary. Case 1 sends the
            // part too, with an empty text.
            EXPECT_NE(body.find("name=\"report_text\"\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" +
                                std::string(c.text) + "\r\n--plumora-report-"),
                      std::string::npos);
            // A JPEG begins with the bytes FF D8, so finding them right after the part's empty
            // line shows that the picture itself is in the body.
            EXPECT_NE(body.find("Content-Type: image/jpeg\r\n\r\n\xff\xd8"), std::string::npos);
        }
        EXPECT_EQ(header("X-Device-Secret"), testDeviceSecret);
        EXPECT_NE(put.bodyFile, app().platform().files().document(name));  // a copy, never the player's photo
        EXPECT_TRUE(h->extras().facebook.dialogs.size() == dialogs);       // nothing before the upload ended
        // Until this answer arrives the share stands still. A 200 lets it go on to the hint and
        // the dialog, while the 500 of the last case ends it without a dialog.
        ASSERT_TRUE(h->http().respond("send_report_image.php", eng::FakeHttpClient::answer(c.uploadStatus, "OK")));
        advance(50);
        auto hintShown = [&] {
            const auto& shown = alerts().shown();
            return std::any_of(shown.begin() + static_cast<std::ptrdiff_t>(alertsBefore), shown.end(),
                               [](const auto& a) { return a.title == "Paste For Text"; });
        };
        // The hint would cover the result as it plays: it waits for the reveal.
        EXPECT_FALSE(hintShown());
        advance(scene().resultSettleDelay() + 100);
        const bool hinted = hintShown();
        EXPECT_EQ(hinted, c.hint);
        // The dialog waits for the hint to be closed, so the hint must be answered before the
        // dialogs are counted below.
        if (hinted) alerts().answer(1);
        advance(50);
        ASSERT_EQ(h->extras().facebook.dialogs.size(), dialogs + (c.dialog ? 1 : 0));
        if (c.dialog) {
            const auto& d = h->extras().facebook.dialogs.back();
            EXPECT_EQ(d.type, "photo");
            EXPECT_EQ(d.fields.link, "https://plumora.example/");
            ASSERT_EQ(d.fields.photos.size(), 1u);
            EXPECT_EQ(d.fields.photos[0].url, "https://plumora.example/api/upload_drop/" + name);
            // The description is also put on the clipboard, which is what the hint invites the
            // player to paste.
            EXPECT_EQ(h->extras().clipboard.text(), d.fields.description);
        }
        // Lets the result play out before the next round opens another mission.
        advance(8000);
    }
}

// The answer of the service is cut before it goes into the row: 2,000,000 bytes come in and the
// column holds maxStoredShareAnswer of them, which the log line gives as 1000. Without a photo
// there is no upload, so the dialog is already open right after the press and can be answered.
TEST_F(ReportTest, AFacebookAnswerOfAbsurdSizeIsStoredCut) {
    begin();
    seed(1, {});
    open(1);
    ASSERT_TRUE(run("tap name=switchFB"));
    type("123456789012 and more");
    ASSERT_TRUE(run("tap \"MISSION ACCOMPLISHED\""));
    ASSERT_EQ(h->extras().facebook.dialogs.size(), 1u);  // no photo: the link dialog at once
    eng::FacebookEvent e;
    e.type = "dialog";
    e.didComplete = true;
    e.response = std::string(2'000'000, 'x');
    h->extras().facebook.emit(e);
    advance(50);
    auto db = h->db();
    auto st = db->prepare("SELECT length(report_facebook) FROM missions WHERE id=1");
    ASSERT_EQ(st.step(), game::StepResult::Row);
    EXPECT_EQ(st.columnInt(0), static_cast<std::int64_t>(game::maxStoredShareAnswer));
    EXPECT_TRUE(h->log().contains("Share answer of 2000000 bytes cut to 1000"));
}

// At 3,000,000 bytes and more the tweet carries a copy reduced to the screen.
TEST_F(ReportTest, BigPhotosAreTweetedAsAReducedCopy) {
    begin();
    seed(1, {});
    open(1);
    ASSERT_TRUE(run("tap name=switchTwitter"));
    ASSERT_TRUE(run("tap \"choose photo\""));
    // Noise does not compress: a photo well over the limit.
    const fs::path big = h->dataDir() / "big.jpg";
    {
        eng::PixelBuffer px;
        px.width = 2400;
        px.height = 1800;
        px.rgba.resize(std::size_t(px.width) * px.height * 4);
        std::uint32_t seedv = 12345;
        // A linear congruential generator with a fixed start, so the picture is the same in each
        // run. The top byte is taken because the low bits of such a generator repeat after a short
        // period, and that pattern could compress.
        for (auto& b : px.rgba) b = static_cast<std::uint8_t>((seedv = seedv * 1103515245u + 12345u) >> 24);
        ASSERT_TRUE(h->graphics().writeJpeg(px, big.string(), 100));
    }
    // A precondition of the test and not a result: below this size the photo would be tweeted as
    // it is and the checks on the reduced copy would mean nothing.
    ASSERT_GE(fs::file_size(big), 3'000'000u);
    ASSERT_TRUE(media().answer(big.string()));
    advance(50);
    type("123456789012");
    ASSERT_TRUE(run("tap \"MISSION ACCOMPLISHED\""));
    ASSERT_EQ(media().twitter.tweets.size(), 1u);
    const fs::path sent = media().twitter.tweets[0].image;
    // The copy is made in the temporary directory under a name derived from the stored photo, so
    // the player's photo in the documents keeps its size.
    EXPECT_EQ(sent, app().platform().files().temporary("mimage_1.jpg_smaller.jpg"));
    ASSERT_TRUE(fs::exists(sent));
    EXPECT_LT(fs::file_size(sent), fs::file_size(big));
    auto pixels = app().platform().graphics().readImageFile(sent.string());
    ASSERT_TRUE(pixels);
    const auto& vp = app().platform().viewport();
    const double ppu = app().platform().graphics().pixelsPerUnit();
    // Fitted to the visible screen: as wide as it, in the photo's proportions.
    EXPECT_NEAR(pixels->width, vp.actualContentWidth * ppu, 1.5);
    // The photo is 2400 × 1800, so the height is three quarters of the width. The tolerance of 1.5
    // pixels allows for rounding to whole pixels.
    EXPECT_NEAR(pixels->height, vp.actualContentWidth * ppu * 1800 / 2400, 1.5);
    EXPECT_TRUE(h->log().contains("Image filesize = "));
}

// ---- The result and the way on ---------------------------------------------------------

TEST_F(ReportTest, LevelUpBoundaryAndTheFinalButtonsRoute) {
    // An 11-byte text with a photo at level 1 earns 24 XP; the threshold is 100.
    struct Case {
        std::int64_t xpBefore;
        const char* line;
        const char* label;
        const char* scene;
    };
    // With 24 XP earned, 76 reaches exactly 100 and levels up, 75 stops at 99 with 1 to go, and 10
    // gives 34 with 66 to go. The threshold itself thus counts as reached, and it decides both the
    // button's label and the scene it leads to.
    const Case cases[] = {{76, "That's enough XP to level up!", "LEVEL UP !", "scene_levelup_yay"},
                          {75, "1 more to level up...", "OH YEAH", "scene_awards"},
                          {10, "66 more to level up...", "OH YEAH", "scene_awards"}};
    for (const auto& c : cases) {
        begin();
        app().progress().prefs.qv_xp = c.xpBefore;
        seed(1, {});
        open(1);
        ASSERT_TRUE(run("tap \"choose photo\""));
        ASSERT_TRUE(media().answer(picture("p.jpg").string()));
        advance(50);
        type("12345678901");
        ASSERT_TRUE(run("tap \"MISSION ACCOMPLISHED\""));
        EXPECT_EQ(row(1).report_xp, 24);
        finishPresentation();
        EXPECT_TRUE(visible(c.line)) << c.xpBefore;
        ASSERT_TRUE(run(std::string("tap \"") + c.label + "\""));
        advance(app().nav().sftime + 100);
        EXPECT_EQ(app().nav().currentSceneName(), c.scene);
        // By the time the next scene is shown the mark has been cleared, after a level-up too, so
        // it cannot send the player there a second time.
        EXPECT_FALSE(app().session().qv_levelup());
    }
}

// At level 9 there is no further level to count towards. However high the XP, the line says so,
// and the button is the ordinary one, not the one for a level-up.
TEST_F(ReportTest, MaxLevelText) {
    begin();
    app().progress().prefs.qv_lvl_xp = 9;
    app().progress().prefs.qv_xp = 3000;
    seed(1, {});
    open(1);
    type("a long enough report");
    ASSERT_TRUE(run("tap \"MISSION ACCOMPLISHED\""));
    finishPresentation();
    EXPECT_TRUE(visible("Max level achieved!"));
    EXPECT_TRUE(visible("OH YEAH"));
}

// Checks both sides of the limit: leaving for the menu asks for an interstitial with 10 accepted
// missions and not with 9. The log line confirms that the game counted exactly the rows set here.
TEST_F(ReportTest, InterstitialOnMenuAtTenAcceptedNotNine) {
    for (int accepted : {9, 10}) {
        begin();
        {
            auto db = h->db();
            auto st = db->prepare("UPDATE missions SET status=2 WHERE id<=?");
            st.bind(1, accepted);
            st.step();
        }
        open(1);
        ASSERT_TRUE(run("tap \"MENU\""));
        advance(app().nav().sftime + 100);
        EXPECT_EQ(h->ads().interstitialRequests, accepted > 9 ? 1 : 0) << accepted;
        EXPECT_EQ(app().nav().currentSceneName(), "scene_menu");
        EXPECT_TRUE(h->log().contains("acceptedMissions = " + std::to_string(accepted)));
    }
}

// ---- Share waiting ---------------------------------------------------------------

TEST_F(ReportTest, NoShareShowsTheFinalButtonAtSlotThree) {
    begin();
    seed(1, {});
    open(1);
    type("just the text of it");
    ASSERT_TRUE(run("tap \"MISSION ACCOMPLISHED\""));
    advance(2000);
    EXPECT_FALSE(visible("Waiting for network..."));
    // At 2000 ms the first lines of the result are due but the final button is still transparent.
    // It already exists, so alpha is the thing to check and not whether it can be found.
    EXPECT_EQ(button("final")->alpha, 0);
    advance(2000);  // slot n + 3 = 1950 + 1500, then the 350 ms fade
    EXPECT_EQ(button("final")->alpha, 1);
}

// Follows one press along the clock: still waiting at 5000 ms, timed out at 7000, the hand-off to
// Instagram 2000 ms after that. Instagram comes last because it takes the player out of the game,
// so it is held back until the Facebook wait has ended, by an answer or by the time-out.
TEST_F(ReportTest, FacebookWithoutAnswerTimesOutThenInstagramFollows) {
    HarnessOptions o;
    o.settings.webServiceHost = "plumora.test";  // the upload goes out and is never answered
    begin(o);
    h->extras().urls.canOpen = false;  // no Instagram app here
    seed(1, {});
    open(1);
    ASSERT_TRUE(run("tap name=switchFB"));
    ASSERT_TRUE(run("tap name=switchInstagram"));
    ASSERT_TRUE(run("tap \"choose photo\""));
    ASSERT_TRUE(media().answer(picture("p.jpg").string()));
    advance(50);
    ASSERT_TRUE(run("tap \"MISSION ACCOMPLISHED\""));
    EXPECT_TRUE(scene().waitingForFB());
    EXPECT_TRUE(scene().instagramPending());
    advance(5000);
    EXPECT_TRUE(visible("Waiting for network..."));
    EXPECT_TRUE(visible("Sharing to Facebook..."));
    EXPECT_EQ(button("final")->alpha, 0);
    advance(2000);  // 7000 ms after the press
    EXPECT_TRUE(h->log().contains("timeoutTimer fired"));
    EXPECT_FALSE(visible("Waiting for network..."));
    EXPECT_FALSE(visible("Sharing to Facebook..."));
    // Pending ends together with the wait, although the hand-off itself comes later; the check
    // further down shows that nothing has been opened yet at this point.
    EXPECT_FALSE(scene().instagramPending());
    advance(400);
    EXPECT_TRUE(visible("Facebook: no answer :("));
    EXPECT_EQ(button("final")->alpha, 1);
    EXPECT_TRUE(h->extras().urls.opened.empty());
    // 7000 + 400 + 1700 = 9100 ms after the press, just past the 9000 at which the hand-off is
    // due.
    advance(1700);  // 2000 ms after the waits ended: the paste hint, then the hand-off
    ASSERT_TRUE(alerts().current());
    EXPECT_EQ(alerts().current()->title, "Paste For Text");
    EXPECT_EQ(h->extras().clipboard.text(), scene().shareTextSent());
    ASSERT_TRUE(alerts().answer("OK"));
    // The fake keeps the address that was tried even though canOpen is false, so both the attempt
    // and the alert about its failure can be checked. The %2F is the escaped slash at the start of
    // the photo's path.
    ASSERT_EQ(h->extras().urls.opened.size(), 1u);
    EXPECT_EQ(h->extras().urls.opened[0].rfind("instagram://library?LocalIdentifier=%2F", 0), 0u);
    ASSERT_TRUE(alerts().current());
    EXPECT_EQ(alerts().current()->title, "Instagram not available");

    // A late Facebook answer is still stored and shown.
    h->extras().facebook.emit({"dialog", "", true, false, "post 42"});
    advance(300);
    EXPECT_TRUE(visible("Facebook BONUS !"));
    auto db = h->db();
    auto st = db->prepare("SELECT report_facebook FROM missions WHERE id=1");
    ASSERT_EQ(st.step(), game::StepResult::Row);
    EXPECT_EQ(st.columnText(0), "post 42");
}

// A share that cannot start says so at once, without waiting for the
// time-out, and its box is unticked; one refused on the way says why.
TEST_F(ReportTest, AShareThatCannotStartOrIsRefusedEndsItsWaitAtOnce) {
    struct Case {
        const char* what;
        const char* box;
        std::string host;
        std::function<void(AppHarness&)> fail;  // after the press
        const char* line;
        bool unticked;
    };
    // The last column separates two kinds of failure. Where the share could not go out at all, for
    // want of a service, a network or a login, the box is unticked. Where the service received it
    // and refused, the tick stays for the next report.
    const Case cases[] = {
        {"no service host", "switchFB", "", {}, "Facebook: no service :(", true},
        {"no network", "switchFB", "plumora.test",
         [](AppHarness& a) {
             eng::HttpResponse r;
             r.transportFailed = true;
             r.error = "could not connect";
             ASSERT_TRUE(a.http().respond("send_report_image", r));
         },
         "Facebook: offline :(", true},
        {"upload refused", "switchFB", "plumora.test",
         [](AppHarness& a) {
             ASSERT_TRUE(a.http().respond("send_report_image", eng::FakeHttpClient::answer(400, "")));
         },
         "Upload refused (400) :(", false},
        {"twitter not logged in", "switchTwitter", "",
         [](AppHarness& a) {
             eng::TweetResult r;
             r.isError = r.notLoggedIn = true;
             ASSERT_TRUE(a.media().twitter.answer(r));
         },
         "Twitter: not logged in", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HarnessOptions o;
        o.settings.webServiceHost = c.host;
        begin(o);
        seed(1, {});
        open(1);
        ASSERT_TRUE(run(std::string("tap name=") + c.box));
        ASSERT_TRUE(run("tap \"choose photo\""));
        ASSERT_TRUE(media().answer(picture("p.jpg").string()));
        advance(50);
        ASSERT_TRUE(run("tap \"MISSION ACCOMPLISHED\""));
        advance(100);
        // The first case has no function here: without a service host the share fails during the
        // press itself. An empty std::function tests as false.
        if (c.fail) c.fail(*h);
        advance(300);
        EXPECT_FALSE(scene().waitingForFB());
        EXPECT_FALSE(scene().waitingForTwitter());
        EXPECT_TRUE(visible(c.line));
        EXPECT_EQ(box(c.box)->isOn(), !c.unticked);
        // 100 + 300 + 3000 = 3400 ms have passed. The button is due at 4450 and fully shown at
        // 4800, so a share that ends early does not bring it forward.
        advance(3000);
        EXPECT_EQ(button("final")->alpha, 0) << "the final button waits for the result's last beat";
        advance(2000);  // slot n + 3 = 1950 + 2500 (photo, share and XP lines), the fade, long before the time-out
        EXPECT_FALSE(visible("Waiting for network..."));
        EXPECT_EQ(button("final")->alpha, 1);
        // 5400 ms after the press, still short of the 7000 of the time-out, so the early end of
        // the wait must come from the failure.
        EXPECT_FALSE(h->log().contains("timeoutTimer fired"));
    }
}

// Ticking Twitter asks for the login; one that fails unticks the box and
// says so, and the typed text stays.
TEST_F(ReportTest, AFailedTwitterLoginUnticksTheBoxAndSaysSo) {
    // The two fake settings differ: nobody is logged in, and the login that the tick starts fails
    // as well. They must be set before the box is tapped.
    begin();
    media().twitter.loggedIn = false;
    media().twitter.loginFails = true;
    seed(1, {});
    open(1);
    type("half a report");
    ASSERT_TRUE(run("tap name=switchTwitter"));
    advance(100);
    EXPECT_FALSE(box("switchTwitter")->isOn());
    // The remembered tick must go with the visible one, as the next report takes its boxes from
    // it.
    EXPECT_FALSE(app().reportState().switchTwitter);
    EXPECT_EQ(app().kit().overlay_title, "Twitter Login Failed");
    ASSERT_TRUE(run("tap \"OK\""));
    advance(100);
    EXPECT_EQ(scene().textBox()->text(), "half a report");
    EXPECT_TRUE(scene().textBox()->isShown());
}

TEST_F(ReportTest, TwoAnswersInEitherOrderShowTheButtonAfterBoth) {
    // The final button waits for all the services that were asked, whichever answers last. The run
    // ends 6000 ms after the press, before the time-out at 7000, so the button can only have come
    // from the second answer.
    for (bool twitterFirst : {true, false}) {
        begin();
        seed(1, {});
        open(1);
        ASSERT_TRUE(run("tap name=switchFB"));
        ASSERT_TRUE(run("tap name=switchTwitter"));
        type("shared both ways");
        ASSERT_TRUE(run("tap \"MISSION ACCOMPLISHED\""));
        advance(5000);
        EXPECT_TRUE(visible("Waiting for network..."));
        auto tw = [&] {
            eng::TweetResult r;
            r.id = "99";
            ASSERT_TRUE(media().twitter.answer(r));
        };
        // didComplete is false here, which means the player closed the dialog. That is an answer
        // as well: it ends the wait and shows its own line.
        auto fb = [&] { h->extras().facebook.emit({"dialog", "", false, false, ""}); };
        if (twitterFirst)
            tw();
        else
            fb();
        advance(500);
        EXPECT_TRUE(visible("Waiting for network...")) << twitterFirst;
        EXPECT_EQ(button("final")->alpha, 0);
        if (twitterFirst)
            fb();
        else
            tw();
        advance(500);
        EXPECT_FALSE(visible("Waiting for network..."));
        EXPECT_EQ(button("final")->alpha, 1);
        EXPECT_TRUE(visible("Twitter BONUS !"));
        EXPECT_TRUE(visible("Facebook share canceled"));
    }
}

// notAvailable comes together with isError, and the more exact of the two must choose the line. No
// bonus line may appear for it.
TEST_F(ReportTest, TheDesktopSaysSharingIsNotAvailableYet) {
    begin();
    seed(1, {});
    open(1);
    ASSERT_TRUE(run("tap name=switchTwitter"));
    type("tell the world about it");
    ASSERT_TRUE(run("tap \"MISSION ACCOMPLISHED\""));
    eng::TweetResult r;
    r.isError = true;
    r.notAvailable = true;
    ASSERT_TRUE(media().twitter.answer(r));
    advance(4000);
    EXPECT_TRUE(visible("Twitter sharing not available yet"));
    EXPECT_FALSE(visible("Twitter BONUS"));
}

// ---- Photos ---------------------------------------------------------------------

TEST_F(ReportTest, ASecondPhotoThenACancelledThirdKeepsTheSecond) {
    begin();
    seed(1, {});
    open(1);
    ASSERT_TRUE(run("tap \"take photo\""));
    // The name holds the mission's id and a number that grows with each request. A new photo
    // therefore does not overwrite the one being shown, which still has to be there if the player
    // cancels.
    EXPECT_EQ(media().camera.lastTarget().filename(), "mimage_temp_1_1.jpg");
    ASSERT_TRUE(media().answer(picture("a.jpg").string()));
    advance(50);
    EXPECT_TRUE(scene().photoPresent());
    EXPECT_FALSE(button("take photo")->isVisible);
    ASSERT_TRUE(run("tap name=\"report photo\""));  // enlarge
    EXPECT_TRUE(scene().photoEnlarged());
    ASSERT_TRUE(run("tap \"TAKE NEW PHOTO\""));
    ASSERT_TRUE(media().answer(picture("b.jpg").string()));
    advance(50);
    EXPECT_EQ(scene().displayedPhotoFile()->filename(), "mimage_temp_1_2.jpg");
    EXPECT_TRUE(scene().photoEnlarged());  // stays enlarged with the new photo
    ASSERT_TRUE(run("tap \"CHOOSE PHOTO\""));
    EXPECT_EQ(media().picker.lastTarget().filename(), "mimage_temp_1_3.jpg");
    // No value stands for a cancelled choice. Its number 3 is used up, yet photo 2 stays on
    // display.
    ASSERT_TRUE(media().answer(std::nullopt));  // cancelled
    advance(50);
    EXPECT_EQ(scene().displayedPhotoFile()->filename(), "mimage_temp_1_2.jpg");
    ASSERT_TRUE(run("tap name=\"photo backdrop\""));  // shrink
    EXPECT_FALSE(scene().photoEnlarged());
    EXPECT_TRUE(scene().textBox()->isShown());
    // The two photos that were taken went to the device's library; the cancelled request added
    // nothing.
    EXPECT_EQ(media().library.saved.size(), 2u);

    ASSERT_TRUE(run("tap \"MISSION ACCOMPLISHED\""));
    const auto stored = app().platform().files().document(game::missionPhotoName(1));
    ASSERT_TRUE(fs::exists(stored));
    EXPECT_EQ(fs::file_size(stored), fs::file_size(h->dataDir() / "b.jpg"));
    EXPECT_EQ(row(1).report_xp, 24);  // a photo and no text at level 1: 11 × 2.1, rounded up
}

namespace {

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, so
// compare against content known not to be empty.
std::string bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sorted because a directory iterator promises no order. Names in subdirectories are not included.
std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

bool anyNamed(const fs::path& dir, const std::string& part) {
    for (const auto& n : namesIn(dir))
        if (n.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace

// The report's photo is synced before the row that counts it is written: a
// power cut right after the report leaves the photo whole, or leaves none
// and a row without the photo's XP; never a row with an empty photo.
TEST_F(ReportTest, APowerCutAfterAReportLeavesItsPhotoWholeOrAbsentAsTheRowSays) {
    struct Case {
        const char* name;
        std::string failOp;
        int err;
        bool photoKept;
        const char* logged;
    };
    // Each failure strikes a different step of storing the photo: writing it, syncing the file,
    // syncing the directory that names it. In all three the outcome must be the same, no photo and
    // a row that does not count one.
    const Case cases[] = {
        {"a clean report", "", 0, true, nullptr},
        {"a full disk", "write", ENOSPC, false, "Write error! mimage_1.jpg: No space left on device"},
        {"a failed sync", "fsync", EIO, false, "Write error! mimage_1.jpg: Input/output error"},
        {"a failed directory sync", "fsync-dir", EIO, false, "Write error! mimage_1.jpg: Input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<PowerCutFileCalls> calls;
        HarnessOptions o;
        // The harness asks for the file calls while it is being made. The test keeps a second
        // owner of the same object so that it can cause a failure later and look at what survived.
        o.fileCalls = [&](const fs::path& documents) {
            calls = std::make_shared<PowerCutFileCalls>(documents);
            return calls;
        };
        begin(o);
        seed(1, {});
        open(1);
        type("the text of the report");
        ASSERT_TRUE(run("tap \"take photo\""));
        ASSERT_TRUE(media().answer(picture("a.jpg", 800, 600).string()));
        advance(50);
        // Set after the photo has been taken, so that the failure meets the storing of the report
        // and not the camera's own file.
        calls->failOp = c.failOp;
        calls->failErrno = c.err;
        ASSERT_TRUE(run("tap \"MISSION ACCOMPLISHED\""));
        advance(4000);

        const auto cut = calls->afterPowerCut();
        const auto photo = cut.find(game::missionPhotoName(1));
        // Fatal on purpose, because the content check below follows the iterator and must not do
        // so at the end of the map.
        ASSERT_EQ(photo != cut.end(), c.photoKept);
        if (c.photoKept) {
            EXPECT_EQ(photo->second, bytesOf(h->dataDir() / "a.jpg"));
        }
        for (const auto& [name, content] : cut) EXPECT_FALSE(name.find(".tmp-") != std::string::npos) << name;
        // SQLite syncs its own commit: the row is what the next start reads.
        const Row r = row(1);
        EXPECT_EQ(r.status, 3);
        // The text alone earns 12 XP at level 1, so anything above that is the photo's share.
        EXPECT_EQ(r.report_xp > 12, c.photoKept) << "the photo's XP only for a photo that survives";
        EXPECT_EQ(visible("PHOTO BONUS !"), c.photoKept);
        if (c.logged) {
            EXPECT_TRUE(h->log().contains(c.logged)) << ::testing::PrintToString(h->log().lines());
        }
        EXPECT_FALSE(anyNamed(app().platform().files().documentsDir(), ".tmp-"));
        EXPECT_FALSE(anyNamed(app().platform().files().temporaryDir(), "mimage_temp_")) << "nothing left in tmp/";
    }
}

TEST_F(ReportTest, APlantedLinkAtTheOldTemporaryNameOfThePhotoIsNeverFollowed) {
    begin();
    seed(1, {});
    const auto docs = app().platform().files().documentsDir();
    // The link points outside the documents. Writing through it would change "victim", and
    // renaming it into place would leave a link where the photo belongs; the checks below cover
    // both.
    writeBytes(h->dataDir() / "victim", "precious");
    fs::create_symlink(h->dataDir() / "victim", docs / "mimage_1.jpg.part");
    open(1);
    ASSERT_TRUE(run("tap \"take photo\""));
    ASSERT_TRUE(media().answer(picture("a.jpg").string()));
    advance(50);
    ASSERT_TRUE(run("tap \"MISSION ACCOMPLISHED\""));
    EXPECT_EQ(bytesOf(h->dataDir() / "victim"), "precious");
    EXPECT_FALSE(fs::is_symlink(docs / "mimage_1.jpg"));
    EXPECT_EQ(bytesOf(docs / "mimage_1.jpg"), bytesOf(h->dataDir() / "a.jpg"));
    EXPECT_TRUE(fs::is_symlink(docs / "mimage_1.jpg.part")) << "left as it was";
}

// tmp/ holds no more after many reports than after one: each report's
// temporary photos, and the screen-sized copies made of them, go once it is
// sent; a photo taken and never sent goes when the screen shows the next one.
TEST_F(ReportTest, SentPhotoReportsLeaveNothingBehindInTheTemporaryDirectory) {
    begin();
    const auto tmp = app().platform().files().temporaryDir();
    // Counts the photos themselves by the start of their name. The screen-sized copies are covered
    // by the plain number of files in the directory.
    auto photoFilesInTmp = [&] {
        std::vector<std::string> out;
        for (const auto& n : namesIn(tmp))
            if (n.starts_with("mimage_temp_")) out.push_back(n);
        return out;
    };
    std::size_t cacheAfterFirst = 0;
    for (std::int64_t id = 1; id <= 4; ++id) {
        SCOPED_TRACE(id);
        seed(id, {});
        open(id);
        // Two photos, the first replaced by the second before sending.
        ASSERT_TRUE(run("tap \"take photo\""));
        ASSERT_TRUE(media().answer(picture("a.jpg", 1600, 1200).string()));
        advance(50);
        ASSERT_TRUE(run("tap name=\"report photo\""));  // enlarge
        ASSERT_TRUE(run("tap \"TAKE NEW PHOTO\""));
        ASSERT_TRUE(media().answer(picture("b.jpg", 1200, 1600).string()));
        advance(50);
        ASSERT_TRUE(run("tap name=\"photo backdrop\""));  // shrink
        EXPECT_EQ(photoFilesInTmp().size(), 2u);
        EXPECT_GE(namesIn(tmp).size(), 4u) << "and a screen-sized copy of each";
        ASSERT_TRUE(run("tap \"MISSION ACCOMPLISHED\""));
        advance(4000);
        EXPECT_EQ(photoFilesInTmp(), std::vector<std::string>{});
        EXPECT_TRUE(fs::exists(app().platform().files().document(game::missionPhotoName(id))));
        // The level after the first report is the measure, not zero, since something unrelated to
        // one photo may stay there. Reports 2 to 4 must come back to the same number.
        if (id == 1) cacheAfterFirst = namesIn(tmp).size();
        EXPECT_EQ(namesIn(tmp).size(), cacheAfterFirst) << ::testing::PrintToString(namesIn(tmp));
    }
    // A photo taken and left unsent is not offered again: its files go when
    // the screen shows the next mission.
    seed(5, {});
    open(5);
    ASSERT_TRUE(run("tap \"take photo\""));
    ASSERT_TRUE(media().answer(picture("c.jpg", 1600, 1200).string()));
    advance(50);
    EXPECT_EQ(photoFilesInTmp().size(), 1u);
    // The same mission is opened again, by way of the menu. Showing the screen anew is enough to
    // drop the unsent photo and its files.
    open(5);
    EXPECT_FALSE(scene().photoPresent());
    EXPECT_EQ(photoFilesInTmp(), std::vector<std::string>{});
    EXPECT_EQ(namesIn(tmp).size(), cacheAfterFirst);
}

// Goes through the answers a device can give, in one visit to the screen: no camera, no permission
// and no way to ask, a request refused, and at last permission. Every alert is answered before the
// next tap, so the following check sees its own alert.
TEST_F(ReportTest, CameraReadinessAndPermissionFlows) {
    begin();
    seed(1, {});
    open(1);
    auto& m = media();
    // No camera at all.
    m.camera.present = false;
    ASSERT_TRUE(run("tap \"take photo\""));
    ASSERT_TRUE(alerts().current());
    EXPECT_EQ(alerts().current()->title, "No Camera");
    EXPECT_EQ(alerts().current()->message, "Camera not found.");
    alerts().answer(1);
    EXPECT_TRUE(h->log().contains("Device does not have a camera!"));

    // A camera without permission, where no request can be shown.
    m.camera.present = true;
    m.camera.allowed = false;
    m.permissions.requestable = false;
    ASSERT_TRUE(run("tap \"take photo\""));
    EXPECT_EQ(alerts().current()->title, "Permission Required");
    alerts().answer(1);

    // Denied, then granted by the request.
    m.permissions.requestable = true;
    ASSERT_TRUE(run("tap \"take photo\""));
    ASSERT_EQ(m.permissions.requests.size(), 1u);
    EXPECT_EQ(m.permissions.requests[0].permissions, std::vector<std::string>{"Camera"});
    EXPECT_EQ(m.permissions.requests[0].urgency, "Critical");
    EXPECT_EQ(m.permissions.requests[0].rationaleDescription,
              "Plumora needs Camera permission to take photos from your device.");
    // The request ends while the camera is still not allowed, which the screen treats as a refusal
    // and explains in an alert.
    m.permissions.finishRequest();
    EXPECT_EQ(alerts().current()->title, "Photo Permissions Required");
    alerts().answer(1);
    m.camera.allowed = true;
    ASSERT_TRUE(run("tap \"take photo\""));  // ready now
    EXPECT_TRUE(m.camera.isPending());
    // Ends the open camera request before the picker is tried.
    m.camera.cancel();

    // Storage not granted: choosing asks for it and does not open the picker.
    m.permissions.granted = std::vector<std::string>{"Camera"};
    ASSERT_TRUE(run("tap \"choose photo\""));
    EXPECT_FALSE(m.picker.isPending());
    ASSERT_EQ(m.permissions.requests.size(), 2u);
    // The storage request carries an empty permission list here, unlike the camera's, which names
    // what it wants.
    EXPECT_TRUE(m.permissions.requests[1].permissions.empty());
    m.permissions.granted = std::vector<std::string>{"Camera", "Storage"};
    m.permissions.finishRequest();
    EXPECT_TRUE(h->log().contains("Permissions granted"));
    // Being granted the permission does not open the picker by itself; the player taps again.
    ASSERT_TRUE(run("tap \"choose photo\""));
    EXPECT_TRUE(m.picker.isPending());
    EXPECT_FALSE(scene().photoPresent());
}

TEST_F(ReportTest, AndroidAsksForCameraAndStorage) {
    HarnessOptions o;
    o.device = "android";
    begin(o);
    seed(1, {});
    open(1);
    media().camera.allowed = false;
    ASSERT_TRUE(run("tap \"take photo\""));
    ASSERT_EQ(media().permissions.requests.size(), 1u);
    // The extra parentheses keep the comma inside the braces from being read by the macro as a
    // separator between its arguments.
    EXPECT_EQ(media().permissions.requests[0].permissions, (std::vector<std::string>{"Camera", "Storage"}));
    EXPECT_EQ(media().permissions.requests[0].rationaleDescription,
              "Plumora needs Camera and Storage permissions to take photos from your device.");
}

TEST_F(ReportTest, AStoredPhotoIsKeptWhenNoNewOneIsTaken) {
    begin();
    const auto stored = app().platform().files().document(game::missionPhotoName(1));
    ASSERT_TRUE(writeTestJpeg(h->graphics(), stored, 640, 480));
    const auto before = fs::last_write_time(stored);
    seed(1, {.status = 3, .report_text = "", .report_xp = 23, .date_complete = app().platform().now()});
    open(1);
    EXPECT_TRUE(scene().photoPresent());
    // A stored photo is present but has no file here: displayedPhotoFile() stands for a new photo
    // not yet sent. This is how an update knows to leave the stored file alone.
    EXPECT_FALSE(scene().displayedPhotoFile());
    EXPECT_FALSE(button("take photo")->isVisible);
    ASSERT_TRUE(run("tap \"UPDATE REPORT\""));
    EXPECT_EQ(fs::last_write_time(stored), before);
    // The XP is worked out again at each update and not taken from the row. The seed says 23; 11 ×
    // 2.1 = 23.1 is rounded up to 24.
    EXPECT_EQ(row(1).report_xp, 24);  // a photo and no text, level 1
}

TEST_F(ReportTest, UnreadableStoredPhotosShowThePhotoButtons) {
    begin();
    const auto stored = app().platform().files().document(game::missionPhotoName(1));
    // An empty file, a JPEG that breaks off in its header, and another format under the same name.
    // In all three the screen must act as if there were no photo and offer the two buttons, so the
    // player can add one.
    const std::string cases[] = {"", "\xFF\xD8\xFF\xE0 half a header", "GIF89a renamed to jpg"};
    for (const auto& bytes : cases) {
        writeBytes(stored, bytes);
        seed(1, {.status = 3, .report_text = "kept text", .report_xp = 12, .date_complete = app().platform().now()});
        open(1);
        EXPECT_FALSE(scene().photoPresent());
        EXPECT_TRUE(button("take photo")->isVisible);
        EXPECT_TRUE(button("choose photo")->isVisible);
        EXPECT_TRUE(h->log().contains("scene_report: photo mimage_1.jpg cannot be read"));
        app().nav().gotoScene("scene_menu", eng::SceneEffect::None, 0);
        advance(50);
    }
    // A new photo that is no picture changes nothing.
    open(1);
    ASSERT_TRUE(run("tap \"choose photo\""));
    const fs::path bad = h->dataDir() / "bad.jpg";
    writeBytes(bad, "not a picture at all");
    ASSERT_TRUE(media().answer(bad.string()));
    advance(50);
    EXPECT_FALSE(scene().photoPresent());
    EXPECT_FALSE(scene().displayedPhotoFile());
    EXPECT_TRUE(button("choose photo")->isVisible);
}

// In a window the photo takes its place at once and its pixels come from
// beside the game; a chosen picture whose pixels cannot be read after all is
// not taken on, and the photo before it comes back.
TEST_F(ReportTest, InAWindowPhotosAreDecodedBesideTheGameAndABrokenChoiceIsNotTakenOn) {
    begin();
    h->engine().setDrawBudget(std::chrono::seconds(10));
    const auto stored = app().platform().files().document(game::missionPhotoName(1));
    ASSERT_TRUE(writeTestJpeg(h->graphics(), stored, 2000, 1500, 6));
    seed(1, {.status = 3, .report_text = "big", .report_xp = 23, .date_complete = app().platform().now()});
    h->graphics().photoStats = {};
    auto shownPhoto = [&] {
        return dynamic_cast<eng::Image*>(findByName(app().platform().engine().stage().root(), "report photo"));
    };
    // Pixels are decoded outside the game's own steps, so moving the game clock is not enough: the
    // short sleep gives the decoding real time. The limit of 30 seconds turns a decode that never
    // ends into a failed check and not a hang.
    auto waitForPixels = [&] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < giveUp && !(shownPhoto() && shownPhoto()->texture())) {
            advance(16);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return shownPhoto() && shownPhoto()->texture();
    };
    app().session().chooseCurrentMission(1, missionText(1));
    app().nav().gotoScene("scene_report", eng::SceneEffect::None, 0);
    // One step with no time in it, to see the photo's place before the pixels are in. open() would
    // let 50 ms pass first.
    advance(0);
    ASSERT_TRUE(shownPhoto());
    EXPECT_TRUE(scene().photoPresent());
    const double w = shownPhoto()->width(), hgt = shownPhoto()->height();
    EXPECT_GT(hgt, w);  // upright before any pixel is decoded
    ASSERT_TRUE(waitForPixels());
    // The size is settled from the file's headers, rotation included, so the layout must not shift
    // when the pixels arrive.
    EXPECT_DOUBLE_EQ(shownPhoto()->width(), w);
    EXPECT_DOUBLE_EQ(shownPhoto()->height(), hgt);
    EXPECT_EQ(h->graphics().photoStats.beside, 1);
    EXPECT_EQ(h->graphics().photoStats.fullSizeDecodes, 0);

    // A picture whose headers read but whose data stops halfway.
    ASSERT_TRUE(run("tap name=\"report photo\""));  // enlarge
    ASSERT_TRUE(run("tap \"CHOOSE PHOTO\""));
    const fs::path whole = picture("whole.jpg", 600, 400);
    const fs::path half = h->dataDir() / "half.jpg";
    const std::string bytes = bytesOf(whole);
    writeBytes(half, bytes.substr(0, bytes.size() / 2));
    ASSERT_TRUE(media().answer(half.string()));
    // After the broken choice the photo from before is shown again, so this waits for the pixels
    // of the stored one.
    ASSERT_TRUE(waitForPixels());
    EXPECT_TRUE(h->log().contains("is not a readable JPEG"));
    EXPECT_TRUE(media().library.saved.empty());
    EXPECT_FALSE(scene().displayedPhotoFile());
    EXPECT_TRUE(scene().photoPresent());
    EXPECT_EQ(shownPhoto()->fileName, "mimage_1.jpg");
    // A good one is taken on once its pixels are in.
    ASSERT_TRUE(run("tap \"CHOOSE PHOTO\""));
    ASSERT_TRUE(media().answer(whole.string()));
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits for the file and not for a texture: the earlier photo may still have its pixels on the
    // screen, which would end the wait too soon.
    while (std::chrono::steady_clock::now() < giveUp && !scene().displayedPhotoFile()) {
        advance(16);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(scene().displayedPhotoFile());
    EXPECT_EQ(media().library.saved.size(), 1u);
    ASSERT_TRUE(shownPhoto() && shownPhoto()->texture());
    EXPECT_GT(shownPhoto()->width(), shownPhoto()->height());
}

// The copy into the documents is made to fail by a directory with the photo's name. The report is
// still sent, but its value and its lines must be those of a report without a photo: 12 XP for the
// text, where a stored photo would have made it 26.
TEST_F(ReportTest, AFailedPhotoCopyDoesNotClaimAPhoto) {
    begin();
    seed(1, {});
    open(1);
    ASSERT_TRUE(run("tap \"choose photo\""));
    ASSERT_TRUE(media().answer(picture("p.jpg").string()));
    advance(50);
    // The documents file cannot be written: a directory stands in its way.
    fs::create_directories(app().platform().files().document(game::missionPhotoName(1)) / "blocker");
    type("the text of the report");
    ASSERT_TRUE(run("tap \"MISSION ACCOMPLISHED\""));
    advance(4000);
    EXPECT_FALSE(visible("PHOTO BONUS !"));
    EXPECT_EQ(row(1).report_xp, 12);
    EXPECT_TRUE(h->log().contains("scene_report: the photo could not be stored with the report"));
}

// The four outcomes in an order that matters: the copy that succeeds creates t.bin, and the next
// call then finds it in the way. A missing source gives no value at all, unlike a copy that was
// begun and failed.
TEST_F(ReportTest, CopyFileFourResults) {
    begin();
    eng::ConsoleLogger& log = h->log();
    const fs::path dir = h->dataDir();
    writeBytes(dir / "src.bin", std::string(100000, 'x'));
    using game::CopyResult;
    EXPECT_EQ(game::copyFile("nope.bin", dir, "t.bin", dir, game::Overwrite::Yes, log), std::nullopt);
    EXPECT_TRUE(log.contains("File error: nope.bin"));
    EXPECT_EQ(game::copyFile("src.bin", dir, "t.bin", dir, game::Overwrite::No, log), CopyResult::Copied);
    EXPECT_EQ(fs::file_size(dir / "t.bin"), 100000u);
    EXPECT_EQ(game::copyFile("src.bin", dir, "t.bin", dir, game::Overwrite::No, log), CopyResult::TargetExists);
    EXPECT_EQ(game::copyFile("src.bin", dir, "t.bin", dir / "no-such-dir", game::Overwrite::Yes, log),
              CopyResult::Failed);
    EXPECT_TRUE(game::mimageExists(dir, 1, log) == fs::exists(dir / "mimage_1.jpg"));
}

// The two taps enlarge the photo and shrink it again, and both must reuse the pixels of the first
// decode. The counters are cleared before the screen opens, so that one decode is the whole sum
// for the visit.
TEST_F(ReportTest, ABigPhotoIsNeverDecodedAtFullSize) {
    begin();
    const auto stored = app().platform().files().document(game::missionPhotoName(1));
    ASSERT_TRUE(writeTestJpeg(h->graphics(), stored, 4000, 3000, 6));
    seed(1, {.status = 3, .report_text = "big", .report_xp = 23, .date_complete = app().platform().now()});
    h->graphics().photoStats = {};
    open(1);
    ASSERT_TRUE(run("tap name=\"report photo\""));
    ASSERT_TRUE(run("tap name=\"report photo\""));
    EXPECT_EQ(h->graphics().photoStats.decodes, 1);
    EXPECT_EQ(h->graphics().photoStats.fullSizeDecodes, 0);
    auto* img = dynamic_cast<eng::Image*>(findByName(app().platform().engine().stage().root(), "report photo"));
    ASSERT_TRUE(img);
    EXPECT_GT(img->height(), img->width());  // turned upright
    ASSERT_TRUE(h->screenshot(shotPath("report_big_photo.png")));
}

// ---- The review request -------------------------------------------------------------

TEST_F(ReportTest, AndroidReviewAskWithTheThirdAccomplishedMission) {
    // Missions 20 and 21 are marked accomplished directly in the database, so the report sent here
    // is the third. The question comes only after the result has had its time, hence the 5100 ms.
    HarnessOptions o;
    o.device = "android";
    begin(o);
    {
        auto db = h->db();
        db->exec("UPDATE missions SET status=3 WHERE id IN (20, 21)");
    }
    seed(1, {});
    open(1);
    type("the third one done now");
    ASSERT_TRUE(run("tap \"MISSION ACCOMPLISHED\""));
    advance(5100);
    ASSERT_TRUE(alerts().current());
    EXPECT_EQ(alerts().current()->title, "Review Plumora?");
    EXPECT_EQ(alerts().current()->buttons, (std::vector<std::string>{"Review App", "No Thanks", "Maybe Later"}));
    ASSERT_TRUE(alerts().answer("Maybe Later"));
    // "Maybe Later" moves the next question to 8 accomplished missions, five more than the three
    // reached now.
    EXPECT_EQ(app().progress().prefs.qv_reviewAskWhenMA, 8);
    EXPECT_TRUE(media().storeReview.ratePopups.empty());
}

// ---- Hostile texts --------------------------------------------------------------------

TEST_F(ReportTest, HostileReportTextsAreStoredAsTyped) {
    begin();
    // Ten thousand bytes, with a space at every seventh so that the text can be broken into lines.
    std::string big(10000, 'a');
    for (std::size_t i = 0; i < big.size(); i += 7) big[i] = ' ';
    const std::string cases[] = {big,
                                 std::string("tab\tbell\a nul-less \x01\x1f control"),
                                 "bad utf8 \xC3\x28 \xFF\xFE end",
                                 "\u05E9\u05DC\u05D5\u05DD right to left \u202E",
                                 "emoji \xF0\x9F\x98\x80\xF0\x9F\x8E\x89 party",
                                 "'); DROP TABLE missions; --"};
    std::int64_t id = 1;
    for (const auto& text : cases) {
        seed(id, {});
        open(id);
        type(text);
        ASSERT_TRUE(run("tap \"MISSION ACCOMPLISHED\""));
        // Compared byte for byte, so any repair of broken UTF-8 or removal of control characters
        // on the way to the row would show here. That the row can still be read after the last
        // case also shows that its text was stored as data and not run as SQL.
        EXPECT_EQ(row(id).report_text, text) << id;
        advance(4000);
        app().nav().gotoScene("scene_menu", eng::SceneEffect::None, 0);
        advance(50);
        open(id);  // shown again from the database
        EXPECT_EQ(scene().textBox()->text(), text);
        ++id;
    }
    // A row whose text and XP are NULL must open like an empty report, with "" and 0.
    seed(id, {.nullColumns = true});
    open(id);
    EXPECT_EQ(scene().textBox()->text(), "");
    EXPECT_EQ(scene().storedReportXP(), 0);
}

}  // namespace

namespace {

// On iOS the system decides whether its prompt really appears, so the game asks at each report
// from the third accomplished mission on. With two already done, both reports of the loop count,
// and the game's own alert, used on Android, does not appear.
TEST_F(ReportTest, OnIOSTheSystemsReviewPromptIsAskedEveryTimeOnceDue) {
    begin();
    {
        auto db = h->db();
        db->exec("UPDATE missions SET status=3 WHERE id IN (20, 21)");
    }
    for (std::int64_t id : {1, 2}) {
        seed(id, {});
        open(id);
        type("another one done today");
        ASSERT_TRUE(run("tap \"MISSION ACCOMPLISHED\""));
        advance(5100);
    }
    EXPECT_EQ(media().storeReview.reviewRequests, 2);  // nothing recorded, so it repeats
    EXPECT_TRUE(alerts().shown().empty() || alerts().shown().back().title != "Review Plumora?");
}

// Fast mode drops the steps and fades, so after 700 ms the whole result is there, while a plain
// report at normal speed needs 3800. It must be set before the screen is built, since the times
// are taken at that moment.
TEST_F(ReportTest, FastModeShowsTheResultAtOnce) {
    HarnessOptions o;
    begin(o);
    app().platform().setFastMode(true);
    app().nav().removeScene("scene_report");  // built again with the fast times
    seed(1, {});
    open(1);
    type("quick as a flash");
    ASSERT_TRUE(run("tap \"MISSION ACCOMPLISHED\""));
    advance(700);  // slots start 600 ms after the press, with no steps or fades
    EXPECT_TRUE(visible("XP awarded!"));
    EXPECT_EQ(button("final")->alpha, 1);
}

// The result is fully shown before the suspension. Building the texts again must bring back those
// of the result and must not bring back the form under them.
TEST_F(ReportTest, ResumeRebuildsTheTextsInPlace) {
    begin();
    seed(1, {});
    open(1);
    type("resumed in the middle");
    ASSERT_TRUE(run("tap \"MISSION ACCOMPLISHED\""));
    advance(9000);
    ASSERT_TRUE(run("suspend"));
    ASSERT_TRUE(run("resume"));
    advance(1000);
    EXPECT_TRUE(visible("GOOD WORK"));
    EXPECT_TRUE(visible("XP awarded!"));
    EXPECT_TRUE(visible("more to level up..."));
    EXPECT_FALSE(visible("Time left to complete"));  // the form stays faded out
}

TEST_F(ReportTest, ResumeKeepsTheShareLabelsInPlace) {
    HarnessOptions o;
    o.device = "android";  // the core asks the screen to rebuild its texts on Android
    begin(o);
    seed(1, {});
    open(1);
    auto* before = findByName(app().platform().engine().stage().root(), "share label Twitter");
    ASSERT_TRUE(before);
    // The position is copied because the label is replaced when the texts are rebuilt; the old
    // pointer must not be used after resumeFix().
    const double x = before->x, y = before->y;
    app().nav().resumeFix();
    advance(50);
    auto* after = findByName(app().platform().engine().stage().root(), "share label Twitter");
    ASSERT_TRUE(after);
    EXPECT_NEAR(after->x, x, 0.5);
    EXPECT_NEAR(after->y, y, 0.5);
}

}  // namespace

namespace {

// A late answer whose asker is gone reaches nothing: the camera, the picker
// and the permission request after the report screen was discarded; the
// shares and the review prompt, which belong to the game, after it ended.
TEST_F(ReportTest, ALateAnswerAfterItsAskerIsGoneDoesNothing) {
    // Screen means that the report scene has been discarded while the game runs on; Game means
    // that the whole game has ended and only the harness and its fakes remain.
    enum class Gone { Screen, Game };
    struct Case {
        const char* what;
        Gone gone;
        std::function<void()> ask;
        std::function<bool()> answerLate;  // true when someone still heard it
    };
    // Sends a report with one share box ticked and leaves the service unanswered, which is the
    // state both share cases start from.
    auto send = [&](const char* box) {
        ASSERT_TRUE(run(std::string("tap name=") + box));
        type("reported before the end");
        ASSERT_TRUE(run("tap \"MISSION ACCOMPLISHED\""));
    };
    const Case cases[] = {
        {"camera", Gone::Screen, [&] { ASSERT_TRUE(run("tap \"take photo\"")); },
         [&] {
             media().camera.answerWith(picture("late.jpg"));
             return media().camera.lastAnswerHeard();
         }},
        {"picker", Gone::Screen, [&] { ASSERT_TRUE(run("tap \"choose photo\"")); },
         [&] {
             media().picker.answerWith(picture("late.jpg"));
             return media().picker.lastAnswerHeard();
         }},
        {"permissions", Gone::Screen,
         [&] {
             media().camera.allowed = false;
             ASSERT_TRUE(run("tap \"take photo\""));
             ASSERT_TRUE(media().permissions.requestPending());
         },
         [&] {
             media().permissions.finishRequest();
             return media().permissions.lastAnswerHeard();
         }},
        {"twitter", Gone::Game, [&] { send("switchTwitter"); },
         [&] {
             eng::TweetResult r;
             r.id = "late";
             EXPECT_TRUE(media().twitter.answer(r));
             return media().twitter.lastAnswerHeard();
         }},
        {"facebook", Gone::Game, [&] { send("switchFB"); },
         [&] {
             return h->extras().facebook.emit({"dialog", "", true, false, "late post"});
         }},
        {"review prompt", Gone::Game,
         [&] {
             auto db = h->db();
             db->exec("UPDATE missions SET status=3 WHERE id IN (20, 21)");
             type("the third one done now");
             ASSERT_TRUE(run("tap \"MISSION ACCOMPLISHED\""));
             advance(5100);
             ASSERT_TRUE(alerts().current());
             ASSERT_EQ(alerts().current()->title, "Review Plumora?");
         },
         [&] {
             EXPECT_TRUE(alerts().answer("Review App"));
             // The alert can still be answered after the game has ended, so the proof lies in the
             // effect: no rating popup may open.
             return !media().storeReview.ratePopups.empty();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HarnessOptions o;
        o.device = "android";  // asks for permissions and for reviews itself
        begin(o);
        seed(1, {});
        open(1);
        c.ask();
        if (c.gone == Gone::Screen) {
            // The scene is left before it is removed, so that it is not the current one when it is
            // discarded. The check below makes sure it is really gone, as otherwise the late
            // answer would be heard rightly.
            app().nav().gotoScene("scene_menu", eng::SceneEffect::None, 0);
            advance(50);
            app().nav().removeScene("scene_report");
            advance(50);
            ASSERT_EQ(app().platform().engine().scenes().find("scene_report"), nullptr);
        } else {
            h->endGame();
        }
        // Counted after the asker is gone, because some cases, such as the review prompt, have
        // already shown an alert of their own.
        const std::size_t alertsBefore = alerts().shown().size();
        EXPECT_FALSE(c.answerLate());
        h->advance(100);
        EXPECT_TRUE(media().library.saved.empty()) << "no photo taken on";
        EXPECT_EQ(alerts().shown().size(), alertsBefore) << "no alert about it";
    }
}

TEST_F(ReportTest, LateShareAnswersAreStoredForTheMissionSent) {
    begin();
    seed(1, {});
    open(1);
    ASSERT_TRUE(run("tap name=switchFB"));
    ASSERT_TRUE(run("tap name=switchTwitter"));
    type("shared and then away");
    ASSERT_TRUE(run("tap \"MISSION ACCOMPLISHED\""));
    // Past the 7000 ms time-out, so both answers arrive after the waiting has ended and, below,
    // with another mission on the screen.
    advance(8000);
    seed(2, {});
    open(2);  // the player has moved on to another report
    eng::TweetResult r;
    r.id = "777";
    ASSERT_TRUE(media().twitter.answer(r));
    h->extras().facebook.emit({"dialog", "", true, false, "fb post"});
    advance(300);
    auto db = h->db();
    // The order by id makes the first row mission 1, which was sent, and the second mission 2,
    // which is merely open. An answer stored for the current mission would appear in the wrong
    // row.
    auto st = db->prepare("SELECT id, report_twitter, report_facebook FROM missions WHERE id IN (1, 2) ORDER BY id");
    ASSERT_EQ(st.step(), game::StepResult::Row);
    EXPECT_EQ(st.columnText(1), "777");
    EXPECT_EQ(st.columnText(2), "fb post");
    ASSERT_EQ(st.step(), game::StepResult::Row);
    EXPECT_TRUE(st.columnIsNull(1));
    EXPECT_TRUE(st.columnIsNull(2));
    EXPECT_FALSE(visible("Twitter BONUS !"));  // nothing drawn over the other report
    // The form of mission 2 must still be usable: the late answers may not start a result display
    // on it.
    EXPECT_TRUE(button("main")->isVisible);
}

}  // namespace
