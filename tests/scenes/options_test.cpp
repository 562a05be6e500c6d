// The Options screen and the full reset, through a headless game.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include <fmt/format.h>
#include <sys/wait.h>

#include "app_fixture.hpp"
#include "engine/widget/button.hpp"
#include "engine/widget/slider.hpp"
#include "engine/widget/switch.hpp"
#include "game/core/navigation.hpp"
#include "game/core/platform.hpp"
#include "game/core/progress.hpp"
#include "game/core/rules/colors.hpp"
#include "game/core/rules/database.hpp"
#include "game/core/screen_kit.hpp"
#include "game/core/session.hpp"
#include "game/core/styled_text.hpp"
#include "game/options/scene_store.hpp"

using namespace testing_support;
using game::MissionStatus;

namespace {

// Compares red, green and blue within 0.001 and leaves alpha out. The tolerance absorbs rounding,
// since a value such as 0.3f is not exactly 0.3.
bool sameColor(const eng::Color& c, const eng::Color& want) {
    return std::abs(c.r - want.r) < 1e-3 && std::abs(c.g - want.g) < 1e-3 && std::abs(c.b - want.b) < 1e-3;
}

// Reads the saved preference store rather than progress().prefs, so a test can tell a value that
// was really stored from one that changed in memory alone. A missing key and a value of another
// type both come back as nullopt; numbers such as qv_xp are therefore expected to be stored as
// double.
std::optional<double> storedNumber(AppHarness& h, const std::string& key) {
    auto v = h.prefStore().get("app", key);
    if (!v || !std::holds_alternative<double>(*v)) return std::nullopt;
    return std::get<double>(*v);
}

// Matches on the name's prefix alone, so a directory called mimage_5.jpg counts as a photo too.
// The names come in no fixed order, and the directory has to exist or the iterator throws.
std::vector<std::string> photosIn(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("mimage_", 0) == 0) out.push_back(e.path().filename().string());
    return out;
}

// The content need not be a real picture, because the tests look at whether a file exists and not
// at what is in it. The stream creates the file but no directories, so the parent must be there
// already.
void writeFile(const fs::path& p, const std::string& content = "jpeg bytes") {
    std::ofstream(p, std::ios::binary) << content;
}

}  // namespace

// Fixture for the Options tests. The usual order is begin() for a running game, then changes to
// preferences or mission rows, then openStore() to build the screen from them, then run() with the
// driver's script lines and advance() to let scenes and alerts settle.
class OptionsTest : public AppFixture {
protected:
    // Log keeping is switched on after start(), and a test that restarts the game and wants the
    // log has to switch it on again. Tests that loop over cases call this once per case, so a
    // scene or row pointer from an earlier round must not be used afterwards.
    void begin(HarnessOptions o = {}) {
        make(std::move(o));
        start();
        h->log().setKeep(true);
    }
    // The way a player comes: from the menu, which discards the screen first.
    game::SceneStore& openStore() {
        app().nav().removeScene("scene_store");
        app().nav().gotoScene("scene_store", eng::SceneEffect::None, 0);
        // One second of game time lets the scene change finish before the current scene is looked
        // up.
        advance(1000);
        auto* s = dynamic_cast<game::SceneStore*>(app().platform().engine().scenes().current());
        // An ASSERT_ macro returns without a value and so cannot stand in a function that returns
        // a reference; this one only records the failure.
        EXPECT_NE(s, nullptr);
        return *s;
    }
    // Null when the screen has no table, which rowLabel passes on, so a test can assert on the
    // label alone.
    eng::Group* row(game::SceneStore& s, std::size_t i) { return s.table() ? s.table()->rowGroup(i) : nullptr; }
    eng::Text* rowLabel(game::SceneStore& s, std::size_t i) {
        eng::Group* g = row(s, i);
        return g ? dynamic_cast<eng::Text*>(findByName(*g, "row label")) : nullptr;
    }
    // Depth-first search that tests the object itself, then its children in order, each with its
    // whole subtree before the next. The result is the first T met that way, or null; in a row
    // with a single switch or slider that is the one wanted.
    template <class T>
    T* first(eng::DisplayObject& o) {
        if (auto* t = dynamic_cast<T*>(&o)) return t;
        if (auto* g = dynamic_cast<eng::Group*>(&o))
            for (auto& c : g->children())
                if (auto* f = first<T>(*c)) return f;
        return nullptr;
    }
    // Puts a mission straight into the table, past the game's own rules, so a test can have any
    // status and age. date_assigned is in seconds, on the clock of platform().now(). The returned
    // row id also serves as the number in the photo's name, mimage_<id>.jpg.
    std::int64_t insertMission(MissionStatus status, std::int64_t date_assigned, std::int64_t level = 1) {
        auto db = h->db();
        auto st = db->prepare(
            "INSERT INTO missions (text, level, status, date_assigned, report_text) VALUES ('m', ?, ?, ?, '')");
        st.bind(1, level);
        st.bind(2, game::toInt(status));
        st.bind(3, date_assigned);
        EXPECT_EQ(st.step(), game::StepResult::Done);
        return db->lastInsertRowId();
    }
    // Reads the row afresh from the database, so it shows what was stored and not what a screen
    // holds. The status is the plain number: by the checks below 2 is Active, 3 Accomplished and 5
    // Expired. The mission must exist.
    std::pair<std::int64_t, std::int64_t> statusAndDate(std::int64_t id) {
        auto db = h->db();
        auto st = db->prepare("SELECT status, date_assigned FROM missions WHERE id=?");
        st.bind(1, id);
        EXPECT_EQ(st.step(), game::StepResult::Row);
        return {st.columnInt(0), st.columnInt(1)};
    }
    // Gives the first column of the first row, or -1 when the database does not open or the query
    // yields no row. Since a real count is never negative, -1 cannot be mistaken for an empty
    // table.
    std::int64_t count(const std::string& sql) {
        auto db = h->db();
        if (!db) return -1;
        auto st = db->prepare(sql);
        if (st.step() != game::StepResult::Row) return -1;
        return st.columnInt(0);
    }
    // An empty table counts 0 and so exists; a dropped one ends as -1 in count(). A database that
    // cannot be opened also reads as no tables.
    bool tablesExist() { return count("SELECT count(*) FROM missions") >= 0; }
    ::testing::AssertionResult tapOverlay(const std::string& label) {
        // The tap itself goes by label through the driver; looking for the overlay first makes a
        // missing alert fail with its own message.
        eng::Scene* o = app().platform().engine().scenes().overlay();
        if (!o) return ::testing::AssertionFailure() << "no overlay";
        return run("tap \"" + label + "\"");
    }
};

