#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/desktop/frame_stats.hpp"
#include "engine/desktop/sdl_graphics.hpp"
#include "engine/facade/engine.hpp"
#include "engine_fixture.hpp"

using namespace eng;

using FrameTest = EngineFixture;

namespace {
// Prepares and, when it changed, draws the frame the way the window loop does.
bool drawIfChanged(Engine& e) {
    if (!e.prepareFrame()) return false;
    e.drawPrepared();
    return true;
}
}  // namespace

TEST_F(FrameTest, AFrameIsDrawnOnlyWhenWhatItShowsChanged) {
    auto& r = stage().sceneLayer().add<Rect>(40, 40);
    r.x = r.y = 100;
    auto& t = stage().sceneLayer().add<Text>(engine().graphics(), TextSpec{"12:00", "Lato-Regular", 20, std::nullopt});
    EXPECT_TRUE(drawIfChanged(engine()));
    EXPECT_FALSE(drawIfChanged(engine()));
    advance(1000);
    EXPECT_FALSE(drawIfChanged(engine())) << "time passing alone changes nothing on screen";

    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Step> steps = {
        {"moved", [&] { r.x += 1; }},
        {"faded", [&] { r.alpha = 0.5; }},
        {"recoloured",
         [&] {
             r.fill = Color{1, 0, 0, 1};
         }},
        {"hidden", [&] { r.isVisible = false; }},
        {"shown", [&] { r.isVisible = true; }},
        // Same size, new glyphs: the new texture may take the old one's address.
        {"retexted", [&] { t.setText("12:01"); }},
        {"removed", [&] { r.removeSelf(); }},
    };
    for (const auto& s : steps) {
        s.change();
        EXPECT_TRUE(drawIfChanged(engine())) << s.what;
        EXPECT_FALSE(drawIfChanged(engine())) << s.what << ", then at rest";
    }
}

TEST_F(FrameTest, RunningTweensAndExposedWindowsDraw) {
    auto& r = stage().sceneLayer().add<Rect>(40, 40);
    drawIfChanged(engine());
    TweenOptions o;
    o.time = 500;
    engine().tweens().to(r, {.x = 200.0}, o);
    int drawn = 0;
    for (int i = 0; i < 20; ++i) {
        advance(16);
        if (drawIfChanged(engine())) ++drawn;
    }
    EXPECT_EQ(drawn, 20);
    advance(1000);
    drawIfChanged(engine());
    EXPECT_FALSE(drawIfChanged(engine()));
    engine().invalidateFrame();
    EXPECT_TRUE(drawIfChanged(engine()));
    engine().setViewport(Viewport::letterbox(750, 1334, 0, 375, 667));
    EXPECT_TRUE(drawIfChanged(engine()));
}

// A frame whose time is used up makes no first pictures, unless the frame
// before it made none either: then it makes one, so they come in one every
// other frame at worst. Without a budget a frame makes them all.
TEST_F(FrameTest, NewTextsComeInOverFramesWhenAFrameHasNoTimeLeft) {
    auto made = [](const std::vector<Text*>& texts) {
        int n = 0;
        for (auto* t : texts) n += !t->glyphsPending();
        return n;
    };
    std::vector<Text*> texts;
    for (const char* s : {"one", "two", "three"})
        texts.push_back(&stage().sceneLayer().add<Text>(engine().graphics(), TextSpec{s, "Lato-Regular", 20}));
    EXPECT_EQ(made(texts), 0) << "laid out only";
    EXPECT_GT(texts[0]->width(), 0);

    engine().setDrawBudget(std::chrono::microseconds(0));
    // Frames with no time at all: one picture every other frame.
    for (int frame = 1; frame <= 6; ++frame) {
        advance(16);
        drawIfChanged(engine());
        EXPECT_EQ(made(texts), frame / 2) << "frame " << frame;
        EXPECT_EQ(engine().drawingLeft(), frame < 6);
        EXPECT_EQ(engine().animating(), frame < 6) << "a frame with pictures left asks for the next";
    }
    advance(16);
    EXPECT_FALSE(drawIfChanged(engine())) << "all in, at rest";

    // A text let go while hidden comes back the same way.
    texts[1]->releaseGlyphs();
    texts[2]->releaseGlyphs();
    for (int frame = 0; frame < 2; ++frame) {
        advance(16);
        drawIfChanged(engine());
    }
    EXPECT_EQ(made(texts), 2);

    engine().setDrawBudget(std::nullopt);
    texts.push_back(&stage().sceneLayer().add<Text>(engine().graphics(), TextSpec{"four", "Lato-Regular", 20}));
    advance(16);
    EXPECT_TRUE(drawIfChanged(engine()));
    EXPECT_EQ(made(texts), 4);
    EXPECT_FALSE(engine().drawingLeft());
}

