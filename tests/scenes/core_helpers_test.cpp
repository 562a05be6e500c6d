// The pieces every screen shares: background, star bursts, the alert
// overlay, the status bar and the XP award.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>

#include "app_fixture.hpp"
#include "engine/display/emitter.hpp"
#include "engine/widget/button.hpp"
#include "game/core/progress.hpp"
#include "game/core/scene_timers.hpp"
#include "game/core/screen_kit.hpp"
#include "game/core/status_bar.hpp"

using namespace testing_support;

namespace {

// A background at alpha 0.01 or less counts as gone, so the tail of a fade does not add to the
// number.
int visibleBackgrounds(game::App& app) {
    int n = 0;
    for (auto& c : app.platform().engine().stage().backgroundLayer().children())
        if (c->isVisible && c->alpha > 0.01) ++n;
    return n;
}

// The buttons come in child order, which the alert test relies on when it takes the first as "1"
// and the second as "2". Without an overlay the list is empty.
std::vector<eng::Button*> overlayButtons(game::App& app) {
    std::vector<eng::Button*> out;
    eng::Scene* s = app.platform().engine().scenes().overlay();
    if (!s) return out;
    for (auto& c : s->view().children())
        if (auto* b = dynamic_cast<eng::Button*>(c.get())) out.push_back(b);
    return out;
}

}  // namespace

// Every test here begins on the menu, with the first run behind it and half a second for the
// screen to settle. Tests then change the saved progress directly and call the helper under test.
class CoreHelpers : public AppFixture {
protected:
    void SetUp() override {
        start();
        leaveFirstRun();
        advance(500);
    }
};

TEST_F(CoreHelpers, BackgroundFollowsTheLevelAndFadesTheOldOneOut) {
    auto& helpers = app().kit();
    // Levels 0 and 9 both show bg1.jpg and level 3 shows bg3.jpg. Having 3 last means that the
    // picture has to change between the second and third rounds.
    for (std::int64_t level : {0, 9, 3}) {
        app().progress().prefs.qv_lvl = level;
        helpers.refreshBackground(game::BackgroundFade::None);
        advance(1100);
        ASSERT_NE(helpers.background(), nullptr);
        EXPECT_EQ(helpers.background()->fileName, level == 3 ? "bg3.jpg" : "bg1.jpg") << level;
        // Even after 1100 ms the new picture is still at 0, so a caller that passes None has to
        // raise alpha itself or nothing is seen.
        EXPECT_EQ(helpers.background()->alpha, 0) << "with no fade the caller fades it in";
    }
    helpers.refreshBackground(game::BackgroundFade::Fast);
    // The second call comes before the first fade has had any time, so two outgoing pictures have
    // to be cleared away and not just one.
    helpers.refreshBackground(game::BackgroundFade::Fast);
    advance(1100);
    EXPECT_EQ(visibleBackgrounds(app()), 1);
    // Counts hidden children as well, which the check above leaves out: an old background that was
    // only faded and not removed would pass that one and fail here.
    EXPECT_EQ(app().platform().engine().stage().backgroundLayer().numChildren(), 1u) << "the older ones are removed";
}

TEST_F(CoreHelpers, AlertOverlayScreenshotNumbersItsButtonsAndClosesWithAClick) {
    app().kit().showAlert("Great Job!", "Your suggestion is in.", {"OK", "MENU"});
    advance(500);
    auto buttons = overlayButtons(app());
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->id(), "1");
    EXPECT_EQ(buttons[1]->id(), "2");
    // 40 apart, the last one clear of the ad banner at the screen's bottom.
    EXPECT_EQ(buttons[1]->y - buttons[0]->y, 40);
    // The 20 stands for the lower half of the button, as y is its centre.
    EXPECT_LE(buttons[1]->y + 20, app().platform().freeBottom());
    EXPECT_EQ(buttons[1]->y, app().platform().layout.lastButtonY);
    EXPECT_TRUE(run("expect text \"Great Job!\""));
    EXPECT_TRUE(run("expect text \"Your suggestion is in.\""));
    EXPECT_TRUE(h->screenshot(shotPath("alert_overlay.png")));
    // Modal: the menu's NEW MISSION ! below takes nothing.
    run("tap-at 160 210");
    // A whole second, so that a transition begun by a tap that got through would have had time to
    // change the scene.
    advance(1000);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_menu");
    h->audio().clearRecords();
    ASSERT_TRUE(run("tap \"MENU\""));  // the overlay's MENU, on top
    advance(500);
    EXPECT_EQ(app().platform().engine().scenes().overlay(), nullptr);
    // Has to stop the test when nothing was played, because front() on an empty list is undefined.
    ASSERT_FALSE(h->audio().plays().empty());
    EXPECT_EQ(h->audio().plays().front().name, "SFX/button_click.wav");
    // No listener was given to this alert, so its MENU only closes the overlay; the label by
    // itself leads nowhere.
    EXPECT_EQ(app().nav().currentSceneName(), "scene_menu");
}