// Six rounds: three devices, each with the three feature flags off and on. The order of the
// expected rows is part of the test, since labels, fonts and switches are all checked by row
// index.
TEST_F(OptionsTest, EveryRowsLabelColourAndBoxWithFeaturesOffAndOn) {
    // Rows 3 to 5, the ones that carry a switch, have their labels indented by thirteen spaces;
    // the other rows start with a single one.
    const std::string thirteen(13, ' ');
    const eng::Color title = game::drawColor(game::colorTitle), grey{0.3f, 0.3f, 0.3f, 1};
    const struct {
        bool on;
        std::vector<std::pair<std::string, eng::Color>> rows;
        const char* shot;
    } cases[] = {
        {false,
         {{" Invite Your Friends to Play", title},
          {" Music Volume", grey},
          {" Sound Volume", grey},
          {thirteen + "Remove all ads", title},
          {thirteen + "Double mission time limits", title},
          {thirteen + "Double XP per mission accomplished", title},
          {" Re-activate all expired missions", title},
          {" [OPS]: Reset app to beginning", grey},
          {" Export my journal", title},
          {" Import a journal", title}},
         "options_features_off"},
        {true,
         {{" Invite Your Friends to Play", title},
          {" Music Volume", grey},
          {" Sound Volume", grey},
          {thirteen + "Remove all ads - OH YEAH", grey},
          {thirteen + "Double time limits - OH YEAH", grey},
          {thirteen + "Double XP per mission - OH YEAH", grey},
          {" Re-activate all expired missions", title},
          {" [OPS]: Reset app to beginning", grey},
          {" Export my journal", title},
          {" Import a journal", title}},
         "options_features_on"},
    };
    for (const char* device : {"iphone", "ipad", "android"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(device) + (c.on ? " features on" : " features off"));
            HarnessOptions o;
            o.device = device;
            begin(o);
            // The flags are set before openStore(), because the screen takes its labels, colours
            // and switches from them when it is built. They are changed in memory only, which is
            // enough as the game is not restarted here.
            app().progress().prefs.qv_unlocked = app().progress().prefs.qv_doubletime =
                app().progress().prefs.qv_doublexp = c.on;
            if (c.on) app().platform().unlockApp();
            auto& s = openStore();
            // The settings added after the design's rows follow them.
            ASSERT_EQ(s.rows().size(), c.rows.size() + game::comfortRows({}).size());
            for (std::size_t i = 0; i < c.rows.size(); ++i) {
                SCOPED_TRACE(i);
                eng::Text* label = rowLabel(s, i);
                ASSERT_NE(label, nullptr);
                EXPECT_EQ(label->text(), c.rows[i].first);
                EXPECT_TRUE(sameColor(label->color, c.rows[i].second));
                // Only the invitation in row 0 is bold; the other rows use the normal system font.
                EXPECT_EQ(label->textSpec().font, i == 0 ? game::kSystemBoldFont : game::fontSystem);
                // The feature rows must show a switch in the same state as the flag, at the same x
                // on all three devices.
                if (i >= 3 && i <= 5) {
                    auto* box = first<eng::Switch>(*row(s, i));
                    ASSERT_NE(box, nullptr);
                    EXPECT_EQ(box->isOn(), c.on);
                    EXPECT_NEAR(box->x, 27, 1e-9);
                }
                // The right edge of the visible area is its origin plus its width, as the origin
                // need not be 0 on a screen wider than the design. One unit is allowed for
                // rounding in the text measurement.
                EXPECT_LE(label->contentBounds().xMax,
                          app().platform().screenOriginX() + app().platform().actualContentWidth() + 1);
            }
            // On Android the text has a build number after the slash; the other two devices show
            // the version alone.
            const std::string version = std::string(device) == "android" ? "v0.1.0/100" : "v0.1.0";
            ASSERT_NE(s.versionText(), nullptr);
            EXPECT_EQ(s.versionText()->text(), version);
            // Measured from lastButtonY and not from a fixed number, because unlocking the app
            // moves that line (by 50, as the next test shows).
            EXPECT_DOUBLE_EQ(s.versionText()->y, app().platform().layout.lastButtonY - 30);
            EXPECT_TRUE(h->screenshot(shotPath(std::string(c.shot) + "_" + device + ".png")));
        }
    }
}

