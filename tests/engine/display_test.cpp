/*
 * Checks the display tree on a live stage: object lifetime and handles, which object a touch
 * reaches, how group transforms affect hits, and how text is laid out. Touch tests place
 * rectangles, send taps through the engine and record what the listeners see. A listener's return
 * value decides whether the touch goes on to the object below. The viewport test needs no stage
 * and checks only the conversion between pixels and content units.
 */
#include <gtest/gtest.h>

#include "engine_fixture.hpp"

using namespace eng;

using DisplayTest = EngineFixture;

TEST_F(DisplayTest, HandleResolvesToNothingOnceTheObjectIsGone) {
    auto& r = stage().sceneLayer().add<Rect>(10, 10);
    Handle<Rect> h = r.handle<Rect>();
    ASSERT_TRUE(h);
    r.removeSelf();
    // Outside a dispatch the object is destroyed at once, so r dangles from here on and only the
    // handle may be asked.
    EXPECT_FALSE(h);
}

TEST_F(DisplayTest, RemovalDuringDispatchIsDeferredButHiddenAtOnce) {
    auto& r = stage().sceneLayer().add<Rect>(10, 10);
    auto h = r.handle<Rect>();
    stage().beginDispatch();
    // Between beginDispatch and endDispatch the object stays alive, so listeners still running can
    // use it. It is freed by the flush that follows.
    r.removeSelf();
    ASSERT_TRUE(h);
    EXPECT_FALSE(h->isVisible);
    stage().endDispatch();
    stage().flush();
    EXPECT_FALSE(h);
}

TEST_F(DisplayTest, TopMostVisibleObjectGetsTheTouchAndConsumes) {
    std::vector<std::string> hits;
    auto listener = [&](DisplayObject& o, const TouchEvent& e) {
        // A tap sends more than one phase; counting Began alone gives one entry per tap.
        if (e.phase == TouchPhase::Began) hits.push_back(o.name);
        return true;
    };
    auto& below = stage().sceneLayer().add<Rect>(100, 100);
    below.x = below.y = 100;
    below.name = "below";
    below.onTouch = listener;
    auto& above = stage().sceneLayer().add<Rect>(100, 100);
    above.x = above.y = 120;
    above.name = "above";
    above.onTouch = listener;
    // Positions are centres: below covers 50 to 150 and above 70 to 170, so (110, 110) lies in
    // both and the later object wins. Once above is hidden, the same point reaches below.
    engine().tap(110, 110);
    above.isVisible = false;
    engine().tap(110, 110);
    EXPECT_EQ(hits, (std::vector<std::string>{"above", "below"}));
}

TEST_F(DisplayTest, UnconsumedTouchFallsThroughToTheObjectBelow) {
    std::vector<std::string> hits;
    auto& below = stage().sceneLayer().add<Rect>(100, 100);
    below.x = below.y = 100;
    below.onTouch = [&](DisplayObject&, const TouchEvent& e) {
        if (e.phase == TouchPhase::Began) hits.push_back("below");
        return true;
    };
    auto& above = stage().sceneLayer().add<Rect>(100, 100);
    above.x = above.y = 100;
    above.onTouch = [&](DisplayObject&, const TouchEvent& e) {
        if (e.phase == TouchPhase::Began) hits.push_back("above");
        // Returning false leaves the touch unconsumed, so the search goes on to the object
        // underneath.
        return false;
    };
    engine().tap(100, 100);
    EXPECT_EQ(hits, (std::vector<std::string>{"above", "below"}));
}

TEST_F(DisplayTest, FocusedObjectReceivesTheRestOfTheTouch) {
    std::vector<TouchPhase> phases;
    auto& r = stage().sceneLayer().add<Rect>(50, 50);
    r.x = r.y = 100;
    r.onTouch = [&](DisplayObject&, const TouchEvent& e) {
        phases.push_back(e.phase);
        return true;
    };
    // The rectangle covers 75 to 125. Consuming Began inside it claims the touch, so the later
    // phases skip the hit test.
    engine().touch(TouchPhase::Began, 100, 100);
    engine().touch(TouchPhase::Moved, 300, 300);  // far outside, still ours
    engine().touch(TouchPhase::Ended, 300, 300);
    EXPECT_EQ(phases, (std::vector<TouchPhase>{TouchPhase::Began, TouchPhase::Moved, TouchPhase::Ended}));
}

