/*
 * Sends touches at fixed stage points to buttons and checks the callbacks, pictures and labels
 * that result. A press is reported when the finger goes down and a release only if it lifts inside
 * the button. The fixture's events vector holds both in order, so a missing or extra callback
 * shows up as a different list. Missing images, faded buttons and a button inside a scroll view,
 * which loses its press once the drag becomes a scroll, are covered as well.
 */
#include <gtest/gtest.h>

#include "engine/widget/automation.hpp"
#include "engine/widget/button.hpp"
#include "engine/widget/scroll_view.hpp"
#include "engine_fixture.hpp"

using namespace eng;

namespace {

// Looks at direct children only. The group keeps ownership of the returned object; null means that
// no child has the name.
DisplayObject* childNamed(Group& g, const std::string& n) {
    for (auto& c : g.children())
        if (c->name == n) return c.get();
    return nullptr;
}

class ButtonTest : public EngineFixture {
protected:
    std::vector<std::string> events;
    // The scene layer owns the button, so the reference is good only while it stays there. Centred
    // on (160, 240), the 154 × 40 box covers x 83 to 237 and y 220 to 260, which decides what
    // counts as inside in these tests.
    Button& makeButton(const std::string& def = "Button.png", const std::string& over = "Button_down.png") {
        ButtonOptions o;
        o.id = "menu";
        o.name = "menuButton";
        o.defaultFile = def;
        o.overFile = over;
        o.label = "MENU";
        o.onPress = [this](const ButtonEvent& e) { events.push_back("press " + e.id); };
        o.onRelease = [this](const ButtonEvent& e) { events.push_back("release " + e.id); };
        auto& b = stage().sceneLayer().add<Button>(engine(), std::move(o));
        b.x = 160;
        b.y = 240;
        return b;
    }
};

}  // namespace

TEST_F(ButtonTest, ReleaseInsideFiresReleaseOutsideDoesNot) {
    makeButton();
    engine().touch(TouchPhase::Began, 160, 240);
    engine().touch(TouchPhase::Ended, 200, 250);  // still inside the 154 × 40 box
    EXPECT_EQ(events, (std::vector<std::string>{"press menu", "release menu"}));

    events.clear();
    engine().touch(TouchPhase::Began, 160, 240);
    engine().touch(TouchPhase::Moved, 160, 300);
    engine().touch(TouchPhase::Ended, 160, 300);  // slid off before lifting
    EXPECT_EQ(events, (std::vector<std::string>{"press menu"}));

    // Moving out and back in again before lifting still counts.
    events.clear();
    engine().touch(TouchPhase::Began, 160, 240);
    engine().touch(TouchPhase::Moved, 160, 300);
    engine().touch(TouchPhase::Moved, 150, 245);
    engine().touch(TouchPhase::Ended, 150, 245);
    EXPECT_EQ(events, (std::vector<std::string>{"press menu", "release menu"}));
}

TEST_F(ButtonTest, PressedImageShowsOnlyWhileTheFingerIsDownInside) {
    auto& b = makeButton();
    auto* def = childNamed(b, "default");
    auto* over = childNamed(b, "over");
    ASSERT_TRUE(def && over);
    ASSERT_TRUE(dynamic_cast<Image*>(def)) << "Button.png should load from the resources";
    // Reads the flags afresh at each call, default picture first and pressed picture second.
    auto showing = [&] { return std::make_pair(def->isVisible, over->isVisible); };

    EXPECT_EQ(showing(), std::make_pair(true, false));
    engine().touch(TouchPhase::Began, 160, 240);
    EXPECT_EQ(showing(), std::make_pair(false, true));
    EXPECT_TRUE(b.isPressed());
    // x 300 is past the right edge at 237, so the default picture returns although the finger is
    // still down.
    engine().touch(TouchPhase::Moved, 300, 240);
    EXPECT_EQ(showing(), std::make_pair(true, false));
    engine().touch(TouchPhase::Moved, 170, 240);
    EXPECT_EQ(showing(), std::make_pair(false, true));
    engine().touch(TouchPhase::Ended, 170, 240);
    EXPECT_EQ(showing(), std::make_pair(true, false));
    EXPECT_FALSE(b.isPressed());
}

TEST_F(ButtonTest, MissingImagesDrawAPlaceholderAndLogOnce) {
    // Turned on before the button is made, so that lines logged while its pictures load can be
    // read back.
    host.log().setKeep(true);
    auto& b = makeButton("no_such_button.png", "no_such_button_down.png");
    int lines = 0;
    // The other name, no_such_button_down.png, does not contain the text searched for, so only the
    // default picture's message is counted.
    for (const auto& l : host.log().lines())
        if (l.find("no_such_button.png") != std::string::npos) ++lines;
    EXPECT_EQ(lines, 1);
    // Still a working button.
    engine().tap(160, 240);
    EXPECT_EQ(events, (std::vector<std::string>{"press menu", "release menu"}));
    EXPECT_NE(childNamed(b, "default"), nullptr);
}

TEST_F(ButtonTest, FadedOutButtonTakesNoTouch) {
    auto& b = makeButton();
    b.alpha = 0;
    // An alpha of 0 hides the button from touches and from findByLabel alike, so the automation
    // driver cannot press what a user could not.
    EXPECT_FALSE(engine().tap(160, 240));
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(findByLabel(stage().root(), "MENU"), nullptr);
    b.alpha = 1;
    EXPECT_EQ(findByLabel(stage().root(), "MENU"), &b);
}

TEST_F(ButtonTest, LabelCanChangeAndTheDriverFindsTheNewOne) {
    auto& b = makeButton();
    b.setLabel("OH YEAH");
    EXPECT_EQ(findByLabel(stage().root(), "MENU"), nullptr);
    ASSERT_EQ(findByLabel(stage().root(), "OH YEAH"), &b);
    EXPECT_TRUE(tapObject(engine(), b));
    // The events carry the id, not the label, so they still say menu.
    EXPECT_EQ(events, (std::vector<std::string>{"press menu", "release menu"}));
}

TEST_F(ButtonTest, DraggingAButtonInsideAScrollViewScrollsInstead) {
    ScrollViewOptions so;
    so.left = 0;
    so.top = 100;
    so.width = 320;
    so.height = 200;
    so.scrollHeight = 800;
    auto& sv = stage().sceneLayer().add<ScrollView>(engine(), std::move(so));
    ButtonOptions o;
    o.id = "inner";
    o.label = "INNER";
    o.onRelease = [this](const ButtonEvent& e) { events.push_back("release " + e.id); };
    auto& b = sv.content().add<Button>(engine(), std::move(o));
    b.x = 160;
    b.y = 100;  // centre at content y 200

    engine().touch(TouchPhase::Began, 160, 200);
    EXPECT_TRUE(b.isPressed());
    // This move of 30 is beyond the drag threshold, so the scroll view takes the touch over and
    // the button drops its press. The later lift then gives no release.
    engine().touch(TouchPhase::Moved, 160, 170);
    EXPECT_FALSE(b.isPressed());
    engine().touch(TouchPhase::Moved, 160, 140);
    engine().touch(TouchPhase::Ended, 160, 140);
    EXPECT_TRUE(events.empty());
    // The finger moved 60 in all, but the stretch up to the threshold does not scroll, so the
    // offset ends up below 60.
    EXPECT_GT(sv.scrollY(), 30);

    // A plain tap still reaches the button.
    sv.scrollToY(0);
    // With the offset at 0 the button is centred at 200 again. It has no onPress, so the release
    // is the only event.
    engine().tap(160, 200);
    EXPECT_EQ(events, (std::vector<std::string>{"release inner"}));
}
