// The level-up screens and the records, as a player meets them.
#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include <set>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "engine/widget/button.hpp"
#include "game/core/rules/colors.hpp"
#include "game/core/styled_text.hpp"
#include "game/progression/scene_awards.hpp"
#include "game/progression/scene_levelup_select.hpp"

using namespace testing_support;

namespace {

// The first column of the first row as an integer, or -1 when the query returns no row, so a
// missing id is not mistaken for status 0. The bind value is used only if the SQL text contains a
// '?', so the counting queries can leave it out; there is room for one placeholder.
std::int64_t scalar(game::Database& db, const std::string& sql, std::int64_t bind = 0) {
    auto st = db.prepare(sql);
    if (sql.find('?') != std::string::npos) st.bind(1, bind);
    return st.step() == game::StepResult::Row ? st.columnInt(0) : -1;
}

// Reads the preference store and not the prefs in memory, which lets a test tell a saved value
// from one merely changed. A missing key and a value of another type both give nullopt. Numbers
// are stored as doubles, hence comparisons such as 5.0 for level 5.
std::optional<double> storedNumber(AppHarness& h, const char* key) {
    auto v = h.prefStore().get("app", key);
    if (!v || !std::holds_alternative<double>(*v)) return std::nullopt;
    return std::get<double>(*v);
}

// Compares red, green and blue with a small tolerance, since both sides are floating point; alpha
// is left out. The options must carry a text colour, because it is dereferenced unchecked.
bool sameColor(const game::StyledOptions& o, const game::ColorSpec& wanted) {
    const game::Rgba want = game::convertColor(wanted);
    const auto& c = *o.textColor;
    return std::abs(c[0] - want.r) < 1e-6 && std::abs(c[1] - want.g) < 1e-6 && std::abs(c[2] - want.b) < 1e-6;
}

}  // namespace

// Shared ground for the tests below. They set prefs in memory and rows in the database, open a
// scene, move the harness clock, tap by script, and then read back up to three places: the prefs
// in memory, the stored prefs and the database. The app has to be made and started first, by
// begin() or by make() and start(), as the helpers work on the running app.
class Progression : public AppFixture {
protected:
    // Makes and starts the app and goes past the first run to the menu. A failed ASSERT here ends
    // begin() but not the calling test.
    void begin(HarnessOptions o = {}) {
        make(std::move(o));
        start();
        leaveFirstRun();
        ASSERT_EQ(app().nav().currentSceneName(), "scene_menu");
    }
    // Only these levels locked; every other level unlocked.
    void lockOnly(const std::set<int>& locked) {
        auto db = h->db();
        // One statement serves all nine rows, so it is reset after each step before new values are
        // bound. Status 0 is locked and 1 is unlocked.
        auto st = db->prepare("UPDATE levels SET status=? WHERE id=?");
        for (int id = 1; id <= 9; ++id) {
            st.bind(1, locked.count(id) ? 0 : 1);
            st.bind(2, id);
            ASSERT_EQ(st.step(), game::StepResult::Done);
            st.reset();
        }
    }
    // Returns the new row's id so that missionStatus() can follow the mission later. EXPECT is
    // used because ASSERT cannot stand in a function that returns a value.
    std::int64_t addMission(int level, game::MissionStatus status, std::int64_t dateComplete = 0) {
        auto db = h->db();
        auto st = db->prepare("INSERT INTO missions (text, level, status, date_complete) VALUES ('m', ?, ?, ?)");
        st.bind(1, level);
        st.bind(2, game::toInt(status));
        st.bind(3, dateComplete);
        EXPECT_EQ(st.step(), game::StepResult::Done);
        return db->lastInsertRowId();
    }
    std::int64_t missionStatus(std::int64_t id) {
        auto db = h->db();
        return scalar(*db, "SELECT status FROM missions WHERE id=?", id);
    }
    // Discards a scene and shows it at once, stopping on the frame it appeared.
    void open(const std::string& name) {
        // Removing the scene first makes the next visit build it anew, from the prefs and rows the
        // test has just set. The waits in the tests count from the single millisecond advanced
        // here.
        app().nav().removeScene(name);
        app().nav().gotoScene(name, eng::SceneEffect::None, 0);
        advance(1);
        ASSERT_EQ(app().nav().currentSceneName(), name);
    }
    // Call this once the wanted scene is current, as after open(), which checks its name.
    template <class S>
    S& scene() {
        auto* s = dynamic_cast<S*>(app().platform().engine().scenes().current());
        EXPECT_NE(s, nullptr);
        return *s;
    }
    // Null when the current scene has no object of that name or when the object is not styled
    // text, so callers check before using it.
    game::StyledText* styled(const std::string& name) {
        return dynamic_cast<game::StyledText*>(findByName(app().platform().engine().scenes().current()->view(), name));
    }
    game::Navigation& nav() { return app().nav(); }
    eng::DisplayObject* named(const std::string& name) {
        return findByName(app().platform().engine().scenes().current()->view(), name);
    }
};