TEST_F(DisplayTest, GroupTransformsComposeForHitTesting) {
    auto& g = stage().sceneLayer().add<Group>();
    g.x = 100;
    g.y = 100;
    g.xScale = g.yScale = 2;
    auto& r = g.add<Rect>(10, 10);
    r.x = 10;  // world centre (120, 100), 20 wide
    bool hit = false;
    r.onTouch = [&](DisplayObject&, const TouchEvent&) { return hit = true; };
    // The centre is 100 + 2 * 10 = 120 and the width 2 * 10 = 20, so the right edge is at 130: 129
    // hits and 131 misses.
    engine().tap(129, 100);
    EXPECT_TRUE(hit);
    hit = false;
    engine().tap(131, 100);
    EXPECT_FALSE(hit);
}

TEST(Viewport, LetterboxForDevicePresets) {
    struct Case {
        int w, h;
        double actualW, actualH;
    } cases[] = {
        {750, 1334, 320, 569.17},   // 16:9 phone: taller than the content
        {1536, 2048, 360, 480},     // 4:3 tablet: wider than the content
        {1125, 2436, 320, 692.91},  // tall notched phone
        {320, 480, 320, 480},
    };
    for (const auto& c : cases) {
        // The 320 by 480 content is scaled by the smaller of the two ratios and the other side
        // grows. For 750 by 1334 the scale is 750 / 320 = 2.34375, and 1334 / 2.34375 gives
        // 569.17.
        auto v = Viewport::letterbox(c.w, c.h);
        EXPECT_NEAR(v.actualContentWidth, c.actualW, 0.01) << c.w << "x" << c.h;
        EXPECT_NEAR(v.actualContentHeight, c.actualH, 0.01) << c.w << "x" << c.h;
        double cx, cy;
        v.pixelsToContent(0, 0, cx, cy);
        // The extra space is split evenly, so the top left pixel can have negative content
        // coordinates: (480 - 569.17) / 2 is about -44.6 for the first row.
        EXPECT_NEAR(cx, (320 - c.actualW) / 2, 0.01);
        EXPECT_NEAR(cy, (480 - c.actualH) / 2, 0.01);
    }
    // A window of another shape shows the device screen with bars.
    auto v = Viewport::letterbox(750, 1334, 0, 800, 800);
    double cx, cy;
    v.pixelsToContent(400, 400, cx, cy);
    // The bars are equal on both sides, so the middle of the 800 by 800 window is still the middle
    // of the content.
    EXPECT_NEAR(cx, 160, 0.01);
    EXPECT_NEAR(cy, 240, 0.01);
}

TEST_F(DisplayTest, TextWrapsAtItsWidthCutsLongWordsAndKeepsHardBreaks) {
    auto& g = engine().graphics();
    const double width = 120;
    // Ranges, because the exact breaks depend on the font's metrics. The last row is exact: its
    // three newlines make four lines, and the empty one counts.
    struct Case {
        std::string text;
        int minLines, maxLines;
    } cases[] = {
        {"short", 1, 1},
        {"one two three four five six seven eight nine ten eleven twelve", 3, 8},
        {std::string(60, 'W'), 3, 12},  // no blank to break at
        {"first\nsecond\n\nfourth", 4, 4},
    };
    for (const auto& c : cases) {
        auto r = g.renderText({c.text, "Lato-Italic", 18, width, TextAlign::Left});
        EXPECT_GE(r.lineCount, c.minLines) << c.text;
        EXPECT_LE(r.lineCount, c.maxLines) << c.text;
        // The result is as wide as the wrap width, not as its longest line, even for "short".
        EXPECT_NEAR(r.contentWidth, width, 1) << c.text;
        // Measuring without drawing lays out the same lines.
        auto m = g.measureText({c.text, "Lato-Italic", 18, width, TextAlign::Left});
        EXPECT_EQ(m.lineCount, r.lineCount);
        EXPECT_DOUBLE_EQ(m.contentHeight, r.contentHeight);
        EXPECT_FALSE(m.texture);
    }
}
