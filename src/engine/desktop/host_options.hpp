#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace eng {

// What the command line asks of the desktop build.
struct HostOptions {
    bool headless = false;
    std::string device = "iphone";
    std::optional<std::filesystem::path> dataDir;
    std::optional<std::filesystem::path> resources;
    std::optional<std::int64_t> now;
    std::optional<std::filesystem::path> script;
    std::optional<std::string> launchNotification;
    std::optional<std::string> settingsFile;
    // Where to write per-frame timings (a summary goes there and to the log at exit).
    std::optional<std::filesystem::path> frameStats;
    bool help = false;
    bool listDevices = false;
};

std::variant<HostOptions, std::string> parseHostOptions(int argc, const char* const* argv);
std::string hostUsage();

// The per-user data directory: $XDG_DATA_HOME/plumora or ~/.local/share/plumora.
std::filesystem::path defaultDataDir();

}  // namespace eng