// Takes the three features one after another in the same game. Each first tap must set its flag,
// and a later tap on the same row, which by then has another label, must change nothing.
TEST_F(OptionsTest, FeatureRowsTurnOnOnceAndStayOn) {
    begin();
    auto& s = openStore();
    // Kept from before the tap, so the move of the layout can be measured against it.
    const double lastY = app().platform().layout.lastButtonY;
    ASSERT_TRUE(run("tap \"Remove all ads\""));
    advance(1500);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_menu");
    EXPECT_TRUE(app().progress().prefs.qv_unlocked.value_or(false));
    // Looked up in the store as well as in memory: the unlock has to be saved at once. std::get
    // throws if the value was stored as anything but a bool.
    EXPECT_EQ(std::get<bool>(*h->prefStore().get("app", "qv_unlocked")), true);
    // Without the banner the layout gains its height: lastButtonY moves down by 50 and
    // unlockHeight records the same 50.
    EXPECT_DOUBLE_EQ(app().platform().layout.lastButtonY, lastY + 50);
    EXPECT_DOUBLE_EQ(app().platform().layout.unlockHeight, 50);
    EXPECT_FALSE(h->ads().bannerVisible());
    EXPECT_EQ(findByName(app().platform().engine().stage().hudLayer(), "banner placeholder"), nullptr);
    (void)s;

    // An Active mission already running gets the doubled limit too.
    const auto running = insertMission(MissionStatus::Active, app().platform().now() - 200000);
    EXPECT_LT(app().progress().missionSecondsRemaining(statusAndDate(running).second, 1), 0);
    // The feature tap led away to the menu, so the screen has to be opened again before the next
    // row can be tapped.
    openStore();
    ASSERT_TRUE(run("tap \"Double mission time limits\""));
    advance(1500);
    EXPECT_TRUE(app().progress().prefs.qv_doubletime.value_or(false));
    EXPECT_GT(app().progress().missionSecondsRemaining(statusAndDate(running).second, 1), 0);

    openStore();
    ASSERT_TRUE(run("tap \"Double XP per mission accomplished\""));
    advance(1500);
    EXPECT_TRUE(app().progress().prefs.qv_doublexp.value_or(false));

    // Now every feature row only clicks.
    auto& again = openStore();
    // Forgets the sounds of the earlier taps; the count below then covers just the three taps that
    // follow.
    h->audio().clearRecords();
    for (const char* label :
         {"Remove all ads - OH YEAH", "Double time limits - OH YEAH", "Double XP per mission - OH YEAH"}) {
        ASSERT_TRUE(run(std::string("tap \"") + label + "\""));
        // Longer than a scene change would need to begin, so a row that still led to the menu
        // would be noticed in the next line.
        advance(1000);
        EXPECT_EQ(app().nav().currentSceneName(), "scene_store");
    }
    EXPECT_EQ(std::count_if(h->audio().plays().begin(), h->audio().plays().end(),
                            [](const auto& p) { return p.name == "SFX/button_click.wav"; }),
              3);
    EXPECT_TRUE(app().progress().prefs.qv_unlocked.value_or(false) &&
                app().progress().prefs.qv_doubletime.value_or(false) &&
                app().progress().prefs.qv_doublexp.value_or(false));
    (void)again;
}

// Six rounds: the values 0, 37 and 100, each for music and then for sound. The end values catch a
// 0 taken for a missing setting and a wrong scale, and 37 checks the conversion to 0.37.
TEST_F(OptionsTest, SlidersApplyStoreAndLogTheVolume) {
    begin();
    for (int value : {0, 37, 100}) {
        for (const bool music : {true, false}) {
            SCOPED_TRACE(std::to_string(value) + (music ? " music" : " sound"));
            auto& s = openStore();
            // Row 1 is the music volume and row 2 the sound volume, the same order as in the row
            // table of the first test.
            auto* slider = first<eng::Slider>(*row(s, music ? 1 : 2));
            ASSERT_NE(slider, nullptr);
            // From 120, as far as the screen lets it (0.65 of the width on a wider one).
            EXPECT_NEAR(slider->x - slider->width() / 2, 120, 1e-9);
            EXPECT_LE(slider->width(), 0.65 * 320);
            EXPECT_LE(slider->contentBounds().xMax,
                      app().platform().screenOriginX() + app().platform().actualContentWidth());
            h->audio().clearRecords();
            slider->setValue(value);
            // Calls the screen's handler directly with the phase that ends a drag, after setting
            // the value the slider would then have. The slider works in 0 to 100, preferences and
            // audio in 0 to 1.
            slider->onChange(eng::SliderEvent{*slider, slider->id(), value, eng::SliderPhase::Ended});
            const double v = value / 100.0;
            const std::string key = music ? "qv_musicVolume" : "qv_soundVolume";
            EXPECT_DOUBLE_EQ(music ? *app().progress().prefs.qv_musicVolume : *app().progress().prefs.qv_soundVolume,
                             v);
            ASSERT_TRUE(storedNumber(*h, key));
            EXPECT_DOUBLE_EQ(*storedNumber(*h, key), v);
            if (music) {
                // The two log lines use different units: for 37 the music one reads "Music Slider
                // at 0.37 / 1" and the sound one "SFX Slider at 37%".
                EXPECT_TRUE(h->log().contains(fmt::format("Music Slider at {} / 1", v)));
                ASSERT_FALSE(h->audio().fades().empty());
                // Music plays on channel 1 and glides to the new volume in 200 ms, so the check is
                // on the last recorded fade.
                EXPECT_EQ(h->audio().fades().back().channel, 1);
                EXPECT_DOUBLE_EQ(h->audio().fades().back().toVolume, v);
                EXPECT_EQ(h->audio().fades().back().ms, 200);
            } else {
                EXPECT_TRUE(h->log().contains(fmt::format("SFX Slider at {}%", value)));
                // Sound effects have channels 5 to 9, and the slider must set all five, whichever
                // of them a sound plays on next.
                for (int ch = 5; ch <= 9; ++ch) EXPECT_DOUBLE_EQ(h->audio().volume(ch), v) << ch;
            }
            // In the sound rounds this shows that the effects slider leaves the music channel at
            // the music's own volume.
            EXPECT_DOUBLE_EQ(h->audio().volume(1), *app().progress().prefs.qv_musicVolume);
        }
    }
    // 0 is stored as 0 and comes back as 0, not as the 0.5 of a missing value.
    h->restart();
    h->start();
    // The loop ended with 100 for both sliders, so 1.0 for both after the restart shows that the
    // volumes came back from the store.
    EXPECT_DOUBLE_EQ(*app().progress().prefs.qv_musicVolume, 1.0);
    EXPECT_DOUBLE_EQ(*app().progress().prefs.qv_soundVolume, 1.0);
}