TEST_F(CoreHelpers, AlertListenerTellsTheChoiceByButtonId) {
    std::string chosen;
    // The returned request has to be held while the alert is up. Letting it go would silence the
    // listener, as the next test shows.
    eng::Request asked = app().kit().showAlert("Sure?", "Really reset?", {"YES", "NO"}, [&](const eng::ButtonEvent& e) {
        chosen = e.id;
        // With a listener in place, closing the overlay is done here by the listener.
        app().kit().hideOverlay();
    });
    advance(500);
    ASSERT_TRUE(run("tap \"NO\""));
    // The id is the button's place in the list as a string, counted from 1, so NO in second place
    // gives "2".
    EXPECT_EQ(chosen, "2");
}

// The listener of a screen that is gone is never called: its button just
// closes the overlay.
TEST_F(CoreHelpers, AnOverlayWhoseAskerIsGoneClosesOnItsButton) {
    int heard = 0;
    // Held through a pointer so that the asker can be ended in the middle of the test while the
    // overlay stays up.
    auto asker = std::make_unique<eng::Request>(
        app().kit().showAlert("Sure?", "Really reset?", {"YES"}, [&](const eng::ButtonEvent&) { ++heard; }));
    advance(500);
    asker.reset();
    ASSERT_TRUE(run("tap \"YES\""));
    advance(500);
    EXPECT_EQ(heard, 0);
    EXPECT_EQ(app().platform().engine().scenes().overlay(), nullptr);
}

TEST_F(CoreHelpers, StarBurstsReuseTheirLastDurationWhenNoneIsGiven) {
    auto& helpers = app().kit();
    eng::Rect box(40, 20);
    helpers.effectsAt(100, 100, 50, 10, 1.25);
    // A new burst is added on top, so it is the last child. The pointer is used for the later
    // calls as well, which works only because the same emitter is set up again and not replaced.
    auto* burst = dynamic_cast<eng::Emitter*>(&app().platform().engine().stage().topLayer().child(
        app().platform().engine().stage().topLayer().numChildren() - 1));
    ASSERT_NE(burst, nullptr);
    EXPECT_DOUBLE_EQ(burst->definition().duration, 1.25);
    helpers.effectsOn(box);
    EXPECT_DOUBLE_EQ(burst->definition().duration, 1.25);
    // The spread is the full width of the box, 40. The stars behind an object, tested next, use
    // half the width instead.
    EXPECT_DOUBLE_EQ(burst->definition().positionVarianceX, 40);
    helpers.effectsOn(box, 0.5);
    EXPECT_DOUBLE_EQ(burst->definition().duration, 0.5);
    EXPECT_TRUE(burst->isEmitting());
}

