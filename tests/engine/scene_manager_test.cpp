/*
 * Runs the scene manager inside the fixture's engine and checks which lifecycle callbacks its
 * scenes get, in what order, and what a change leaves on the stage. Registered factories build
 * scenes that append their callbacks and touches to one journal. A test requests a change, calls
 * advance() so that frames can carry it out, then reads the journal, mostly after clearing it once
 * the setup is done so that only the change under test counts. Two further tests measure the
 * textures of a hidden scene's text and the gentler effects of reduced motion.
 */
#include <gtest/gtest.h>

#include "engine_fixture.hpp"

using namespace eng;

namespace {
// One list for all scenes, so the order of callbacks between two scenes can be compared, not just
// the order within one.
struct Journal {
    std::vector<std::string> events;
};

class RecordingScene : public Scene {
public:
    // The journal is shared: scenes still alive when the fixture ends write
    // their destroyed() into it after the test body's locals are gone.
    RecordingScene(std::shared_ptr<Journal> j, std::string tag) : jp_(std::move(j)), j_(*jp_), tag_(std::move(tag)) {}
    void create() override {
        j_.events.push_back(tag_ + ":create");
        // Centred on (160, 240), the rectangle spans 0 to 320 by 0 to 480, so a tap at (10, 10)
        // hits it as well as one in the middle.
        auto& r = view().add<Rect>(320, 480);
        r.x = 160;
        r.y = 240;
        r.name = tag_ + "-bg";
        // Every phase is answered with true but only Began is logged, so one tap adds one entry.
        r.onTouch = [this](DisplayObject&, const TouchEvent& e) {
            if (e.phase == TouchPhase::Began) j_.events.push_back(tag_ + ":touched");
            return true;
        };
    }
    void willShow() override { j_.events.push_back(tag_ + ":willShow"); }
    void didShow() override { j_.events.push_back(tag_ + ":didShow"); }
    void willHide() override { j_.events.push_back(tag_ + ":willHide"); }
    void didHide() override { j_.events.push_back(tag_ + ":didHide"); }
    void destroyed() override { j_.events.push_back(tag_ + ":destroyed"); }

private:
    // Must stay declared before j_, which is initialised from *jp_: members are initialised in
    // declaration order.
    std::shared_ptr<Journal> jp_;
    Journal& j_;
    std::string tag_;
};

class SceneManagerTest : public EngineFixture {
protected:
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    Journal& j = *journal;
    void SetUp() override {
        // Each factory copies n, a pointer to a string literal that outlives the loop. It builds a
        // new scene per call, so a discarded scene can be built again under the same name.
        for (const char* n : {"a", "b", "over"})
            engine().scenes().registerScene(n, [this, n] { return std::make_unique<RecordingScene>(journal, n); });
    }
};
}  // namespace

TEST_F(SceneManagerTest, LifecycleOrderAcrossAChange) {
    engine().scenes().gotoScene("a", SceneEffect::None, 0);
    advance(16);
    j.events.clear();
    engine().scenes().gotoScene("b", SceneEffect::FlipFade, 500);
    // One frame starts the change: the incoming scene is created and told before the outgoing one
    // hears willHide, and currentName() already gives "b" while the 500 ms effect still runs.
    advance(16);
    EXPECT_EQ(j.events, (std::vector<std::string>{"b:create", "b:willShow", "a:willHide"}));
    EXPECT_EQ(engine().scenes().currentName(), "b");
    // 616 ms in all is past the 500 ms effect, so both closing callbacks have come, the outgoing
    // scene's first.
    advance(600);
    EXPECT_EQ(j.events, (std::vector<std::string>{"b:create", "b:willShow", "a:willHide", "a:didHide", "b:didShow"}));
}

TEST_F(SceneManagerTest, AKeptSceneIsReusedAndADiscardedOneRebuilt) {
    auto& sm = engine().scenes();
    sm.gotoScene("a", SceneEffect::None, 0);
    advance(16);
    sm.gotoScene("b", SceneEffect::None, 0);
    advance(16);
    j.events.clear();
    sm.gotoScene("a", SceneEffect::None, 0);
    advance(16);
    // Scene a was only hidden when b took over, so showing it again needs no second create.
    EXPECT_EQ(std::count(j.events.begin(), j.events.end(), "a:create"), 0);
    sm.removeScene("b");
    sm.gotoScene("b", SceneEffect::None, 0);
    advance(16);
    // The first b:create came before the journal was cleared, so the single create counted here
    // belongs to the rebuilt scene, and the single destroyed to the one removed.
    EXPECT_EQ(std::count(j.events.begin(), j.events.end(), "b:destroyed"), 1);
    EXPECT_EQ(std::count(j.events.begin(), j.events.end(), "b:create"), 1);
}

