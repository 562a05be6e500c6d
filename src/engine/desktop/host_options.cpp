/*
 * Turns the command line into a HostOptions value, or into a message that says what is wrong with
 * it. Parsing touches no files: paths are only stored, while numbers and device names are checked
 * on the spot. Rules that involve two options wait until all arguments are read. The data
 * directory and the random seed have fallbacks of their own, worked out by separate functions from
 * the environment and from the parsed options.
 */
#include "engine/desktop/host_options.hpp"

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "engine/desktop/device_presets.hpp"
#include "engine/platform/random.hpp"

namespace eng {

std::string hostUsage() {
    return "usage: plumora [--headless] [--device NAME] [--data-dir DIR] [--resources DIR]\n"
           "               [--now UNIX_SECONDS] [--seed N] [--script FILE] [--launch-notification JSON]\n"
           "               [--settings FILE] [--frame-stats FILE] [--list-devices]\n"
           "               [--check-invariants] [--test-pictures DIR] [--dump-at-end FILE]\n"
           "               [--monkey SEED [--monkey-steps N] [--monkey-script FILE]]\n"
           "devices: " +
           devicePresetNames() + "\n";
}

std::filesystem::path defaultDataDir() {
    // A variable that is set but empty counts as unset. With no XDG_DATA_HOME and HOME=/home/a the
    // result is /home/a/.local/share/plumora; with neither, it is plumora-data under the current
    // directory.
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::filesystem::path(x) / "plumora";
    if (const char* h = std::getenv("HOME"); h && *h) return std::filesystem::path(h) / ".local/share/plumora";
    return std::filesystem::current_path() / "plumora-data";
}

namespace {

// A plain decimal within [lo, hi].
std::optional<long long> wholeNumber(const std::string& v, long long lo, long long hi) {
    // strtoll would accept leading blanks and a sign, so everything but digits is refused first.
    // Nineteen digits are as many as the largest long long has.
    if (v.empty() || v.size() > 19 || v.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    // strtoll sets errno on overflow but never clears it, so an old error would look like a new
    // one. 9999999999999999999 passes the digit check above and is caught here.
    errno = 0;
    const long long n = std::strtoll(v.c_str(), nullptr, 10);
    if (errno != 0 || n < lo || n > hi) return std::nullopt;
    return n;
}

}  // namespace

// The first mistake ends the parse and its message is returned in place of the options, even if
// --help was also given. An option given twice keeps its last value.
std::variant<HostOptions, std::string> parseHostOptions(int argc, const char* const* argv) {
    HostOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as the option's value and moves `i` past it, so the loop does
        // not read it as an option. Whatever comes next is taken, even if it starts with dashes;
        // false means the arguments have run out.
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
            // `end` stops at the first character that is not part of the number, so "12x" leaves
            // it at 'x'. An empty string leaves it at the terminator, which looks like success,
            // hence the separate test.
            if (!end || *end || v.empty() || n < 0) return "--now needs whole Unix seconds, not '" + v + "'";
            o.now = n;
        } else if (a == "--seed") {
            if (!value(v)) return "--seed needs a number";
            const auto n = wholeNumber(v, 0, std::numeric_limits<long long>::max());
            if (!n) return "--seed needs a whole number, not '" + v + "'";
            // The range ends at the largest long long, so the cast changes no value.
            o.seed = static_cast<std::uint64_t>(*n);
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
        } else if (a == "--check-invariants") {
            o.checkInvariants = true;
        } else if (a == "--monkey") {
            if (!value(v)) return "--monkey needs a seed";
            const auto n = wholeNumber(v, 0, std::numeric_limits<long long>::max());
            if (!n) return "--monkey needs a whole number as its seed, not '" + v + "'";
            o.monkeySeed = static_cast<std::uint64_t>(*n);
        } else if (a == "--monkey-steps") {
            if (!value(v)) return "--monkey-steps needs a number";
            const auto n = wholeNumber(v, 1, 1000000);
            if (!n) return "--monkey-steps needs a whole number from 1 to 1000000, not '" + v + "'";
            // The upper limit of 1000000 keeps this within an int.
            o.monkeySteps = static_cast<int>(*n);
        } else if (a == "--monkey-script") {
            if (!value(v)) return "--monkey-script needs a file";
            o.monkeyScript = v;
        } else if (a == "--dump-at-end") {
            if (!value(v)) return "--dump-at-end needs a file";
            o.dumpAtEnd = v;
        } else if (a == "--test-pictures") {
            if (!value(v)) return "--test-pictures needs a directory";
            o.testPictures = v;
        } else {
            return "unknown option '" + a + "'";
        }
    }
    // Checked after the loop so that the order of the options makes no difference: --headless may
    // come after --monkey.
    if (o.monkeySeed && o.script) return "--monkey and --script cannot be given together";
    if (o.monkeySeed && !o.headless) return "--monkey needs --headless";
    return o;
}

std::uint64_t randomSeedFor(const HostOptions& o, std::int64_t startUnix) {
    // Tests whether a seed was given, not its value, so --seed 0 counts. With --seed 5 --monkey 9
    // the result is 5.
    if (o.seed) return *o.seed;
    if (o.monkeySeed) return *o.monkeySeed;
    if (o.now || o.headless) return static_cast<std::uint64_t>(startUnix);
    return RandomSource::systemSeed();
}

}  // namespace eng