// Runs with no, one and three expired missions. The alert and the way to the list must be the same
// even when there was nothing to bring back.
TEST_F(OptionsTest, ReactivateAllBringsBackEveryExpiredMissionButNoRunningOne) {
    for (int expired : {0, 1, 3}) {
        SCOPED_TRACE(expired);
        begin();
        const std::int64_t now = app().platform().now();
        std::vector<std::int64_t> ids;
        // The missions get different old dates, so finding one common date afterwards proves that
        // each row was given the time of the tap.
        for (int i = 0; i < expired; ++i) ids.push_back(insertMission(MissionStatus::Expired, now - 900000 - i));
        // Past its limit, but the list has not marked it yet.
        const auto overdue = insertMission(MissionStatus::Active, now - 500000);
        const auto done = insertMission(MissionStatus::Accomplished, now - 400000);
        advance(3000);
        openStore();
        // Read just before the tap, because the new date is compared exactly and the game's clock
        // moves on with advance().
        const std::int64_t tappedAt = app().platform().now();
        ASSERT_TRUE(run("tap \"Re-activate all expired missions\""));
        advance(1000);
        for (auto id : ids) EXPECT_EQ(statusAndDate(id), std::make_pair<std::int64_t>(2, std::int64_t(tappedAt)));
        // A mission that is Active keeps its date even when it is past its limit: only the status
        // Expired counts, not the age. Otherwise a tap would hand running missions extra time.
        EXPECT_EQ(statusAndDate(overdue), std::make_pair<std::int64_t>(2, now - 500000));
        EXPECT_EQ(statusAndDate(done).first, 3);
        ASSERT_NE(app().platform().engine().scenes().overlay(), nullptr);
        EXPECT_EQ(app().kit().overlay_title, "Another Chance");
        EXPECT_EQ(app().kit().overlay_text,
                  "All your expired missions have been re-activated. They are ready for you to complete now...");
        ASSERT_TRUE(tapOverlay("YAY"));
        advance(1500);
        EXPECT_EQ(app().nav().currentSceneName(), "scene_list");
        EXPECT_EQ(app().platform().engine().scenes().overlay(), nullptr);
    }
}

