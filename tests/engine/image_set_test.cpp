/*
 * Checks which of the three image sets is loaded for the pixels a screen is drawn in, from the
 * bare calculation up to a real window. The table tests the choice alone; the later tests load the
 * same button under different sets and compare its texture with the width in the PNG file itself.
 * Changing the set affects later loads, while an image already held keeps its texture and the size
 * in units stays nearly the same.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

#include "engine/desktop/sdl_graphics.hpp"
#include "engine/desktop/sdl_host.hpp"
#include "engine/display/image_set.hpp"
#include "engine_fixture.hpp"

using namespace eng;

namespace {

TEST(ImageSetTest, TheSetFollowsThePixelsTheScreenIsDrawnIn) {
    struct Case {
        const char* what;
        int deviceW, deviceH, drawableW, drawableH, set;
    };
    // The smaller of the two directions decides: 1600 pixels of width do not help a window only
    // 640 high. For the 16:9 iPhone the step to set 2 lies at a width of 640, so 639 still gives
    // set 1. A window without pixels gets set 1, never 0.
    const Case cases[] = {
        // A preset's own pixels: what the phone itself loads.
        {"16:9 iPhone at its pixels", 750, 1334, 750, 1334, 2},
        {"notched iPhone at its pixels", 1125, 2436, 1125, 2436, 3},
        {"iPad at its pixels", 1536, 2048, 1536, 2048, 3},
        {"large Android tablet at its pixels", 1600, 2560, 1600, 2560, 3},
        // The desktop's windows show those screens in far fewer pixels.
        {"16:9 iPhone in its 360 x 640 window", 750, 1334, 360, 640, 1},
        {"the same window at twice the density", 750, 1334, 720, 1280, 2},
        {"notched iPhone in its 360 x 780 window", 1125, 2436, 360, 780, 1},
        {"iPad in its 360 x 480 window", 1536, 2048, 360, 480, 1},
        {"large Android tablet in a window grown to 1080 x 1728", 1600, 2560, 1080, 1728, 3},
        // A window of another shape is bound by its shorter side.
        {"16:9 iPhone in a wide, low window", 750, 1334, 1600, 640, 1},
        {"16:9 iPhone in a window just over twice the content", 750, 1334, 640, 1139, 2},
        {"one pixel short of that", 750, 1334, 639, 1139, 1},
        {"a minimized window", 750, 1334, 0, 0, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(imageSetForDrawable(c.deviceW, c.deviceH, c.drawableW, c.drawableH), c.set) << c.what;
    // The scale is rounded down to a set, and each whole number already belongs to the higher one.
    EXPECT_EQ(imageSetForScale(1.99), 1);
    EXPECT_EQ(imageSetForScale(2.0), 2);
    EXPECT_EQ(imageSetForScale(2.99), 2);
    EXPECT_EQ(imageSetForScale(3.0), 3);
}

// The width a PNG's header gives.
int filePixelWidth(const std::string& file) {
    std::ifstream in(std::filesystem::path(PLUMORA_TEST_RESOURCES) / file, std::ios::binary);
    unsigned char head[24] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return -1;
    return (head[16] << 24) | (head[17] << 16) | (head[18] << 8) | head[19];
}

using ImageSetLoadTest = EngineFixture;

TEST_F(ImageSetLoadTest, ASmallerSetLoadsTheSmallerFilesAtTheSameSizeInUnits) {
    const int w1 = filePixelWidth("Button.png"), w2 = filePixelWidth("Button@2x.png"),
              w3 = filePixelWidth("Button@3x.png");
    // The three widths must differ, or a matching texture width would not prove which file was
    // read.
    ASSERT_GT(w1, 0);
    ASSERT_GT(w3, w2);
    ASSERT_GT(w2, w1);
    auto& g = host.graphics();
    EXPECT_EQ(g.imageSet(), 2) << "a headless run draws the device's own set (750 x 1334: @2x)";
    auto two = g.loadImage("Button.png");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->texture->pixelWidth(), w2);

    g.setImageSet(1);
    auto one = g.loadImage("Button.png");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->texture->pixelWidth(), w1) << "the image kept of the old set was let go";
    // Every file is a whole number of pixels wide, so the sizes in units may differ slightly
    // between sets.
    EXPECT_NEAR(one->contentWidth, two->contentWidth, 1.0);
    EXPECT_EQ(two->texture->pixelWidth(), w2) << "what a screen still shows keeps its texture";

    g.setImageSet(3);
    auto three = g.loadImage("Button.png");
    ASSERT_TRUE(three);
    EXPECT_EQ(three->texture->pixelWidth(), w3);
    EXPECT_NEAR(three->contentWidth, two->contentWidth, 1.0);
}

TEST(ImageSetWindowTest, AWindowLoadsTheSetOfItsOwnPixelsAndChoosesAgainWhenResized) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("plumora_image_set_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    // SDL's own renderer into the window's surface: no GL driver is loaded
    // (the offscreen display's one leaves allocations behind it).
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    {
        HostOptions o;
        o.device = "iphone";
        o.dataDir = dir;
        o.resources = PLUMORA_TEST_RESOURCES;
        auto created = SdlHost::create(o);
        // A machine that cannot open a window skips the test instead of failing it.
        if (auto* err = std::get_if<std::string>(&created)) GTEST_SKIP() << "no window here: " << *err;
        auto& host = *std::get<std::unique_ptr<SdlHost>>(created);
        auto [pw, ph] = host.windowPixels();
        auto& g = host.engine().graphics();
        const int expected = imageSetForDrawable(750, 1334, pw, ph);
        EXPECT_EQ(expected, 1) << "the iPhone's window is " << pw << " x " << ph << " pixels";
        auto small = g.loadImage("Button.png");
        ASSERT_TRUE(small);
        EXPECT_EQ(small->texture->pixelWidth(), filePixelWidth("Button.png"));

        // Grown to more than three pixels per unit: the next load reads @3x.
        host.resizeWindow(1200, 2134);
        // The host needs to run on before the new size counts; the assertion below makes sure it
        // arrived before anything is loaded.
        host.advance(20);
        std::tie(pw, ph) = host.windowPixels();
        ASSERT_EQ(imageSetForDrawable(750, 1334, pw, ph), 3) << pw << " x " << ph;
        auto big = g.loadImage("Button.png");
        ASSERT_TRUE(big);
        EXPECT_EQ(big->texture->pixelWidth(), filePixelWidth("Button@3x.png"));
        host.quit();
    }
    // With an error code, a directory that cannot be removed does not throw and fail the test.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace
