/*
 * Turns a screen's pixel size and density into the numbers that place the interface. The content
 * height that the letterbox mapping yields can be passed to the classification, whose profile then
 * shifts the bottom button row. Both layout functions return plain values, which can be capped
 * afterwards to stay clear of the banner. No state is kept between calls; only the classification
 * has a side effect, its log lines.
 */
#include "game/core/rules/device_profile.hpp"

#include <algorithm>

namespace game {
namespace {

// Android devices that report no density are taken to be this coarse, which
// makes an unknown full-HD device count as a large tablet.
constexpr double assumedDpi = 120;

bool isAndroid(eng::Platform platform) { return platform == eng::Platform::Android; }

}  // namespace

ContentMetrics letterboxMetrics(int pixelWidth, int pixelHeight) {
    ContentMetrics m;
    // An empty size keeps the default scale of 1, so safeAreaTop can still divide by it.
    if (pixelWidth <= 0 || pixelHeight <= 0) return m;
    // The smaller ratio keeps all the content visible: 1080 × 1920 gives min(3.375, 4) = 3.375, a
    // height of about 568.9 units and a top origin of about -44.4.
    m.scale = std::min(pixelWidth / contentWidth, pixelHeight / contentHeight);
    m.actualContentWidth = pixelWidth / m.scale;
    m.actualContentHeight = pixelHeight / m.scale;
    m.screenOriginX = -(m.actualContentWidth - contentWidth) / 2;
    m.screenOriginY = -(m.actualContentHeight - contentHeight) / 2;
    return m;
}

double safeAreaTop(const ContentMetrics& metrics, double safeAreaTopPixels) {
    return metrics.screenOriginY + safeAreaTopPixels / metrics.scale;
}

DeviceProfile computeDeviceProfile(const eng::DeviceInfo& device, double actualContentHeight, eng::Logger& log) {
    DeviceProfile p;
    p.iPhoneX = actualContentHeight > 680;
    if (actualContentHeight < 500) {
        p.smallDevice = true;
        log.line("SMALL HEIGHT DEVICE");
    }

    if (isAndroid(device.platform)) {
        double dpi = device.approximateDpi.value_or(0);
        // Written as a negation so that NaN is caught along with zero and negative densities.
        if (!(dpi > 0)) {
            log.line("QVE no screen density reported, assuming 120 dpi");
            dpi = assumedDpi;
        }
        // Portrait sizes, whichever way round the platform reported them.
        const double widthInches = std::min(device.pixelWidth, device.pixelHeight) / dpi;
        const double heightInches = std::max(device.pixelWidth, device.pixelHeight) / dpi;
        // Tested before the small limits, which every large tablet also exceeds. At 320 dpi, 1200
        // × 1920 is 3.75 × 6 inches, so it falls through to small.
        if (widthInches > 4.5 && heightInches > 7) {
            log.line("Android large tablet detected");
            p.tablet = true;
            p.tabletAndroidLarge = true;
            p.tabletOffset = 20;
        } else if (widthInches > 3.25 && heightInches > 5.4) {
            log.line("Android small tablet detected");
            p.tablet = true;
            p.tabletAndroidSmall = true;
            p.tabletOffset = 20;
        } else {
            log.line("Android NOT tablet detected");
        }
    } else if (device.model == "iPad") {
        log.line("Apple iPad detected");
        p.tablet = true;
        p.tabletOffset = 20;
    } else {
        log.line("iOS phone detected");
    }
    return p;
}

LayoutValues layoutValues(const DeviceProfile& profile, eng::Platform platform) {
    const double bottomMargin = isAndroid(platform) ? 40 : 30;
    // An Android tablet of normal height gets 480 - 40 - 10 = 430.
    return LayoutValues{contentHeight - bottomMargin - profile.tabletOffset / 2.0 - (profile.smallDevice ? 40 : 0), 0};
}

LayoutValues unlockedLayoutValues(const DeviceProfile& profile, eng::Platform platform) {
    // Without the banner the bottom row sits 50 units lower.
    const double belowContent = isAndroid(platform) ? 10 : 20;
    return LayoutValues{contentHeight + belowContent - profile.tabletOffset / 2.0 - (profile.smallDevice ? 40 : 0), 50};
}

LayoutValues clearOfBanner(LayoutValues values, double freeBottom) {
    constexpr double halfButton = 20, gap = 4;
    // With freeBottom at 430 the centre is at most 406; a smaller value stays.
    values.lastButtonY = std::min(values.lastButtonY, freeBottom - halfButton - gap);
    return values;
}

std::string checkmarkFor(eng::Platform platform) {
    return isAndroid(platform) ? "\xE2\x9C\x94" : "\xE2\x98\x91";  // ✔ : ☑
}

}  // namespace game
