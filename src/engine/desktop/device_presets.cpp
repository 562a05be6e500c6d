/*
 * A fixed table of simulated devices, with lookup by name and a list of the names for messages.
 * Two small builders fill in the device descriptions, the table is made from them once, and both
 * the lookup and the list walk that table, so an added row appears in both without further
 * changes.
 */
#include "engine/desktop/device_presets.hpp"

namespace eng {

namespace {
// The density is not set here and keeps DeviceInfo's own default; sizes and the safe top are in
// device pixels.
DeviceInfo ios(std::string model, int w, int h, double safeTop, std::string os) {
    DeviceInfo d;
    d.platform = Platform::iOS;
    d.model = std::move(model);
    d.manufacturer = "Apple";
    d.pixelWidth = w;
    d.pixelHeight = h;
    d.safeAreaTopPixels = safeTop;
    d.osVersion = std::move(os);
    return d;
}
// An empty dpi is passed on as it is, which is how a preset stands for a phone that reports no
// density.
DeviceInfo android(std::string model, std::string maker, int w, int h, std::optional<double> dpi, double safeTop) {
    DeviceInfo d;
    d.platform = Platform::Android;
    d.model = std::move(model);
    d.manufacturer = std::move(maker);
    d.pixelWidth = w;
    d.pixelHeight = h;
    d.approximateDpi = dpi;
    d.safeAreaTopPixels = safeTop;
    d.osVersion = "13";
    return d;
}
}  // namespace

// The game hides the phone's status bar, so its safe area begins at the top
// of the screen; only a notch takes room there.
const std::vector<DevicePreset>& devicePresets() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const std::vector<DevicePreset> presets = {
        {"iphone", "16:9 iPhone, 750 x 1334", ios("iPhone", 750, 1334, 0, "16.4")},
        {"iphone-notch", "tall notched iPhone, 1125 x 2436", ios("iPhone", 1125, 2436, 132, "17.1")},
        {"ipad", "iPad, 1536 x 2048", ios("iPad", 1536, 2048, 0, "16.4")},
        {"android", "16:9 Android phone, 1080 x 1920 at 420 dpi (samsung)",
         android("SM-G950F", "samsung", 1080, 1920, 420.0, 0)},
        {"android-nodpi", "the same phone reporting no density (counts as a large tablet)",
         android("SM-G950F", "samsung", 1080, 1920, std::nullopt, 0)},
        {"android-tablet-small", "7-inch Android tablet, 1200 x 1920 at 320 dpi",
         android("Nexus 7", "asus", 1200, 1920, 320.0, 0)},
        {"android-tablet-large", "10-inch Android tablet, 1600 x 2560 at 320 dpi",
         android("SM-T860", "samsung", 1600, 2560, 320.0, 0)},
        {"android-43", "4:3 Android phone of another maker, 960 x 1280 at 320 dpi",
         android("moto e", "motorola", 960, 1280, 320.0, 0)},
    };
    return presets;
}

// The name must match exactly, including case. The result is a copy, so a caller can change its
// DeviceInfo without touching the table.
std::optional<DevicePreset> findDevicePreset(const std::string& name) {
    for (const auto& p : devicePresets())
        if (p.name == name) return p;
    return std::nullopt;
}

std::string devicePresetNames() {
    std::string out;
    for (const auto& p : devicePresets()) out += (out.empty() ? "" : ", ") + p.name;
    return out;
}

}  // namespace eng
