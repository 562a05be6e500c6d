/*
 * Exercises the switch, slider, progress ring and spinner by touching them or letting engine time
 * pass, then reading their state. Switches and sliders report through callbacks that the fixtures
 * append to a vector, so both the number and the order of events are checked. The slider is tested
 * drawn in vectors and cut from a picture sheet, and the JSON layout of such a sheet has a parser
 * test of its own. Ring and spinner turn as advance() moves the clock.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/widget/progress_ring.hpp"
#include "engine/widget/slider.hpp"
#include "engine/widget/spinner.hpp"
#include "engine/widget/switch.hpp"
#include "engine_fixture.hpp"

using namespace eng;

namespace {

class SwitchTest : public EngineFixture {
protected:
    std::vector<std::string> presses;
    // The group is passed on for radios only; a checkbox gets an empty one. The switches share y
    // 240, so a test picks one by its x.
    Switch& make(SwitchStyle style, const std::string& id, double x, SwitchState state = SwitchState::Off,
                 const std::string& group = "view") {
        SwitchOptions o;
        o.id = id;
        o.name = id;
        o.style = style;
        o.initialState = state;
        o.radioGroup = style == SwitchStyle::Radio ? group : "";
        o.onPress = [this](const SwitchEvent& e) { presses.push_back(e.id + (e.isOn ? " on" : " off")); };
        auto& s = stage().sceneLayer().add<Switch>(engine(), std::move(o));
        s.x = x;
        s.y = 240;
        return s;
    }
};

}  // namespace

TEST_F(SwitchTest, RadiosOfOneGroupAreExclusiveAndAnOnRadioStillFires) {
    auto& compact = make(SwitchStyle::Radio, "compact", 100, SwitchState::On);
    auto& expanded = make(SwitchStyle::Radio, "expanded", 160);
    // Another group, elsewhere in the tree, is left alone.
    auto& holder = stage().overlayLayer().add<Group>();
    SwitchOptions other;
    other.id = "other";
    other.style = SwitchStyle::Radio;
    other.radioGroup = "sound";
    other.initialState = SwitchState::On;
    auto& foreign = holder.add<Switch>(engine(), std::move(other));
    foreign.x = 250;
    foreign.y = 100;

    // One tap changes two radios but fires one event: compact goes off silently, and presses holds
    // nothing for it.
    engine().tap(160, 240);
    EXPECT_TRUE(expanded.isOn());
    EXPECT_FALSE(compact.isOn());
    EXPECT_TRUE(foreign.isOn());

    engine().tap(160, 240);  // already on
    EXPECT_TRUE(expanded.isOn());
    EXPECT_EQ(presses, (std::vector<std::string>{"expanded on", "expanded on"}));

    // Setting a radio from code still switches off the others of its group.
    compact.setState(SwitchState::On);
    EXPECT_FALSE(expanded.isOn());
    EXPECT_EQ(presses.size(), 2u) << "setting the state fires nothing";
}

TEST_F(SwitchTest, RadiosWithoutAGroupIdAreExclusiveAmongSiblings) {
    // With an empty group id the common parent decides, and here both radios sit directly in the
    // scene layer.
    auto& a = make(SwitchStyle::Radio, "a", 100, SwitchState::On, "");
    auto& b = make(SwitchStyle::Radio, "b", 160, SwitchState::Off, "");
    engine().tap(160, 240);
    EXPECT_TRUE(b.isOn());
    EXPECT_FALSE(a.isOn());
}

TEST_F(SwitchTest, CheckboxFlipsOnEveryPressAndAShowOnlyBoxLetsTouchesThrough) {
    auto& box = make(SwitchStyle::Checkbox, "switchFB", 160);
    engine().tap(160, 240);
    engine().tap(160, 240);
    EXPECT_EQ(presses, (std::vector<std::string>{"switchFB on", "switchFB off"}));
    EXPECT_FALSE(box.isOn());

    bool below = false;
    auto& under = stage().sceneLayer().add<Rect>(100, 100);
    under.x = 160;
    under.y = 240;
    // The box covers the same point, so from behind it the rectangle is reached only if the box
    // lets the touch pass.
    under.toBack();
    // The value of the assignment is also the return value: it sets the flag and reports the touch
    // as handled.
    under.onTouch = [&](DisplayObject&, const TouchEvent&) { return below = true; };
    box.isTouchable = false;
    engine().tap(160, 240);
    EXPECT_TRUE(below);
    EXPECT_FALSE(box.isOn());
}

TEST(SliderSheetLayout, ParsesFiveFramesAndRejectsBrokenLayouts) {
    auto l = SliderSheetLayout::fromJson(R"({"frames":[{"x":0,"y":0,"width":18,"height":32},
        {"x":20,"y":0,"width":18,"height":32},{"x":40,"y":0,"width":18,"height":32},
        {"x":62,"y":0,"width":18,"height":32},{"x":84,"y":0,"width":32,"height":32}],
        "sheetContentWidth":116,"sheetContentHeight":32})");
    ASSERT_TRUE(l);
    // Frame 4 is the one cut out for the handle, 32 wide where the other four are 18.
    EXPECT_EQ(l->frames[4].x, 84);
    EXPECT_EQ(l->frames[4].width, 32);
    EXPECT_EQ(l->sheetContentWidth, 116);
    // In turn: no text, an array at the top, no frames, frames that are plain numbers, and five
    // frames of which the first has width 0. Each must give an empty result rather than a partly
    // filled layout.
    for (
        const char* bad :
        {"", "[]", R"({"frames":[]})", R"({"frames":[1,2,3,4,5],"sheetContentWidth":1,"sheetContentHeight":1})",
         R"({"frames":[{"x":0,"y":0,"width":0,"height":1},{"x":0,"y":0,"width":1,"height":1},{"x":0,"y":0,"width":1,"height":1},{"x":0,"y":0,"width":1,"height":1},{"x":0,"y":0,"width":1,"height":1}],"sheetContentWidth":1,"sheetContentHeight":1})"})
        EXPECT_FALSE(SliderSheetLayout::fromJson(bad)) << bad;
}

namespace {

class SliderTest : public EngineFixture {
protected:
    std::vector<std::pair<SliderPhase, int>> changes;
    // Overwrites the id, width and callback of the options passed in, so a test sets only the
    // value and the sheet.
    Slider& make(SliderOptions o) {
        o.id = "music";
        o.width = 208;
        o.onChange = [this](const SliderEvent& e) { changes.push_back({e.phase, e.value}); };
        auto& s = stage().sceneLayer().add<Slider>(engine(), std::move(o));
        s.x = 224;  // spans 120 .. 328
        s.y = 240;
        return s;
    }
};

}  // namespace

TEST_F(SliderTest, ValueFollowsTheHandleWhileDraggingAndOnRelease) {
    SliderOptions o;
    o.value = 50;
    o.sheet.clear();  // drawn in vectors
    auto& s = make(std::move(o));
    EXPECT_EQ(s.value(), 50);
    engine().touch(TouchPhase::Began, 224, 240);
    // The handle travels 132 .. 316 (it stays on the track at both ends).
    engine().touch(TouchPhase::Moved, 178, 245);  // a quarter of the way
    engine().touch(TouchPhase::Moved, 60, 245);   // far past the left end
    engine().touch(TouchPhase::Ended, 60, 245);
    using P = SliderPhase;
    // The travel is 316 - 132 = 184, so x 178 gives (178 - 132) / 184 = 25 % and x 60 is held to
    // 0. The touch went down at 224, which is 92 / 184 or 50 %, so Began leaves the value as it
    // was. Ended repeats the last value.
    EXPECT_EQ(changes, (std::vector<std::pair<P, int>>{{P::Began, 50}, {P::Moved, 25}, {P::Moved, 0}, {P::Ended, 0}}));
    EXPECT_EQ(s.value(), 0);

    changes.clear();
    // Beyond 316 the value is held at 100. A tap runs a whole touch, so the last change is an
    // Ended.
    engine().tap(320, 240);
    EXPECT_EQ(s.value(), 100);
    EXPECT_EQ(changes.back(), std::make_pair(P::Ended, 100));
}

TEST_F(SliderTest, SheetFramesAreCutInTexturePixels) {
    // A sheet at twice its content size: frames given in content units must
    // land on the right texture pixels.
    const auto dir = std::filesystem::temp_directory_path() / "plumora_slider_test";
    std::filesystem::create_directories(dir);
    PixelBuffer sheet;
    sheet.width = 232;
    sheet.height = 64;
    // Four bytes for each pixel; the cast comes first so that the product is worked out in size_t.
    // The picture is plain white because only the geometry is tested.
    sheet.rgba.assign(static_cast<std::size_t>(sheet.width) * sheet.height * 4, 255);
    ASSERT_TRUE(host.graphics().writePng(sheet, (dir / "sheet.png").string()));
    // Has to come before the slider is made, as sheet.png is looked up in this directory.
    host.graphics().setResourceDir(dir);

    SliderOptions o;
    o.sheet = "sheet.png";
    o.layout = SliderSheetLayout::fromJson(R"({"frames":[{"x":0,"y":0,"width":18,"height":32},
        {"x":20,"y":0,"width":18,"height":32},{"x":40,"y":0,"width":18,"height":32},
        {"x":62,"y":0,"width":18,"height":32},{"x":84,"y":0,"width":32,"height":32}],
        "sheetContentWidth":116,"sheetContentHeight":32})");
    ASSERT_TRUE(o.layout);
    o.value = 0;
    auto& s = make(std::move(o));
    // The cast gives null if the handle is not an Image, and the assertion below then stops the
    // test before the pointer is used.
    Image* handle = nullptr;
    for (auto& c : s.children())
        if (c->name == "handle") handle = dynamic_cast<Image*>(c.get());
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(handle->sourceRect);
    // 232 pixels over 116 content units is a factor of 2, so frame 4 at x 84 and 32 × 32 becomes x
    // 168 and 64 × 64. On the stage the handle still measures 32.
    EXPECT_EQ(*handle->sourceRect, (std::array<int, 4>{168, 0, 64, 64}));
    EXPECT_EQ(handle->width(), 32);
    EXPECT_EQ(s.height(), 32);
    engine().tap(224, 240);
    // The slider's middle is x 224, so the tap gives 50; child positions count from that middle,
    // which puts the handle at 0.
    EXPECT_EQ(s.value(), 50);
    EXPECT_NEAR(handle->x, 0, 1e-9) << "the handle sits where the value is";
    std::filesystem::remove_all(dir);
}

TEST_F(EngineFixture, ProgressRingAnimatesToItsTargetAndCompletesOnce) {
    ProgressRingOptions o;
    o.radius = 90;
    o.ringDepth = 0.3;
    o.direction = RingDirection::CounterClockwise;
    o.position = 0.25;
    auto& ring = stage().sceneLayer().add<ProgressRing>(engine(), o);
    int completed = 0, replaced = 0;
    ring.goTo(0.5, 1000, [&] { ++replaced; });
    ring.goTo(0.75, 1000, [&] { ++completed; });
    advance(496);
    // After 496 of 1000 ms on the way from 0.25 to 0.75 an even pace gives 0.25 + 0.5 × 0.496 =
    // 0.498.
    EXPECT_NEAR(ring.position(), 0.5, 0.02);
    EXPECT_TRUE(ring.isAnimating());
    EXPECT_EQ(completed, 0);
    advance(600);
    EXPECT_DOUBLE_EQ(ring.position(), 0.75);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(replaced, 0) << "a replaced animation never completes";
    advance(500);
    EXPECT_EQ(completed, 1);

    // Out-of-range targets are held to the ring; a ring may remove itself
    // when it arrives.
    auto h = ring.handle<ProgressRing>();
    // The ring removes itself from inside its own completion callback. From then on the test asks
    // only the handle, which turns false once the ring is gone, and leaves the ring reference
    // alone. The target 7 is held to 1.0.
    ring.goTo(7, 100, [&] {
        EXPECT_DOUBLE_EQ(h->position(), 1.0);
        h->removeSelf();
    });
    advance(200);
    EXPECT_FALSE(h);
}

TEST_F(EngineFixture, SpinnerTurnsOnlyWhileStarted) {
    auto& s = stage().sceneLayer().add<Spinner>(engine(), SpinnerOptions{});
    advance(200);
    EXPECT_EQ(s.angle(), 0);
    s.start();
    advance(300);
    // Kept for an exact comparison: after stop() another 300 ms must not change the angle at all.
    const double turned = s.angle();
    EXPECT_GT(turned, 0);
    s.stop();
    advance(300);
    EXPECT_EQ(s.angle(), turned);
    EXPECT_FALSE(s.isRunning());
}