TEST_F(CoreHelpers, StarsBehindAnObjectStartAndStop) {
    auto& helpers = app().kit();
    // The result tells whether the call was a stop: true for a null object, even with no stars
    // running, and false when stars are started.
    EXPECT_TRUE(helpers.effectsBehind(nullptr)) << "nothing to stop is still a stop";
    auto& group = app().platform().engine().stage().sceneLayer().add<eng::Group>();
    auto& r = group.add<eng::Rect>(60, 30);
    r.x = 100;
    r.y = 50;
    // With the anchor at the top edge, y 50 is no longer the middle. The stars have to go to the
    // real centre, 50 + 30 / 2 = 65.
    r.anchorY = 0;
    EXPECT_FALSE(helpers.effectsBehind(&r));
    ASSERT_EQ(group.numChildren(), 2u);
    // Children are drawn in order, so being the first child puts the stars behind the object in
    // the same group.
    auto* stars = dynamic_cast<eng::Emitter*>(&group.child(0));
    ASSERT_NE(stars, nullptr) << "the stars lie behind the object";
    EXPECT_DOUBLE_EQ(stars->y, 65);
    EXPECT_DOUBLE_EQ(stars->definition().positionVarianceX, 30);
    EXPECT_TRUE(helpers.effectsBehind(nullptr));
    // The stopped emitter leaves the group by the next frame, so one has to pass before counting.
    advance(16);
    EXPECT_EQ(group.numChildren(), 1u);
}

TEST_F(CoreHelpers, StatusBarShowsNothingAtZeroXpAndFollowsAwards) {
    app().progress().prefs.qv_xp = 0;
    app().progress().updateHUD();
    EXPECT_EQ(app().statusBar().text(), "");
    // Nothing calls updateHUD() after this: the award has to bring the bar up to date by itself.
    app().progress().awardXP(25);
    EXPECT_EQ(app().statusBar().text(), " Level 1:  Self   ★   MA: 0   ★   XP: 25");
    EXPECT_FALSE(app().session().qv_levelup());
}

TEST_F(CoreHelpers, AwardingXpSetsTheLevelUpFlagAtTheThreshold) {
    // At level 1, 99 is not enough and 100 is, whether it was there already or came from 90 + 10.
    // At level 9, 9999 is not enough and 9990 + 10 = 10000 is. The last case takes 60 away, which
    // leaves 190 and no level-up.
    struct Case {
        std::int64_t lvl_xp, xp, award;
        bool levelup;
    } cases[] = {{1, 99, 0, false},   {1, 100, 0, true},   {1, 90, 10, true},
                 {9, 9999, 0, false}, {9, 9990, 10, true}, {2, 250, -60, false}};
    for (const auto& c : cases) {
        // The flag would otherwise stay set from the case before, and those expecting false after
        // a true one would fail.
        app().session().clearLevelup();
        app().progress().prefs.qv_lvl_xp = c.lvl_xp;
        app().progress().prefs.qv_xp = c.xp;
        // An award of 0 still compares the total with the threshold, which is how the second case
        // gets its flag.
        app().progress().awardXP(c.award);
        EXPECT_EQ(app().session().qv_levelup(), c.levelup) << c.lvl_xp << " " << c.xp << " " << c.award;
        EXPECT_EQ(app().progress().prefs.qv_xp, c.xp + c.award);
    }
    // The award is saved at once.
    eng::FilePreferenceStore fresh(h->dataDir() / "prefs", h->log());
    // A second store opened on the same folder sees only what has reached the disk. The 190 is the
    // last case, 250 - 60, and it is read as a double because std::get throws for any other stored
    // type.
    EXPECT_EQ(std::get<double>(*fresh.get("app", "qv_xp")), 190);
}

TEST_F(CoreHelpers, ACoinIsGrantedOncePerPeriod) {
    app().progress().prefs.qv_coins = 0;
    // Three days have gone by, yet only one coin is given: the time of the last grant jumps to now
    // and the missed days are not made up.
    app().progress().prefs.qv_lastAssigned = app().platform().now() - 3 * 86400;
    app().progress().updateHUD();
    EXPECT_EQ(app().progress().prefs.qv_coins, 1);
    EXPECT_EQ(app().progress().prefs.qv_lastAssigned, app().platform().now());
    // At the same clock time a second update must give nothing, since updateHUD() is called often.
    app().progress().updateHUD();
    EXPECT_EQ(app().progress().prefs.qv_coins, 1);
    // One second more than a day after the last grant, which is enough for the next coin.
    h->clock().setUnixSeconds(app().platform().now() + 86401);
    app().progress().updateHUD();
    EXPECT_EQ(app().progress().prefs.qv_coins, 2);
}

