/*
 * Drives the game's main menu through a test harness and checks what a player would notice: button
 * faces, sounds, badges, level icons, layout, the back key, the ad banner and the online checks. A
 * test usually creates the app, starts it, writes progress into the database or preferences, and
 * then has the menu rebuilt so that it is drawn from that state. Time moves when a test advances
 * it, so animations are checked at chosen moments. Taps go in as text commands, and results are
 * read back from the display tree, the recorded sounds, the log and the stored preferences. The
 * order matters: progress written after the menu was built shows up at its next appearance or
 * rebuild.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "engine/display/emitter.hpp"
#include "engine/widget/button.hpp"
#include "game/core/back_key.hpp"
#include "game/core/screen_kit.hpp"
#include "game/hub/scene_menu.hpp"

using namespace testing_support;

namespace {

constexpr const char* kButton = "SFX/button_click.wav";
constexpr const char* kNope = "SFX/DingNot.mp3";
constexpr const char* kMenu = "SFX/Main Menu SFX_8_7.mp3";
constexpr const char* kLevelup = "SFX/awaken03.mp3";

// Walks the whole subtree and counts visible objects of that name. A hidden object is not counted
// itself, but its children are still searched, and an object with alpha 0 still counts because
// only isVisible is tested.
int countByName(eng::DisplayObject& obj, const std::string& name) {
    int n = obj.name == name && obj.isVisible ? 1 : 0;
    if (auto* g = dynamic_cast<eng::Group*>(&obj))
        for (const auto& c : g->children()) n += countByName(*c, name);
    return n;
}

// Shared helpers for the menu tests. They work on the harness `h` of the base fixture, so make()
// and start() have to run before any of them is used.
class MenuTest : public AppFixture {
protected:
    // Searches from the stage root, so objects outside the menu scene can match too. Gives nullptr
    // when the name is absent.
    eng::DisplayObject* find(const std::string& name) { return findByName(h->engine().stage().root(), name); }
    // Throws when the object is missing, which fails the test at that point instead of
    // dereferencing null. The reference belongs to the current display tree, so fetch it again
    // after the menu is rebuilt.
    eng::DisplayObject& get(const std::string& name) {
        eng::DisplayObject* o = find(name);
        if (!o) throw std::runtime_error("no object named " + name);
        return *o;
    }
    std::string faceOf(const std::string& button) {
        auto* face = dynamic_cast<eng::Image*>(findByName(get(button), "default"));
        return face ? face->fileName : std::string("<none>");
    }
    std::string textOf(const std::string& name) {
        auto* t = dynamic_cast<eng::Text*>(find(name));
        return t ? t->text() : std::string("<none>");
    }
    // The effects played since the last clearRecords (music is on channel 1).
    std::vector<std::string> effects() {
        // Channels from 5 up are taken as effects, which keeps the music out. The order of playing
        // is kept, so front() is the first sound heard.
        std::vector<std::string> out;
        for (const auto& p : h->audio().plays())
            if (p.channel >= 5) out.push_back(p.name);
        return out;
    }
    // Runs one statement, with `bind` filling its parameters before the single step. A failed
    // assertion leaves only this helper, not the calling test, though the test is still marked as
    // failed.
    void exec(const std::string& sql, std::function<void(game::Statement&)> bind = {}) {
        auto db = h->db();
        ASSERT_TRUE(db);
        auto st = db->prepare(sql);
        if (bind) bind(st);
        ASSERT_NE(st.step(), game::StepResult::Error) << sql;
    }
    // Level-1 missions accomplished and accepted, as play would leave them.
    void setProgress(int accomplished, int active) {
        // The accomplished rows are taken first, and the second update picks from those still at
        // status 1, so no mission is counted twice. With (2, 3), two rows go to status 3 and then
        // three others to status 2. Calls add up: (1, 0) followed by (0, 2) leaves one
        // accomplished and two active.
        exec("UPDATE missions SET status=3 WHERE id IN (SELECT id FROM missions WHERE level=1 AND status=1 LIMIT ?)",
             [&](game::Statement& s) { s.bind(1, accomplished); });
        exec("UPDATE missions SET status=2 WHERE id IN (SELECT id FROM missions WHERE level=1 AND status=1 LIMIT ?)",
             [&](game::Statement& s) { s.bind(1, active); });
        // The rows were changed behind the app's back by plain SQL, so its counts have to be
        // refreshed once both updates are done.
        app().progress().updateMACount();
    }
    void unlockLevel(int level) {
        exec("UPDATE levels SET status=1 WHERE id=?", [&](game::Statement& s) { s.bind(1, level); });
    }
    // From wherever the game is to a freshly built menu that has fully appeared.
    void enterMenu() {
        // Without the removal a kept menu would be shown again with the button faces it was built
        // with. The first wait covers the scene change, the second the one-second fade-in that
        // follows it.
        app().nav().removeScene("scene_menu");
        app().nav().sbTrans("scene_menu");
        advance(app().nav().sftime + 100);
        advance(1100);
    }
    // Keeps the menu scene alive, unlike enterMenu(), which lets tests come back to the same
    // instance.
    void leaveTo(const std::string& scene) {
        app().nav().sfTrans(scene);
        advance(app().nav().sftime + 100);
    }
    void startAndEnterMenu(HarnessOptions o = {}) {
        make(std::move(o));
        start();
        enterMenu();
    }
    // Returns whether the game handled the key. False means that it is left to the system. The
    // defaults describe the release of the back key.
    bool backKey(eng::KeyPhase phase = eng::KeyPhase::Up, const std::string& key = "back") {
        return h->engine().key(eng::KeyEvent{phase, key});
    }
    // Compares whole lines, so a message that merely contains the text is not counted.
    int logCount(const std::string& line) {
        int n = 0;
        for (const auto& l : h->log().lines()) n += l == line ? 1 : 0;
        return n;
    }
};

// ---- Buttons -----------------------------------------------------------------

TEST_F(MenuTest, FreshPlayerSeesFourGreyedButtonsThatOnlyRefuse) {
    // No mission has been touched yet, which is the state in which four buttons are greyed.
    startAndEnterMenu();
    ASSERT_EQ(app().nav().currentSceneName(), "scene_menu");
    struct Case {
        const char* name;
        const char* face;
    };
    for (const auto& c : std::vector<Case>{{"MISSION LIST", "Button_grey.png"},
                                           {"BEST REPORTS", "Button_grey.png"},
                                           {"SUGGESTIONS", "Button_grey.png"},
                                           {"trophy", "trophy_silver.png"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(faceOf(c.name), c.face);
        // Clearing before the tap means that effects() afterwards holds just what this tap caused.
        h->audio().clearRecords();
        ASSERT_TRUE(run(std::string("tap \"name=") + c.name + "\""));
        // Waits as long as a scene change would take, so a change started by mistake would have
        // finished and be caught by the next check.
        advance(app().nav().sftime + 100);
        EXPECT_EQ(app().nav().currentSceneName(), "scene_menu");
        EXPECT_EQ(effects(), std::vector<std::string>{kNope});
    }
    EXPECT_EQ(faceOf("NEW MISSION !"), "Button_down.png");
    EXPECT_EQ(faceOf("ABOUT"), "Button.png");
    EXPECT_EQ(faceOf("OPTIONS"), "Button.png");
    // The three that need no played mission work at once.
    for (const auto& [label, target] : std::vector<std::pair<std::string, std::string>>{
             {"NEW MISSION !", "scene_mission"}, {"ABOUT", "scene_about"}, {"OPTIONS", "scene_store"}}) {
        // These taps go by the visible label, while the ones above go by object name. The trophy
        // needs a name because it is a picture.
        ASSERT_TRUE(run("tap \"" + label + "\""));
        advance(app().nav().sftime + 100);
        EXPECT_EQ(app().nav().currentSceneName(), target);
        // The tap has left the menu, so the next label needs a new one on screen.
        enterMenu();
    }
}

TEST_F(MenuTest, EnabledButtonsClickBurstAndEnterTheirScreen) {
    struct Case {
        const char* label;
        const char* target;
        bool burst;
    };
    // `burst` is false for NEW MISSION ! and the trophy, which click and change scene without
    // throwing stars.
    const std::vector<Case> cases = {
        {"NEW MISSION !", "scene_mission", false},
        {"MISSION LIST", "scene_list", true},
        {"BEST REPORTS", "scene_social", true},
        {"SUGGESTIONS", "scene_suggest", true},
        {"ABOUT", "scene_about", true},
        {"OPTIONS", "scene_store", true},
        {"trophy", "scene_awards", false},
    };
    startAndEnterMenu();
    // One accepted mission is enough to enable the four greyed buttons. The menu built by the line
    // above still has the grey faces, hence the second enterMenu().
    setProgress(0, 1);
    enterMenu();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(app().nav().currentSceneName(), "scene_menu");
        h->audio().clearRecords();
        ASSERT_TRUE(run(std::string("tap \"name=") + c.label + "\""));
        // The click first; the screen entered may add its own sound.
        const auto played = effects();
        // Has to stop the test here, since front() on an empty vector is undefined.
        ASSERT_FALSE(played.empty());
        EXPECT_EQ(played.front(), kButton);
        EXPECT_EQ(std::count(played.begin(), played.end(), kNope), 0);
        // The menu has an emitter of the same name behind NEW MISSION !, so the search is limited
        // to the top layer, where the button bursts are placed.
        auto* burst =
            dynamic_cast<eng::Emitter*>(findByName(h->engine().stage().topLayer(), "emitter:part_air_stars.json"));
        // No emitter and one that has finished emitting both count as no burst, and the null test
        // comes first so that neither case dereferences a null pointer.
        EXPECT_EQ(burst && burst->isEmitting(), c.burst);
        if (c.burst) {
            // Over the button's own box, for half a second.
            eng::DisplayObject& b = get(c.label);
            EXPECT_DOUBLE_EQ(burst->x, b.x);
            EXPECT_DOUBLE_EQ(burst->y, b.y);
            EXPECT_DOUBLE_EQ(burst->definition().positionVarianceX, b.width());
            EXPECT_DOUBLE_EQ(burst->definition().duration, 0.5);
        }
        advance(app().nav().sftime + 100);
        EXPECT_EQ(app().nav().currentSceneName(), c.target);
        // A burst still emitting from one case would make a following case without one fail, as
        // with OPTIONS before the trophy.
        advance(1000);  // let the burst end
        enterMenu();
    }
    // With a mission played, the four are no longer greyed.
    EXPECT_EQ(faceOf("MISSION LIST"), "Button.png");
    EXPECT_EQ(faceOf("trophy"), "trophy_gold.png");
}

// ---- Badges ------------------------------------------------------------------

TEST_F(MenuTest, BadgesShowAccomplishedAndActiveCounts) {
    make();
    start();
    // Set before the menu is built, so the badges are created with these counts.
    setProgress(2, 3);
    enterMenu();
    EXPECT_EQ(textOf("green badge number"), "2");
    EXPECT_EQ(textOf("orange badge number"), "3");
    EXPECT_DOUBLE_EQ(get("green badge").alpha, 1);
    EXPECT_DOUBLE_EQ(get("orange badge").alpha, 1);
}

TEST_F(MenuTest, OrangeBadgeStaysHiddenWithoutAnActiveMissionAndFadesInOnceOneIsAccepted) {
    make();
    start();
    // An accomplished mission without an active one: the green badge shows while the orange one
    // stays transparent.
    setProgress(1, 0);
    enterMenu();
    EXPECT_EQ(textOf("green badge number"), "1");
    EXPECT_DOUBLE_EQ(get("green badge").alpha, 1);
    EXPECT_DOUBLE_EQ(get("orange badge").alpha, 0);
    // Played but never accomplished: the buttons work and the green badge shows 0.
    leaveTo("scene_about");
    // Takes the accomplished mission out of status 3, leaving none. The app's counts are not
    // refreshed by this statement but by the setProgress() call after it.
    exec("UPDATE missions SET status=5 WHERE status=3");
    setProgress(0, 1);
    // The steps of enterMenu() written out, so that the test can look at the badge between the
    // scene change and the wait for the fade-in.
    app().nav().removeScene("scene_menu");
    app().nav().sbTrans("scene_menu");
    advance(app().nav().sftime + 100);
    // Invisible until the menu has appeared and the half-second delay is over.
    EXPECT_DOUBLE_EQ(get("orange badge").alpha, 0);
    advance(1100);
    // A count of 0 is still shown at full alpha on the green badge, whereas the orange badge is
    // hidden at 0.
    EXPECT_EQ(textOf("green badge number"), "0");
    EXPECT_DOUBLE_EQ(get("green badge").alpha, 1);
    EXPECT_EQ(textOf("orange badge number"), "1");
    EXPECT_DOUBLE_EQ(get("orange badge").alpha, 1);
    EXPECT_EQ(faceOf("MISSION LIST"), "Button.png");
}

TEST_F(MenuTest, AKeptMenuNeverShowsAStaleActiveCountOnAVisibleBadge) {
    make();
    start();
    setProgress(1, 0);
    enterMenu();
    leaveTo("scene_about");
    // The counts change while the menu exists off screen. Its orange badge was hidden at 0 and now
    // has to appear with 2.
    setProgress(0, 2);
    // Back to the same menu instance, not rebuilt.
    app().nav().sbTrans("scene_menu");
    // Both waits of enterMenu() in one step, since nothing in between is of interest here.
    advance(app().nav().sftime + 100 + 1100);
    EXPECT_DOUBLE_EQ(get("orange badge").alpha, 1);
    EXPECT_EQ(textOf("orange badge number"), "2");
}

// ---- Level icons -------------------------------------------------------------

TEST_F(MenuTest, IconsShowWhichLevelsAreUnlocked) {
    make();
    start();
    // Before the menu is built, because the icon pictures are checked on the new menu.
    unlockLevel(4);
    enterMenu();
    for (int n = 1; n <= 9; ++n) {
        auto* icon = dynamic_cast<eng::Image*>(find("level_icon_" + std::to_string(n)));
        ASSERT_TRUE(icon);
        // Level 1 is open without being unlocked by the test. So icon 1 is "achievement1.png" and
        // icon 4 "achievement4.png", while icon 2 is "achievement2_off.png".
        const bool open = n == 1 || n == 4;
        EXPECT_EQ(icon->fileName, "achievement" + std::to_string(n) + (open ? ".png" : "_off.png"));
        EXPECT_DOUBLE_EQ(icon->alpha, 1) << "the row is visible at once";
    }
}

TEST_F(MenuTest, AnotherUnlockedLevelBecomesCurrentWithoutBeingSaved) {
    make();
    start();
    // Writes a known value to disk, so the later check can tell "not saved" from "nothing stored
    // at all".
    app().progress().savePrefs();  // level 1 stored
    unlockLevel(3);
    enterMenu();
    // Kept to be compared with the new background. It is not dereferenced after the tap, when the
    // old image may be gone.
    eng::Image* oldBackground = app().kit().background();
    ASSERT_TRUE(oldBackground);
    h->audio().clearRecords();
    ASSERT_TRUE(run("tap name=level_icon_3"));

    EXPECT_EQ(app().progress().prefs.qv_lvl, 3);
    EXPECT_EQ(app().progress().levelName, "Friends");
    eng::Image* bg = app().kit().background();
    ASSERT_TRUE(bg);
    EXPECT_NE(bg, oldBackground);
    EXPECT_EQ(bg->fileName, "bg3.jpg");
    EXPECT_EQ(effects(), std::vector<std::string>{kLevelup});
    EXPECT_EQ(get("level label").label(), "Friends");
    {
        // A second store opened on the same folder reads what is really on disk, not the value the
        // running app holds. Numbers come back as doubles, hence 1.0.
        eng::FilePreferenceStore stored(h->dataDir() / "prefs", h->log());
        EXPECT_EQ(stored.get("app", "qv_lvl"), eng::PrefValue{1.0});
    }

    // The icon zooms away and comes back; the menu fades out and in again.
    advance(1000);
    EXPECT_NEAR(bg->alpha, 1, 1e-9) << "the fast cross-fade takes a second";
    // Three seconds after the tap the first half is over: the menu has faded out, the icon has
    // grown to 5 times its size, and the label has moved to the top centre at double size.
    advance(2000);
    EXPECT_NEAR(get("menu group").alpha, 0, 0.01);
    EXPECT_NEAR(get("level_icon_3").xScale, 5, 0.01);
    auto& label = get("level label");
    EXPECT_NEAR(label.x, 160, 0.01);
    EXPECT_NEAR(label.y, 60, 0.01);
    EXPECT_NEAR(label.xScale, 2, 0.01);
    // 6.1 seconds after the tap, by which time the icon and the menu are back and the label has
    // faded away.
    advance(3100);
    EXPECT_NEAR(get("menu group").alpha, 1, 0.01);
    EXPECT_NEAR(get("level_icon_3").xScale, 1, 0.01);
    EXPECT_NEAR(get("level_icon_3").alpha, 1, 0.01);
    EXPECT_NEAR(get("level label").alpha, 0, 0.01);

    // The explicit save is what brings level 3 to disk. Until then the switch lived in memory
    // only.
    app().progress().savePrefs();
    eng::FilePreferenceStore stored(h->dataDir() / "prefs", h->log());
    EXPECT_EQ(stored.get("app", "qv_lvl"), eng::PrefValue{3.0});
}

TEST_F(MenuTest, ALockedIconBouncesAndItsLabelStaysOnScreen) {
    startAndEnterMenu();
    struct Case {
        int level;
        const char* text;
        double x;
    };
    // iPhone: icon n at 34 + (n - 1) × 32.
    for (const auto& c :
         std::vector<Case>{{2, "LOCKED: FAMILY", 120}, {9, "LOCKED: MASTERY", 200}, {5, "LOCKED: NATURE", 162}}) {
        SCOPED_TRACE(c.level);
        h->audio().clearRecords();
        const std::string icon = "level_icon_" + std::to_string(c.level);
        ASSERT_TRUE(run("tap name=" + icon));
        EXPECT_EQ(effects(), std::vector<std::string>{kNope});
        EXPECT_EQ(app().progress().prefs.qv_lvl, 1);
        // From the second pass on this shows that the label of the previous icon has been removed,
        // not just covered by the new one.
        EXPECT_EQ(countByName(h->engine().stage().root(), "level label"), 1) << "one transient label at most";
        eng::DisplayObject& label = get("level label");
        EXPECT_EQ(label.label(), c.text);
        // The label follows its icon but is held between 120 and 200. Icon 2 sits at 34 + 32 = 66
        // and gets 120, icon 9 at 34 + 8 × 32 = 290 and gets 200, and icon 5 at 162 keeps its own
        // x.
        EXPECT_DOUBLE_EQ(label.x, c.x);
        EXPECT_DOUBLE_EQ(label.y, get(icon).y - 30);
        EXPECT_DOUBLE_EQ(label.alpha, 0);
        // The bounce shrinks to 0.8 in 100 ms and returns in another 100 ms. The label takes a
        // full second to fade in, so it is checked 800 ms later.
        advance(100);
        EXPECT_NEAR(get(icon).xScale, 0.8, 0.02);
        advance(100);
        EXPECT_NEAR(get(icon).xScale, 1, 0.02);
        advance(800);
        EXPECT_NEAR(label.alpha, 1, 0.02);
        EXPECT_NEAR(label.xScale, 0.8, 0.02);
    }
}

TEST_F(MenuTest, TheCurrentLevelOnlyPulsesAndShowsItsName) {
    startAndEnterMenu();
    eng::Image* bg = app().kit().background();
    h->audio().clearRecords();
    ASSERT_TRUE(run("tap name=level_icon_1"));
    EXPECT_EQ(app().progress().prefs.qv_lvl, 1);
    // The same pointer means that the background was not rebuilt, which is how a pulse differs
    // from a switch of level.
    EXPECT_EQ(app().kit().background(), bg);
    EXPECT_EQ(effects(), std::vector<std::string>{kLevelup});
    EXPECT_EQ(get("level label").label(), "Self");
    // 40 units above the icon here, against 30 for the label of a locked icon.
    EXPECT_DOUBLE_EQ(get("level label").y, get("level_icon_1").y - 40);
    // Halfway through the one-second pulse: the icon is at its smallest and the label half faded
    // in.
    advance(500);
    EXPECT_NEAR(get("level_icon_1").xScale, 0.5, 0.02);
    EXPECT_NEAR(get("level label").alpha, 0.5, 0.05);
    advance(500);
    EXPECT_NEAR(get("level_icon_1").xScale, 1, 0.02);
    EXPECT_NEAR(get("level label").alpha, 1, 0.02);
    // Compared exactly, because a pulse must not start the fade of the menu that a switch does.
    EXPECT_DOUBLE_EQ(get("menu group").alpha, 1);
}

TEST_F(MenuTest, PulsingTheNewLevelDuringItsSwitchLeavesItFullyShown) {
    make();
    start();
    unlockLevel(3);
    enterMenu();
    ASSERT_TRUE(run("tap name=level_icon_3"));
    advance(1500);  // zoomed in front and half faded
    // Guards the premise. If the icon were not faded at this moment, the alpha check at the end
    // would prove nothing.
    ASSERT_LT(get("level_icon_3").alpha, 0.9);
    h->audio().clearRecords();
    ASSERT_TRUE(run("tap name=level_icon_3"));
    // Level 3 is already current after the first tap, so the second one takes the pulse path while
    // the switch animation is still running.
    EXPECT_EQ(effects(), std::vector<std::string>{kLevelup});
    EXPECT_EQ(app().progress().prefs.qv_lvl, 3);
    // A pulse lasts one second. Afterwards the icon must be at full alpha, not left at the value
    // the interrupted fade had reached.
    advance(1100);
    EXPECT_NEAR(get("level_icon_3").xScale, 1, 0.02);
    EXPECT_DOUBLE_EQ(get("level_icon_3").alpha, 1);
}

// ---- Back key ------------------------------------------------------------------

TEST_F(MenuTest, BackKeyIsLeftToTheSystemOnTheMenuAndLeadsThereFromElsewhere) {
    startAndEnterMenu();
    // On the menu the key is logged but reported as not handled, and the scene stays the same
    // after the time a transition would need.
    EXPECT_FALSE(backKey());
    EXPECT_TRUE(h->log().contains("scene_menu key: up back"));
    advance(app().nav().sftime + 100);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_menu");

    leaveTo("scene_about");
    h->audio().clearRecords();
    // A press is not enough and neither is another key name. Both are refused without a sound, and
    // only the release of "back" acts.
    EXPECT_FALSE(backKey(eng::KeyPhase::Down));
    EXPECT_FALSE(backKey(eng::KeyPhase::Up, "return"));
    EXPECT_TRUE(effects().empty());
    EXPECT_TRUE(backKey());
    EXPECT_EQ(effects(), std::vector<std::string>{kButton});
    advance(app().nav().sftime + 100);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_menu");
}

// Takes the place of the reports screen and counts how often it is told to close its web view. The
// counter belongs to the test and is held by reference, so it can be read whatever happens to the
// scene.
struct FakeWebViewScene final : eng::Scene, game::ClosesWebView {
    explicit FakeWebViewScene(int& closed) : closed_(closed) {}
    void closeWebView() override { ++closed_; }
    int& closed_;
};

TEST_F(MenuTest, BackKeyOnBestReportsClosesItsWebViewFirst) {
    make();
    int closed = 0;
    // Registered once make() has created the app and before start(), so the scene name leads to
    // the fake when the test goes there.
    app().registerScene("scene_social",
                        [&closed](game::SceneContext&) { return std::make_unique<FakeWebViewScene>(closed); });
    start();
    enterMenu();
    leaveTo("scene_social");
    EXPECT_TRUE(backKey());
    EXPECT_EQ(closed, 1);
    advance(app().nav().sftime + 100);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_menu");
}

// ---- Advertising -------------------------------------------------------------

TEST_F(MenuTest, AdsAreInitialisedBeforeTheBannerIsShown) {
    startAndEnterMenu();
    // The calls are recorded in order. "init" in front, together with a "showBanner" somewhere in
    // the list, proves which came first.
    const auto& calls = h->ads().calls;
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front(), "init");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "init"), 1);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "showBanner"), calls.end());
    EXPECT_TRUE(h->ads().bannerVisible());
}

TEST_F(MenuTest, AnAdFreePlayerHasNoBannerAndWiderRows) {
    make();
    start();
    // Set after start() and before the menu is built, which is when the banner and the row spacing
    // are decided.
    app().progress().prefs.qv_unlocked = true;
    enterMenu();
    EXPECT_FALSE(h->ads().bannerVisible());
    EXPECT_NE(std::find(h->ads().calls.begin(), h->ads().calls.end(), "hideBanner"), h->ads().calls.end());
    // Rows are 53 apart instead of 45, so MISSION LIST moves from 265 to 273 and OPTIONS from 400
    // to 432.
    EXPECT_DOUBLE_EQ(get("MISSION LIST").y, 220 + 53);
    EXPECT_DOUBLE_EQ(get("OPTIONS").y, 220 + 4 * 53);
}

// ---- Web service checks ------------------------------------------------------

TEST_F(MenuTest, ChecksStartWhenDueEachTimeTheMenuAppears) {
    // A check writes two lines, one when it starts and one saying that no host is set. Counting
    // both shows that it ran and that nothing was sent.
    const std::string suggestions = "Checking online for waiting suggestion results...";
    const std::string suggestionsStub = "SuggestXPCheck: no web service host set; offline, nothing asked";
    const std::string missions = "Checking online for new missions...";
    const std::string missionsStub = "New Missions Check: no web service host set; offline, nothing asked";

    // Nothing waits and nothing was accomplished: neither check.
    startAndEnterMenu();
    EXPECT_EQ(logCount(suggestions), 0);
    EXPECT_EQ(logCount(missions), 0);

    // A waiting suggestion is asked about at every appearance.
    exec("INSERT INTO suggestions (text, level, status) VALUES (?, 1, 0)",
         [](game::Statement& s) { s.bind(1, "Wave at a bus"); });
    leaveTo("scene_about");
    enterMenu();
    leaveTo("scene_about");
    enterMenu();
    // The menu appeared twice since the suggestion was inserted, hence two checks. There is still
    // no accomplished mission, so the missions check stays at 0.
    EXPECT_EQ(logCount(suggestions), 2);
    EXPECT_EQ(logCount(suggestionsStub), 2);
    EXPECT_EQ(logCount(missions), 0);

    // An accomplished mission and a last answer over a week old.
    setProgress(1, 0);
    // A week is 7 × 86400 = 604800 seconds, so this date is one second past it.
    app().progress().prefs.qv_checkedNewMissionDate = app().platform().now() - 604801;
    leaveTo("scene_about");
    enterMenu();
    EXPECT_EQ(logCount(missions), 1);
    EXPECT_EQ(logCount(missionsStub), 1);

    // Answered yesterday: not yet due.
    app().progress().prefs.qv_checkedNewMissionDate = app().platform().now() - 86400;
    leaveTo("scene_about");
    enterMenu();
    EXPECT_EQ(logCount(missions), 1);
    // Two appearances before and two since make four, as the suggestion is still waiting. The
    // missions check did not run again, its last answer being one day old.
    EXPECT_EQ(logCount(suggestions), 4);
}

TEST_F(MenuTest, NeverCheckedCountsAsCheckedAtZero) {
    make();
    start();
    // The missions check needs an accomplished mission, so without this line the missing date
    // would not be put to the test.
    setProgress(1, 0);
    app().progress().prefs.qv_checkedNewMissionDate.reset();
    enterMenu();
    EXPECT_EQ(logCount("Checking online for new missions..."), 1);
}

// ---- Appearing -------------------------------------------------------------------

TEST_F(MenuTest, AppearingFadesInTheBackgroundLogoAndMenuAndPlaysTheMenuSound) {
    make();
    start();
    // Drops the sounds of the start, leaving only what the appearing menu plays.
    h->audio().clearRecords();
    app().nav().removeScene("scene_menu");
    app().nav().sbTrans("scene_menu");
    // Stops just after the scene change, when the fade-in has barely begun, so the alphas are
    // still close to 0.
    advance(app().nav().sftime + 100);
    EXPECT_EQ(effects(), std::vector<std::string>{kMenu});
    EXPECT_LT(get("menu group").alpha, 0.01);
    EXPECT_LT(get("logo").alpha, 0.01);
    advance(1000);
    EXPECT_DOUBLE_EQ(get("menu group").alpha, 1);
    EXPECT_DOUBLE_EQ(get("logo").alpha, 1);
    ASSERT_TRUE(app().kit().background());
    EXPECT_DOUBLE_EQ(app().kit().background()->alpha, 1);
    EXPECT_DOUBLE_EQ(app().kit().background()->xScale, 1);

    // Shown again without being rebuilt: still one logo, and no scene left behind.
    leaveTo("scene_about");
    app().nav().sbTrans("scene_menu");
    advance(app().nav().sftime + 100 + 1100);
    // Searches the whole stage, so a logo left behind by an earlier showing would be counted as
    // well.
    EXPECT_EQ(countByName(h->engine().stage().root(), "logo"), 1);
    EXPECT_DOUBLE_EQ(get("menu group").alpha, 1);
}

// ---- Layout by device ------------------------------------------------------------

TEST_F(MenuTest, LayoutFollowsTheDevice) {
    struct Case {
        const char* device;
        // `base` is the y the rows are measured from and `step` the distance between rows.
        double base, step;
        double iconLeft, iconGap;  // x of icon 1 and the distance between icons
        double logoWidth, logoY;
    };
    const std::vector<Case> cases = {
        {"iphone", 220, 45, 34, 32, 288, 80},
        {"android", 220, 45, 34, 32, 288, 80},
        // 360 units wide and only 480 high: a small device (and an iPad).
        {"ipad", 205, 40, 14, 36, 216, 97},
        // Taller than 650 units.
        {"iphone-notch", 230, 52, 34, 32, 288, 80},
        // Small, and of a maker other than samsung: the logo sits 10 lower.
        {"android-43", 205, 40, 14, 36, 252, 107},
    };
    // How far each icon is raised above the common line, which bends the row into a shallow curve
    // with its ends highest.
    const double lifts[] = {16, 8, 4, 2, 1, 2, 4, 8, 16};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        HarnessOptions o;
        o.device = c.device;
        startAndEnterMenu(o);
        // On an iPhone, BEST REPORTS is expected at 220 + 2 × 45 = 310, on an iPad at 205 + 2 × 40
        // = 285.
        const double b = c.base, s = c.step;
        struct Placed {
            const char* name;
            double x, y, w, h;
        };
        for (const auto& p : std::vector<Placed>{{"NEW MISSION !", 160, b - 10, 240, 60},
                                                 {"MISSION LIST", 160, b + s, 160, 40},
                                                 {"BEST REPORTS", 160, b + 2 * s, 160, 40},
                                                 {"SUGGESTIONS", 160, b + 3 * s, 160, 40},
                                                 {"ABOUT", 320.0 / 3, b + 4 * s, 100, 40},
                                                 {"OPTIONS", 640.0 / 3, b + 4 * s, 100, 40},
                                                 {"trophy", 270, 290, 30, 40}}) {
            eng::DisplayObject& obj = get(p.name);
            EXPECT_NEAR(obj.x, p.x, 1e-9) << p.name;
            EXPECT_NEAR(obj.y, p.y, 1e-9) << p.name;
            EXPECT_DOUBLE_EQ(obj.width(), p.w) << p.name;
            EXPECT_DOUBLE_EQ(obj.height(), p.h) << p.name;
        }
        EXPECT_NEAR(get("green badge").x, 80, 1e-9);
        EXPECT_NEAR(get("orange badge").x, 240, 1e-9);
        // The badges hang on the MISSION LIST row, 13 units above its centre.
        EXPECT_NEAR(get("green badge").y, b + s - 13, 1e-9);
        for (int n = 1; n <= 9; ++n) {
            eng::DisplayObject& icon = get("level_icon_" + std::to_string(n));
            EXPECT_NEAR(icon.x, c.iconLeft + (n - 1) * c.iconGap, 1e-6) << n;
            // On an iPhone the line is at 220 + 5.1 × 45 = 449.5, so icon 1 is expected at 433.5
            // and icon 5, in the middle, at 448.5.
            EXPECT_NEAR(icon.y, b + 5.1 * s - lifts[n - 1], 1e-9) << n;
        }
        eng::DisplayObject& logo = get("logo");
        EXPECT_NEAR(logo.width(), c.logoWidth, 1e-6);
        EXPECT_NEAR(logo.height(), 0.75 * c.logoWidth, 1e-6);
        EXPECT_DOUBLE_EQ(logo.x, 160);
        EXPECT_DOUBLE_EQ(logo.y, c.logoY);
        auto* stars = dynamic_cast<eng::Emitter*>(find("emitter:part_air_stars.json"));
        ASSERT_TRUE(stars);
        EXPECT_DOUBLE_EQ(stars->x, 150);
        EXPECT_DOUBLE_EQ(stars->y, b - 10);
        // Behind the button it decorates.
        auto* menu = dynamic_cast<eng::Group*>(find("menu group"));
        ASSERT_TRUE(menu);
        // A lower index in a group is drawn earlier and so lies behind. value() throws if either
        // object is not a child of the menu group.
        EXPECT_LT(menu->indexOf(*stars).value(), menu->indexOf(get("NEW MISSION !")).value());
        // Ends this device's app before the next one is made. The references fetched in this pass
        // are invalid from here on.
        h.reset();
    }
}

// ---- Screenshots for a person to look at ---------------------------------------

TEST_F(MenuTest, Screenshots) {
    for (const char* device : {"iphone", "ipad", "android"}) {
        HarnessOptions o;
        o.device = device;
        make(o);
        start();
        // Gives the pictures some variety: open and locked icons, and numbers on both badges.
        unlockLevel(2);
        unlockLevel(3);
        setProgress(3, 1);
        enterMenu();
        advance(1000);  // the background's pulse is over
        EXPECT_TRUE(h->screenshot(testing_support::shotPath(std::string("menu_") + device + ".png")));
        h.reset();
    }
}

}  // namespace