TEST_F(SceneManagerTest, DiscardingTheShownSceneRebuildsItOnTheNextVisit) {
    auto& sm = engine().scenes();
    sm.gotoScene("a", SceneEffect::None, 0);
    advance(16);
    j.events.clear();
    sm.removeScene("a");
    sm.gotoScene("a", SceneEffect::None, 0);
    advance(16);
    // Two scenes share the tag "a" here. The new one is created and announced while the old one is
    // still up; the old one is then hidden and destroyed, and didShow comes last, from the new
    // one.
    EXPECT_EQ(j.events, (std::vector<std::string>{"a:create", "a:willShow", "a:willHide", "a:didHide", "a:destroyed",
                                                  "a:didShow"}));
}

TEST_F(SceneManagerTest, RequestsDuringACallbackWaitForTheFrameEnd) {
    auto& sm = engine().scenes();
    sm.gotoScene("a", SceneEffect::None, 0);
    advance(16);
    // The handle has to stay in scope until the timer fires, since destroying a Timer cancels it.
    // Due at 10 ms, it fires within the 32 ms advanced below.
    Timer t = engine().timers().after(10, [&] {
        sm.gotoScene("b", SceneEffect::None, 0);
        EXPECT_EQ(sm.currentName(), "a");  // not yet
    });
    advance(32);
    EXPECT_EQ(sm.currentName(), "b");
}

TEST_F(SceneManagerTest, ModalOverlayKeepsTouchesFromTheSceneBelowAndCloses) {
    auto& sm = engine().scenes();
    sm.gotoScene("a", SceneEffect::None, 0);
    advance(16);
    sm.showOverlay("over", {.isModal = true, .effect = SceneEffect::Fade, .time = 400});
    // Longer than the 400 ms fade, so the overlay is fully shown before the tap.
    advance(500);
    j.events.clear();
    engine().tap(10, 10);  // outside the overlay's own objects? the overlay covers all
    EXPECT_EQ(std::count(j.events.begin(), j.events.end(), "a:touched"), 0);
    sm.hideOverlay(400);
    advance(500);
    EXPECT_EQ(sm.overlay(), nullptr);
    // Unlike a scene left through gotoScene(), a closed overlay is not kept for later: it is
    // destroyed once its 400 ms effect is over.
    EXPECT_NE(std::find(j.events.begin(), j.events.end(), "over:destroyed"), j.events.end());
    engine().tap(10, 10);
    // The journal was not cleared between the taps, so a count of 1 means that only the second tap
    // reached scene a.
    EXPECT_EQ(std::count(j.events.begin(), j.events.end(), "a:touched"), 1);
}

TEST_F(SceneManagerTest, TouchesAreBlockedWhileScenesChange) {
    auto& sm = engine().scenes();
    sm.gotoScene("a", SceneEffect::None, 0);
    advance(16);
    sm.gotoScene("b", SceneEffect::CrossFade, 500);
    // 100 ms into a 500 ms effect both scenes are on their way, and the tap must reach neither.
    // After 500 ms more the same tap reaches b alone.
    advance(100);
    j.events.clear();
    engine().tap(160, 240);
    EXPECT_TRUE(j.events.empty());
    advance(500);
    engine().tap(160, 240);
    EXPECT_EQ(std::count(j.events.begin(), j.events.end(), "b:touched"), 1);
    EXPECT_EQ(std::count(j.events.begin(), j.events.end(), "a:touched"), 0);
}