// Two ways for the update to fail, one inside an open database and one in opening it. In both the
// player must get the alert for a failed save instead of the success text, and stay on the screen.
TEST_F(OptionsTest, AReactivationThatWasNotStoredIsNeverShownAsDone) {
    // breakIt runs when the screen is already open, and logged is the line that the failure must
    // leave in the log.
    struct Case {
        const char* name;
        std::function<void(AppHarness&)> breakIt;
        const char* logged;
    };
    const Case cases[] = {
        {"the update fails",
         [](AppHarness& h) {
             // The trigger aborts each UPDATE on missions with this text, while reading and
             // inserting still work. The text must turn up at the end of the logged line.
             auto db = h.db();
             ASSERT_TRUE(
                 db->exec("CREATE TRIGGER refuse BEFORE UPDATE ON missions BEGIN "
                          "SELECT RAISE(ABORT, 'disk refused'); END"));
         },
         "Re-activate all expired missions: update failed: disk refused"},
        {"the database does not open",
         [](AppHarness& h) {
             // The real file is moved aside and a directory takes its name. SQLite cannot open a
             // directory as a database, and as it holds another directory it is not empty and is
             // not easily cleared away.
             const auto file = h.dataDir() / "documents" / "QV_data.db";
             fs::rename(file, h.dataDir() / "QV_data.db.kept");
             fs::create_directories(file / "in the way");
         },
         "Re-activate all expired missions: the database could not be opened"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        begin();
        const auto id = insertMission(MissionStatus::Expired, app().platform().now() - 900000);
        openStore();
        c.breakIt(*h);
        ASSERT_TRUE(run("tap \"Re-activate all expired missions\""));
        advance(1000);
        EXPECT_EQ(app().kit().overlay_title, "Could Not Save");
        EXPECT_NE(app().kit().overlay_text.find("could not save"), std::string::npos);
        EXPECT_TRUE(h->log().contains(c.logged)) << ::testing::PrintToString(h->log().lines());
        ASSERT_TRUE(tapOverlay("OK"));
        advance(1000);
        EXPECT_EQ(app().nav().currentSceneName(), "scene_store") << "the player stays where they were";
        EXPECT_EQ(app().platform().engine().scenes().overlay(), nullptr);
        // In the second case the database still does not open, so the stored status is checked for
        // the trigger case only. There it must still be 5, Expired.
        if (auto db = h->db()) {
            db->exec("DROP TRIGGER IF EXISTS refuse");
            EXPECT_EQ(statusAndDate(id).first, 5);
        }
    }
}

TEST_F(OptionsTest, DeveloperRowsOnlyInDevMode) {
    for (const bool dev : {false, true}) {
        begin();
        // Set before the screen is opened, since the number of rows is fixed when the table is
        // built.
        app().platform().setDevMode(dev);
        auto& s = openStore();
        // Developer mode adds two rows, Award XP and Level Up, to the ten of the design; the
        // comfort rows come on top in both modes.
        EXPECT_EQ(s.rows().size(), (dev ? 12u : 10u) + game::comfortRows({}).size());
        EXPECT_EQ(static_cast<bool>(run("expect text \"[OPS]: Award XP\"")), dev);
        if (!dev) continue;
        const auto xp = app().progress().prefs.qv_xp.value_or(0);
        ASSERT_TRUE(run("tap \"[OPS]: Award XP\""));
        const auto gained = app().progress().prefs.qv_xp.value_or(0) - xp;
        // The award is not a fixed amount, so the test accepts the range from 8 to 19 and then
        // checks that the new total was stored too.
        EXPECT_GE(gained, 8);
        EXPECT_LE(gained, 19);
        EXPECT_DOUBLE_EQ(*storedNumber(*h, "qv_xp"), static_cast<double>(app().progress().prefs.qv_xp.value_or(0)));
        ASSERT_TRUE(run("tap \"[OPS]: Level Up\""));
        advance(1500);
        EXPECT_EQ(app().nav().currentSceneName(), "scene_levelup_yay");
    }
}

TEST_F(OptionsTest, InviteRowLeadsToTheGeneralInvitation) {
    begin();
    // Set to true beforehand, so that false at the end shows the row itself cleared it. The invite
    // screen would otherwise be left in its level-up form.
    app().session().setInviteLevelup(true);
    openStore();
    ASSERT_TRUE(run("tap \"Invite Your Friends to Play\""));
    advance(1500);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_invite");
    EXPECT_FALSE(app().session().inviteLevelup());
}

// Sets up one thing of each kind the reset destroys (a stored preference, a mission and a photo)
// and looks at each again after Cancel.
TEST_F(OptionsTest, CancelOnTheResetAlertChangesNothing) {
    begin();
    app().progress().prefs.qv_xp = 42;
    app().progress().savePrefs();
    const auto id = insertMission(MissionStatus::Accomplished, app().platform().now());
    writeFile(app().platform().files().document("mimage_" + std::to_string(id) + ".jpg"));
    openStore();
    ASSERT_TRUE(run("tap \"[OPS]: Reset app to beginning\""));
    advance(600);
    EXPECT_EQ(app().kit().overlay_title, "Full Reset?");
    EXPECT_EQ(app().kit().overlay_text,
              "A full reset will erase all your progress, all your missions, all your levels, and all your XP! "
              "\n\nIt cannot be undone! \nAre you sure?");
    ASSERT_TRUE(tapOverlay("Cancel"));
    advance(600);
    // The number is the position of the tapped button: 1 for Cancel, 2 for FULL RESET.
    EXPECT_TRUE(h->log().contains("onResetAskComplete, 1"));
    EXPECT_EQ(app().platform().engine().scenes().overlay(), nullptr);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_store");
    EXPECT_DOUBLE_EQ(*storedNumber(*h, "qv_xp"), 42);
    EXPECT_EQ(statusAndDate(id).first, 3);
    EXPECT_EQ(photosIn(app().platform().files().documentsDir()).size(), 1u);
    EXPECT_TRUE(h->extras().process.calls.empty());
    // No marker may be left behind, because the next start takes one as an unfinished reset and
    // carries it out.
    EXPECT_FALSE(fs::exists(app().progress().resetMarkerFile()));
}

// The marker is the first step of the reset. If it cannot be written, a reset cut short could not
// be finished later, so nothing at all may be erased and the process must not end.
TEST_F(OptionsTest, AResetThatCannotBeginChangesNothingAndSaysSo) {
    begin();
    app().progress().prefs.qv_xp = 42;
    app().progress().savePrefs();
    const auto id = insertMission(MissionStatus::Accomplished, app().platform().now());
    // Its marker cannot be written (here: a directory holds its name).
    fs::create_directories(app().progress().resetMarkerFile());
    openStore();
    ASSERT_TRUE(run("tap \"[OPS]: Reset app to beginning\""));
    advance(600);
    ASSERT_TRUE(tapOverlay("FULL RESET"));
    advance(600);
    EXPECT_TRUE(h->log().contains("nothing was reset"));
    EXPECT_EQ(app().kit().overlay_title, "Could Not Save");
    EXPECT_TRUE(run("expect text \"Free some space and try again.\""));
    EXPECT_EQ(app().nav().currentSceneName(), "scene_store");
    EXPECT_DOUBLE_EQ(*storedNumber(*h, "qv_xp"), 42);
    EXPECT_EQ(statusAndDate(id).first, 3);
    EXPECT_TRUE(h->extras().process.calls.empty());
    // Takes the directory away again, as anything of that name would look like a pending reset.
    fs::remove_all(app().progress().resetMarkerFile());
}

// The whole reset in a headless game, where it runs to its end within the tap: there is no
// advance() between the tap and the checks. It also covers a photo that refuses to be deleted.
TEST_F(OptionsTest, FullResetEndsTheProcessAndLeavesNoPhoto) {
    begin();
    app().progress().prefs.qv_xp = 300;
    app().progress().prefs.qv_lvl = 4;
    app().progress().savePrefs();
    const auto a = insertMission(MissionStatus::Accomplished, app().platform().now());
    const auto b = insertMission(MissionStatus::Accomplished, app().platform().now());
    const auto docs = app().platform().files().documentsDir();
    for (auto id : {a, b}) writeFile(docs / ("mimage_" + std::to_string(id) + ".jpg"));
    // A file in the same directory that is no photo, to show that only names with the photo prefix
    // are removed.
    writeFile(docs / "notes.txt");
    eng::LocalNotification reminder;
    reminder.delaySeconds = 3600;
    reminder.alert = "Your mission expires soon";
    reminder.custom = nlohmann::json{{"mid", a}};
    h->notifications().schedule(reminder);
    // One photo cannot be deleted: it is swapped for a non-empty directory
    // once the photos have been listed.
    const std::string stuck = "mimage_" + std::to_string(b) + ".jpg";
    // The hook is called as the steps of the reset are reached. Returning true lets it go on;
    // false stops it there, which later tests use to stand for a killed process.
    app().progress().onResetStep = [&](game::ResetStep st) {
        if (st == game::ResetStep::PhotosListed) {
            // A directory with something in it cannot be removed like a plain file, so the
            // deletion fails. The swap waits for PhotosListed so that the name is already on the
            // reset's list.
            fs::remove(docs / stuck);
            fs::create_directories(docs / stuck);
            writeFile(docs / stuck / "inside");
        }
        return true;
    };
    openStore();
    ASSERT_TRUE(run("tap \"[OPS]: Reset app to beginning\""));
    advance(600);
    ASSERT_TRUE(tapOverlay("FULL RESET"));
    EXPECT_TRUE(h->log().contains("onResetAskComplete, 2"));
    EXPECT_TRUE(h->log().contains("FULL RESET..."));
    EXPECT_TRUE(h->log().contains("RESET APP *****"));
    EXPECT_TRUE(h->log().contains("Delete file: mimage_" + std::to_string(a) + ".jpg"));
    EXPECT_TRUE(h->log().contains("could not delete " + stuck));
    // The order matters: the program is asked to close first, and the process is ended after that.
    EXPECT_EQ(h->extras().process.calls, (std::vector<std::string>{"requestClose", "endProcess"}));
    EXPECT_FALSE(fs::exists(docs / ("mimage_" + std::to_string(a) + ".jpg")));
    EXPECT_TRUE(fs::exists(docs / "notes.txt"));
    // A photo that stays behind does not keep the reset pending, whereas tables that could not be
    // dropped do, as a later test shows.
    EXPECT_FALSE(fs::exists(app().progress().resetMarkerFile()));
    // The reset stores 0 for level and XP. The 1 that a first run shows is set by the next start.
    EXPECT_DOUBLE_EQ(*storedNumber(*h, "qv_lvl"), 0);
    EXPECT_DOUBLE_EQ(*storedNumber(*h, "qv_xp"), 0);
    EXPECT_FALSE(tablesExist());
    EXPECT_EQ(h->notifications().badge(), 0);
    EXPECT_TRUE(h->notifications().scheduled().empty());
    EXPECT_GE(h->notifications().cancelAllCalls(), 1);
    // The stuck directory carries a photo's name and would be counted by photosIn, so it goes
    // before the last check.
    fs::remove_all(docs / stuck);
    EXPECT_TRUE(photosIn(docs).empty());
}

// In a window the reset goes on over frames, the photos a slice a frame,
// with the alert saying how far it is; cut short, the next start finishes it.
TEST_F(OptionsTest, InAWindowTheResetGoesOnOverFramesAndShowsHowFarItIs) {
    // The first round runs to the end, the second is stopped after 120 of the 200 photos.
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed among the photos" : "to its end");
        begin();
        // With a draw budget set, the reset hands back control between slices of work; without one
        // it would finish inside the tap, as in the test before.
        h->engine().setDrawBudget(eng::windowDrawBudget);
        app().progress().prefs.qv_xp = 300;
        app().progress().prefs.qv_lvl = 4;
        app().progress().savePrefs();
        const auto docs = app().platform().files().documentsDir();
        for (int i = 0; i < 200; ++i)
            writeFile(docs /
                      ("mimage_" + std::to_string(insertMission(MissionStatus::Accomplished, app().platform().now())) +
                       ".jpg"));
        std::vector<double> seen;
        app().progress().onResetStep = [&](game::ResetStep st) {
            // Other steps pass through; only the deleted photos are counted and their progress
            // noted. In the killed round the 120th one returns false. A progress of -1 would mean
            // that none was reported during the reset, and fails the check on the first value.
            if (st != game::ResetStep::PhotoDeleted) return true;
            seen.push_back(app().progress().resetProgress().value_or(-1));
            return !(killed && seen.size() == 120);
        };
        openStore();
        ASSERT_TRUE(run("tap \"[OPS]: Reset app to beginning\""));
        advance(600);
        ASSERT_TRUE(tapOverlay("FULL RESET"));
        EXPECT_FALSE(h->extras().process.ended) << "not all in the frame of the tap";
        EXPECT_EQ(app().kit().overlay_title, "Full Reset");
        EXPECT_TRUE(app().kit().overlay_buttons.empty());
        EXPECT_EQ(app().kit().overlayProgressText(), "0 %");
        // The drops' commit beside the game waits for the disk: frames go by
        // meanwhile, as many as that takes.
        int frames = 0;
        // The limit is in real time and not in game time, because the wait is for the disk. The
        // loop also ends when resetProgress() is empty, which is how the stopped reset shows.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!h->extras().process.ended && app().progress().resetProgress() &&
               std::chrono::steady_clock::now() < giveUp) {
            advance(16);
            ++frames;
        }
        EXPECT_GE(frames, 5) << "a step a frame";
        ASSERT_EQ(seen.size(), killed ? 120u : 200u);
        // The progress may stand still between two photos but must not go back.
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_GT(seen.front(), 0.0);
        EXPECT_LE(seen.back(), 1.0);
        // Holds in the killed round too: the tables are gone before the photos are finished.
        EXPECT_FALSE(tablesExist());
        if (!killed) {
            EXPECT_TRUE(h->extras().process.ended);
            EXPECT_TRUE(photosIn(docs).empty());
            EXPECT_FALSE(fs::exists(app().progress().resetMarkerFile()));
            continue;
        }
        EXPECT_FALSE(h->extras().process.ended);
        // 200 photos less the 120 deleted before the stop.
        EXPECT_EQ(photosIn(docs).size(), 80u);
        EXPECT_TRUE(fs::exists(app().progress().resetMarkerFile()));
        h->restart();  // no exit event: the process died
        // The marker is still there, so this start deletes the remaining 80 photos and removes it
        // before the first-run screen appears.
        h->start();
        EXPECT_EQ(app().nav().currentSceneName(), "scene_levelup_describe");
        EXPECT_EQ(app().progress().prefs.qv_xp.value_or(-1), 1);
        EXPECT_TRUE(photosIn(docs).empty());
        EXPECT_FALSE(fs::exists(app().progress().resetMarkerFile()));
    }
}

