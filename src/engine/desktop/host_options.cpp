/*
 * Turns the command line into a HostOptions or an error message, and supplies the usage text and
 * the default data directory. Parsing goes from left to right and stops at the first mistake;
 * device names are checked against the presets, the same list the messages show.
 */
#include "engine/desktop/host_options.hpp"

#include <cstdlib>

#include "engine/desktop/device_presets.hpp"

namespace eng {

std::string hostUsage() {
    return "usage: plumora [--headless] [--device NAME] [--data-dir DIR] [--resources DIR]\n"
           "               [--now UNIX_SECONDS] [--script FILE] [--launch-notification JSON]\n"
           "               [--settings FILE] [--frame-stats FILE] [--list-devices]\n"
           "devices: " +
           devicePresetNames() + "\n";
}

std::filesystem::path defaultDataDir() {
    // A variable that is set but empty counts as unset, so the search goes on to HOME and then to
    // the current directory.
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::filesystem::path(x) / "plumora";
    if (const char* h = std::getenv("HOME"); h && *h) return std::filesystem::path(h) / ".local/share/plumora";
    return std::filesystem::current_path() / "plumora-data";
}

std::variant<HostOptions, std::string> parseHostOptions(int argc, const char* const* argv) {
    HostOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read it again as an
        // option. It is taken whatever it looks like: in "--device --headless" the name is
        // "--headless", which is then refused as an unknown device.
        auto value = [&](std::string& out) -> bool {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--headless")
            o.headless = true;
        else if (a == "--help" || a == "-h")
            o.help = true;
        else if (a == "--list-devices")
            o.listDevices = true;
        else if (a == "--device") {
            if (!value(v)) return "--device needs a name (one of: " + devicePresetNames() + ")";
            if (!findDevicePreset(v)) return "unknown device '" + v + "' (one of: " + devicePresetNames() + ")";
            o.device = v;
        } else if (a == "--data-dir") {
            if (!value(v)) return "--data-dir needs a directory";
            o.dataDir = v;
        } else if (a == "--resources") {
            if (!value(v)) return "--resources needs a directory";
            o.resources = v;
        } else if (a == "--now") {
            if (!value(v)) return "--now needs Unix seconds";
            char* end = nullptr;
            const long long n = std::strtoll(v.c_str(), &end, 10);
            // The whole text must be used up: for "12x" end stops at the x and the value is
            // refused. An empty argument leaves end at the terminator, so it needs its own test.
            if (!end || *end || v.empty() || n < 0) return "--now needs whole Unix seconds, not '" + v + "'";
            o.now = n;
        } else if (a == "--script") {
            if (!value(v)) return "--script needs a file";
            o.script = v;
        } else if (a == "--launch-notification") {
            if (!value(v)) return "--launch-notification needs a JSON payload";
            o.launchNotification = v;
        } else if (a == "--settings") {
            if (!value(v)) return "--settings needs a file";
            o.settingsFile = v;
        } else if (a == "--frame-stats") {
            if (!value(v)) return "--frame-stats needs a file";
            o.frameStats = v;
        } else {
            return "unknown option '" + a + "'";
        }
    }
    // An option given twice keeps its last value.
    return o;
}

}  // namespace eng
