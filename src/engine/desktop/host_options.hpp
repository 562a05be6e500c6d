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
    // The seed of every draw of chance (sparkles, the mission draw); see
    // randomSeedFor.
    std::optional<std::uint64_t> seed;
    std::optional<std::filesystem::path> script;
    std::optional<std::string> launchNotification;
    std::optional<std::string> settingsFile;
    // Where to write per-frame timings (a summary goes there and to the log at exit).
    std::optional<std::filesystem::path> frameStats;
    // After every step of the script (or of the monkey) the invariants are
    // checked; the first one broken ends the run with exit code 1.
    bool checkInvariants = false;
    // A monkey's run instead of a script: its seed, its steps, and where it
    // writes the steps it takes as a script (before taking each one, so a
    // crash leaves them too).
    std::optional<std::uint64_t> monkeySeed;
    int monkeySteps = 300;
    std::optional<std::filesystem::path> monkeyScript;
    // A directory where the small set of pictures that photo answers use
    // (testPictureNames) is made before the run; scripts name them by it.
    std::optional<std::filesystem::path> testPictures;
    // Where the driver's dump of the last screen goes once the script or the
    // monkey has run its steps (two runs that took the same course write the
    // same file).
    std::optional<std::filesystem::path> dumpAtEnd;
    bool help = false;
    bool listDevices = false;
};

std::variant<HostOptions, std::string> parseHostOptions(int argc, const char* const* argv);

// The seed a run draws its chance from: the one given with --seed; a
// monkey's own seed (its script's header keeps it for the replay); in a run
// on a fixed clock (--now, or headless, whose clock only a script moves) one
// made from its start, so that a script draws the same sparkles and
// missions on every build and every time; otherwise the system's, as a
// player's game.
std::uint64_t randomSeedFor(const HostOptions& o, std::int64_t startUnix);
std::string hostUsage();

// The per-user data directory: $XDG_DATA_HOME/plumora or ~/.local/share/plumora.
std::filesystem::path defaultDataDir();

}  // namespace eng