TEST_F(SceneManagerTest, ResetDestroysEveryScene) {
    auto& sm = engine().scenes();
    sm.gotoScene("a", SceneEffect::None, 0);
    advance(16);
    sm.gotoScene("b", SceneEffect::None, 0);
    advance(16);
    sm.showOverlay("over");
    advance(16);
    sm.reset();
    // Covers the three states a scene can be in here: a is kept but hidden, b is shown and "over"
    // is an overlay. No advance() follows reset(), so the destruction must be done when it
    // returns.
    EXPECT_EQ(std::count(j.events.begin(), j.events.end(), "a:destroyed"), 1);
    EXPECT_EQ(std::count(j.events.begin(), j.events.end(), "b:destroyed"), 1);
    EXPECT_EQ(std::count(j.events.begin(), j.events.end(), "over:destroyed"), 1);
    EXPECT_EQ(sm.current(), nullptr);
    EXPECT_FALSE(sm.isRegistered("a"));
    EXPECT_EQ(stage().sceneLayer().numChildren(), 0u);
}

namespace {
class TextScene : public Scene {
public:
    TextScene(Graphics& g, std::shared_ptr<int> built) : g_(g), built_(std::move(built)) {}
    void create() override {
        // The counter is shared with the test, which uses it to tell a reused scene (still 1) from
        // a rebuilt one (2).
        ++*built_;
        TextSpec words;
        words.text = "A kept screen's long text, drawn at full density\nover two lines";
        words.size = 30;
        auto& t = view().add<Text>(g_, words);
        t.x = 160;
        t.y = 240;
        t.color = {1, 0.5f, 0, 1};
    }

private:
    Graphics& g_;
    std::shared_ptr<int> built_;
};
}  // namespace

// A screen kept for its next visit holds no textures of its texts while
// hidden, and looks as before when it comes back.
TEST_F(SceneManagerTest, AHiddenSceneLetsGoOfItsTextsAndDrawsThemAgainWhenShown) {
    auto& sm = engine().scenes();
    auto built = std::make_shared<int>(0);
    sm.registerScene("text", [this, built] { return std::make_unique<TextScene>(engine().graphics(), built); });
    sm.gotoScene("text", SceneEffect::None, 0);
    advance(16);
    const auto shown = host.snapshot();
    const std::size_t withText = host.graphics().textureBytes();
    sm.gotoScene("b", SceneEffect::FlipFade, 500);
    advance(600);
    // Drawn only for its effect: each byte count in this test is read straight after a snapshot,
    // so the figures are comparable.
    host.snapshot();
    // Memory must have dropped by more than 100,000 bytes, so a small change elsewhere cannot pass
    // for the text's texture.
    EXPECT_LT(host.graphics().textureBytes() + 100 * 1000, withText) << "the text's texture is gone";
    sm.gotoScene("text", SceneEffect::None, 0);
    advance(16);
    const auto again = host.snapshot();
    EXPECT_EQ(*built, 1) << "the same screen, not a new one";
    EXPECT_TRUE(again.rgba == shown.rgba);
    EXPECT_GE(host.graphics().textureBytes() + 100 * 1000, withText);
}

// Less motion: a flip or a zoom between screens becomes a cross-fade of at
// most 200 ms; the screen never shrinks to a sliver on its way.
TEST_F(SceneManagerTest, ReducedMotionTurnsFlipsAndZoomsIntoAShortCrossFade) {
    auto& sm = engine().scenes();
    // The switch sits on the tween service, yet it must also change how the scene manager moves
    // between scenes.
    engine().tweens().setReducedMotion(true);
    sm.gotoScene("a", SceneEffect::None, 0);
    advance(16);
    for (SceneEffect effect : {SceneEffect::FlipFade, SceneEffect::ZoomOutIn, SceneEffect::SlideLeft}) {
        // Alternates between the two scenes, b, a, b, so that each effect has a real change to
        // animate.
        const std::string next = sm.currentName() == "a" ? "b" : "a";
        j.events.clear();
        sm.gotoScene(next, effect, 1000);
        advance(16);
        ASSERT_EQ(sm.currentName(), next);
        // The effect works on the group that holds the scene's view, so scale, position and alpha
        // are read from the parent.
        const eng::Group* shown = sm.current()->view().parent();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->xScale, 1);
        EXPECT_EQ(shown->yScale, 1);
        EXPECT_EQ(shown->x, 160);
        EXPECT_LT(shown->alpha, 1);  // fading in
        // 216 ms in all: past the 200 ms limit but far short of the 1000 ms asked for, so didShow
        // proves that the effect was shortened.
        advance(200);
        EXPECT_TRUE(std::count(j.events.begin(), j.events.end(), next + ":didShow") == 1) << next;
    }
}
