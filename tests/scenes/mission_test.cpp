/*
 * Tests the screen that draws up to three missions and lets the player accept one. A test fills
 * the missions table with rows of its own, sets the level preferences, opens a new draw and then
 * steps the clock to exact milliseconds after the scene appeared. It compares positions, alphas
 * and texts with the expected timeline, or taps a slot and looks at the database, preferences,
 * sounds and next scene. The helpers share the harness, the ids of the inserted rows and the
 * moment of appearing, so begin() has to come before openDraw(), and openDraw() before
 * advanceTo().
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "engine/display/emitter.hpp"
#include "engine/widget/button.hpp"
#include "game/core/rules/colors.hpp"
#include "game/core/styled_text.hpp"
#include "game/hub/rules/notification_plan.hpp"
#include "game/missions/scene_mission.hpp"

using namespace testing_support;

namespace {

constexpr const char* kChooseSound = "SFX/Choose your mission_SFX_V3_7_11.mp3";
constexpr const char* kAcceptedSound = "SFX/Report Screen SFX_8_7.mp3";
constexpr const char* kButtonSound = "SFX/button_click.wav";

// One row to insert. The status defaults to Available, so a test only names it for missions that
// should not be offered.
struct Mission {
    std::string text;
    int level;
    game::MissionStatus status = game::MissionStatus::Available;
};

// Builds the database for a draw and controls the clock around it. Its lookups search the view of
// scene_mission alone, which keeps equal names in other scenes out of the way.
class MissionSceneTest : public AppFixture {
protected:
    // A started game whose database holds exactly these missions.
    void begin(std::vector<Mission> missions, std::int64_t qv_lvl = 1, std::int64_t qv_lvl_xp = 1,
               HarnessOptions o = {}) {
        // A test may call this again for another device or level, since it makes a new app. Rows
        // and preferences are set after the start, so they replace whatever starting has put
        // there. The scene itself is not opened yet.
        make(std::move(o));
        start();
        setMissions(missions);
        app().progress().prefs.qv_lvl = qv_lvl;
        app().progress().prefs.qv_lvl_xp = qv_lvl_xp;
    }
    void setMissions(const std::vector<Mission>& missions) {
        // Reset together with the table, so that ids[i] belongs to missions[i] of the latest call.
        ids.clear();
        exec("DELETE FROM missions");
        for (const auto& m : missions) {
            auto db = h->db();
            ASSERT_TRUE(db);
            auto st = db->prepare("INSERT INTO missions (text, level, status, date_assigned) VALUES (?, ?, ?, 0)");
            st.bind(1, m.text);
            st.bind(2, m.level);
            st.bind(3, game::toInt(m.status));
            // An INSERT returns no rows, so success is Done rather than Row.
            ASSERT_EQ(st.step(), game::StepResult::Done);
            // SQLite keeps the last row id per connection, so it has to be asked of the same `db`
            // that made the insert.
            ids.push_back(db->lastInsertRowId());
        }
    }
    // For statements without parameters. A failure ends this helper and marks the test as failed,
    // with the SQL in the message.
    void exec(const std::string& sql) {
        auto db = h->db();
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->exec(sql)) << sql;
    }
    std::int64_t column(std::int64_t id, const char* column) {
        auto db = h->db();
        // A column name cannot be a bound parameter, so it is pasted into the text, while the id
        // is bound.
        auto st = db->prepare(std::string("SELECT ") + column + " FROM missions WHERE id=?");
        st.bind(1, id);
        // -1 stands for "no such row", which matches none of the values the tests expect.
        return st.step() == game::StepResult::Row ? st.columnInt(0) : -1;
    }

    // Opens a freshly drawn scene_mission and stops on the frame it has appeared.
    void openDraw() {
        // Removing the old scene forces a new draw. A kept one would come back with its earlier
        // missions.
        app().nav().removeScene("scene_mission");
        app().nav().sfTrans("scene_mission");
        // Goes one millisecond at a time and stops on the first frame with the change finished,
        // because the times in the tests count from there. The limit of 5000 steps keeps a scene
        // that does not come from hanging the run, and the assertion below then reports it.
        for (int i = 0; i < 5000 && (h->engine().scenes().busy() || app().nav().currentSceneName() != "scene_mission");
             ++i)
            advance(1);
        ASSERT_EQ(app().nav().currentSceneName(), "scene_mission");
        // The zero point for advanceTo().
        shownAt = app().platform().millis();
    }
    // To `ms` after the scene appeared, a millisecond a frame so that every
    // timer fires on its very millisecond.
    void advanceTo(std::int64_t ms) {
        // The clock cannot go back, so times have to be asked for in rising order within one draw.
        ASSERT_GE(shownAt + ms, app().platform().millis()) << "already past " << ms;
        while (app().platform().millis() < shownAt + ms) advance(1);
    }
    game::SceneMission& scene() {
        // Looked up by name rather than as the current scene, so a test can still inspect it after
        // the report has opened.
        auto* s = dynamic_cast<game::SceneMission*>(h->engine().scenes().find("scene_mission"));
        if (!s) throw std::runtime_error("no scene_mission");
        return *s;
    }
    // Throws if the object is missing. Use has() where absence is a valid result.
    eng::DisplayObject& get(const std::string& name) {
        eng::DisplayObject* o = findByName(scene().view(), name);
        if (!o) throw std::runtime_error("no object named " + name);
        return *o;
    }
    bool has(const std::string& name) { return findByName(scene().view(), name) != nullptr; }
    // Slots are numbered from 1 in object names but from 0 in the draw, so slotButton(2) belongs
    // to draw().slots[1].
    eng::DisplayObject& slotButton(int slot) { return get("mission slot " + std::to_string(slot)); }
    game::StyledText& slotText(int slot) {
        // A cast to a reference throws std::bad_cast if the object is of another type, so no null
        // check is needed.
        return dynamic_cast<game::StyledText&>(get("mission text " + std::to_string(slot)));
    }
    ::testing::AssertionResult tapSlot(int slot) {
        // The outer quotes are needed because the object name contains spaces.
        return run("tap \"name=mission slot " + std::to_string(slot) + "\"");
    }
    std::vector<std::string> effects() {
        std::vector<std::string> out;
        // Same rule as for the menu: channels from 5 up are effects, lower ones are left out.
        for (const auto& p : h->audio().plays())
            if (p.channel >= 5) out.push_back(p.name);
        return out;
    }
    // Asks the game's own function for the position. Tests using it check that objects sit on
    // their slot, not that the formula itself gives a certain number.
    double slotY(int slot) {
        return game::missionSlotY(slot, app().platform().profile, app().platform().layout.unlockHeight,
                                  app().platform().centerY());
    }
    // The right edge of the screen in content units, which differs from the content width when the
    // origin is not 0.
    double right() { return app().platform().screenOriginX() + app().platform().actualContentWidth(); }

    std::vector<std::int64_t> ids;
    std::int64_t shownAt = 0;
};

// ---- The draw ----------------------------------------------------------------

TEST_F(MissionSceneTest, OffersTheCurrentLevelAnywhereAndTheLowestLevelWithMissionsLeft) {
    // Level 3 is current. Level 1 has only an accomplished mission, so 2 is the lowest level with
    // something left. The last row is level 5 but already active and must not be offered.
    begin({{"Self one", 1, game::MissionStatus::Accomplished},
           {"Family one", 2},
           {"Family two", 2},
           {"Friends one", 3},
           {"Friends two", 3},
           {"Nature one", 5},
           {"Nature two", 5},
           {"Nature active", 5, game::MissionStatus::Active}},
          3, 5);
    // Repeated because the missions drawn may differ from visit to visit, while the levels of the
    // first and last slot must not.
    for (int visit = 0; visit < 6; ++visit) {
        openDraw();
        const game::MissionDraw& d = scene().draw();
        // Stops the test before empty slots would be dereferenced.
        ASSERT_EQ(d.filled(), 3);
        EXPECT_EQ(d.slots[0]->level, 3);
        EXPECT_EQ(d.slots[2]->level, 2);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(slotText(i + 1).options().text, d.slots[i]->text);
            // Being shown does not change a mission. Its status moves only when it is accepted.
            EXPECT_EQ(column(d.slots[i]->id, "status"), game::toInt(game::MissionStatus::Available));
        }
    }
    // That message belongs to a current level with nothing left, which is not the case here.
    EXPECT_FALSE(h->log().contains(game::noMissionInLevelLog));
}

TEST_F(MissionSceneTest, ACurrentLevelWithNothingLeftOffersTheHighestLevelFirst) {
    // The current level 4 has only an accomplished mission. Of the other two, level 5 comes first
    // and level 2 second, and the third slot stays empty.
    begin({{"Family one", 2}, {"City one", 4, game::MissionStatus::Accomplished}, {"Nature one", 5}}, 4, 5);
    openDraw();
    const game::MissionDraw& d = scene().draw();
    ASSERT_EQ(d.filled(), 2);
    EXPECT_EQ(d.slots[0]->text, "Nature one");
    EXPECT_EQ(d.slots[1]->text, "Family one");
    EXPECT_TRUE(h->log().contains(game::noMissionInLevelLog));
}

// The menu stands for seconds before "NEW MISSION !": the draw's wide
// buttons and capsule decode meanwhile, so building the draw decodes none.
TEST_F(MissionSceneTest, TheDrawFindsItsPicturesDecodedWhileTheMenuStood) {
    begin({{"Self one", 1}, {"Self two", 1}, {"Self three", 1}});
    app().nav().sbTrans(game::scenes::scene_menu);
    advance(app().nav().sftime + 100);
    ASSERT_EQ(app().nav().currentSceneName(), "scene_menu");
    // Decoding goes on in the background, so the count is taken after it has finished. Otherwise
    // the result would depend on how fast the machine is.
    h->graphics().waitForPrefetch();
    const int before = h->graphics().imagesDecodedInPlace;
    openDraw();
    EXPECT_TRUE(has("mission slot 1"));
    // An unchanged count means that opening the draw found its pictures ready and decoded none on
    // the spot.
    EXPECT_EQ(h->graphics().imagesDecodedInPlace, before);
}

TEST_F(MissionSceneTest, TheDrawDiscardsTheMissionListBeforeShowing) {
    begin({{"Self one", 1}});
    app().nav().sfTrans("scene_list");
    advance(app().nav().sftime + 100);
    // Makes sure that there is a list to discard, or the last check would pass without showing
    // anything.
    ASSERT_NE(h->engine().scenes().find("scene_list"), nullptr);
    openDraw();
    EXPECT_EQ(h->engine().scenes().find("scene_list"), nullptr);
}

TEST_F(MissionSceneTest, TextSizeFollowsTheMissionLength) {
    // The table is filled inside the loop, so one app serves all lengths.
    begin({});
    const struct {
        // The pairs stand on both sides of the limits: 43 bytes still get size 24 and 44 get 20,
        // then 63 get 20 and 64 get 16.
        std::size_t bytes;
        double size;
    } cases[] = {{43, 24}, {44, 20}, {63, 20}, {64, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        setMissions({{std::string(c.bytes, 'x'), 1}});
        // Builds the scene again, so the text reference of the previous pass must not be used any
        // more.
        openDraw();
        game::StyledText& t = slotText(1);
        EXPECT_EQ(t.options().size, c.size);
        EXPECT_EQ(t.options().font, "Lato-BlackItalic");
        EXPECT_EQ(t.options().width, app().platform().actualContentWidth() - 60);
        EXPECT_EQ(t.options().align, eng::TextAlign::Center);
        // A thin, light halo: the black letters on the card are read without a heavy one.
        EXPECT_LT(t.options().glowOffset.value_or(0), 1.5);
        // The colour is optional and has to be present before it is read. Index 3 is its alpha.
        ASSERT_TRUE(t.options().glowColor);
        EXPECT_LT((*t.options().glowColor)[3], 0.5);
        ASSERT_TRUE(t.options().textColor);
        EXPECT_EQ(game::convertColor(*t.options().textColor), game::rgba::colorBlack);
    }
}

// ---- What the scene is made of ------------------------------------------------------

TEST_F(MissionSceneTest, TitleVeilAndHiddenBackgroundBeforeThePresentation) {
    // Level 9 is current although the single mission is of level 1, which brings out the fallback
    // picture checked further down.
    begin({{"Self one", 1}}, 9, 9);
    h->audio().clearRecords();
    openDraw();
    EXPECT_EQ(effects(), std::vector<std::string>{kChooseSound});
    auto& title = dynamic_cast<game::StyledText&>(get("title"));
    EXPECT_EQ(title.options().text, "CHOOSE YOUR\nMISSION...");
    EXPECT_EQ(title.options().font, "Adventure");
    EXPECT_EQ(title.options().size, 44);
    EXPECT_EQ(game::convertColor(*title.options().textColor), (game::Rgba{1, 1, 1, 1}));
    EXPECT_EQ(game::convertColor(*title.options().glowColor), game::rgba::colorTitle);
    EXPECT_EQ(title.y, 40);
    EXPECT_EQ(title.x, app().platform().centerX());

    auto& stars = dynamic_cast<eng::Emitter&>(get("title stars"));
    EXPECT_EQ(stars.x, 150);
    EXPECT_EQ(stars.y, 40);
    EXPECT_EQ(stars.definition().positionVarianceX, 180);
    EXPECT_EQ(stars.definition().positionVarianceY, 33);
    EXPECT_EQ(stars.definition().maxParticles, 20);
    EXPECT_EQ(stars.definition().duration, 0.5);

    // Level 9 has no picture of its own.
    auto& bg = dynamic_cast<eng::Image&>(get("level background"));
    EXPECT_EQ(bg.fileName, "bg1.jpg");
    // The picture may be larger than the screen, to cover it without distortion, but not smaller.
    // The 0.01 allows for rounding.
    EXPECT_GE(bg.width(), app().platform().actualContentWidth() - 0.01);
    EXPECT_GE(bg.height(), app().platform().actualContentHeight() - 0.01);

    auto& veil = dynamic_cast<eng::Rect&>(get("veil"));
    EXPECT_NEAR(veil.fill.r, 0.161, 1e-6);
    EXPECT_NEAR(veil.fill.g, 0.294, 1e-6);
    EXPECT_NEAR(veil.fill.b, 0.627, 1e-6);
    // The veil has its full colour from the start and is merely transparent. Its alpha rises
    // during the presentation.
    EXPECT_EQ(veil.alpha, 0);
    EXPECT_EQ(veil.width(), app().platform().actualContentWidth());
    EXPECT_EQ(veil.height(), app().platform().actualContentHeight());
}

TEST_F(MissionSceneTest, TheTitleIsLowerOnSmallDevices) {
    HarnessOptions o;
    o.device = "ipad";
    begin({{"Self one", 1}}, 1, 1, o);
    // Confirms that this device really counts as small before the title position is judged.
    ASSERT_TRUE(app().platform().profile.smallDevice);
    openDraw();
    auto& title = dynamic_cast<game::StyledText&>(get("title"));
    EXPECT_EQ(title.y, 40 + 28);
}

// ---- The presentation ----------------------------------------------------------------

TEST_F(MissionSceneTest, ThreeSlotsRollInBehindTheCapsule) {
    begin({{"Self one", 1}, {"Self two", 1}, {"Self three", 1}});
    openDraw();
    // The positions below are derived from the screen's centre and width, so the timeline is not
    // tied to one set of pixel numbers.
    const double cx = app().platform().centerX(), w = app().platform().actualContentWidth();
    auto& bg = get("level background");
    auto& veil = get("veil");
    auto& capsule = dynamic_cast<eng::Image&>(get("capsule"));
    EXPECT_EQ(capsule.width(), 100);
    EXPECT_EQ(capsule.height(), 100);
    auto& b1 = slotButton(1);
    auto& b2 = slotButton(2);
    auto& b3 = slotButton(3);
    EXPECT_TRUE(bg.isVisible);
    EXPECT_EQ(b1.width(), w);
    EXPECT_EQ(b1.height(), 100);

    // Still waiting: slot 1 stands one full width right of the centre and the capsule at the right
    // edge.
    advanceTo(99);
    EXPECT_EQ(b1.x, cx + w);
    EXPECT_EQ(b1.alpha, 0);
    EXPECT_EQ(capsule.x, right());
    EXPECT_EQ(capsule.y, slotY(1));

    advanceTo(700);  // halfway through slot 1
    // Slot 1 moves from cx + w to cx between 100 and 1300 ms, so at 700 it is half a width away.
    // The capsule goes from the right edge to -50, and its midpoint is (right - 50) / 2.
    EXPECT_NEAR(b1.x, cx + w / 2, 0.01);
    EXPECT_NEAR(slotText(1).x, cx + w / 2, 0.01);
    EXPECT_NEAR(b1.alpha, 0.5, 0.01);
    EXPECT_NEAR(capsule.x, (right() - 50) / 2, 0.01);
    EXPECT_NEAR(capsule.rotation, -180, 0.01);
    // Slot 2 will come from the left and has not started.
    EXPECT_EQ(b2.x, -100);
    EXPECT_EQ(b2.alpha, 0);

    advanceTo(1305);  // the capsule has jumped to slot 2
    EXPECT_EQ(b1.x, cx);
    EXPECT_EQ(b1.alpha, 1);
    EXPECT_EQ(capsule.x, cx - 100);
    EXPECT_EQ(capsule.y, slotY(2));
    EXPECT_EQ(capsule.alpha, 0);
    // The full turn of the first roll has ended at -360, and the second roll turns back from
    // there, which is why it too passes -180 in its middle.
    EXPECT_EQ(capsule.rotation, -360);

    advanceTo(1910);  // halfway through the roll across slot 2
    EXPECT_NEAR(capsule.x, (cx - 100 + right() + 50) / 2, 0.01);
    EXPECT_NEAR(capsule.rotation, -180, 0.01);
    // Slot 2 set off at 1300 ms, so at 1910 it has used 610 of its 1200 ms on the way from -100 to
    // cx.
    EXPECT_NEAR(b2.x, -100 + (cx + 100) * 610 / 1200, 0.01);

    advanceTo(2499);
    // Slot 3 does not come from the side. It waits transparent, 100 units below its place and
    // already centred.
    EXPECT_EQ(b3.y, slotY(3) + 100);
    EXPECT_EQ(b3.alpha, 0);
    EXPECT_EQ(b3.x, cx);

    advanceTo(2540);
    // The capsule now waits below the bottom edge, ready to hop from left to right.
    EXPECT_EQ(capsule.x, 50);
    EXPECT_EQ(capsule.y, app().platform().screenOriginY() + app().platform().actualContentHeight() + 100);
    EXPECT_EQ(capsule.alpha, 0);

    advanceTo(3150);  // the top of the hop
    // The top of the hop is 50 units above the bottom edge, halfway between x = 50 and the right
    // edge. y grows downwards, so subtracting means higher.
    EXPECT_NEAR(capsule.y, app().platform().screenOriginY() + app().platform().actualContentHeight() - 50, 0.01);
    EXPECT_NEAR(capsule.x, (50 + right()) / 2, 0.01);
    EXPECT_NEAR(capsule.alpha, 1, 0.01);

    advanceTo(3729);
    EXPECT_EQ(b3.y, slotY(3));
    EXPECT_FALSE(has("screen stars"));
    // The veil rises evenly to 0.88 over 4800 ms, so at 3729 it is at 0.88 × 3729 / 4800, about
    // 0.68.
    EXPECT_NEAR(veil.alpha, 0.88 * 3729 / 4800, 0.01);
    // Not ready yet: a tap goes nowhere.
    ASSERT_TRUE(tapSlot(1));
    // The slots are already in place, but a tap is ignored until the screen is ready. Tests that
    // accept a mission wait until at least 3800 ms for this reason.
    EXPECT_FALSE(app().session().current_mission_id().has_value());

    advanceTo(3760);
    EXPECT_NEAR(capsule.y, app().platform().screenOriginY() + app().platform().actualContentHeight() + 100, 0.01);
    EXPECT_EQ(capsule.x, right());
    EXPECT_EQ(capsule.rotation, 360);
    EXPECT_EQ(capsule.alpha, 0);
    // The stars cover the screen behind the slots and in front of the veil.
    auto& stars = dynamic_cast<eng::Emitter&>(get("screen stars"));
    EXPECT_TRUE(stars.isEmitting());
    // A variance reaches to both sides of the emitter, so half the width and half the height cover
    // the full screen.
    EXPECT_EQ(stars.definition().positionVarianceX, w / 2);
    EXPECT_EQ(stars.definition().positionVarianceY, app().platform().actualContentHeight() / 2);
    auto& view = scene().view();
    // One above the veil and below the first button, so the stars are not dimmed and do not hide
    // the missions.
    EXPECT_EQ(view.indexOf(stars).value(), view.indexOf(veil).value() + 1);
    EXPECT_LT(view.indexOf(stars).value(), view.indexOf(b1).value());

    auto& back = get("back");
    // One millisecond before the back button starts to fade in. At 5530 it is at half alpha.
    advanceTo(4929);
    EXPECT_FALSE(back.isVisible);
    advanceTo(5530);
    EXPECT_TRUE(back.isVisible);
    EXPECT_NEAR(back.alpha, 0.5, 0.01);
    EXPECT_EQ(back.width(), 40);
    // The whole presentation is over by now, so later tests use the same moment when they want a
    // resting screen.
    advanceTo(6200);
    EXPECT_EQ(back.alpha, 1);
    EXPECT_EQ(bg.alpha, 0);
    EXPECT_NEAR(bg.xScale, 4.4, 1e-9);
    EXPECT_NEAR(veil.alpha, 0.88, 1e-9);
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(slotButton(i).isVisible);
}

TEST_F(MissionSceneTest, OneMissionShowsOnlySlotOneAndTheCapsuleStaysThere) {
    // The second mission is locked and therefore not offered, which leaves a draw of one.
    begin({{"Self one", 1}, {"Family locked", 2, game::MissionStatus::Locked}});
    openDraw();
    ASSERT_EQ(scene().draw().filled(), 1);
    EXPECT_FALSE(has("mission text 2"));
    EXPECT_FALSE(has("mission text 3"));
    // The buttons of empty slots exist but are hidden, whereas their texts are not created at all.
    EXPECT_FALSE(slotButton(2).isVisible);
    EXPECT_FALSE(slotButton(3).isVisible);
    advanceTo(6200);
    EXPECT_TRUE(slotButton(1).isVisible);
    EXPECT_FALSE(slotButton(2).isVisible);
    EXPECT_FALSE(slotButton(3).isVisible);
    auto& capsule = get("capsule");
    // -50 is where the roll across slot 1 ends, so the capsule has not gone on to a second slot.
    EXPECT_EQ(capsule.x, -50);
    EXPECT_EQ(capsule.y, slotY(1));
    EXPECT_EQ(get("back").alpha, 1);
    EXPECT_TRUE(get("back").isVisible);
}

TEST_F(MissionSceneTest, TwoMissionsLeaveSlotThreeHiddenAndTheCapsuleDoesNotHop) {
    begin({{"Self one", 1}, {"Family one", 2}}, 1, 2);
    openDraw();
    ASSERT_EQ(scene().draw().filled(), 2);
    auto& capsule = get("capsule");
    double lowest = 0;
    // Samples the period in which the capsule hops when there are three missions.
    for (std::int64_t t = 2500; t <= 4000; t += 50) {
        advanceTo(t);
        // y grows downwards, so the largest value is the lowest point. A hop would start below the
        // screen and push it far beyond slot 2.
        lowest = std::max(lowest, capsule.y);
    }
    EXPECT_EQ(lowest, slotY(2));
    // Just off the right edge, where the roll across slot 2 ends.
    EXPECT_EQ(capsule.x, right() + 50);
    advanceTo(6200);
    EXPECT_TRUE(slotButton(2).isVisible);
    EXPECT_FALSE(slotButton(3).isVisible);
    EXPECT_TRUE(get("back").isVisible);
}

// ---- Nothing to draw --------------------------------------------------------------

TEST_F(MissionSceneTest, AnEmptyDrawSaysWhyAndOffersTheMissionList) {
    const struct {
        std::int64_t qv_lvl_xp;
        const char* text;
        game::Rgba color;
    } cases[] = {
        {4,
         "There are no more missions available in your level range. \n\nComplete missions from your list to advance!",
         game::rgba::colorFailure},
        {9,
         "OMG! You have accepted ALL of the missions in Plumora! \n\n You Win! \n\n Time to complete them and suggest "
         "some more!",
         game::rgba::colorTitle},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.qv_lvl_xp);
        // The only mission is active, so nothing can be drawn. With a range of 4 the player is
        // told to complete missions, with 9 that everything has been accepted.
        begin({{"Self active", 1, game::MissionStatus::Active}}, 1, c.qv_lvl_xp);
        openDraw();
        EXPECT_TRUE(scene().draw().empty());
        EXPECT_FALSE(has("capsule"));
        EXPECT_FALSE(has("mission slot 1"));
        auto& msg = dynamic_cast<game::StyledText&>(get("empty draw message"));
        EXPECT_EQ(msg.options().text, c.text);
        EXPECT_EQ(game::convertColor(*msg.options().textColor), c.color);
        EXPECT_EQ(msg.options().size, 24);
        EXPECT_EQ(msg.options().width, app().platform().actualContentWidth() - 50);
        EXPECT_GT(msg.y, app().platform().centerY());
        auto& list = get("MISSION LIST");
        EXPECT_EQ(list.width(), 154);

        // The message fades in from 100 to 1300 ms, so it is at half alpha at 700. The button
        // follows from 1300 and reaches half at 1900.
        advanceTo(100);
        EXPECT_EQ(msg.alpha, 0);
        advanceTo(700);
        EXPECT_NEAR(msg.alpha, 0.5, 0.01);
        advanceTo(1299);
        EXPECT_FALSE(list.isVisible);
        advanceTo(1900);
        EXPECT_TRUE(list.isVisible);
        EXPECT_NEAR(list.alpha, 0.5, 0.01);
        advanceTo(5000);
        EXPECT_TRUE(get("back").isVisible);
    }
    // The list: a click, a fresh list.
    app().nav().sfTrans("scene_list");
    advance(app().nav().sftime + 100);
    app().nav().sbTrans("scene_mission");  // the same draw, not discarded
    advance(app().nav().sftime + 100);
    // The list scene has to exist already, so that the tap is tried with an old list in place.
    ASSERT_NE(h->engine().scenes().find("scene_list"), nullptr);
    h->audio().clearRecords();
    ASSERT_TRUE(run("tap \"MISSION LIST\""));
    ASSERT_FALSE(effects().empty());
    // Only the first sound is compared, since the list may add sounds of its own when it opens.
    EXPECT_EQ(effects().front(), kButtonSound);
    advance(app().nav().sftime + 100);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_list");
}

// ---- Accepting ------------------------------------------------------------------

TEST_F(MissionSceneTest, AcceptingMakesTheMissionActiveAndOpensItsReport) {
    begin({{"Self one", 1}, {"Self two", 1}, {"Self three", 1}});
    // Starting from 0 shows that accepting costs one coin even when there is none, leaving -1.
    app().progress().prefs.qv_coins = 0;
    openDraw();
    advanceTo(4000);
    // A copy, so the comparisons below do not depend on what happens to the draw after the tap.
    const game::DrawnMission chosen = *scene().draw().slots[1];
    h->audio().clearRecords();
    h->clock().setUnixSeconds(1767300000);
    ASSERT_TRUE(tapSlot(2));
    // Read after the tap, because running it may move the clock on from the value set above.
    const std::int64_t acceptedAt = h->clock().unixSeconds();
    EXPECT_EQ(effects(), std::vector<std::string>{kAcceptedSound});
    EXPECT_EQ(app().session().current_mission_id(), chosen.id);
    EXPECT_EQ(app().session().current_mission(), chosen.text);
    EXPECT_EQ(app().progress().prefs.qv_coins, -1);
    // A store opened anew reads from disk, so this shows that the coin was saved right away and
    // not just changed in memory.
    eng::FilePreferenceStore stored(h->dataDir() / "prefs", h->log());
    EXPECT_EQ(stored.get("app", "qv_coins"), eng::PrefValue{-1.0});
    EXPECT_EQ(column(chosen.id, "status"), game::toInt(game::MissionStatus::Active));
    EXPECT_EQ(column(chosen.id, "date_assigned"), acceptedAt);
    for (const auto& other : {*scene().draw().slots[0], *scene().draw().slots[2]})
        EXPECT_EQ(column(other.id, "status"), game::toInt(game::MissionStatus::Available));

    // A second release (a second finger lifting) or tap while the scenes
    // change accepts nothing more.
    auto& other = dynamic_cast<eng::Button&>(slotButton(1));
    // Calls the handler directly, past the touch handling, so the scene's own guard against a
    // second acceptance is what gets tested.
    other.onRelease(eng::ButtonEvent{other, other.id(), eng::ButtonPhase::Release});
    advance(30);
    ASSERT_TRUE(tapSlot(3));
    EXPECT_EQ(app().progress().prefs.qv_coins, -1);
    EXPECT_EQ(app().session().current_mission_id(), chosen.id);
    EXPECT_EQ(effects(), std::vector<std::string>{kAcceptedSound});

    advance(1000);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_report");
    // The draw is looked at after the scene has changed. The title and the slots not chosen have
    // shrunk to 0.4 and faded out.
    EXPECT_NEAR(get("title").alpha, 0, 1e-9);
    EXPECT_NEAR(get("title").xScale, 0.4, 1e-9);
    EXPECT_NEAR(slotButton(1).alpha, 0, 1e-9);
    EXPECT_NEAR(slotText(3).yScale, 0.4, 1e-9);
    advance(1000);
    // The chosen button takes longer than the others: two seconds after the tap it has grown and
    // moved to the top of the screen, with its text above the edge.
    EXPECT_NEAR(slotButton(2).xScale, 2, 1e-9);
    EXPECT_NEAR(slotButton(2).yScale, 4, 1e-9);
    EXPECT_NEAR(slotButton(2).y, 40, 1e-9);
    EXPECT_NEAR(slotText(2).xScale, 1.2, 1e-9);
    EXPECT_NEAR(slotText(2).y, -40, 1e-9);
    EXPECT_TRUE(run("expect scene scene_report"));
}

TEST_F(MissionSceneTest, AcceptingStartsTheStarBurstOverTheSlot) {
    begin({{"Self one", 1}});
    openDraw();
    advanceTo(3800);
    ASSERT_TRUE(tapSlot(1));
    auto* burst =
        dynamic_cast<eng::Emitter*>(findByName(h->engine().stage().topLayer(), "emitter:part_air_stars.json"));
    ASSERT_NE(burst, nullptr);
    EXPECT_TRUE(burst->isEmitting());
    EXPECT_EQ(burst->x, app().platform().centerX());
    EXPECT_EQ(burst->y, slotY(1));
    // The slot button is as wide as the screen, so the burst spreads over the full content width.
    EXPECT_EQ(burst->definition().positionVarianceX, app().platform().actualContentWidth());
    EXPECT_EQ(burst->definition().positionVarianceY, 33);
    EXPECT_EQ(burst->definition().duration, 0.5);
}

TEST_F(MissionSceneTest, TheNotificationsAreRebuiltThreeSecondsAfterAccepting) {
    for (const char* device : {"android", "iphone"}) {
        SCOPED_TRACE(device);
        HarnessOptions o;
        o.device = device;
        o.fakeAlerts = true;
        begin({{"Self one", 1}}, 1, 1, o);
        // With this at 0 the iPhone pass gets its question as soon as the notifications are
        // rebuilt.
        app().progress().prefs.qv_askNotifyAfter = 0;
        openDraw();
        advanceTo(3800);
        const auto mid = scene().draw().slots[0]->id;
        // Starting the app may already have rebuilt them, so the checks below compare with this
        // count instead of with 0.
        const int rebuildsBefore = h->notifications().cancelAllCalls();
        // Looks for a scheduled notification that carries the accepted mission's id in its custom
        // data. Those without a "mid" read as -1 and do not match.
        const auto hasWarning = [&] {
            for (const auto& s : h->notifications().scheduled())
                if (s.notification.custom && s.notification.custom->value("mid", -1) == mid) return true;
            return false;
        };
        ASSERT_TRUE(tapSlot(1));
        // 2990 ms and then 20 more enclose the three-second mark: nothing has happened just before
        // it, and the rebuild is done just after.
        advance(2990);
        EXPECT_EQ(app().nav().currentSceneName(), "scene_report");
        EXPECT_EQ(h->notifications().cancelAllCalls(), rebuildsBefore);
        EXPECT_FALSE(hasWarning());
        advance(20);
        if (std::string(device) == "iphone") {
            // iOS asks first; agreeing schedules at once.
            ASSERT_TRUE(h->fakeAlerts()->current());
            EXPECT_EQ(h->fakeAlerts()->current()->title, game::softAskTitle);
            // On iOS nothing is scheduled until the question is answered, so the warning appears
            // only after this reply.
            ASSERT_TRUE(h->fakeAlerts()->answer(std::string(game::softAskYesPlease)));
        }
        EXPECT_GT(h->notifications().cancelAllCalls(), rebuildsBefore);
        EXPECT_TRUE(hasWarning());
    }
}

// ---- Leaving and coming back ------------------------------------------------------------

TEST_F(MissionSceneTest, TheBackButtonReturnsToTheMenuSilently) {
    begin({{"Self one", 1}});
    openDraw();
    advanceTo(6200);
    h->audio().clearRecords();
    ASSERT_TRUE(run("tap \"name=back\""));
    advance(app().nav().sftime + 100);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_menu");
    EXPECT_EQ(column(ids[0], "status"), game::toInt(game::MissionStatus::Available));
    // The menu may play a sound of its own on appearing, so the test rules out the click rather
    // than expecting silence.
    for (const auto& e : effects()) EXPECT_NE(e, kButtonSound);
}

TEST_F(MissionSceneTest, FromTheMenuEveryVisitDrawsAfresh) {
    // Four missions for three slots, so the choice can vary between visits.
    begin({{"Self one", 1}, {"Self two", 1}, {"Self three", 1}, {"Self four", 1}});
    std::set<std::string> firstSlots;
    for (int visit = 0; visit < 10; ++visit) {
        app().nav().removeScene("scene_menu");
        app().nav().sbTrans("scene_menu");
        // Long enough for the scene change and the menu's fade-in, after which the button can be
        // tapped.
        advance(app().nav().sftime + 1200);
        ASSERT_TRUE(run("tap \"NEW MISSION !\""));
        advance(app().nav().sftime + 100);
        ASSERT_EQ(app().nav().currentSceneName(), "scene_mission");
        firstSlots.insert(scene().draw().slots[0]->text);
    }
    // Two different results in ten visits are enough. If the first slot were picked evenly among
    // four missions, ten equal picks would come up once in 4^9 = 262144 runs.
    EXPECT_GE(firstSlots.size(), 2u);
}

TEST_F(MissionSceneTest, ResumeRebuildsTheTextsWhereTheyWere) {
    begin({{"Self one", 1}, {"Self two", 1}});
    openDraw();
    advanceTo(1900);  // slot 2 is on its way
    auto& view = scene().view();
    // Handles, not addresses: the allocator may hand a rebuilt text the
    // address of the one it replaces.
    const auto oldTitle = get("title").handle();
    const auto oldText2 = get("mission text 2").handle();
    const auto depth1 = view.indexOf(get("mission text 1")).value();
    // Copied before the rebuild, because the old text cannot be read through its handle once it is
    // gone.
    const double x2 = oldText2->x, alpha2 = oldText2->alpha;
    scene().resume();
    // Runs a frame without letting time pass, so the new text can be compared with the place the
    // old one had.
    advance(0);
    auto& title = dynamic_cast<game::StyledText&>(get("title"));
    auto& text2 = dynamic_cast<game::StyledText&>(get("mission text 2"));
    EXPECT_FALSE(oldTitle) << "the old title is still there";
    EXPECT_FALSE(oldText2) << "the old text is still there";
    EXPECT_EQ(title.options().text, "CHOOSE YOUR\nMISSION...");
    // A small tolerance, as the text was in the middle of its movement when it was replaced.
    EXPECT_NEAR(text2.x, x2, 1);
    EXPECT_NEAR(text2.alpha, alpha2, 0.02);
    // Still under the capsule, and still arriving.
    EXPECT_EQ(view.indexOf(get("mission text 1")).value(), depth1);
    EXPECT_LT(view.indexOf(text2).value(), view.indexOf(get("capsule")).value());
    advanceTo(3000);
    // Slot 2 arrives at 2500 ms. The new text reaching the centre shows that it took over the rest
    // of the movement instead of staying where it was rebuilt.
    EXPECT_EQ(text2.x, app().platform().centerX());
    EXPECT_EQ(text2.alpha, 1);

    // Hidden or faded texts come back the same.
    text2.isVisible = false;
    title.alpha = 0.25;
    scene().resume();
    advance(0);
    // Fetched again, since the second resume has replaced the text that `text2` referred to.
    EXPECT_FALSE(get("mission text 2").isVisible);
    EXPECT_EQ(get("title").alpha, 0.25);
}

// ---- Screenshots for a person to look at ---------------------------------------------

TEST_F(MissionSceneTest, Screenshots) {
    for (const char* device : {"iphone", "ipad", "android"}) {
        HarnessOptions o;
        o.device = device;
        // The lengths show two of the sizes: the first text has 52 bytes and the second 44, which
        // gives size 20, and the third is over 63 and gets 16.
        begin({{"Take a photo of yourself smiling at a stranger's dog", 1},
               {"Write down three things you are grateful for", 1},
               {"Call a family member you have not talked to in a month and ask them how they are", 2}},
              1, 2, o);
        openDraw();
        // Taken while slot 2 and the capsule are moving, with the finished screen following below.
        advanceTo(1900);
        EXPECT_TRUE(h->screenshot(testing_support::shotPath(std::string("mission_") + device + "_mid.png")));
        advanceTo(6500);
        EXPECT_TRUE(h->screenshot(testing_support::shotPath(std::string("mission_") + device + ".png")));
        h.reset();
    }
    // The two ranges that lead to the two different messages of an empty draw. The value becomes
    // part of the file name.
    for (const std::int64_t qv_lvl_xp : {4, 9}) {
        begin({{"Self active", 1, game::MissionStatus::Active}}, 1, qv_lvl_xp);
        openDraw();
        advanceTo(6500);
        EXPECT_TRUE(h->screenshot(testing_support::shotPath(fmt::format("mission_empty_{}_iphone.png", qv_lvl_xp))));
    }
}

}  // namespace

// Acceptance has to be all or nothing: if the row cannot be updated, the coin, the mission and the
// scene stay as they were, and the player can try again.
TEST_F(MissionSceneTest, AMissionTheDatabaseCannotSaveStaysOnTheDrawAndKeepsTheCoin) {
    begin({{"Self one", 1}, {"Self two", 1}, {"Self three", 1}});
    app().progress().prefs.qv_coins = 1;
    openDraw();
    advanceTo(4000);
    const game::DrawnMission chosen = *scene().draw().slots[1];
    {
        // What a full or read-only disk does to the statement.
        auto db = h->db();
        // The trigger is stored in the database, so it also stops updates made through the game's
        // own connection. ABORT undoes the statement and reports an error, while reading still
        // works.
        ASSERT_TRUE(db->exec(
            "CREATE TRIGGER full BEFORE UPDATE ON missions BEGIN SELECT RAISE(ABORT, 'database or disk is full'); "
            "END;"));
    }
    ASSERT_TRUE(tapSlot(2));
    // Longer than the change to the report takes, so a transition started in spite of the error
    // would show.
    advance(2000);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_mission");
    // The coin must not be spent before the update has succeeded.
    EXPECT_EQ(app().progress().prefs.qv_coins, 1);
    EXPECT_EQ(column(chosen.id, "status"), game::toInt(game::MissionStatus::Available));
    EXPECT_EQ(app().kit().overlay_title, "Could Not Save");
    EXPECT_TRUE(run("expect text \"Free some space and try again.\""));
    EXPECT_TRUE(h->log().contains(fmt::format("QVE could not make mission {} Active", chosen.id)));
    h->screenshot(shotPath("mission_could_not_save.png"));

    // With room again the same tap accepts it.
    ASSERT_TRUE(run("tap \"OK\""));
    // Gives the message time to close, so that it does not take the next tap.
    advance(600);
    h->db()->exec("DROP TRIGGER full");
    // The failed attempt must not leave the scene in the state that ignores further taps, as a
    // successful one does.
    ASSERT_TRUE(tapSlot(2));
    advance(2000);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_report");
    // One coin for one accepted mission, from 1 to 0, with the failed attempt costing nothing.
    EXPECT_EQ(app().progress().prefs.qv_coins, 0);
    EXPECT_EQ(column(chosen.id, "status"), game::toInt(game::MissionStatus::Active));
}