TEST_F(Progression, SelectOffersTheThreeLowestLockedLevelsAndGreysMasteryBelowOthers) {
    begin();
    struct Case {
        std::set<int> locked;
        std::vector<std::int64_t> slots;
        std::vector<std::string> names;
        std::set<int> greySlots;  // counting from 1
    };
    // With 7, 8 and 9 locked, Mastery (9) sits in slot 3 and is grey; with 9 alone it moves to
    // slot 1 and is black. The case with nothing locked has to stay last, because the MENU check
    // after the loop runs on the screen it leaves behind.
    const Case cases[] = {
        {{2, 3, 4, 5, 6, 7, 8, 9}, {2, 3, 4}, {"Family", "Friends", "The City"}, {}},
        {{7, 8, 9}, {7, 8, 9}, {"Animals", "Adventure", "Mastery"}, {3}},
        {{8, 9}, {8, 9}, {"Adventure", "Mastery"}, {2}},
        {{9}, {9}, {"Mastery"}, {}},
        {{}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} locked", c.locked.size()));
        lockOnly(c.locked);
        // Keeps the count of unlocked levels in step with the table: 8 locked gives 1, none locked
        // gives 9.
        app().progress().prefs.qv_lvl_xp = 9 - static_cast<std::int64_t>(c.locked.size());
        open("scene_levelup_select");
        // The buttons come in over time, and the checks below, such as MENU's alpha above 0.99,
        // need them fully shown.
        advance(1600);
        auto& select = scene<game::SceneLevelupSelect>();
        for (int i = 0; i < 3; ++i) {
            const auto& slot = select.slots()[i];
            auto* button = named(fmt::format("level slot {}", i + 1));
            ASSERT_NE(button, nullptr);
            // An empty slot still has its button object in the scene; it is hidden rather than
            // left out, which is why the lookup above must succeed for all three.
            if (i >= static_cast<int>(c.slots.size())) {
                EXPECT_FALSE(slot);
                EXPECT_FALSE(button->isVisible) << "an empty slot stays hidden";
                continue;
            }
            ASSERT_TRUE(slot);
            EXPECT_EQ(slot->id, c.slots[i]);
            EXPECT_EQ(slot->text, c.names[i]);
            EXPECT_TRUE(button->isVisible);
            auto* text = styled(fmt::format("level text {}", i + 1));
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(*text->options().size, 44);
            EXPECT_TRUE(sameColor(text->options(), c.greySlots.count(i + 1) ? game::colorGrey : game::colorBlack));
        }
        // A grey Mastery takes no choice.
        for (int grey : c.greySlots) {
            // The tap itself must succeed, so that the unchanged scene and count show a slot
            // refusing the choice and not a tap that found nothing.
            ASSERT_TRUE(run(fmt::format("tap name=\"level slot {}\"", grey)));
            advance(700);
            EXPECT_EQ(app().nav().currentSceneName(), "scene_levelup_select");
            EXPECT_EQ(app().progress().prefs.qv_lvl_xp, 9 - static_cast<std::int64_t>(c.locked.size()));
        }
        const bool all = c.locked.empty();
        // The result is compared with the flag instead of being required, so the sentence must
        // also be absent while any level is still locked.
        EXPECT_EQ(run("expect text \"You have unlocked all the levels of Plumora! Wow!\""), all);
        auto* menu = named("MENU");
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->isVisible && menu->alpha > 0.99, all);
    }
    // With nothing left, MENU leads back and nothing changed.
    ASSERT_TRUE(run("tap \"MENU\""));
    advance(700);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_menu");
    EXPECT_EQ(app().progress().prefs.qv_lvl_xp, 9);
}

TEST_F(Progression, ChoosingUnlocksThatLevelOnlyAndMakesItCurrent) {
    begin();
    // Levels 1, 2 and 4 stay unlocked, which is the count of 3 set below, and the slots offer 3, 5
    // and 6.
    lockOnly({3, 5, 6, 7, 8, 9});
    // The player went back to level 2 on the menu; the choice still wins.
    app().progress().prefs.qv_lvl = 2;
    app().progress().prefs.qv_lvl_xp = 3;
    app().progress().prefs.qv_xp = 360;
    // Taken before any scene opens, so the three coins added later by the description can be told
    // apart.
    const std::int64_t coins = app().progress().prefs.qv_coins.value_or(0);
    const auto locked5 = addMission(5, game::MissionStatus::Locked);
    const auto expired5 = addMission(5, game::MissionStatus::Expired);
    const auto done5 = addMission(5, game::MissionStatus::Accomplished, 1000);
    const auto locked6 = addMission(6, game::MissionStatus::Locked);
    open("scene_levelup_select");
    advance(600);
    ASSERT_TRUE(run("tap-at 160 180"));  // slot 1 shows from 500 ms but takes taps from 1000 ms
    EXPECT_EQ(app().progress().prefs.qv_lvl, 2);
    // Together with the 600 ms above this passes the 1000 ms from which slot 1 takes taps.
    advance(1100);
    // Read right before the tap, as the level's date_assigned must equal this second.
    const auto choseAt = h->clock().unixSeconds();
    ASSERT_TRUE(run("tap \"Nature\""));
    EXPECT_EQ(app().progress().prefs.qv_lvl, 5);
    // The level id and the count of unlocked levels are separate values: choosing level 5 raises
    // the count from 3 to 4. The XP checked next is not spent by the choice.
    EXPECT_EQ(app().progress().prefs.qv_lvl_xp, 4);
    EXPECT_EQ(app().progress().prefs.qv_xp, 360);
    EXPECT_EQ(storedNumber(*h, "qv_lvl"), 5.0) << "saved before the description opens";
    EXPECT_EQ(storedNumber(*h, "qv_lvl_xp"), 4.0);
    EXPECT_EQ(app().progress().levelName, "Nature");
    {
        auto db = h->db();
        EXPECT_EQ(scalar(*db, "SELECT status FROM levels WHERE id=?", 5), 1);
        EXPECT_EQ(scalar(*db, "SELECT date_assigned FROM levels WHERE id=?", 5), choseAt);
        EXPECT_EQ(scalar(*db, "SELECT status FROM levels WHERE id=?", 3), 0);
        EXPECT_EQ(scalar(*db, "SELECT status FROM levels WHERE id=?", 6), 0);
    }
    // Of level 5's missions, just the locked one opens (0 to 1). The expired one keeps 5, the
    // accomplished one keeps 3, and the locked mission of level 6 stays at 0.
    EXPECT_EQ(missionStatus(locked5), 1);
    EXPECT_EQ(missionStatus(expired5), 5);
    EXPECT_EQ(missionStatus(done5), 3);
    EXPECT_EQ(missionStatus(locked6), 0);
    // A second tap while the scene changes chooses nothing more.
    run("tap \"Strangers\"");
    advance(700);
    EXPECT_EQ(app().progress().prefs.qv_lvl_xp, 4);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_levelup_describe");
    // Three coins for one visit to the description; a second visit would show here as six.
    EXPECT_EQ(app().progress().prefs.qv_coins, coins + 3);
    advance(4600);
    EXPECT_TRUE(run("expect text \"PLUMORA !\""));
    EXPECT_TRUE(run("expect text \"Nature\""));
    ASSERT_TRUE(run("tap \"PLUMORA !\""));
    advance(700);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_invite");
    EXPECT_TRUE(app().session().inviteLevelup());
}

TEST_F(Progression, ALevelTheDatabaseCannotUnlockLeavesTheChoiceOpen) {
    begin();
    lockOnly({3, 5, 6, 7, 8, 9});
    app().progress().prefs.qv_lvl = 2;
    app().progress().prefs.qv_lvl_xp = 3;
    // A row trigger fires only for rows an UPDATE touches, so this mission makes sure that
    // unlocking level 5 runs into the trigger below.
    const auto locked5 = addMission(5, game::MissionStatus::Locked);
    {
        // What a full or read-only disk does to the second statement: the
        // first one must not stay on its own.
        auto db = h->db();
        // RAISE(ABORT) undoes the failing statement but not earlier ones in the same transaction.
        // The level's status being 0 afterwards therefore shows that the unlock rolls its first
        // write back as well.
        ASSERT_TRUE(db->exec(
            "CREATE TRIGGER full BEFORE UPDATE ON missions BEGIN SELECT RAISE(ABORT, 'database or disk is full'); "
            "END;"));
    }
    open("scene_levelup_select");
    advance(1700);
    ASSERT_TRUE(run("tap \"Nature\""));
    advance(700);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_levelup_select");
    // Prefs must agree with the database after a failure: neither the current level nor the count
    // may move when the rows did not.
    EXPECT_EQ(app().progress().prefs.qv_lvl, 2);
    EXPECT_EQ(app().progress().prefs.qv_lvl_xp, 3);
    EXPECT_EQ(scalar(*h->db(), "SELECT status FROM levels WHERE id=?", 5), 0);
    EXPECT_EQ(missionStatus(locked5), 0);
    EXPECT_EQ(app().kit().overlay_title, "Could Not Save");

    // The message lies over the same select scene. Once it is closed and the trigger is dropped,
    // the same button works without the scene being opened again, so a failed choice must not
    // leave the buttons dead.
    ASSERT_TRUE(run("tap \"OK\""));
    advance(600);
    h->db()->exec("DROP TRIGGER full");
    ASSERT_TRUE(run("tap \"Nature\""));
    EXPECT_EQ(app().progress().prefs.qv_lvl, 5);
    EXPECT_EQ(missionStatus(locked5), 1);
}

TEST_F(Progression, MasteryAloneIsInSlotOneAndCanBeChosen) {
    begin();
    lockOnly({9});
    app().progress().prefs.qv_lvl_xp = 8;
    open("scene_levelup_select");
    advance(1100);
    ASSERT_TRUE(run("tap \"Mastery\""));
    EXPECT_EQ(app().progress().prefs.qv_lvl, 9);
    EXPECT_EQ(app().progress().prefs.qv_lvl_xp, 9);
    auto db = h->db();
    // No locked level is left, which matches the count of 9.
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM levels WHERE status=0"), 0);
}

TEST_F(Progression, TheBackKeyOnTheSelectScreenChangesNothing) {
    begin();
    app().progress().prefs.qv_xp = 150;  // past level 1's threshold of 100
    // A copy of the whole prefs, so that a change to any compared field shows, not just to the
    // level.
    const game::Prefs before = app().progress().prefs;
    const auto stored = storedNumber(*h, "qv_lvl_xp");
    open("scene_levelup_select");
    advance(1100);
    ASSERT_TRUE(run("key back"));
    advance(700);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_menu");
    EXPECT_EQ(app().progress().prefs, before);
    EXPECT_EQ(storedNumber(*h, "qv_lvl_xp"), stored);
    auto db = h->db();
    // One unlocked level and no opened mission of level 2: leaving the screen wrote nothing to
    // either table.
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM levels WHERE status=1"), 1);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM missions WHERE level=2 AND status!=0"), 0);
    // The threshold is still met: the next award raises the flag again.
    app().session().clearLevelup();
    // Adding 0 XP still runs the threshold check, and the 150 XP already held is past 100. The
    // flag is cleared first so that it can only have come from this call.
    app().progress().awardXP(0);
    EXPECT_TRUE(app().session().qv_levelup());
}

TEST_F(Progression, EveryDescriptionVisitAddsThreeCoinsStoredWithTheNextSave) {
    begin();
    const std::int64_t coins = app().progress().prefs.qv_coins.value_or(0);
    const auto stored = storedNumber(*h, "qv_coins");
    app().progress().prefs.qv_lvl = 4;
    // Each open() builds the scene again and so counts as a visit: two visits add 2 x 3 = 6 coins
    // in memory, while the stored number stays as it was until savePrefs().
    open("scene_levelup_describe");
    open("scene_levelup_describe");
    EXPECT_EQ(app().progress().prefs.qv_coins, coins + 6);
    EXPECT_EQ(storedNumber(*h, "qv_coins"), stored);
    app().progress().savePrefs();
    EXPECT_EQ(storedNumber(*h, "qv_coins"), static_cast<double>(coins + 6));
}

TEST_F(Progression, DriverFromTheFirstRunThroughBothPagesToTheMenu) {
    // begin() is not used here because it would already leave the first run that the script walks
    // through.
    make();
    start();
    const std::int64_t coins = app().progress().prefs.qv_coins.value_or(0);
    EXPECT_EQ(coins, 3) << "the first visit's three coins";
    const char* script = R"(expect scene scene_levelup_describe
wait 4600
expect text "Everything starts with you"
tap "AWESOME"
wait 1400
expect text "Experience Points"
wait 1700
expect text "PLUMORA !"
tap "PLUMORA !"
wait 1500
expect scene scene_menu
)";
    auto r = h->run(script);
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(app().progress().prefs.qv_lvl, 1);
    EXPECT_EQ(app().progress().prefs.qv_lvl_xp, 1);
    // The same three coins as at the start: turning to the second page and going on to the menu
    // must not count as another visit.
    EXPECT_EQ(app().progress().prefs.qv_coins, coins);
}

TEST_F(Progression, DriverFromAReachedThresholdThroughTheChoiceToTheInviteScreen) {
    begin();
    // 120 XP is past level 1's threshold of 100, so the award raises the level-up flag.
    app().progress().awardXP(120);
    ASSERT_TRUE(app().session().qv_levelup());
    // What the report screen does when its final button finds the flag set.
    app().session().clearLevelup();
    app().nav().advanceLevel();
    // One command per line, with waits that let each change of scene and each timed entrance
    // finish before the next expect or tap. The slots offer 2, 3 and 4, as just level 1 is
    // unlocked.
    const char* script = R"(wait 600
expect scene scene_levelup_yay
expect text "Level Up !"
wait 1600
tap "NEXT LEVEL"
wait 600
expect scene scene_levelup_select
wait 2100
expect text "Family"
expect text "Friends"
expect text "The City"
tap "Friends"
wait 600
expect scene scene_levelup_describe
wait 4600
expect text "UNLOCKED:"
expect text "Friends are the family you pick"
tap "PLUMORA !"
wait 600
expect scene scene_invite
)";
    auto r = h->run(script);
    EXPECT_TRUE(r.ok) << r.message;
    // Level 3 is current although it is only the second one unlocked: the first number is an id,
    // the second a count.
    EXPECT_EQ(app().progress().prefs.qv_lvl, 3);
    EXPECT_EQ(app().progress().prefs.qv_lvl_xp, 2);
    EXPECT_TRUE(app().session().inviteLevelup());
}

TEST_F(Progression, RecordsShowRibbonsInColourAndRowsAndAreStoredAtOnce) {
    begin();
    // 2026-01-01 in UTC is a Thursday; twelve missions this morning.
    const std::int64_t midnight = 1767225600;
    // Noon, so the twelve missions from 01:00:00 to 01:00:11 lie in the past and on the current
    // day.
    h->clock().setUnixSeconds(midnight + 12 * 3600);
    for (int i = 0; i < 12; ++i) addMission(1, game::MissionStatus::Accomplished, midnight + 3600 + i);
    addMission(1, game::MissionStatus::Accomplished, midnight - 86400);  // yesterday
    open("scene_awards");
    // Checked one millisecond after opening, long before the ribbons come in: the records are
    // stored when the scene is built and do not wait for the presentation.
    EXPECT_EQ(storedNumber(*h, "qv_mostDayCount"), 12.0);
    EXPECT_EQ(storedNumber(*h, "qv_mostDayDate"), static_cast<double>(midnight));
    // Twelve today plus one yesterday. Wednesday and Thursday share a week even though the year
    // changes between them.
    EXPECT_EQ(storedNumber(*h, "qv_mostWeekCount"), 13.0);
    const auto& r = scene<game::SceneAwards>().records();
    EXPECT_EQ(r.dayStreak, 2);

    auto* first = named("ribbon 5.1");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->alpha, 0) << "the ribbons come in with the presentation";
    // Ribbon n starts at 2500 + 200 x n ms, so the twelfth starts at 4900 ms; the last 400 ms let
    // it fade in fully.
    advance(2500 + 200 * 12 + 400);
    const char* colours[] = {"A_gold", "A_green", "A_pink", "A_red", "A_blue", "B_gold", "B_green"};
    for (int k = 0; k < 7; ++k) {
        auto* img = dynamic_cast<eng::Image*>(named(fmt::format("ribbon 5.{}", k + 1)));
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(img->fileName, std::string("Ribbon") + colours[k] + ".png");
        // Ribbons in a row stand 22 apart: the third is 44 to the right of the first.
        EXPECT_DOUBLE_EQ(img->x, first->x + 22 * k);
        EXPECT_NEAR(img->alpha, 1, 1e-9);
    }
    // A row holds ten. Ribbon 11 starts the second row with the colour of ribbon 1, set 5 to the
    // right and 10 lower, and ribbon 12 does the same below ribbon 2.
    for (int k = 11; k <= 12; ++k) {
        auto* img = dynamic_cast<eng::Image*>(named(fmt::format("ribbon 5.{}", k)));
        auto* above = dynamic_cast<eng::Image*>(named(fmt::format("ribbon 5.{}", k - 10)));
        ASSERT_TRUE(img && above);
        EXPECT_EQ(img->fileName, above->fileName);
        EXPECT_DOUBLE_EQ(img->x, above->x + 5);
        EXPECT_DOUBLE_EQ(img->y, above->y + 10);
    }
    EXPECT_EQ(named("ribbon 5.13"), nullptr);
    EXPECT_TRUE(run("expect text \"Most in a Day: 12\""));
    EXPECT_TRUE(run("expect text \"Today! A new record day unfolds!\""));
    EXPECT_TRUE(run("expect text \"Twice the style. Good follow-up!\""));
    advance(1000);
    ASSERT_TRUE(run("tap \"CONGRATS\""));
    advance(700);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_menu");
}

