#pragma once
#include <string>

#include "engine/platform/device_info.hpp"
#include "engine/platform/logger.hpp"

namespace game {

// The 320 × 480 content area as it lands on a screen, letterboxed: scaled
// uniformly until one side fits, the rest of the screen visible around it.
struct ContentMetrics {
    double scale = 1;                                   // screen pixels per content unit
    double actualContentWidth = eng::contentAreaWidth;  // the whole screen, in content units
    double actualContentHeight = eng::contentAreaHeight;
    double screenOriginX = 0;  // the screen's top-left corner, in content units
    double screenOriginY = 0;  // (zero or negative: the margins lie outside 0..320 × 0..480)
};

inline constexpr double contentWidth = eng::contentAreaWidth;
inline constexpr double contentHeight = eng::contentAreaHeight;

ContentMetrics letterboxMetrics(int pixelWidth, int pixelHeight);

// The top of the area not covered by a notch or system bar, in content units.
double safeAreaTop(const ContentMetrics& metrics, double safeAreaTopPixels);

struct DeviceProfile {
    bool tablet = false;
    bool tabletAndroidSmall = false;
    bool tabletAndroidLarge = false;
    bool smallDevice = false;
    bool iPhoneX = false;
    int tabletOffset = 0;
};

// Classifies the device once at start-up and logs the classification. The
// actual content height is passed in so that the caller decides how the
// screen is mapped (see letterboxMetrics).
DeviceProfile computeDeviceProfile(const eng::DeviceInfo& device, double actualContentHeight, eng::Logger& log);

// The ad banner's height at the bottom of the screen, in content units.
inline constexpr double adBannerHeight = 50;

// Layout of the bottom button row: lastButtonY is the vertical centre of a
// screen's bottom button; unlockHeight the room the ad banner gave back.
struct LayoutValues {
    double lastButtonY = 0;
    double unlockHeight = 0;
};

// The values at start-up, with the ad banner shown.
LayoutValues layoutValues(const DeviceProfile& profile, eng::Platform platform);

// unlockApp: the values once ads are removed, 50 units lower.
LayoutValues unlockedLayoutValues(const DeviceProfile& profile, eng::Platform platform);

// The bottom row raised where the design's value would put its 40-high
// buttons under the ad banner or past the screen's edge (`freeBottom`: the
// lowest point the banner leaves free); elsewhere the design's value.
LayoutValues clearOfBanner(LayoutValues values, double freeBottom);

// "✔" on Android, "☑" elsewhere.
std::string checkmarkFor(eng::Platform platform);

}  // namespace game