TEST_F(CoreHelpers, TheSimulatorShowsABannerPlaceholderUntilAdsAreRemoved) {
    auto& hud = app().platform().engine().stage().hudLayer();
    // Searches the layer afresh on each call, so it holds no pointer to a placeholder that may
    // have been removed.
    auto placeholder = [&] {
        for (auto& c : hud.children())
            if (c->name == "banner placeholder") return true;
        return false;
    };
    app().progress().updateHUD();
    EXPECT_TRUE(placeholder());
    app().progress().prefs.qv_unlocked = true;
    app().progress().updateHUD();
    // The removal is complete only after a frame.
    advance(16);
    EXPECT_FALSE(placeholder());
}

TEST(StatusBarHeight, GrowsOnANotchedScreen) {
    AppHarness plain;
    plain.start();
    HarnessOptions o;
    o.device = "iphone-notch";
    AppHarness notched(o);
    notched.start();
    auto barHeight = [](AppHarness& h) {
        for (auto& c : h.app().platform().engine().stage().hudLayer().children())
            if (c->name == "status bar") return c->height();
        // A missing bar gives 0, which fails both checks below.
        return 0.0;
    };
    EXPECT_DOUBLE_EQ(barHeight(plain), 22);
    EXPECT_GT(barHeight(notched), 22);
}

// The game hides the phone's status bar: the safe area begins at the top of
// the screen except under a notch, and the status text sits in the bar.
TEST(StatusBarPlacement, TheTextSitsInTheBarOnEveryPreset) {
    for (const auto& preset : eng::devicePresets()) {
        SCOPED_TRACE(preset.name);
        HarnessOptions o;
        o.device = preset.name;
        AppHarness h(o);
        h.start();
        auto& p = h.app().platform();
        const bool notched = preset.name == "iphone-notch";
        if (!notched) {
            EXPECT_DOUBLE_EQ(p.safeScreenOriginY(), p.screenOriginY());
        }
        eng::DisplayObject *bar = nullptr, *text = nullptr;
        for (auto& c : p.engine().stage().hudLayer().children()) {
            if (c->name == "status bar") bar = c.get();
            if (c->name == "status text") text = c.get();
        }
        ASSERT_TRUE(bar && text);
        // Both bounds are in the same coordinates, so the text can be compared with the bar
        // although they are separate children of the layer.
        const auto b = bar->contentBounds(), t = text->contentBounds();
        EXPECT_DOUBLE_EQ(b.yMin, p.screenOriginY());
        // If the bar ran from 0 to 66 with the safe area beginning at 44, the text's centre would
        // be expected at (44 + 66) / 2 = 55. Without a notch the bar's own top counts: from 0 to
        // 22 gives 11. The check allows 2.5 either way.
        const double centre = (t.yMin + t.yMax) / 2;
        EXPECT_GT(centre, b.yMin);
        EXPECT_LT(t.yMax, b.yMax + 1) << "the text hangs across the bar's lower edge";
        // Centred in the part of the bar below the notch.
        EXPECT_NEAR(centre, (std::max(b.yMin, p.safeScreenOriginY()) + b.yMax) / 2, 2.5);
        h.screenshot(shotPath("status_bar_" + preset.name + ".png"));
    }
}

