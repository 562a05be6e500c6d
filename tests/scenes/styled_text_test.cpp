/*
 * Checks how a text with a blurred glow and shadow is built, placed, drawn, kept and rebuilt, by
 * driving a headless engine and reading back either the object tree or the pixels of a frame. Most
 * tests build through addStyledText with the platform passed in, so the iOS and Android paths both
 * run on one machine. Layers are placed when the text is built but their pictures are made later,
 * by a snapshot or over several prepared frames, so the order of building, drawing and checking
 * matters. The later tests replace the engine's timing or worker threads to pin down when that
 * work happens. The look tests compare whole frames within small tolerances.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <latch>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/desktop/headless.hpp"
#include "engine/display/blur.hpp"
#include "engine/display/snapshot.hpp"
#include "game/core/styled_text.hpp"

using namespace game;

namespace {

// googletest makes a new fixture for each test, so each starts with its own engine and an empty
// stage. Tests that need another screen size or work pool build their own engine with TEST
// instead.
class StyledTextTest : public ::testing::Test {
protected:
    eng::HeadlessEngine host{PLUMORA_TEST_RESOURCES};
    eng::Engine& engine() { return host.engine(); }
    eng::Group& top() { return engine().stage().topLayer(); }

    StyledText& styled(StyledOptions o) {
        // addStyledText can also hand back a plain text, so the result is cast and checked.
        // Passing iOS gets the layered kind even when safeAndroid is set.
        auto* st = dynamic_cast<StyledText*>(
            &addStyledText(engine().stage().topLayer(), engine(), std::move(o), eng::Platform::iOS));
        EXPECT_NE(st, nullptr);
        return *st;
    }

    // Width of a blurred layer over text `w` wide with copies reaching
    // `reach` each way: the blur's reach on both sides, and at most five
    // pixels of rounding and slack.
    void expectLayerWidth(double layer, double w, double reach) {
        // blurSize is in pixels while the widths are in content units, so it is divided by the
        // pixel density. With w 200 and reach 1.5 the layer must span at least 203 units plus
        // twice the blur. The upper bound adds five pixels' worth of units, which shrinks as the
        // screen gets denser.
        const double ppu = engine().graphics().pixelsPerUnit();
        const double blur = eng::blurInPixels(2, 1.5, ppu).blurSize / ppu;
        EXPECT_GE(layer, w + 2 * reach + 2 * blur);
        EXPECT_LE(layer, w + 2 * reach + 2 * blur + 5 / ppu);
    }

    // Pixels of the frame inside a content-unit box.
    struct Box {
        double x0, y0, x1, y1;
    };
    template <class Fn>
    void eachPixel(const eng::PixelBuffer& frame, Box b, Fn fn) {
        // The box corners go through the viewport's own mapping, so the same content box works at
        // any screen size. x0, y0 must be the smaller corner, or the loops below visit nothing.
        const auto m = engine().viewport().contentToPixels();
        double px0, py0, px1, py1;
        m.apply(b.x0, b.y0, px0, py0);
        m.apply(b.x1, b.y1, px1, py1);
        // Clamped to the frame, so a box partly off screen visits just the part that shows. The
        // upper bounds are exclusive, and the corners are cut down to whole pixels.
        for (int y = std::max(0, int(py0)); y < std::min(frame.height, int(py1)); ++y)
            for (int x = std::max(0, int(px0)); x < std::min(frame.width, int(px1)); ++x) fn(frame.at(x, y));
    }
};

// Compares with a tolerance, because components such as 239 / 255 have no exact binary value and
// may be rounded when stored.
void expectColor(const eng::Color& c, double r, double g, double b, double a) {
    EXPECT_NEAR(c.r, r, 1e-6);
    EXPECT_NEAR(c.g, g, 1e-6);
    EXPECT_NEAR(c.b, b, 1e-6);
    EXPECT_NEAR(c.a, a, 1e-6);
}

}  // namespace

TEST_F(StyledTextTest, LayersAndCopiesFollowTheShadowAndGlowOffsets) {
    struct Case {
        std::optional<double> shadow, glow;
        bool hasShadow, hasGlow;
        int shadowCopies, glowCopies;
    } cases[] = {
        {{}, {}, false, false, 0, 0},  {1, 1, false, true, 0, 16},     // the usual body text: glow only, reach 1.5
        {{}, 0.5, false, false, 0, 0}, {2, 1, true, true, 16, 16},     // the usual title
        {2, {}, true, false, 1, 0},                                    // a shadow without glow is one copy
        {2, 2, true, true, 25, 25},    {1.5, 0.5, true, false, 4, 0},  // the shadow still spreads by the reach
        {1, {}, false, false, 0, 0},
    };
    for (const auto& c : cases) {
        // A -1 in the trace stands for an offset that was not set.
        SCOPED_TRACE(::testing::Message() << "shadow " << c.shadow.value_or(-1) << " glow " << c.glow.value_or(-1));
        StyledOptions o;
        o.text = "Hello";
        o.shadowOffset = c.shadow;
        o.glowOffset = c.glow;
        auto& st = styled(o);
        EXPECT_EQ(static_cast<bool>(st.shadowLayer()), c.hasShadow);
        EXPECT_EQ(static_cast<bool>(st.glowLayer()), c.hasGlow);
        EXPECT_EQ(st.stats().shadowCopies, c.shadowCopies);
        EXPECT_EQ(st.stats().glowCopies, c.glowCopies);
        // The flags count as 0 or 1, so a text with both layers has 3 children and a bare one has
        // 1. This is an ASSERT because the child lookups below index by that count.
        ASSERT_EQ(st.numChildren(), 1u + c.hasShadow + c.hasGlow);
        // Bottom to top: shadow, glow, main text.
        std::size_t i = 0;
        // i moves on just for layers that exist, so the main text is expected directly after
        // whichever of them are there.
        if (c.hasShadow) {
            EXPECT_TRUE(st.shadowLayer().sameAs(&st.child(i++)));
        }
        if (c.hasGlow) {
            EXPECT_TRUE(st.glowLayer().sameAs(&st.child(i++)));
        }
        EXPECT_TRUE(st.mainText().sameAs(&st.child(i)));
        // Takes the text off before the next case, so that the cases do not pile up on the stage.
        // st must not be used after this.
        st.removeSelf();
    }
}

// Child positions are relative to the group, so the main text stays at 0, 0 while the group
// carries the 150, 60 from the options.
TEST_F(StyledTextTest, LayersSitAtTheirOffsetsAroundTheMainTextsCentre) {
    StyledOptions o;
    o.text = "CHOOSE YOUR\nMISSION...";
    o.font = "Adventure";
    o.size = 44;
    o.x = 150;
    o.y = 60;
    o.shadowOffset = 2;
    o.glowOffset = 1;
    auto& st = styled(o);
    EXPECT_DOUBLE_EQ(st.x, 150);
    EXPECT_DOUBLE_EQ(st.y, 60);
    const auto& main = *st.mainText().get();
    EXPECT_DOUBLE_EQ(main.x, 0);
    EXPECT_DOUBLE_EQ(main.y, 0);
    EXPECT_EQ(main.lineCount(), 2);
    // One screen pixel in content units, the most a layer may sit away from its exact offset.
    const double px = 1 / engine().graphics().pixelsPerUnit();
    const auto& glow = *st.glowLayer().get();
    const auto& shadow = *st.shadowLayer().get();
    EXPECT_NEAR(glow.x, 0, px);
    EXPECT_NEAR(glow.y, 0, px);
    EXPECT_NEAR(shadow.x, 2, px);
    EXPECT_NEAR(shadow.y, 2, px);
    // Copies reach 1.5 units beyond the text each way, then the blur.
    expectLayerWidth(glow.width(), main.width(), 1.5);
    // The shadow is spread by the glow's reach and blurred alike, so the two layers are equally
    // wide and differ in where they sit.
    EXPECT_NEAR(shadow.width(), glow.width(), 1e-9);
}

// NaN and infinite numbers are treated as if the option had not been given: size falls back to 24,
// the position to 160, 240, and a glow or shadow offset to no layer at all.
TEST_F(StyledTextTest, DefaultsFillEveryMissingOption) {
    auto& st = styled({});
    const auto& main = *st.mainText().get();
    EXPECT_EQ(main.text(), " ") << "a missing text draws one blank";
    EXPECT_EQ(main.textSpec().font, "System-Bold");
    EXPECT_DOUBLE_EQ(main.textSpec().size, 24);
    EXPECT_FALSE(main.textSpec().wrapWidth);
    expectColor(main.color, 1, 1, 1, 1);
    EXPECT_DOUBLE_EQ(st.x, 160);
    EXPECT_DOUBLE_EQ(st.y, 240);
    EXPECT_EQ(st.parent(), &top()) << "starts at the top level of the display";

    StyledOptions nan;
    nan.size = std::numeric_limits<double>::quiet_NaN();
    nan.x = std::numeric_limits<double>::quiet_NaN();
    nan.glowOffset = std::numeric_limits<double>::quiet_NaN();
    auto& st2 = styled(nan);
    EXPECT_DOUBLE_EQ(st2.mainText()->textSpec().size, 24);
    EXPECT_DOUBLE_EQ(st2.x, 160);
    EXPECT_FALSE(st2.glowLayer());

    // Infinity is tried apart from NaN because a plain comparison treats them differently:
    // infinity is greater than any threshold a layer might need, while NaN compares false.
    StyledOptions inf;
    inf.glowOffset = std::numeric_limits<double>::infinity();
    inf.shadowOffset = std::numeric_limits<double>::infinity();
    inf.y = -std::numeric_limits<double>::infinity();
    auto& st3 = styled(inf);
    EXPECT_FALSE(st3.glowLayer());
    EXPECT_FALSE(st3.shadowLayer());
    EXPECT_DOUBLE_EQ(st3.y, 240);
}

// With a wrap width set, the text and its layers are measured by that width. The glow is therefore
// checked against 200 plus its reach and blur, however short the wrapped lines turn out.
TEST_F(StyledTextTest, WidthAndAlignmentApplyToEveryCopy) {
    StyledOptions o;
    o.text = "A long mission text that certainly wraps over more than one line here";
    o.size = 20;
    o.width = 200;
    o.align = eng::TextAlign::Center;
    o.glowOffset = 1;
    auto& st = styled(o);
    const auto& main = *st.mainText().get();
    EXPECT_NEAR(main.width(), 200, 1);
    EXPECT_GT(main.lineCount(), 1);
    EXPECT_EQ(main.textSpec().align, eng::TextAlign::Center);
    expectLayerWidth(st.glowLayer()->width(), 200, 1.5);

    // Alignment needs a wrap width to have an effect, so without one the spec falls back to Left
    // whatever was asked for.
    StyledOptions noWidth;
    noWidth.align = eng::TextAlign::Right;  // nothing to align within
    EXPECT_EQ(styled(noWidth).mainText()->textSpec().align, eng::TextAlign::Left);
}

// One component above 1 puts the whole colour on the 0–255 scale, alpha included: {0, 0, 0, 80} is
// stored with alpha 80 / 255, about 0.31. The stored options hold the converted colours, while
// numbers such as the offsets stay as they were passed.
TEST_F(StyledTextTest, ColoursOnEitherScaleAreConvertedAndStored) {
    StyledOptions o;
    o.text = "x";
    o.textColor = ColorSpec{239, 231, 145, 255};
    o.shadowColor = ColorSpec{0, 0, 0, 80};
    o.glowColor = ColorSpec{0, 0, 0, 1};  // all 0 or 1: the 0–1 scale, opaque black
    o.shadowOffset = 2;
    o.glowOffset = 1;
    o.id = "title";
    auto& st = styled(o);
    expectColor(st.mainText()->color, 239 / 255.0, 231 / 255.0, 145 / 255.0, 1);
    const auto& stored = st.options();
    EXPECT_EQ(*stored.shadowColor, (ColorSpec{0, 0, 0, 80 / 255.0}));
    EXPECT_EQ(*stored.glowColor, (ColorSpec{0, 0, 0, 1}));
    EXPECT_NEAR((*stored.textColor)[0], 239 / 255.0, 1e-12);
    EXPECT_DOUBLE_EQ(*stored.glowOffset, 1) << "the options are kept as given";
    EXPECT_EQ(*stored.id, "title");
}

TEST(StyledTextLook, GlowIsABlurredHaloInItsColourAroundTheLetters) {
    // A denser screen, so the blur spans enough pixels to measure.
    eng::HeadlessEngine sharp{PLUMORA_TEST_RESOURCES, 1500, 2668};
    eng::Engine& engine = sharp.engine();
    // Black behind a black letter leaves the halo as the one source of red, so the red channel
    // alone measures it.
    auto& sky = engine.stage().backgroundLayer().add<eng::Rect>(400, 700);
    sky.fill = {0, 0, 0, 1};
    sky.x = 160;
    sky.y = 240;
    StyledOptions o;
    o.text = "I";  // one upright stem
    o.size = 60;
    o.textColor = ColorSpec{0, 0, 0, 1};
    o.glowColor = ColorSpec{255, 0, 0, 255};
    o.glowOffset = 2;
    addStyledText(engine.stage().topLayer(), engine, o, eng::Platform::iOS);
    const auto frame = sharp.snapshot();
    const double ppu = engine.graphics().pixelsPerUnit();
    double cx, cy;
    // The text has no position set and so sits at the default 160, 240. Mapped to pixels, that is
    // the middle of the stem, where the walk starts.
    engine.viewport().contentToPixels().apply(160, 240, cx, cy);
    // From the stem's middle outwards: black letter, red halo, a soft fall
    // to black, nothing further.
    struct Profile {
        // Pixel counts along one row: core has red at 200 or more, fade lies from 9 to 199, and
        // reach counts what is still above 8 in the ten units after the fade.
        int core = 0, fade = 0, reach = 0;
    };
    auto walk = [&](int dir) {
        Profile p;
        // The first loop crosses the letter and gives up after 60 units. If no red is found, the
        // core loop then counts nothing and the check on p.core fails.
        int x = static_cast<int>(cx);
        while (frame.at(x, int(cy))[0] < 200 && std::abs(x - cx) < 60 * ppu) x += dir;
        while (frame.at(x, int(cy))[0] >= 200) ++p.core, x += dir;
        while (frame.at(x, int(cy))[0] > 8) ++p.fade, x += dir;
        for (int k = 0; k < 10 * ppu; ++k, x += dir) p.reach += frame.at(x, int(cy))[0] > 8;
        return p;
    };
    const Profile right = walk(1), left = walk(-1);
    // The fade must be at least one blur size long and may be up to two plus two pixels, since a
    // blur softens an edge both inwards and outwards.
    const int blurPx = eng::blurInPixels(2, 1.5, ppu).blurSize;
    for (const Profile& p : {right, left}) {
        EXPECT_GT(p.core, 0) << "the halo has a solid core";
        EXPECT_GE(p.fade, blurPx) << "and fades out over the blur's reach";
        EXPECT_LE(p.fade, 2 * blurPx + 2);
        EXPECT_EQ(p.reach, 0) << "with nothing beyond";
    }
    // The start is cut down to a whole pixel and may lie slightly off the stem's middle, so the
    // two sides may differ by up to 2 pixels.
    EXPECT_NEAR(right.core + right.fade, left.core + left.fade, 2) << "evenly on both sides";
    int green = 0;
    // Starts at byte 1 and steps by 4, which picks the green byte of each RGBA pixel. One greenish
    // pixel anywhere in the frame makes the sum non-zero.
    for (std::size_t i = 1; i < frame.rgba.size(); i += 4) green += frame.rgba[i];
    EXPECT_EQ(green, 0) << "in the glow colour only";
}

// clear takes out the children but leaves the group in its parent, and the handles to the removed
// layers then read as empty. On a group that has been detached it does nothing, so all 3 children
// remain.
TEST_F(StyledTextTest, ClearEmptiesTheGroupUnlessItIsOffTheDisplay) {
    StyledOptions o;
    o.shadowOffset = 2;
    o.glowOffset = 1;
    auto& st = styled(o);
    st.clear();
    EXPECT_EQ(st.numChildren(), 0u);
    EXPECT_FALSE(st.mainText());
    EXPECT_EQ(st.parent(), &top()) << "the emptied group stays";

    auto& other = styled(o);
    // owned keeps the detached group alive to the end of the test. Without it, other could refer
    // to a destroyed object.
    auto owned = top().detach(other);
    other.clear();
    EXPECT_EQ(other.numChildren(), 3u);
}

// The changes made after building fall into two kinds. Opacity, visibility, name, parent and place
// among siblings carry over to the new object, while position and scale go back to what the
// options say.
TEST_F(StyledTextTest, RecreateKeepsOpacityVisibilityAndParentAndGoesBackToItsOptions) {
    auto& scene = engine().stage().sceneLayer().add<eng::Group>();
    StyledOptions o;
    o.text = "CHOOSE YOUR\nMISSION...";
    o.font = "Adventure";
    o.size = 44;
    o.x = 150;
    o.y = 60;
    o.glowColor = ColorSpec{41, 75, 160, 255};
    o.glowOffset = 1;
    o.shadowOffset = 2;
    auto& st = styled(o);
    // Moves the text from the top layer into the scene group, so the rebuild has to find its
    // parent from the object and not from where texts are first made.
    scene.adopt(st);
    scene.add<eng::Rect>(10, 10);  // added later, above the text
    st.alpha = 0;
    st.isVisible = false;
    st.x = 20;
    st.y = 300;
    st.xScale = st.yScale = 0.4;
    st.name = "title";
    // The handle is taken before the rebuild because st refers to an object that the call
    // destroys. The handle notices this and turns false.
    auto oldHandle = st.handle();

    auto fresh = recreateStyledText(engine(), oldHandle, eng::Platform::iOS);
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(oldHandle) << "the old one is destroyed";
    auto* again = dynamic_cast<StyledText*>(fresh.get());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->parent(), &scene);
    // Its place among its siblings is kept: the rect added later still lies above it.
    EXPECT_EQ(scene.indexOf(*again), scene.numChildren() - 2) << "below the rect added after it";
    EXPECT_DOUBLE_EQ(again->alpha, 0);
    EXPECT_FALSE(again->isVisible);
    EXPECT_EQ(again->name, "title");
    EXPECT_DOUBLE_EQ(again->x, 150);
    EXPECT_DOUBLE_EQ(again->y, 60);
    EXPECT_DOUBLE_EQ(again->xScale, 1);
    EXPECT_DOUBLE_EQ(again->yScale, 1);
    EXPECT_EQ(again->numChildren(), 3u);
    EXPECT_EQ(again->stats().glowCopies, 16);
    EXPECT_EQ(again->options().glowColor, (ColorSpec{41 / 255.0, 75 / 255.0, 160 / 255.0, 1}));
    EXPECT_EQ(again->mainText()->text(), "CHOOSE YOUR\nMISSION...");
    EXPECT_EQ(top().numChildren(), 0u) << "nothing left behind at the top level";
}

// Run once between frames and once inside a dispatch, because removal during a dispatch is put
// off. In both cases the new text must end up at index 1, between the two rects.
TEST_F(StyledTextTest, AddedToItsParentAndRebuiltInItsPlace) {
    for (bool dispatching : {false, true}) {
        SCOPED_TRACE(dispatching ? "during dispatch" : "between frames");
        auto& scene = engine().stage().sceneLayer().add<eng::Group>();
        auto& below = scene.add<eng::Rect>(10, 10);
        StyledOptions o;
        o.text = "IN ITS PLACE";
        o.glowOffset = 2;
        auto& st = addStyledText(scene, engine(), o, eng::Platform::iOS);
        auto& above = scene.add<eng::Rect>(10, 10);
        EXPECT_EQ(st.parent(), &scene);
        EXPECT_EQ(scene.indexOf(st), 1u);
        EXPECT_EQ(top().numChildren(), 0u) << "never passes through the top layer";

        if (dispatching) engine().stage().beginDispatch();
        auto fresh = recreateStyledText(engine(), st.handle(), eng::Platform::iOS);
        // The old text leaves the stage when the dispatch ends and the stage is flushed. The child
        // count of 3 below holds after that, not before.
        if (dispatching) {
            engine().stage().endDispatch();
            engine().stage().flush();
        }
        ASSERT_TRUE(fresh);
        ASSERT_EQ(scene.numChildren(), 3u);
        EXPECT_EQ(scene.indexOf(below), 0u);
        EXPECT_EQ(scene.indexOf(*fresh.get()), 1u);
        EXPECT_EQ(scene.indexOf(above), 2u);
        // Removes the whole scene group, so the second pass starts with a new one.
        scene.removeSelf();
    }
}

// During a dispatch the old object lives on until the flush, so its handle still resolves. It has
// to be hidden straight away, or the old and the new text could both be drawn.
TEST_F(StyledTextTest, RecreateDuringDispatchHidesTheOldOneAtOnce) {
    auto& st = styled({});
    auto oldHandle = st.handle();
    engine().stage().beginDispatch();
    auto fresh = recreateStyledText(engine(), oldHandle, eng::Platform::iOS);
    ASSERT_TRUE(oldHandle);
    EXPECT_FALSE(oldHandle->isVisible);
    engine().stage().endDispatch();
    engine().stage().flush();
    EXPECT_FALSE(oldHandle);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->isVisible);
}

// An empty handle gives an empty handle back. A plain text holds no StyledOptions to rebuild from,
// so the same object is returned and is not replaced.
TEST_F(StyledTextTest, RecreateOfNothingOrOfAPlainTextIsHarmless) {
    EXPECT_FALSE(recreateStyledText(engine(), {}, eng::Platform::Android));
    StyledOptions o;
    o.text = "Your report";
    o.safeAndroid = true;
    auto& plain = addStyledText(engine().stage().topLayer(), engine(), o, eng::Platform::Android);
    // Makes sure the Android path with safeAndroid really gave the plain kind, since the check
    // below would mean little for a styled one.
    ASSERT_STREQ(plain.typeName(), "text");
    auto h = plain.handle();
    auto back = recreateStyledText(engine(), h, eng::Platform::Android);
    EXPECT_TRUE(back.sameAs(&plain)) << "nothing to rebuild it from: it stays";
}

// A plain text needs both safeAndroid and the Android platform. The same options are run through
// the other combinations: iOS with the flag set, and Android with it off, both give a StyledText.
TEST_F(StyledTextTest, SafeAndroidGivesAPlainTextOnAndroidOnly) {
    StyledOptions o;
    o.text = "Plain";
    o.size = 30;
    o.x = 100;
    o.y = 120;
    o.width = 150;
    o.align = eng::TextAlign::Right;
    o.font = "Lato-Italic";
    o.textColor = ColorSpec{239, 231, 145, 255};
    o.glowOffset = 1;
    o.shadowOffset = 2;
    o.safeAndroid = true;

    auto* plain =
        dynamic_cast<eng::Text*>(&addStyledText(engine().stage().topLayer(), engine(), o, eng::Platform::Android));
    ASSERT_NE(plain, nullptr);
    EXPECT_DOUBLE_EQ(plain->textSpec().size, 30) << "fontSize defaults to size";
    EXPECT_EQ(plain->textSpec().font, "Lato-Italic");
    EXPECT_EQ(plain->textSpec().align, eng::TextAlign::Right);
    EXPECT_DOUBLE_EQ(*plain->textSpec().wrapWidth, 150);
    EXPECT_DOUBLE_EQ(plain->x, 100);
    EXPECT_DOUBLE_EQ(plain->y, 120);
    expectColor(plain->color, 239 / 255.0, 231 / 255.0, 145 / 255.0, 1);

    // fontSize overrides size for the plain text. Further down the full version still uses 30, so
    // the one set of options can hold a size for each kind.
    o.fontSize = 18;
    auto* sized =
        dynamic_cast<eng::Text*>(&addStyledText(engine().stage().topLayer(), engine(), o, eng::Platform::Android));
    ASSERT_NE(sized, nullptr);
    EXPECT_DOUBLE_EQ(sized->textSpec().size, 18);

    auto* full =
        dynamic_cast<StyledText*>(&addStyledText(engine().stage().topLayer(), engine(), o, eng::Platform::iOS));
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->numChildren(), 3u);
    EXPECT_DOUBLE_EQ(full->mainText()->textSpec().size, 30) << "fontSize is the plain text's only";
    o.safeAndroid = false;
    EXPECT_NE(
        dynamic_cast<StyledText*>(&addStyledText(engine().stage().topLayer(), engine(), o, eng::Platform::Android)),
        nullptr);
}

// A shadow offset of 1 is too small to get a layer, so the shadow colour has no effect here and
// there are 2 children: glow and main text. The label must match the input exactly, with its
// leading space and symbols.
TEST_F(StyledTextTest, StatusBarLineIsAGlowOnlyTextWithItsSymbols) {
    StyledOptions o;
    o.text = " Level 3:  Rookie   \u2605   MA: 4   \u2605   XP: 120";
    o.textColor = ColorSpec{255, 255, 255, 255};
    o.x = 160;
    o.y = engine().viewport().safeScreenOriginY() + 10;
    o.size = 12;
    o.font = "Lato-Semibold";
    o.shadowOffset = 1;
    o.shadowColor = ColorSpec{0, 0, 0, 80};
    o.glowOffset = 1;
    o.glowColor = ColorSpec{0, 0, 0, 180};
    auto& st = styled(o);
    EXPECT_EQ(st.numChildren(), 2u);
    EXPECT_EQ(st.stats().glowCopies, 16);
    EXPECT_EQ(st.stats().shadowCopies, 0);
    EXPECT_EQ(st.mainText()->lineCount(), 1);
    EXPECT_EQ(st.label(), *o.text);
}

// Writes the title with and without its styling for a person to look at.
TEST_F(StyledTextTest, TitleLooksStyled) {
    auto& sky = engine().stage().backgroundLayer().add<eng::Rect>(400, 700);
    sky.fill = eng::Color::rgb255(90, 140, 210);
    sky.x = 160;
    sky.y = 240;
    StyledOptions o;
    o.text = "CHOOSE YOUR\nMISSION...";
    o.textColor = ColorSpec{255, 255, 255, 255};
    o.font = "Adventure";
    o.size = 44;
    o.glowColor = ColorSpec{41, 75, 160, 255};
    o.glowOffset = 1;
    o.shadowOffset = 2;
    o.y = 90;
    auto& title = styled(o);
    // Copied from the title's options so that the two differ in the offsets and in y alone. The
    // missing offsets, not the colours, are what leaves the plain one without layers.
    StyledOptions plainOpts = o;
    plainOpts.glowOffset.reset();
    plainOpts.shadowOffset.reset();
    plainOpts.y = 250;
    auto& plain = styled(plainOpts);
    const auto frame = host.snapshot();
    // The glow and the shadow darken the light sky around the letters;
    // around the plain text the sky stays as it is.
    auto darkAround = [&](const StyledText& t) {
        const auto* main = t.mainText().get();
        // Half the text's size plus 3 units on each side, because the group's position is the
        // centre of the main text. The margin takes in the glow and shadow just outside the
        // letters.
        const double w = main->width() / 2 + 3, h = main->height() / 2 + 3;
        int dark = 0;
        // Tests the red byte. The sky has red 90 and the letters 255, so blends of those two never
        // fall below 70. The glow has red 41, and a half-black shadow takes the sky to about 45,
        // so both count as dark.
        eachPixel(frame, {t.x - w, t.y - h, t.x + w, t.y + h}, [&](const std::uint8_t* p) { dark += p[0] < 70; });
        return dark;
    };
    EXPECT_GT(darkAround(title), 2000);
    EXPECT_EQ(darkAround(plain), 0);
    // A picture is written just when the variable names a directory. Otherwise the test leaves no
    // file behind.
    if (const char* dir = std::getenv("PLUMORA_SHOT_DIR")) host.screenshot(std::string(dir) + "/styled_title.png");
}

// Texts with the same picture share one texture, so the checks compare texture pointers and not
// pixels. Two texts of equal content and glow must point to the same one, and a change in either
// must give another.
TEST_F(StyledTextTest, LayersMadeOnceServeTheSameTextAgainUntilTheAppGoesToTheBackground) {
    auto opts = [](const char* text, double glow) {
        StyledOptions o;
        o.text = text;
        o.size = 30;
        o.shadowOffset = 2;
        o.glowOffset = glow;
        o.glowColor = ColorSpec{0.2, 0.9, 0.3, 1};
        return o;
    };
    // Gives null for a missing layer as well as for one whose texture is not made yet. That is why
    // the pointers are checked against null before they are compared.
    auto texture = [](const eng::Handle<eng::Image>& h) { return h ? h->texture().get() : nullptr; };
    StyledText& first = styled(opts("AWESOME", 3));
    StyledText& again = styled(opts("AWESOME", 3));
    StyledText& longer = styled(opts("AWESOMER", 3));
    StyledText& wider = styled(opts("AWESOME", 4));
    EXPECT_TRUE(first.layersPending());
    host.snapshot();  // layers are made when first drawn
    EXPECT_FALSE(first.layersPending());
    ASSERT_NE(texture(first.glowLayer()), nullptr);
    EXPECT_EQ(texture(again.glowLayer()), texture(first.glowLayer()));
    EXPECT_EQ(texture(again.shadowLayer()), texture(first.shadowLayer()));
    EXPECT_EQ(again.stats().glowCopies, first.stats().glowCopies);
    EXPECT_DOUBLE_EQ(again.glowLayer()->x, first.glowLayer()->x);
    EXPECT_DOUBLE_EQ(again.glowLayer()->width(), first.glowLayer()->width());
    // Another text or another glow is another picture.
    ASSERT_NE(texture(longer.glowLayer()), nullptr);
    ASSERT_NE(texture(wider.glowLayer()), nullptr);
    EXPECT_NE(texture(longer.glowLayer()), texture(first.glowLayer()));
    EXPECT_NE(texture(wider.glowLayer()), texture(first.glowLayer()));

    // After the background the layers are made afresh, and look the same.
    const auto before = eng::snapshotGroup(engine().graphics(), first, eng::drawnArea(first)).pixels;
    engine().systemEvent(eng::SystemEventType::ApplicationSuspend);
    StyledText& fresh = styled(opts("AWESOME", 3));
    // Both texts are drawn at the same spot, so that pixel rounding falls the same way and the
    // bytes can be compared exactly.
    fresh.x = first.x;
    fresh.y = first.y;
    const auto after = eng::snapshotGroup(engine().graphics(), fresh, eng::drawnArea(fresh)).pixels;
    ASSERT_NE(texture(fresh.glowLayer()), nullptr);
    // first keeps the texture it already had, so a different pointer shows that the suspend
    // emptied the shared store and the new text did not take its layer from there.
    EXPECT_NE(texture(fresh.glowLayer()), texture(first.glowLayer()));
    EXPECT_EQ(after.width, before.width);
    EXPECT_EQ(after.height, before.height);
    EXPECT_TRUE(after.rgba == before.rgba);
}

// A styled text comes in whole: its glow, shadow and letters show together
// or not at all, the first frame with the time starts one (its letters drawn,
// its layers blurred beside the game) and a later frame shows it; one made
// before shows at once.
TEST_F(StyledTextTest, GlowAndLettersComeInTogetherOnFramesWithTime) {
    auto opts = [](const char* text) {
        StyledOptions o;
        o.text = text;
        o.shadowOffset = 2;
        o.glowOffset = 2;
        return o;
    };
    StyledText& a = styled(opts("FIRST"));
    StyledText& b = styled(opts("SECOND"));
    // A text counts as whole when neither its layers nor its glyphs are pending. Checking one
    // alone would miss letters shown without their glow.
    auto whole = [](StyledText& st) { return !st.layersPending() && !st.mainText()->glyphsPending(); };
    // Noted before anything is drawn, to show later that the finished picture does not move or
    // resize the layer.
    const double glowX = a.glowLayer()->x, glowW = a.glowLayer()->width();
    // With no time at all a frame may make nothing, but the frame after it must make one piece. So
    // of the two frames below the first makes nothing and the second makes the letters of a,
    // leaving b for later.
    engine().setDrawBudget(std::chrono::microseconds(0));
    for (int frame = 0; frame < 2; ++frame) {
        host.advance(16);
        engine().prepareFrame();
    }
    EXPECT_FALSE(a.mainText()->glyphsPending()) << "a frame after one that made nothing makes a piece";
    EXPECT_TRUE(b.mainText()->glyphsPending()) << "no time left for a second";
    int frames = 2;
    // Bounded to 500 frames so that a text that never completes fails the ASSERT below and does
    // not loop for ever.
    for (; frames < 500 && !(whole(a) && whole(b)); ++frames) {
        EXPECT_TRUE(engine().drawingLeft());
        // Real time has to pass for the worker threads to blur, whereas host.advance moves the
        // engine's own clock.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        host.advance(16);
        engine().prepareFrame();
        // The rule holds on each frame along the way, not just at the end: once a text's layers
        // are ready, its letters must be ready too.
        for (StyledText* st : {&a, &b})
            if (!st->layersPending()) {
                EXPECT_FALSE(st->mainText()->glyphsPending());
            }
    }
    ASSERT_TRUE(whole(a) && whole(b));
    EXPECT_GE(frames, 3);
    EXPECT_FALSE(engine().drawingLeft());
    // Placed when built, where the made picture lies.
    EXPECT_DOUBLE_EQ(a.glowLayer()->x, glowX);
    EXPECT_DOUBLE_EQ(a.glowLayer()->width(), glowW);
    ASSERT_TRUE(a.glowLayer()->texture());

    // No frame is prepared between building and checking, so the layers must come from the kept
    // pictures at once, even with a draw budget of zero.
    StyledText& again = styled(opts("FIRST"));
    EXPECT_FALSE(again.layersPending()) << "the same picture, kept";
    EXPECT_EQ(again.glowLayer()->texture(), a.glowLayer()->texture());
}

// A text discarded while its glow is being blurred goes at once: its blurs
// are cancelled, never waited for (the game thread goes on while a worker
// still holds one).
TEST(StyledTextBlur, ATextDiscardedMidBlurDoesNotWaitForTheBlur) {
    std::latch blurring(1);
    // Glow and shadow can be blurred by two workers at the same time. arrived lets just the first
    // of them count the latch down, as a latch of 1 must not be counted down twice.
    std::atomic<bool> arrived = false, gateTimedOut = false;
    std::promise<void> open;
    // Shared, because more than one worker may wait on the gate, and a plain future must not be
    // waited on from several threads like this.
    const std::shared_future<void> opened = open.get_future().share();
    eng::WorkPool::Options work;
    work.threads = 2;
    // The test holds each blur as it begins; a wait on it gives up after a
    // long while, so that a game thread waiting for the blur fails the test
    // instead of hanging it.
    work.beforeTask = [&](const std::string& what) {
        // Tasks other than blurs pass straight through, so holding the gate does not stop
        // unrelated work.
        if (what.find("blurring") == std::string::npos) return;
        if (!arrived.exchange(true)) blurring.count_down();
        if (opened.wait_for(std::chrono::seconds(30)) != std::future_status::ready) gateTimedOut = true;
    };
    // Declared after the latch, the promise and the flags that the callback captures by reference.
    // Locals are destroyed in reverse order, so these outlive the engine and its workers.
    eng::HeadlessEngine host{PLUMORA_TEST_RESOURCES, 750, 1334, 0, 1700000000, work};
    StyledOptions o;
    o.text = "HELD";
    o.shadowOffset = 2;
    o.glowOffset = 2;
    // Holds a handle and not a reference, so the test can ask after the removal whether the object
    // is gone.
    const eng::Handle<eng::DisplayObject> text =
        addStyledText(host.engine().stage().topLayer(), host.engine(), o, eng::Platform::iOS).handle();
    // A generous budget, so that a single frame gets through the letters and hands out the blurs.
    host.engine().setDrawBudget(std::chrono::seconds(10));
    host.engine().prepareFrame();  // the letters, then the blurs beside the game
    // Goes on once a worker stands inside the gate. Without this the text might be removed before
    // a blur had begun, and the test would prove nothing.
    blurring.wait();
    text->removeSelf();
    EXPECT_FALSE(text.get());
    // Opens the gate before the engine goes out of scope, so that the held workers can finish. Had
    // removeSelf waited for them, the 30 seconds would have run out first and set gateTimedOut.
    open.set_value();
    EXPECT_FALSE(gateTimedOut) << "the game thread waited for the blur of a text it discarded";
}

// In a build without threads the blur is the game thread's, at the next
// frame's pump: not inside the draw that asked for it, and the text comes
// in whole a frame later, as with threads.
TEST(StyledTextBlur, WithoutThreadsTheGlowIsMadeAtTheNextFrame) {
    eng::HeadlessEngine host{PLUMORA_TEST_RESOURCES, 750, 1334, 0, 1700000000, eng::WorkPool::withThreads(0)};
    StyledOptions o;
    o.text = "LATER";
    o.glowOffset = 2;
    auto* st = dynamic_cast<StyledText*>(
        &addStyledText(host.engine().stage().topLayer(), host.engine(), o, eng::Platform::iOS));
    ASSERT_TRUE(st);
    // The budget is large, so a layer still pending after the first frame is waiting for the next
    // pump and not for time.
    host.engine().setDrawBudget(std::chrono::seconds(10));
    host.engine().prepareFrame();
    EXPECT_TRUE(st->layersPending());
    EXPECT_TRUE(host.engine().drawingLeft());
    // The second frame does the blur on the game thread before it returns, so no sleep or loop is
    // needed here, unlike in the tests with workers.
    host.advance(16);
    host.engine().prepareFrame();
    EXPECT_FALSE(st->layersPending());
    EXPECT_TRUE(st->glowLayer()->texture());
    EXPECT_FALSE(host.engine().drawingLeft());
}

// A styled page longer than the window glows from all its lines, those
// without a texture yet too: scrolled to its end, it looks as if it had
// been drawn whole there.
TEST(StyledTextBands, APageLongerThanTheWindowGlowsWholeWhereverItIsScrolledTo) {
    std::string page;
    for (int i = 0; i < 40; ++i) page += "Line " + std::to_string(i) + ": take a photo of something blue.\n";
    // Builds the same page in whichever engine it is given, so that the scrolled and the reference
    // picture come from identical options.
    auto pageIn = [&](eng::HeadlessEngine& host) -> StyledText& {
        StyledOptions o;
        o.text = page;
        o.size = 20;
        o.width = 280;
        // FIXME: in a face whose lines are taller than its glyphs (Lato) the
        // bands land a pixel off the whole page on the software renderer;
        // the face this was made to hold for is kept until that is found.
        o.font = "Fallback";
        o.align = eng::TextAlign::Left;
        o.shadowOffset = 2;
        o.glowOffset = 2;
        o.x = 160;
        auto* st = dynamic_cast<StyledText*>(
            &addStyledText(host.engine().stage().topLayer(), host.engine(), std::move(o), eng::Platform::iOS));
        // Throws because a reference has to be returned. A fatal googletest assertion needs a
        // function that returns void.
        if (!st) throw std::runtime_error("no styled text");
        return *st;
    };
    auto endAt = [](eng::HeadlessEngine& host, StyledText& st) {
        const auto& vp = host.engine().viewport();
        // y is the text's centre, so this puts its bottom edge 20 units above the bottom of the
        // window: adding half the height back gives exactly that line.
        st.y = vp.screenOriginY + vp.actualContentHeight - 20 - st.height() / 2;
    };

    eng::HeadlessEngine window{PLUMORA_TEST_RESOURCES, 1600, 2560};
    StyledText& scrolled = pageIn(window);
    // The page must be more than two windows long, so that its end is well out of sight while its
    // top is showing.
    ASSERT_GT(scrolled.height(), 2 * window.engine().viewport().actualContentHeight);
    // The mirror image of endAt: the top edge of the page sits 20 units below the top of the
    // window.
    scrolled.y = window.engine().viewport().screenOriginY + 20 + scrolled.height() / 2;
    window.engine().setDrawBudget(std::chrono::seconds(10));
    // The blur of a page at this density takes a while beside the game,
    // the more so on a busy machine.
    auto settle = [&] {
        // The limit is on real time, because the blur runs on real threads. When it runs out, the
        // loop simply ends and the checks after settle report the failure.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            window.advance(16);
            window.engine().prepareFrame();
            if (!window.engine().drawingLeft() && !scrolled.layersPending()) break;
        }
    };
    settle();
    ASSERT_FALSE(scrolled.layersPending());
    ASSERT_FALSE(scrolled.mainText()->bandsHeld().back()) << "the end is made for the glow, with no texture";
    endAt(window, scrolled);
    // The glow is finished already, but the last lines get a texture of their own once they come
    // into view, so frames are run again before the picture is taken.
    settle();
    EXPECT_TRUE(scrolled.mainText()->bandsHeld().back());
    const auto shown = window.snapshot();

    // Drawn whole where it was scrolled to, by a game with layers of its own.
    eng::HeadlessEngine whole{PLUMORA_TEST_RESOURCES, 1600, 2560};
    // This page is at its end from the start and drawn by a snapshot in a second engine, so no
    // band or layer from the scrolled one can be reused.
    StyledText& drawn = pageIn(whole);
    endAt(whole, drawn);
    const auto expected = whole.snapshot();
    ASSERT_EQ(shown.rgba.size(), expected.rgba.size());
    // most is the largest difference in any byte. inked counts pixels with a bright red byte,
    // which keeps two blank frames from passing as equal.
    int most = 0, inked = 0;
    for (std::size_t i = 0; i < shown.rgba.size(); ++i) {
        most = std::max(most, std::abs(shown.rgba[i] - expected.rgba[i]));
        inked += i % 4 == 0 && expected.rgba[i] > 128;
    }
    EXPECT_LE(most, 2);
    EXPECT_GT(inked, 10000) << "the end of the page is on screen";
}

namespace {

// A glow or shadow layer as it was made before layers were stored coarse
// and white: at full resolution, in its colour, from the same glyph mask.
// Set on `img` in place of the new picture.
void madeAtFullResolution(eng::Engine& engine, const StyledText& st, eng::Image& img, const eng::Color& color,
                          double offset, double glowOffset) {
    // Works in two spaces: copies are laid out in pixels at the screen's density, and the finished
    // image is sized and placed in content units around the main text.
    eng::Graphics& g = engine.graphics();
    const double ppu = g.pixelsPerUnit();
    eng::Group temp;
    temp.x = engine.viewport().contentWidth / 2;
    temp.y = engine.viewport().contentHeight / 2;
    // Uses the text spec of the styled text itself, so font, size, wrapping and alignment match
    // and the glyph mask is the same.
    temp.add<eng::Text>(g, st.mainText()->textSpec());
    const auto mask = eng::snapshotGroup(g, temp, eng::drawnArea(temp)).pixels;
    // Must follow the layer code's own rule that a glow of 1 reaches 1.5. The loop then steps by 1
    // from -reach to reach, and the 1e-9 keeps the last step from being lost to rounding. With no
    // glow there is one copy at 0.
    const double reach = glowOffset == 1 ? 1.5 : glowOffset;
    std::vector<double> offsets;
    for (double o = -reach; o <= reach + 1e-9; o += 1) offsets.push_back(o);
    if (glowOffset <= 0) offsets = {0};
    const auto blur = eng::blurInPixels(2, 1.5, ppu);
    // One pixel more than the blur size on each side, so the blur can fade out before it reaches
    // the edge of the picture.
    const int pad = blur.blurSize + 1;
    const double lo = offsets.front(), span = offsets.back() - lo;
    const int w = static_cast<int>(std::ceil(span * ppu + mask.width)) + 2 * pad;
    const int h = static_cast<int>(std::ceil(span * ppu + mask.height)) + 2 * pad;
    std::vector<double> at;
    // Shifted so that the first copy starts right after the padding. At 2 pixels per unit, offsets
    // -1.5 to 1.5 become pad, pad + 2, pad + 4 and pad + 6.
    for (double o : offsets) at.push_back((o - lo) * ppu + pad);
    const auto pixels =
        eng::blurredCopies(mask, at, at, color.a, w, h, blur.blurSize, blur.sigma, {color.r, color.g, color.b, 1});
    img.setTexture(g.textureFromPixels(pixels), w / ppu, h / ppu);
    // The pixels already carry the colour, so the tint must be white. The tint left over from the
    // coarse layer would colour them a second time.
    img.tint = {1, 1, 1, 1};
    // Finds the image's centre from its left edge. Take a text 100 wide, 2 pixels per unit, a mask
    // of 200 pixels and reach 1.5. The left edge is at offset - 51.5 - pad / 2 and half the width
    // is 51.5 + pad / 2, so the centre falls on offset. When w is rounded up, the centre moves by
    // a fraction of a pixel.
    img.x = offset + lo - st.mainText()->width() / 2 - pad / ppu + w / (2 * ppu);
    img.y = offset + lo - st.mainText()->height() / 2 - pad / ppu + h / (2 * ppu);
}

}  // namespace

// Layers are stored as coverage at a fraction of the resolution and drawn
// back up tinted: on screen they must look as they did at full resolution
// in their colour, at a phone's density and at the large tablet's (where
// they are stored coarsest), over light and dark skies.
TEST(StyledTextLook, CoarseLayersDrawAsTheFullResolutionOnes) {
    struct Case {
        const char* what;
        StyledOptions o;
        eng::Color sky;
    };
    auto make = [](const char* text, const char* font, double size, std::optional<double> width, double glow,
                   double shadow, ColorSpec glowColor, std::optional<ColorSpec> shadowColor) {
        StyledOptions o;
        o.text = text;
        o.font = font;
        o.size = size;
        o.width = width;
        o.glowOffset = glow;
        o.shadowOffset = shadow;
        o.glowColor = glowColor;
        o.shadowColor = shadowColor;
        o.textColor = ColorSpec{255, 255, 255, 255};
        return o;
    };
    // The cases vary what could show a coarse layer up: large and small letters, one line and
    // several, opaque and half-transparent colours. The paragraph's shadow offset of 0 gives no
    // shadow layer, so just its glow is compared.
    const std::vector<Case> cases = {
        {"title", make("CHOOSE YOUR\nMISSION...", "Adventure", 48, {}, 1, 2, {41, 75, 160, 255}, {}),
         eng::Color::rgb255(90, 140, 210)},
        {"paragraph",
         make("Take a photo of something blue and tell a friend why it made you smile today.", "Lato-Regular", 20, 280,
              1, 0, {239, 231, 145, 255}, {}),
         eng::Color::rgb255(20, 30, 60)},
        {"small, wide glow, opaque shadow",
         make("x", "Lato-Regular", 14, {}, 3, 4, {255, 0, 0, 255}, ColorSpec{0, 0, 0, 1}),
         eng::Color::rgb255(200, 200, 200)},
        {"see-through glow",
         make("NEW MISSION !", "Adventure", 30, {}, 2, 3, {0, 200, 80, 128}, ColorSpec{0, 0, 0, 80}),
         eng::Color::rgb255(0, 0, 0)},
    };
    // Headless screens have half the device's pixels: the last is the large
    // tablet at its own density.
    for (const auto& [pw, ph] : {std::pair{750, 1334}, std::pair{1600, 2560}, std::pair{3200, 5120}}) {
        // A new engine for each density, so layers made for one screen are not around for the
        // next.
        eng::HeadlessEngine host{PLUMORA_TEST_RESOURCES, pw, ph};
        eng::Engine& engine = host.engine();
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(pw) + " px wide");
            auto& sky = engine.stage().backgroundLayer().add<eng::Rect>(400, 700);
            sky.fill = c.sky;
            sky.x = 160;
            sky.y = 240;
            auto& st =
                dynamic_cast<StyledText&>(addStyledText(engine.stage().topLayer(), engine, c.o, eng::Platform::iOS));
            // This first snapshot also makes the layers, so it has to come before their textures
            // are measured or replaced.
            const auto coarse = host.snapshot();
            ASSERT_TRUE(st.glowLayer());
            // Reads the texture set at the moment of the call: the coarse one now, and the
            // full-size one when it is called again after the swap.
            auto pixels = [&] {
                const auto& t = *st.glowLayer()->texture();
                return static_cast<long long>(t.pixelWidth()) * t.pixelHeight();
            };
            const long long coarsePixels = pixels();
            const double glowOffset = *c.o.glowOffset;
            if (auto* glow = st.glowLayer().get())
                madeAtFullResolution(engine, st, *glow, drawColor(*c.o.glowColor), 0, glowOffset);
            // The shadow gets its own offset but the glow's spread, as in the real layers. A
            // missing shadow colour means black at half opacity.
            if (auto* shadow = st.shadowLayer().get())
                madeAtFullResolution(engine, st, *shadow, drawColor(c.o.shadowColor.value_or(ColorSpec{0, 0, 0, 0.5})),
                                     *c.o.shadowOffset, glowOffset);
            const auto full = host.snapshot();
            // About a sixteenth of the pixels where the blur spans many of them.
            EXPECT_LE(coarsePixels * (pw == 3200 ? 14 : 1), pixels());
            ASSERT_EQ(coarse.rgba.size(), full.rgba.size());
            int most = 0;
            double sum = 0;
            std::size_t inLayer = 0;
            for (std::size_t i = 0; i < full.rgba.size(); i += 4) {
                // The largest difference among red, green and blue stands for the pixel. Alpha is
                // left out.
                int here = 0;
                for (int k = 0; k < 3; ++k) here = std::max(here, std::abs(coarse.rgba[i + k] - full.rgba[i + k]));
                most = std::max(most, here);
                sum += here;
                // Where the layers show at all: the pixels that differ from the sky.
                const auto sky8 = [&](float v) { return static_cast<int>(v * 255 + 0.5f); };
                // Counts pixels that differ from the bare sky, the letters among them. The mean is
                // taken over these and not over the whole frame, where untouched sky would hide a
                // difference in the layers.
                if (std::abs(full.rgba[i] - sky8(c.sky.r)) + std::abs(full.rgba[i + 1] - sky8(c.sky.g)) +
                        std::abs(full.rgba[i + 2] - sky8(c.sky.b)) >
                    0)
                    ++inLayer;
            }
            // Also keeps the division below from having a zero divisor.
            ASSERT_GT(inLayer, 100u) << "the layers show";
            const double mean = sum / static_cast<double>(inLayer);
            EXPECT_LE(most, 12) << "no pixel far off";
            EXPECT_LE(mean, 2) << "and on the whole the same";
            // Text and sky both go before the next case, which would otherwise be drawn together
            // with this one.
            st.removeSelf();
            sky.removeSelf();
        }
    }
}
