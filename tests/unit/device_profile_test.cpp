/*
 * Checks the chain that turns a screen's pixels and density into a layout. letterboxMetrics fits a
 * 320 by 480 design into the screen, computeDeviceProfile classifies the device from its facts and
 * the resulting content height, and the profile with the platform decides where the button row
 * goes. The device table takes its height from letterboxMetrics, so a change in scaling can also
 * shift the expected classes and log lines. Status bar height, checkmark and banner clearance are
 * checked by direct calls.
 */
#include "game/core/rules/device_profile.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/platform/logger.hpp"
#include "game/core/rules/progress.hpp"

namespace game {
namespace {

using eng::Platform;

// Leaving dpi out means that no density was reported, which is a different input from a reported
// 0.0; the device table covers both and expects the same 120 dpi fallback.
eng::DeviceInfo device(Platform platform, std::string model, int pw, int ph, std::optional<double> dpi = std::nullopt,
                       std::string maker = "") {
    eng::DeviceInfo d;
    d.platform = platform;
    d.model = std::move(model);
    d.manufacturer = std::move(maker);
    d.pixelWidth = pw;
    d.pixelHeight = ph;
    d.approximateDpi = dpi;
    return d;
}

TEST(LetterboxMetrics, ScalesUniformlyAndShowsTheMargins) {
    struct Case {
        const char* name;
        int pw, ph;
        double scale, width, height, originX, originY;
    };
    // The scale is the smaller of width / 320 and height / 480, so the whole design stays visible
    // and the spare room becomes margin. For 750 × 1334 that is min(2.34, 2.78) = 2.34375, giving
    // a height of 569.17 and an origin 44.58 above the content. The iPad is limited by its height
    // instead, so its margin of 20 lies at each side.
    const Case cases[] = {
        {"16:9 iPhone", 750, 1334, 2.34375, 320, 1334 / 2.34375, 0, -(1334 / 2.34375 - 480) / 2},
        {"notched iPhone", 1125, 2436, 3.515625, 320, 2436 / 3.515625, 0, -(2436 / 3.515625 - 480) / 2},
        {"iPad", 1536, 2048, 2048 / 480.0, 360, 480, -20, 0},
        {"16:9 Android", 1080, 1920, 3.375, 320, 1920 / 3.375, 0, -(1920 / 3.375 - 480) / 2},
        {"exact 2:3", 640, 960, 2, 320, 480, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ContentMetrics m = letterboxMetrics(c.pw, c.ph);
        EXPECT_DOUBLE_EQ(m.scale, c.scale);
        EXPECT_DOUBLE_EQ(m.actualContentWidth, c.width);
        EXPECT_DOUBLE_EQ(m.actualContentHeight, c.height);
        EXPECT_NEAR(m.screenOriginX, c.originX, 1e-9);
        EXPECT_NEAR(m.screenOriginY, c.originY, 1e-9);
    }
    // Rounded literals, so the height is also pinned by numbers that don't repeat the division
    // used in the table.
    EXPECT_NEAR(letterboxMetrics(750, 1334).actualContentHeight, 569.17, 0.01);
    EXPECT_NEAR(letterboxMetrics(1125, 2436).actualContentHeight, 692.91, 0.01);
}

TEST(LetterboxMetrics, ANotchedScreenGetsATallerStatusBar) {
    // 44 points of notch at 3× pixels.
    const ContentMetrics notched = letterboxMetrics(1125, 2436);
    // The top is negative when it lies above the content, hence the sign change. The margin here
    // is 106.45 units and the inset 132 / 3.515625 = 37.55, which leaves about 68.9 and a status
    // bar of about 60.3.
    const double notchedDistance = -safeAreaTop(notched, 132);
    EXPECT_GT(notchedDistance, 65);
    EXPECT_DOUBLE_EQ(statusBarHeight(notchedDistance), 22 + notchedDistance / 1.8);
    // A 16:9 phone's system bar sits inside its margin above the content.
    const ContentMetrics phone = letterboxMetrics(750, 1334);
    // Here the distance is about 44.58 - 40 / 2.34375 = 27.5, too little to add anything to the
    // base height of 22.
    EXPECT_DOUBLE_EQ(statusBarHeight(-safeAreaTop(phone, 40)), 22);
}

TEST(DeviceProfile, ClassifiesEveryPresetAndLaysOutTheBottomRow) {
    struct Case {
        const char* name;
        eng::DeviceInfo info;
        DeviceProfile profile;
        double lastButtonY, unlockedLastButtonY;
        std::vector<std::string> log;
    };
    // Fields left out of a profile are expected to keep their defaults. Android size classes
    // follow from pixels / dpi: 1080 / 420 is 2.57 inches wide and a phone, 1200 / 320 is 3.75 and
    // a small tablet. iOS devices go by model and log nothing about a missing density. A small
    // height outranks the platform's row position: the 4:3 Android phone gets 400, not 440.
    const Case cases[] = {
        {"16:9 iPhone", device(Platform::iOS, "iPhone", 750, 1334), {}, 450, 500, {"iOS phone detected"}},
        {"notched iPhone",
         device(Platform::iOS, "iPhone", 1125, 2436),
         {.iPhoneX = true},
         450,
         500,
         {"iOS phone detected"}},
        {"iPad",
         device(Platform::iOS, "iPad", 1536, 2048),
         {.tablet = true, .smallDevice = true, .tabletOffset = 20},
         400,
         450,
         {"SMALL HEIGHT DEVICE", "Apple iPad detected"}},
        {"16:9 Android phone",
         device(Platform::Android, "SM-G960F", 1080, 1920, 420, "samsung"),
         {},
         440,
         490,
         {"Android NOT tablet detected"}},
        // 9 × 16 inches at the assumed 120 dpi.
        {"16:9 Android without density",
         device(Platform::Android, "SM-G960F", 1080, 1920, std::nullopt, "samsung"),
         {.tablet = true, .tabletAndroidLarge = true, .tabletOffset = 20},
         430,
         480,
         {"QVE no screen density reported, assuming 120 dpi", "Android large tablet detected"}},
        {"Android reporting density 0",
         device(Platform::Android, "X", 1080, 1920, 0.0),
         {.tablet = true, .tabletAndroidLarge = true, .tabletOffset = 20},
         430,
         480,
         {"QVE no screen density reported, assuming 120 dpi", "Android large tablet detected"}},
        // 3.75 × 6 inches.
        {"small Android tablet",
         device(Platform::Android, "Tab7", 1200, 1920, 320),
         {.tablet = true, .tabletAndroidSmall = true, .tabletOffset = 20},
         430,
         480,
         {"Android small tablet detected"}},
        // 5 × 8 inches.
        {"large Android tablet",
         device(Platform::Android, "Tab10", 1600, 2560, 320),
         {.tablet = true, .tabletAndroidLarge = true, .tabletOffset = 20},
         430,
         480,
         {"Android large tablet detected"}},
        // Exactly 4.5 inches wide is not large, but it is a small tablet.
        {"Android tablet at the large boundary",
         device(Platform::Android, "Edge", 450, 800, 100),
         {.tablet = true, .tabletAndroidSmall = true, .tabletOffset = 20},
         430,
         480,
         {"Android small tablet detected"}},
        // 2.4 × 3.2 inches, letterboxed to 480 high.
        {"4:3 Android phone",
         device(Platform::Android, "Old", 768, 1024, 320),
         {.smallDevice = true},
         400,
         450,
         {"SMALL HEIGHT DEVICE", "Android NOT tablet detected"}},
        // The model name only means an iPad on Apple's platform.
        {"Android named iPad",
         device(Platform::Android, "iPad", 1080, 1920, 420),
         {},
         440,
         490,
         {"Android NOT tablet detected"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new logger for each case, because the comparison below covers the complete list of
        // lines and their order.
        eng::ConsoleLogger log(false, true);
        const double height = letterboxMetrics(c.info.pixelWidth, c.info.pixelHeight).actualContentHeight;
        const DeviceProfile p = computeDeviceProfile(c.info, height, log);
        EXPECT_EQ(p.tablet, c.profile.tablet);
        EXPECT_EQ(p.tabletAndroidSmall, c.profile.tabletAndroidSmall);
        EXPECT_EQ(p.tabletAndroidLarge, c.profile.tabletAndroidLarge);
        EXPECT_EQ(p.smallDevice, c.profile.smallDevice);
        EXPECT_EQ(p.iPhoneX, c.profile.iPhoneX);
        EXPECT_EQ(p.tabletOffset, c.profile.tabletOffset);
        EXPECT_EQ(log.lines(), c.log);

        // Both layouts come from the same profile: unlocking moves the last button down by 50 and
        // reports that same 50 as unlockHeight.
        const LayoutValues shown = layoutValues(p, c.info.platform);
        const LayoutValues unlocked = unlockedLayoutValues(p, c.info.platform);
        EXPECT_DOUBLE_EQ(shown.lastButtonY, c.lastButtonY);
        EXPECT_DOUBLE_EQ(shown.unlockHeight, 0);
        EXPECT_DOUBLE_EQ(unlocked.lastButtonY, c.unlockedLastButtonY);
        EXPECT_DOUBLE_EQ(unlocked.unlockHeight, 50);
    }
}

// Heights of exactly 680 and 500 belong to the ordinary phone. The heights passed in don't match
// the device's pixels, which would give 569.17, so this also shows that the argument decides and
// not the pixel size.
TEST(DeviceProfile, HeightThresholdsAreStrict) {
    eng::ConsoleLogger log(false, true);
    const auto phone = device(Platform::iOS, "iPhone", 750, 1334);
    EXPECT_FALSE(computeDeviceProfile(phone, 680, log).iPhoneX);
    EXPECT_TRUE(computeDeviceProfile(phone, 680.5, log).iPhoneX);
    EXPECT_FALSE(computeDeviceProfile(phone, 500, log).smallDevice);
    EXPECT_TRUE(computeDeviceProfile(phone, 499.9, log).smallDevice);
}

TEST(Checkmark, DependsOnThePlatform) {
    EXPECT_EQ(checkmarkFor(Platform::Android), "\u2714");
    EXPECT_EQ(checkmarkFor(Platform::iOS), "\u2611");
}

// The bottom row moves up only where its buttons would reach the banner or
// the screen's edge (values of the 4:3 and the tall screens).
TEST(DeviceProfile, TheBottomRowClearsTheBanner) {
    struct Case {
        const char* what;
        double lastButtonY, freeBottom, expected;
    };
    // The expected row is the smaller of the wanted position and freeBottom - 24. With 474 the
    // limit is exactly 450 and nothing moves; with 446 it is 422, so a row at 430 is raised by 8.
    // unlockHeight passes through unchanged.
    const Case cases[] = {
        {"phone with ads: the design's row", 450, 474, 450},
        {"7-inch tablet with ads: raised", 430, 446, 422},
        {"7-inch tablet without ads: kept on the screen", 480, 496, 472},
        {"tall phone: far above", 450, 536, 450},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const LayoutValues v = clearOfBanner({c.lastButtonY, 50}, c.freeBottom);
        EXPECT_DOUBLE_EQ(v.lastButtonY, c.expected);
        EXPECT_DOUBLE_EQ(v.unlockHeight, 50);
    }
}

}  // namespace
}  // namespace game