TEST_F(Progression, RecordsInFastModeShowEverythingAtOnce) {
    begin();
    app().platform().setFastMode(true);
    addMission(1, game::MissionStatus::Accomplished, h->clock().unixSeconds() - 10);
    // Nothing is advanced beyond the one millisecond in open(), so full alpha here means that fast
    // mode skips the fades.
    open("scene_awards");
    for (const char* n : {"records line 1", "records line 5", "records sub-line 2", "ribbon 1.1"}) {
        auto* o = named(n);
        ASSERT_NE(o, nullptr) << n;
        EXPECT_EQ(o->alpha, 1) << n;
    }
}

// A record of hundreds or thousands (there is no upper bound) is made over
// the frames after the build, not all in its first frame, and each ribbon
// still comes in on its turn and under the button.
TEST_F(Progression, ARecordOfThousandsOfRibbonsIsMadeOverFramesAndEachComesInOnItsTurn) {
    begin();
    // Counts from ribbon 1 up to the first gap and stops at the given limit. Asking for record + 1
    // further down therefore also proves that there is not one ribbon too many.
    const auto ribbonsOfLine5 = [&](int most) {
        int n = 0;
        while (n < most && named(fmt::format("ribbon 5.{}", n + 1))) ++n;
        return n;
    };
    for (bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast mode" : "timed");
        app().platform().setFastMode(fast);
        const int record = fast ? 3000 : 600;
        // The record comes from the prefs, so no thousands of mission rows are needed; the date 30
        // days back makes it an old record and not today's.
        app().progress().prefs.qv_mostDayCount = record;
        app().progress().prefs.qv_mostDayDate = h->clock().unixSeconds() - 30 * 86400;
        open("scene_awards");
        EXPECT_LT(ribbonsOfLine5(record), record) << "all made in the build's frame";
        advance(200);
        ASSERT_EQ(ribbonsOfLine5(record + 1), record);
        auto* last = named(fmt::format("ribbon 5.{}", record));
        auto* above = named(fmt::format("ribbon 5.{}", record - 10));
        ASSERT_TRUE(last && above);
        EXPECT_DOUBLE_EQ(last->x, above->x + 5);
        EXPECT_DOUBLE_EQ(last->y, above->y + 10);
        // Every ribbon lies under the button, made last or not.
        const auto& children = scene<game::SceneAwards>().view().children();
        // The index of the first matching child of the view. The ribbons of a line share one
        // container, so those added in later frames keep its place below the button.
        const auto at = [&](auto pred) {
            return std::find_if(children.begin(), children.end(), [&](const auto& c) { return pred(*c); }) -
                   children.begin();
        };
        const auto ribbons = at([](const eng::DisplayObject& o) { return o.name == "ribbons 5"; });
        const auto button = at([](const eng::DisplayObject& o) { return dynamic_cast<const eng::Button*>(&o); });
        EXPECT_LT(ribbons, button);
        if (fast) {
            EXPECT_EQ(last->alpha, 1);
            continue;
        }
        // Ribbon 401 was made in a frame after the build; its turn comes
        // 2500 + 200 x 401 ms after the screen appeared.
        auto* late = named("ribbon 5.401");
        ASSERT_NE(late, nullptr);
        // The turn of ribbon 401 comes at 2500 + 80200 = 82700 ms. With the 201 ms already passed
        // this stops at 82501 ms, just before it; the 800 ms below lead to 83301 ms, after its
        // fade. Ribbon 600 is not due until 122500 ms and must still be at 0.
        advance(2500 + 200 * 401 - 400);
        EXPECT_EQ(late->alpha, 0);
        EXPECT_EQ(last->alpha, 0);
        advance(800);
        EXPECT_NEAR(late->alpha, 1, 1e-9);
        EXPECT_EQ(last->alpha, 0);
        app().nav().gotoScene("scene_menu", eng::SceneEffect::None, 0);
        advance(100);
    }
}