TEST_F(CoreHelpers, AWriteBesideTheGameIsWaitedForByTheGamesOwnConnections) {
    auto& progress = app().progress();
    // Opens its own connection each time, and that opening is the step that has to wait for a
    // write still going on.
    auto levelText = [&] {
        auto db = progress.openDatabase();
        auto s = db->prepare("SELECT text FROM levels WHERE id = 1");
        return s.step() == game::StepResult::Row ? s.columnText(0) : std::string("<none>");
    };
    // In a window the write goes to a thread of its own, which here waits
    // until the test lets it go.
    h->engine().setDrawBudget(eng::windowDrawBudget);
    std::promise<void> go;
    // The write blocks on the promise, so the test decides when it ends. share() makes the future
    // copyable, and with it the lambda that holds it.
    progress.writeBeside([ready = go.get_future().share()](game::Database& db, eng::Logger& log) {
        ready.wait();
        EXPECT_TRUE(db.exec("UPDATE levels SET text = 'written beside' WHERE id = 1"));
        log.line("the write beside has run");
    });
    EXPECT_TRUE(progress.writingBeside());
    // The write is still held back, so its line cannot be in the log yet.
    EXPECT_FALSE(h->log().contains("the write beside has run"));
    // Has to come before levelText(): opening a connection waits for the write, and the write
    // waits for this, so the other order would never end.
    go.set_value();
    // The next connection of the game waits for it, and its log comes out.
    EXPECT_EQ(levelText(), "written beside");
    EXPECT_TRUE(h->log().contains("the write beside has run"));
    EXPECT_FALSE(progress.writingBeside());

    // Without a deadline to keep, it is done at once.
    h->engine().setDrawBudget(std::nullopt);
    // Runs inside the call, so the checks below need neither a promise nor a frame to pass.
    progress.writeBeside([](game::Database& db, eng::Logger& log) {
        EXPECT_TRUE(db.exec("UPDATE levels SET text = 'written at once' WHERE id = 1"));
        log.line("the write has run at once");
    });
    EXPECT_TRUE(h->log().contains("the write has run at once"));
    EXPECT_FALSE(progress.writingBeside());
    EXPECT_EQ(levelText(), "written at once");
}

TEST_F(CoreHelpers, SceneTimersRunLaterInOrderAndLetFiredOnesGo) {
    game::SceneTimers timers(app().platform());
    std::vector<int> ran;
    timers.at(0, [&] { ran.push_back(1); });
    // A negative delay is treated like 0 and does not jump ahead: the expected order is 1, 2, the
    // order of the calls.
    timers.at(-5, [&] { ran.push_back(2); });
    timers.at(100, [&] { ran.push_back(3); });
    EXPECT_TRUE(ran.empty()) << "nothing runs inside the call, not even at 0";
    advance(1);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    advance(200);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    // Each round sets a 10 ms timer and lets 20 ms pass, so all 50 fire and the list grows from 3
    // to 53.
    for (int i = 0; i < 50; ++i) {
        timers.at(10, [&] { ran.push_back(4); });
        advance(20);
    }
    EXPECT_EQ(ran.size(), 53u);
    EXPECT_EQ(timers.pending(), 0u);
    // The last fired timer may still be held, but the count must not grow with the number of
    // timers set.
    EXPECT_LE(timers.kept(), 1u) << "fired timers are let go";
    timers.at(10, [&] { ran.push_back(5); });
    // The clock then moves past the 10 ms at which the timer was due, so an unchanged 53 shows
    // that it was really dropped.
    timers.cancelAll();
    advance(20);
    EXPECT_EQ(ran.size(), 53u) << "a cancelled timer never runs";
}

TEST_F(CoreHelpers, AWriteBesideTheGameThatThrowsIsLoggedAndTheGameGoesOn) {
    auto& progress = app().progress();
    h->engine().setDrawBudget(eng::windowDrawBudget);
    // An exception that left a thread of its own would end the whole program, so it has to be
    // caught there and passed on as text.
    progress.writeBeside([](game::Database&, eng::Logger& log) {
        log.line("the failing write began");
        throw std::runtime_error("database is locked");
    });
    // The next connection waits for it, and what it threw is a log line.
    EXPECT_TRUE(progress.openDatabase());
    // The line is made of a fixed beginning, the kind of work in brackets and the exception's own
    // message.
    EXPECT_TRUE(h->log().contains("QVE work beside the game failed (a database write): database is locked"));
    // What the write logged before it threw is not lost with it.
    EXPECT_TRUE(h->log().contains("the failing write began"));
    EXPECT_FALSE(progress.writingBeside());
    // Caught up with by the frame's pump, the same.
    progress.writeBeside([](game::Database&, eng::Logger&) { throw std::runtime_error("disk I/O error"); });
    // No connection is opened this time, so only frame() can notice that the write has ended. The
    // 3000 rounds of at least 1 ms put a limit on the wait, and the check after the loop fails if
    // it ran out.
    for (int i = 0; i < 3000 && progress.writingBeside(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        h->engine().frame();
    }
    EXPECT_FALSE(progress.writingBeside());
    EXPECT_TRUE(h->log().contains("QVE work beside the game failed (a database write): disk I/O error"));
}