// A text waiting unseen to fade in is made ahead in a frame's spare time,
// and only then: not on a frame without time left, nor by a draw without a
// budget.
TEST_F(FrameTest, TransparentTextsAreMadeAheadInSpareTimeOnly) {
    auto& t = stage().sceneLayer().add<Text>(engine().graphics(), TextSpec{"soon", "Lato-Regular", 20});
    t.alpha = 0;
    host.snapshot();
    EXPECT_TRUE(t.glyphsPending());
    engine().setDrawBudget(std::chrono::microseconds(0));
    advance(16);
    engine().prepareFrame();
    EXPECT_TRUE(t.glyphsPending());
    engine().setDrawBudget(std::chrono::seconds(10));
    advance(16);
    engine().prepareFrame();
    EXPECT_FALSE(t.glyphsPending());
}

// A page of text at a tablet's density is drawn into its texture a band of
// lines at a time over several frames, and comes out as drawn in one go.
TEST(TextBands, ALongTextComesInBandsAndLooksAsDrawnInOneGo) {
    HeadlessEngine host{PLUMORA_TEST_RESOURCES, 1600, 2560};
    Engine& engine = host.engine();
    std::string page;
    for (int i = 0; i < 12; ++i) page += "Take a photo of something blue and tell a friend why it made you smile. ";
    auto& t = engine.stage().sceneLayer().add<Text>(engine.graphics(), TextSpec{page, "Lato-Regular", 20, 280.0});
    t.x = 160;
    t.y = 240;
    const double ppu = engine.graphics().pixelsPerUnit();
    ASSERT_GT(t.width() * t.height() * ppu * ppu, bandedTextPixels) << "long enough to be banded";

    engine.setDrawBudget(std::chrono::microseconds(0));
    int frames = 0;
    for (; frames < 100 && t.glyphsPending(); ++frames) {
        host.advance(16);
        engine.prepareFrame();
    }
    EXPECT_FALSE(t.glyphsPending());
    EXPECT_GE(frames, 3) << "a band a frame";
    const auto banded = host.snapshot();

    t.releaseGlyphs();
    engine.setDrawBudget(std::nullopt);
    const auto whole = host.snapshot();
    ASSERT_EQ(banded.rgba.size(), whole.rgba.size());
    // The whole goes through one more conversion of its pixels: a step of
    // rounding at most.
    int most = 0;
    for (std::size_t i = 0; i < whole.rgba.size(); ++i) most = std::max(most, std::abs(banded.rgba[i] - whole.rgba[i]));
    EXPECT_LE(most, 1);
    int inked = 0;
    for (std::size_t i = 0; i < whole.rgba.size(); i += 4) inked += whole.rgba[i] > 128;
    EXPECT_GT(inked, 10000) << "the page is on screen";
}

// A page longer than the window holds textures only for the bands near
// what is on show: those further down come in as it is scrolled to them,
// and those left far behind are let go. A draw without a budget (a
// screenshot) makes them all.
TEST(TextBands, APageLongerThanTheWindowHoldsTexturesOnlyNearWhatIsOnShow) {
    HeadlessEngine host{PLUMORA_TEST_RESOURCES, 1600, 2560};
    Engine& engine = host.engine();
    std::string page;
    for (int i = 0; i < 60; ++i) page += "Line " + std::to_string(i) + ": take a photo of something blue.\n";
    auto& t = engine.stage().sceneLayer().add<Text>(engine.graphics(), TextSpec{page, "Lato-Regular", 20, 280.0});
    const double window = engine.viewport().actualContentHeight, top = engine.viewport().screenOriginY;
    ASSERT_GT(t.height(), 3 * window);
    t.anchorY = 0;
    t.x = 160;
    t.y = top;
    auto settle = [&] {
        for (int frame = 0; frame < 20; ++frame) {
            host.advance(16);
            engine.prepareFrame();
            if (!engine.drawingLeft()) break;
        }
    };
    engine.setDrawBudget(std::chrono::seconds(10));
    settle();
    auto held = t.bandsHeld();
    ASSERT_GT(held.size(), 10u);
    EXPECT_TRUE(held.front());
    EXPECT_FALSE(held.back()) << "two screens down";
    const auto count = [](const std::vector<bool>& v) { return std::count(v.begin(), v.end(), true); };
    EXPECT_LT(count(held), static_cast<long>(held.size()) / 2);

    // Scrolled to its end: the last lines come in, the first are let go.
    t.y = top + window - t.height();
    settle();
    held = t.bandsHeld();
    EXPECT_TRUE(held.back());
    EXPECT_FALSE(held.front());

    engine.setDrawBudget(std::nullopt);
    host.snapshot();
    held = t.bandsHeld();
    EXPECT_EQ(count(held), static_cast<long>(held.size()));
}