// The parameter is the name of a device preset; the helpers come from Progression.
class ProgressionResume : public Progression, public ::testing::WithParamInterface<std::string> {};

TEST_P(ProgressionResume, RebuildsTheStyledTextsInPlaceMidwayAndAfter) {
    HarnessOptions o;
    o.device = GetParam();
    make(o);
    start();
    // The first run's second page, rebuilt while it fades in.
    advance(4600);
    ASSERT_TRUE(run("tap \"AWESOME\""));
    advance(1200);
    // Resuming rebuilds the scene's contents in place. At 1200 ms after the tap the second page is
    // still fading in, and the rebuilt one must carry on to full alpha with the first page's
    // description staying hidden.
    nav().currentScene()->resume();
    advance(1900);
    auto* page = named("second page");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->alpha, 1);
    EXPECT_EQ(named("description")->alpha, 0);
    ASSERT_TRUE(run("tap \"PLUMORA !\""));
    advance(1500);
    ASSERT_EQ(app().nav().currentSceneName(), "scene_menu");

    app().progress().prefs.qv_lvl = 3;
    // The level was set directly, so the name shown with it has to be refreshed separately.
    app().progress().updateLevelName();
    open("scene_levelup_describe");
    advance(4600);
    ASSERT_NE(named("description"), nullptr);
    // A handle turns false once its object is gone. Comparing raw pointers would prove nothing,
    // since a new object may get the old address.
    const auto before = named("description")->handle();
    nav().currentScene()->resume();
    advance(1);
    auto* after = named("description");
    ASSERT_NE(after, nullptr);
    EXPECT_FALSE(before) << "the description was not made again";
    EXPECT_EQ(after->alpha, 1);
    EXPECT_TRUE(run("expect text \"Friends are the family you pick\""));
    // Rebuilt before their fades began, the texts still come in on time.
    for (auto [scene, text] : {std::pair{"scene_levelup_yay", "congratulation"},
                               {"scene_levelup_select", "level text 3"},
                               {"scene_awards", "records line 5"}}) {
        SCOPED_TRACE(scene);
        open(scene);
        advance(200);
        nav().currentScene()->resume();
        // Long enough for the slowest of the three scenes to bring in its last text.
        advance(6000);
        ASSERT_NE(named("title"), nullptr);
        EXPECT_EQ(named("title")->alpha, 1);
        ASSERT_NE(named(text), nullptr);
        EXPECT_EQ(named(text)->alpha, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Presets, ProgressionResume,
                         ::testing::Values("iphone", "iphone-notch", "ipad", "android", "android-nodpi",
                                           "android-tablet-small", "android-tablet-large", "android-43"),
                         [](const auto& info) {
                             // Google Test allows just letters, digits and underscores in these
                             // names, so "iphone-notch" becomes "iphone_notch".
                             std::string n = info.param;
                             for (auto& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

// Uses a harness of its own instead of the fixture. It checks that each scene opens and its
// picture is written, not what the picture looks like.
class ProgressionShots : public ::testing::TestWithParam<std::string> {};

TEST_P(ProgressionShots, TheThreeLevelUpScreensAndTheRecords) {
    HarnessOptions o;
    o.device = GetParam();
    AppHarness h(o);
    h.start();
    h.advance(4600);
    EXPECT_TRUE(h.screenshot(shotPath("levelup_describe_first_" + GetParam() + ".png")));
    auto& app = h.app();
    const std::int64_t now = h.clock().unixSeconds();
    {
        auto db = h.db();
        auto st = db->prepare("INSERT INTO missions (text, level, status, date_complete) VALUES ('m', 1, 3, ?)");
        // One, two or three missions a day in turn over 16 days in a row, 31 in all, which gives
        // the records screen a streak and differing day counts to show.
        for (int d = 0; d < 16; ++d)
            for (int i = 0; i < (d % 3) + 1; ++i) {
                st.bind(1, now - d * 86400 + 60 + i);
                st.step();
                st.reset();
            }
    }
    // Like open(), but it waits the given time for the entrance to finish and then saves a picture
    // named after the scene and the preset.
    const auto show = [&](const std::string& name, std::int64_t ms) {
        app.nav().removeScene(name);
        app.nav().gotoScene(name, eng::SceneEffect::None, 0);
        h.advance(ms);
        EXPECT_EQ(app.nav().currentSceneName(), name);
        EXPECT_TRUE(h.screenshot(shotPath(name + "_" + GetParam() + ".png")));
    };
    show("scene_levelup_yay", 1700);
    show("scene_levelup_select", 2100);
    app.progress().prefs.qv_lvl = 4;
    app.progress().updateLevelName();
    show("scene_levelup_describe", 4700);
    show("scene_awards", 7000);
}

// These preset names have no dashes, so they can serve as test names unchanged.
INSTANTIATE_TEST_SUITE_P(Presets, ProgressionShots, ::testing::Values("iphone", "ipad", "android"),
                         [](const auto& info) { return info.param; });

// The whole road a player takes to a new level, by the screen only: a
// mission drawn, accepted and reported past the threshold, the level-up
// screens, the invite screen.
TEST_F(Progression, DriverFromAReportThroughTheLevelUpToTheInviteScreen) {
    HarnessOptions o;
    o.device = "android";  // no notification question in the way
    begin(o);
    // One short of level 1's threshold of 100, so the XP from a single mission is enough to level
    // up.
    app().progress().prefs.qv_xp = 99;
    const char* script = R"(tap "NEW MISSION !"
wait 6000
expect scene scene_mission
tap name="mission slot 1"
wait 3600
expect scene scene_report
tap name=reportText
type "Walked to the river and back."
key return
tap "MISSION ACCOMPLISHED"
wait 8000
expect text "That's enough XP to level up!"
tap "LEVEL UP !"
wait 2200
expect scene scene_levelup_yay
tap "NEXT LEVEL"
wait 2600
expect scene scene_levelup_select
tap "The City"
wait 5200
expect scene scene_levelup_describe
expect text "Your city holds far more"
tap "PLUMORA !"
wait 700
expect scene scene_invite
)";
    auto r = h->run(script);
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(app().progress().prefs.qv_lvl, 4);
    EXPECT_EQ(app().progress().prefs.qv_lvl_xp, 2);
    // Here the report screen clears the flag itself on the way to the level-up; the shorter tests
    // above do that step by hand.
    EXPECT_FALSE(app().session().qv_levelup());
    EXPECT_TRUE(app().session().inviteLevelup());
    auto db = h->db();
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM missions WHERE status=3"), 1);
    // The row count for level 4 shows that choosing The City opened missions to draw from, not
    // just the level itself.
    EXPECT_GT(scalar(*db, "SELECT count(*) FROM missions WHERE level=4 AND status=1"), 0);
}

// The congratulation stands for seconds before its button: the choice's
// large buttons decode meanwhile, so building the choice decodes none itself.
TEST_F(Progression, TheChoiceFindsItsPicturesDecodedDuringTheCongratulation) {
    begin();
    app().progress().awardXP(120);
    app().session().clearLevelup();
    app().nav().advanceLevel();
    ASSERT_TRUE(run("wait 600\nexpect scene scene_levelup_yay"));
    // Waits for the background decoding to end, so both counters are settled before they are read.
    h->graphics().waitForPrefetch();
    const int before = h->graphics().imagesDecodedInPlace;
    const int taken = h->graphics().prefetchStats().taken;
    auto r = h->run("wait 1600\ntap \"NEXT LEVEL\"\nwait 600\nexpect scene scene_levelup_select");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(h->graphics().imagesDecodedInPlace, before);
    // At least two pictures must come from the prefetch. Without this, the check above would also
    // pass if the scene had needed no pictures at all.
    EXPECT_GE(h->graphics().prefetchStats().taken, taken + 2);
}