// A kill at any step of the reset: the next start is a clean first run.
TEST_F(OptionsTest, FullResetKilledAtAnyStepGivesAFirstRunNextTime) {
    using game::ResetStep;
    // Each round stops the reset at one step. The early ones leave the marker for the next start
    // to act on; after MarkerRemoved there is none, so by then everything else must be done.
    for (const ResetStep killAt :
         {ResetStep::MarkerWritten, ResetStep::PreferencesReset, ResetStep::TablesDropped, ResetStep::BadgeCleared,
          ResetStep::PhotosListed, ResetStep::PhotoDeleted, ResetStep::MarkerRemoved}) {
        SCOPED_TRACE(static_cast<int>(killAt));
        begin();
        app().progress().prefs.qv_xp = 300;
        app().progress().prefs.qv_lvl = 4;
        app().progress().prefs.qv_lvl_xp = 4;
        app().progress().savePrefs();
        {
            auto db = h->db();
            // Gives the game four open levels beside the high preferences, so that leftovers of
            // the old game would show in the counts below. The block lets go of the connection
            // before the reset begins.
            db->exec("UPDATE levels SET status=1 WHERE id<=4");
        }
        // Two photos, so that a stop after the first deletion still leaves one for the next start.
        for (int i = 0; i < 2; ++i) {
            const auto id = insertMission(MissionStatus::Accomplished, app().platform().now());
            writeFile(app().platform().files().document("mimage_" + std::to_string(id) + ".jpg"));
        }
        bool killed = false;
        app().progress().onResetStep = [&](ResetStep st) {
            // Once set, killed stays set, and the hook would refuse any further step as well.
            if (st == killAt) killed = true;
            return !killed;
        };
        app().progress().fullReset();
        ASSERT_TRUE(killed);
        // Even after the last step the process has not been asked to end; that comes after the
        // hook has agreed.
        EXPECT_TRUE(h->extras().process.calls.empty());

        h->restart();  // no exit event: the process died
        h->log().setKeep(true);
        h->start();
        EXPECT_EQ(app().nav().currentSceneName(), "scene_levelup_describe");
        EXPECT_EQ(app().progress().prefs.qv_lvl.value_or(-1), 1);
        EXPECT_EQ(app().progress().prefs.qv_xp.value_or(-1), 1);
        // Exactly what a first run has: one open level out of nine, no accomplished mission, and
        // missions of level 1 ready to be played.
        EXPECT_EQ(count("SELECT count(*) FROM levels WHERE status=1"), 1);
        EXPECT_EQ(count("SELECT count(*) FROM levels"), 9);
        EXPECT_EQ(count("SELECT count(*) FROM missions WHERE status=3"), 0);
        EXPECT_GT(count("SELECT count(*) FROM missions WHERE status=1 AND level=1"), 0);
        EXPECT_TRUE(photosIn(app().platform().files().documentsDir()).empty());
        EXPECT_FALSE(fs::exists(app().progress().resetMarkerFile()));
    }
}