TEST(FrameStatsTest, SummaryGivesPercentilesPerSceneAndCountsSlowFrames) {
    std::vector<FrameSample> samples;
    for (int i = 1; i <= 100; ++i) {
        FrameSample s;
        s.scene = "scene_menu";
        s.workMs = i * 0.1;  // 0.1 .. 10 ms
        s.intervalMs = 16.7;
        s.drawn = i % 2 == 0;
        samples.push_back(s);
    }
    FrameSample slow;
    slow.scene = "scene_list";
    slow.workMs = 300;
    slow.presentMs = 5;
    slow.drawn = true;
    samples.push_back(slow);

    const auto sum = summarizeFrames(samples);
    const auto& menu = sum.scenes.at("scene_menu");
    EXPECT_EQ(menu.frames, 100u);
    EXPECT_EQ(menu.drawn, 50u);
    EXPECT_EQ(menu.over, 0u);
    EXPECT_NEAR(menu.busyP50, 5.0, 1e-9);
    EXPECT_NEAR(menu.busyP99, 9.9, 1e-9);
    EXPECT_NEAR(menu.busyMax, 10.0, 1e-9);
    EXPECT_EQ(sum.scenes.at("scene_list").over, 1u);
    EXPECT_NEAR(sum.scenes.at("scene_list").busyMax, 305.0, 1e-9);
    EXPECT_EQ(sum.all.frames, 101u);
    const auto text = formatFrameSummary(sum);
    EXPECT_NE(text.find("scene_list"), std::string::npos);
}

TEST_F(FrameTest, ImagesNoScreenHoldsAreLetGoOnceTheCacheOutgrowsItsBudget) {
    auto& g = host.graphics();
    auto held = g.loadImage("bg1.jpg");
    ASSERT_TRUE(held);
    const Texture* heldTexture = held->texture.get();
    // Loaded and dropped at once, as a discarded screen does.
    for (const char* name : {"bg2.jpg", "bg3.jpg", "bg4.jpg", "bg5.jpg", "bg6.jpg", "bg7.jpg", "bg8.jpg"})
        ASSERT_TRUE(g.loadImage(name)) << name;
    // What is still shown keeps its texture, and a second load shares it.
    EXPECT_EQ(g.loadImage("bg1.jpg")->texture.get(), heldTexture);
    // Seven backgrounds nothing shows are over the budget: a load lets
    // them go.
    EXPECT_LE(g.unusedImageBytes(), SdlGraphics::imageCacheBudget);
    // A dropped image loads again as it was.
    auto again = g.loadImage("bg2.jpg");
    ASSERT_TRUE(again);
    EXPECT_GT(again->contentWidth, 0);
}

// A page writes most resources after the start: a face or a picture that
// was missing is found once the host says files arrived, and a picture of
// another set stands in for one the page did not fetch.
TEST(LateResources, WhatWasMissingIsFoundOnceFilesArrive) {
    const std::filesystem::path res = PLUMORA_TEST_RESOURCES;
    if (!std::filesystem::exists(res / "Lato-Italic.ttf") || !std::filesystem::exists(res / "qve@2x.png"))
        GTEST_SKIP() << "resources not built yet";
    const auto dir = std::filesystem::temp_directory_path() /
                     ("plumora_late_files_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(res / "System.ttf", dir / "System.ttf");
    std::filesystem::copy_file(res / "qve@2x.png", dir / "qve@2x.png");
    {
        HeadlessEngine host{dir, 320, 480};
        auto& g = host.graphics();
        ASSERT_EQ(g.imageSet(), 1);
        auto logo = g.loadImage("qve.png");
        ASSERT_TRUE(logo) << "the 2x picture stands in for the 1x one";
        EXPECT_EQ(logo->contentWidth, 288);

        const TextSpec italic{"Everything starts with you.", "Lato-Italic", 20, std::nullopt};
        const double before = g.measureText(italic).contentWidth;
        std::filesystem::copy_file(res / "Lato-Italic.ttf", dir / "Lato-Italic.ttf");
        EXPECT_EQ(g.measureText(italic).contentWidth, before) << "a face looked for is not looked for at every text";
        g.filesArrived();
        EXPECT_NE(g.measureText(italic).contentWidth, before) << "the face that arrived draws the text";
    }
    std::filesystem::remove_all(dir);
}