// A database another connection holds locked keeps its tables through the
// reset: the marker stays, and the next start finishes the reset.
TEST_F(OptionsTest, TablesThatCannotBeDroppedAreDroppedAtTheNextStart) {
    begin();
    app().progress().prefs.qv_lvl = 3;
    app().progress().savePrefs();
    insertMission(MissionStatus::Accomplished, app().platform().now());
    {
        auto lock = h->db();
        // An exclusive SQLite transaction keeps other connections from writing, so the reset's own
        // connection cannot drop the tables while this one is held.
        ASSERT_TRUE(lock->exec("BEGIN EXCLUSIVE"));
        app().progress().fullReset();
        EXPECT_TRUE(h->log().contains("the tables could not be dropped"));
        // The process ends all the same; the marker is what carries the unfinished part over to
        // the next start.
        EXPECT_TRUE(h->extras().process.ended);
        EXPECT_TRUE(fs::exists(app().progress().resetMarkerFile()));
        // The lock must be released before the restart, which needs the database to drop the
        // tables and fill them anew.
        lock->exec("ROLLBACK");
    }
    h->restart();
    h->start();
    EXPECT_EQ(app().nav().currentSceneName(), "scene_levelup_describe");
    EXPECT_EQ(count("SELECT count(*) FROM missions WHERE status=3"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM levels WHERE status=1"), 1);
    EXPECT_FALSE(fs::exists(app().progress().resetMarkerFile()));
}

// The player's whole way through the driver: options, reset, a new start.
TEST_F(OptionsTest, AfterAFullResetTheNextStartIsExactlyAFirstRun) {
    begin();
    // The first run's two pages lead to the menu.
    ASSERT_TRUE(run("wait 4600\ntap \"AWESOME\"\nwait 3200\ntap \"PLUMORA !\"\nwait 1500\nexpect scene scene_menu"));
    app().progress().prefs.qv_xp = 120;
    app().progress().savePrefs();
    const auto id = insertMission(MissionStatus::Accomplished, app().platform().now());
    writeFile(app().platform().files().document("mimage_" + std::to_string(id) + ".jpg"));
    // The Options screen is discarded, so the tap on OPTIONS further down has to build it from the
    // current state.
    app().nav().removeScene("scene_store");
    ASSERT_TRUE(run("wait 2000\nexpect scene scene_menu"));
    // OPTIONS needs no played mission.
    ASSERT_TRUE(
        run("tap \"OPTIONS\"\nwait 1500\nexpect scene scene_store\ntap \"[OPS]: Reset app to beginning\"\n"
            "wait 600\ntap \"FULL RESET\""));
    ASSERT_TRUE(h->extras().process.ended);
    h->restart();
    h->start();
    ASSERT_TRUE(run("expect scene scene_levelup_describe"));
    EXPECT_EQ(app().progress().prefs.qv_xp.value_or(-1), 1);
    // A status above 1 means a mission that was taken on at some time (active, accomplished or
    // expired); after the reset there may be none.
    EXPECT_EQ(count("SELECT count(*) FROM missions WHERE status > 1"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM levels WHERE status=1"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM suggestions"), 0);
    EXPECT_TRUE(photosIn(app().platform().files().documentsDir()).empty());
}

// The same with the real program: the reset ends the process, and the next
// run of the program is a first run.
TEST(FullResetProcess, TheGameEndsAndStartsAgainAsOnAFirstRun) {
    // The program is looked for beside the directory of the screenshots. Without it the test is
    // skipped and not failed, so the other tests can run before the game is built.
    const fs::path binary = fs::path(PLUMORA_SHOTS_DIR).parent_path() / "plumora";
    if (!fs::exists(binary)) GTEST_SKIP() << "the game is not built at " << binary;
    const ScratchDir scratch;
    const fs::path& dir = scratch.path();
    // Runs the program once with the given script and returns its exit code, or -1 if it did not
    // exit normally, for example through a signal. The runs share one data directory, so each
    // finds what the one before it saved; script and log are overwritten.
    const auto play = [&](const std::string& script) {
        const fs::path file = dir / "script.txt";
        std::ofstream(file) << script;
        const std::string cmd = binary.string() + " --headless --data-dir " + dir.string() + " --script " +
                                file.string() + " > " + (dir / "out.log").string() + " 2>&1";
        const int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    ASSERT_EQ(play("wait 6000\ntap \"AWESOME\"\nwait 3200\ntap \"PLUMORA !\"\nwait 2000\nquit\n"), 0);
    // No mission is made to go with this photo: the reset has to remove it by its name alone.
    writeFile(dir / "documents" / "mimage_7.jpg");
    // A script that outlives the reset fails on its last line.
    EXPECT_EQ(play("wait 2000\ntap \"OPTIONS\"\nwait 1500\ntap \"[OPS]: Reset app to beginning\"\nwait 600\n"
                   "tap \"FULL RESET\"\nwait 1000\nexpect scene the_process_has_ended\n"),
              0);
    EXPECT_TRUE(photosIn(dir / "documents").empty());
    EXPECT_EQ(play("wait 4000\nexpect scene scene_levelup_describe\ndump " + (dir / "dump.json").string() + "\nquit\n"),
              0);
    std::ifstream in(dir / "dump.json");
    // With exceptions turned off, broken or missing JSON gives a discarded value, which the next
    // line turns into a plain failure.
    const auto dump = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(dump.is_discarded());
    EXPECT_EQ(dump["app"]["prefs"]["qv_xp"], 1);
    EXPECT_EQ(dump["app"]["prefs"]["qv_lvl"], 1);
}

// A headless run opens nothing but keeps what it would have opened.
TEST(DesktopProgram, HeadlessRunRecordsTheMailAddressItWouldOpen) {
    const fs::path binary = fs::path(PLUMORA_SHOTS_DIR).parent_path() / "plumora";
    if (!fs::exists(binary)) GTEST_SKIP() << "the game is not built at " << binary;
    const ScratchDir scratch;
    const fs::path& dir = scratch.path();
    const fs::path script = dir / "script.txt";
    std::ofstream(script)
        << "wait 6000\ntap \"AWESOME\"\nwait 3200\ntap \"PLUMORA !\"\nwait 2000\ntap \"OPTIONS\"\nwait 1500\n"
           "tap \"Invite Your Friends to Play\"\nwait 1500\ntap \"EMAIL YOUR FRIENDS\"\n"
           "dump "
        << (dir / "dump.json").string() << "\nquit\n";
    // The variable in front of the command applies to this one run. It sets the host in the
    // invitation's link, so the expected text does not depend on the machine's settings.
    const std::string cmd = "PLUMORA_WEB_SERVICE_HOST=plumora.test " + binary.string() + " --headless --data-dir " +
                            dir.string() + " --script " + script.string() + " > " + (dir / "out.log").string() +
                            " 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(dir / "dump.json");
    const auto dump = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(dump.is_discarded());
    // One entry exactly: the tap is recorded, and recorded once.
    ASSERT_EQ(dump["app"]["openedUrls"].size(), 1u);
    // Subject and body are percent-encoded, as a mailto address needs: %20 is a space, %27 the
    // apostrophe, and %28 and %29 the brackets around the link, whose colon and slashes are
    // encoded too.
    EXPECT_EQ(dump["app"]["openedUrls"][0],
              "mailto:?subject=Plumora%20game&body=I%27m%20having%20a%20lot%20of%20fun%20playing%20the%20Plumora%20%"
              "28https%3A%2F%2Fplumora.test%2F%29%20game%21%20Come%20join%20me%20%3A%29");
}
