/*
 * Builds and runs the SDL form of the game, in a window or headless on a clock moved by hand.
 * create makes the data directory, log, worker pool, clock, graphics, engine and services in that
 * order, since later ones hold references to earlier ones, and the destructor takes them down with
 * the dependents first. run then picks a course: a monkey's random steps, a script, a short
 * headless run or the window's own loop. These courses reach frame, which polls the network, steps
 * the engine and pumps the sound. Drawing is separate and happens in windowFrame and screenshot.
 * quit_ is the shared stop flag that the loops test.
 */
#include "engine/desktop/sdl_host.hpp"

#include <SDL.h>

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>

#include "engine/desktop/allocator_tuning.hpp"
#include "engine/desktop/desktop_ads.hpp"
#include "engine/desktop/desktop_compose.hpp"
#include "engine/desktop/desktop_facebook.hpp"
#include "engine/desktop/desktop_notifications.hpp"
#include "engine/desktop/desktop_photo.hpp"
#include "engine/desktop/desktop_system.hpp"
#include "engine/desktop/desktop_twitter.hpp"
#include "engine/desktop/desktop_web_view.hpp"
#include "engine/desktop/headless.hpp"
#include "engine/desktop/host_services.hpp"
#include "engine/desktop/sdl_audio.hpp"
#include "engine/desktop/sdl_graphics.hpp"
#include "engine/desktop/system_clock.hpp"
#include "engine/display/image_set.hpp"
#include "engine/driver/invariants.hpp"
#include "engine/driver/monkey.hpp"
#include "engine/driver/test_pictures.hpp"
#include "engine/platform/atomic_file.hpp"
#include "engine/platform/bounded_json.hpp"
#include "engine/widget/engine_alerts.hpp"
#ifdef __EMSCRIPTEN__
#include "engine/web/web_page.hpp"
#endif

#ifndef PLUMORA_DEFAULT_RESOURCES
// A relative path, so it is looked up from the working directory; create has a second place to
// look when nothing is there. A build may define its own value first.
#define PLUMORA_DEFAULT_RESOURCES "resources"
#endif

namespace eng {

namespace fs = std::filesystem;

namespace {

// An id is 32 hexadecimal digits in either case, the length of the two 16-digit numbers that
// readDeviceIdentifier joins. A shorter, longer or otherwise marked line counts as no id.
bool isDeviceId(const std::string& id) {
    return id.size() == 32 && id.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// A secret is 64 hexadecimal digits, two for each of the 32 bytes that randomSecret draws.
bool isDeviceSecret(const std::string& s) {
    return s.size() == 64 && s.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// 256 bits from the kernel's random source (never a seeded generator: the
// secret must not be guessable from the time or the device id), or nothing.
std::optional<std::string> randomSecret() {
    // 32 bytes are 256 bits. They come in one call, well under the 256 bytes getentropy gives at
    // most at a time.
    unsigned char bytes[32];
    // getentropy: the kernel's source on a computer, the browser's
    // crypto.getRandomValues in a page.
    if (::getentropy(bytes, sizeof bytes) != 0) return std::nullopt;
    // Two digits a byte with a leading zero, so the byte 5 becomes "05": without the padding the
    // text could fall short of the 64 digits isDeviceSecret asks for, and be refused at the next
    // start.
    std::string out;
    for (const unsigned char b : bytes) out += fmt::format("{:02x}", b);
    // A plain memset of a buffer that is not read again may be dropped by the optimiser;
    // explicit_bzero is not, so the raw bytes do not stay on the stack.
    explicit_bzero(bytes, sizeof bytes);
    return out;
}

}  // namespace

// Finds the id or makes one, but writes nothing: the flag in the result tells the caller whether
// to store it. A valid file gives its id and false, an absent or damaged file gives a new id and
// true, and a file that will not open gives a new id and false.
DeviceIdentity readDeviceIdentifier(const fs::path& dataDir, Logger& log) {
    const auto path = dataDir / "device_id";
    std::error_code ec;
    bool keepFile = false;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // there. Opening it then fails, and the link is left alone instead of being replaced by a new
    // file.
    if (fs::exists(fs::symlink_status(path, ec))) {
        std::ifstream in(path);
        std::string id;
        if (in && std::getline(in, id)) {
            // getline takes off only the newline. A file saved with Windows line ends would leave
            // 33 characters, and a good id would be thrown away as damaged.
            if (!id.empty() && id.back() == '\r') id.pop_back();
            if (isDeviceId(id)) return {id, false};
        }
        // A file that cannot be opened now may still hold the player's id
        // (a permission, a passing I/O error): it is never replaced.
        keepFile = !in.is_open();
    }
    // The 64-bit seed is made of two 32-bit draws, one shifted into the upper half. This is enough
    // for an id that only has to differ between devices; the secret goes through randomSecret
    // instead.
    std::random_device rd;
    std::mt19937_64 gen((static_cast<std::uint64_t>(rd()) << 32) ^ rd());
    // Each number is padded to 16 digits, so the id has 32 whatever the values and passes
    // isDeviceId when it is read back.
    std::string id = fmt::format("{:016x}{:016x}", gen(), gen());
    // Only the file that did not open comes here. One that opened with an empty or malformed first
    // line falls through and is replaced.
    if (keepFile) {
        log.line("QVE could not read the device identifier in " + path.string() +
                 "; this run uses a temporary one and leaves the file alone");
        return {id, false};
    }
    return {id, true};
}

// Takes a directory and an id and touches no host state, so create can run it on the worker pool.
// The closing newline ends the line that readDeviceIdentifier reads.
bool storeDeviceIdentifier(const fs::path& dataDir, const std::string& id, FileCalls& calls) {
    return writeFileAtomically(dataDir / "device_id", id + "\n", {}, calls);
}

// Reads and, where needed, stores before it returns. A failed store is only logged and the id
// still serves this run; the next start then finds no file and makes another id.
std::string deviceIdentifier(const fs::path& dataDir, Logger& log, FileCalls& calls) {
    DeviceIdentity d = readDeviceIdentifier(dataDir, log);
    if (d.toStore && !storeDeviceIdentifier(dataDir, d.id, calls))
        log.line("QVE could not store the device identifier in " + (dataDir / "device_id").string());
    return d.id;
}

// Follows readDeviceIdentifier, except that a file that will not open, or a system without random
// bytes, gives an empty secret instead of a temporary one. Callers must take an empty string as
// "send none". As there, nothing is written here.
DeviceIdentity readDeviceSecret(const fs::path& dataDir, Logger& log) {
    const auto path = dataDir / "device_secret";
    std::error_code ec;
    if (fs::exists(fs::symlink_status(path, ec))) {
        std::ifstream in(path);
        std::string secret;
        if (in && std::getline(in, secret)) {
            if (!secret.empty() && secret.back() == '\r') secret.pop_back();
            if (isDeviceSecret(secret)) return {secret, false};
        }
        // One that cannot be opened now may still be the one the service
        // knows: never replaced, and no other one is sent, which the
        // service would bind in its place.
        if (!in.is_open()) {
            log.line("QVE could not read the device secret in " + path.string() +
                     "; this run sends none and leaves the file alone");
            return {};
        }
        log.line("QVE the device secret in " + path.string() + " is damaged; a new one replaces it");
    }
    auto secret = randomSecret();
    if (!secret) {
        log.line("QVE the system gave no random bytes for a device secret; this run sends none");
        return {};
    }
    return {std::move(*secret), true};
}

// Mode 0600 lets only the owning user read or write the file; the identifier beside it is written
// without such a mode.
bool storeDeviceSecret(const fs::path& dataDir, const std::string& secret, FileCalls& calls) {
    return writeFileAtomically(dataDir / "device_secret", secret + "\n", {}, calls, 0600);
}

// The secret is given out only once it is known to be on disk, unlike the identifier, which is
// used even when storing it fails.
std::string deviceSecret(const fs::path& dataDir, Logger& log, FileCalls& calls) {
    DeviceIdentity d = readDeviceSecret(dataDir, log);
    if (d.toStore && !storeDeviceSecret(dataDir, d.id, calls)) {
        // Sent once, it would be bound to the id, and lost at the next start.
        log.line("QVE could not store the device secret in " + (dataDir / "device_secret").string() +
                 "; this run sends none");
        return {};
    }
    return d.id;
}

// Keeps fractions of a millisecond, so 1500 microseconds come out as 1.5; the result is negative
// when b is earlier than a.
double msBetween(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Accepts two shapes: extra values under a "custom" object, or laid flat beside "type" and
// "alert". The flat {"type":"remote","alert":"Hi","level":3} gives a remote event with the alert
// "Hi" and "level" in its custom part. Anything but an object gives nothing.
std::optional<NotificationEvent> parseNotification(const nlohmann::json& j) {
    if (!j.is_object()) return std::nullopt;
    NotificationEvent e;
    // Comparing a JSON number or null with the text is simply false, so "type" needs no check of
    // its own before the comparison.
    if (auto t = j.find("type"); t != j.end() && *t == "remote") e.kind = NotificationEvent::Kind::Remote;
    const auto c = j.find("custom");
    // A "custom" that is not an object, such as a string, is passed over, and the whole payload is
    // used as in the flat shape. The reference avoids copying before the payload is bounded.
    const nlohmann::json& source = c != j.end() && c->is_object() ? *c : j;
    e.custom = boundedPayload(source);
    // The addresses are equal only in the flat shape. There "type" and "alert" belong to the
    // notification itself and are taken out; inside a "custom" object the same names are the
    // game's own and stay.
    if (&source == &j) {
        e.custom.erase("type");
        e.custom.erase("alert");
    }
    // An alert that is missing or not a string leaves the event's text as it was built, and the
    // event still counts.
    if (auto a = j.find("alert"); a != j.end() && a->is_string())
        e.alert = std::string(cutUtf8(a->get_ref<const std::string&>(), maxPayloadTextBytes));
    return e;
}

namespace {

// The desktop's own settings: the resource root's settings.json, then the
// --settings file, then the environment.
DesktopPhotoSettings photoSettings(const fs::path& resourceSettings, const fs::path& extra) {
    // Later sources overwrite earlier ones key by key, so a --settings file that gives only
    // "desktopPermissions" keeps the camera directory of the resource root's file.
    DesktopPhotoSettings out;
    for (const fs::path& file : {resourceSettings, extra}) {
        if (file.empty()) continue;
        std::ifstream in(file);
        if (!in) continue;
        // The last argument turns exceptions off: broken JSON gives a discarded value, which is
        // not an object, and the file is skipped like a missing one.
        auto j = nlohmann::json::parse(in, nullptr, false);
        if (!j.is_object()) continue;
        // An empty camera directory does not override an earlier one. An empty
        // "desktopPermissions" does, since only its type is checked.
        if (auto it = j.find("desktopCameraDir"); it != j.end() && it->is_string() && !it->get<std::string>().empty())
            out.cameraDir = it->get<std::string>();
        if (auto it = j.find("desktopPermissions"); it != j.end() && it->is_string())
            out.permissions = it->get<std::string>();
    }
    // A variable that is set but empty counts as not set, here and for the permissions below.
    if (const char* v = std::getenv("PLUMORA_DESKTOP_CAMERA_DIR"); v && *v) out.cameraDir = fs::path(v);
    if (const char* v = std::getenv("PLUMORA_DESKTOP_PERMISSIONS"); v && *v) out.permissions = v;
    out.picturesDir = desktopPicturesDir();
    return out;
}

// Controls that only a developer or a test wants on the stand-in cards
// ("desktopDeveloperControls": true, or PLUMORA_DESKTOP_DEVELOPER_CONTROLS=1).
DeveloperControls developerControls(const fs::path& resourceSettings, const fs::path& extra) {
    // Hidden unless a source turns the controls on; the last source that speaks decides, so a
    // later false undoes an earlier true.
    bool on = false;
    for (const fs::path& file : {resourceSettings, extra}) {
        if (file.empty()) continue;
        std::ifstream in(file);
        if (!in) continue;
        auto j = nlohmann::json::parse(in, nullptr, false);
        if (!j.is_object()) continue;
        if (auto it = j.find("desktopDeveloperControls"); it != j.end() && it->is_boolean()) on = it->get<bool>();
    }
    // Only "1" means on. Any other text that is not empty, "true" included, turns the controls off
    // even when a settings file asked for them.
    if (const char* v = std::getenv("PLUMORA_DESKTOP_DEVELOPER_CONTROLS"); v && *v) on = std::string(v) == "1";
    return on ? DeveloperControls::Shown : DeveloperControls::Hidden;
}

}  // namespace

// Gives either a finished host or a message for the user. An early return destroys the half-built
// host through the same destructor, which therefore has to cope with members that were not made
// yet. The order of the steps matters: much of what is built holds references to the log, pool,
// clock, graphics or engine made before it.
std::variant<std::unique_ptr<SdlHost>, std::string> SdlHost::create(const HostOptions& opts) {
    keepLargeBlocksForReuse();
    std::unique_ptr<SdlHost> h(new SdlHost());
    h->opts_ = opts;
    auto preset = findDevicePreset(opts.device);
    if (!preset) return "unknown device '" + opts.device + "' (one of: " + devicePresetNames() + ")";

    // The data directory must at least be readable; a read-only one still
    // lets the game run (nothing will be kept).
    h->dataDir_ = opts.dataDir ? *opts.dataDir : defaultDataDir();
    std::error_code ec;
    // The outcome is not judged by this call's error but by the check that follows, which asks
    // whether a directory is there at the end.
    fs::create_directories(h->dataDir_, ec);
    if (!fs::is_directory(h->dataDir_, ec))
        return "cannot use data directory " + h->dataDir_.string() + ": " + (ec ? ec.message() : "not a directory");
    {
        // Opening the directory is the real test of reading it: the check above passes for a
        // directory whose entries the user may not list.
        fs::directory_iterator it(h->dataDir_, ec);
        if (ec) return "cannot read data directory " + h->dataDir_.string() + ": " + ec.message();
    }
    // Errors are passed over, because on a read-only directory these cannot be made and the game
    // is still meant to run.
    for (const char* sub : {"documents", "tmp", "prefs"}) fs::create_directories(h->dataDir_ / sub, ec);

    fs::path resources = opts.resources ? *opts.resources : fs::path(PLUMORA_DEFAULT_RESOURCES);
    // The fallback applies only to the built-in default. A directory the caller named is taken as
    // it is, and a wrong one ends in the error below instead of quietly running on other
    // resources.
    if (!opts.resources && !fs::is_directory(resources, ec)) {
        // An installed copy keeps its resources beside the program.
        std::error_code e2;
        // On Linux this link names the running program whatever directory it was started from.
        // Where there is no such link the call reports an error, and the default path stays.
        const auto exe = fs::read_symlink("/proc/self/exe", e2);
        if (!e2 && fs::is_directory(exe.parent_path() / "resources", e2)) resources = exe.parent_path() / "resources";
    }
    if (!fs::is_directory(resources, ec)) return "resource directory not found: " + resources.string();

    h->log_ = std::make_unique<ConsoleLogger>(true, false);
    // A monkey's run and the checked replay of its script must take the same
    // course: the work beside the game runs on the game thread at each pump,
    // never finishing a frame earlier or later as workers happen to.
    WorkPool::Options work;
    if (opts.monkeySeed || opts.checkInvariants) work.threads = 0;
    h->work_ = std::make_unique<WorkPool>(*h->log_, std::move(work));
    // Tested once at the start, so that the player is told before playing; it is a warning, and
    // later writes report for themselves.
    if (::access(h->dataDir_.c_str(), W_OK) != 0)
        h->log_->line("QVE data directory " + h->dataDir_.string() + " is read-only: nothing will be saved this run");

    // A payload that does not parse, or is not an object, stops the start. Going on without it
    // would make a test of a launch by notification look as if it had run.
    if (opts.launchNotification) {
        auto j = parseBoundedJson(*opts.launchNotification, maxPayloadBytes);
        auto e = j.is_discarded() ? std::nullopt : parseNotification(j);
        if (!e) return "--launch-notification is not a JSON object: " + *opts.launchNotification;
        h->launchNotification_ = e;
    }

    h->device_ = preset->info;
    h->device_.isSimulator = true;
    // Headless runs store the id and secret before going on, so both are settled before the first
    // step of a script.
    if (opts.headless) {
        h->device_.uniqueId = deviceIdentifier(h->dataDir_, *h->log_);
        h->device_.secret = deviceSecret(h->dataDir_, *h->log_);
    } else {
        // A new id is flushed to disk beside the start-up (on a busy disk
        // that takes longer than the rest of it); nothing reads the file
        // again in this run.
        DeviceIdentity d = readDeviceIdentifier(h->dataDir_, *h->log_);
        h->device_.uniqueId = d.id;
        if (d.toStore)
            h->idStored_ = h->work_->submit(
                "storing the device identifier",
                [dir = h->dataDir_, id = d.id] { return storeDeviceIdentifier(dir, id); },
                [host = h.get()](Outcome<bool> stored) { host->noteIdStored(stored); });
        DeviceIdentity secret = readDeviceSecret(h->dataDir_, *h->log_);
        // Copied here before the text is moved into the job below; the other way round the device
        // would be left with a moved-from string.
        h->device_.secret = secret.id;
        if (secret.toStore)
            h->secretStored_ = h->work_->submit(
                "storing the device secret",
                [dir = h->dataDir_, s = std::move(secret.id)] { return storeDeviceSecret(dir, s); },
                [host = h.get()](Outcome<bool> stored) { host->noteSecretStored(stored); });
    }

    if (opts.headless) {
        // Starts at the time asked for, or else at the present, and then moves only when advance
        // moves it. The bare pointer is kept because clock_ knows it only as a clock; it also
        // tells advance which kind of run this is.
        auto fc = std::make_unique<FakeClock>(opts.now.value_or(SystemClock().unixSeconds()));
        h->fakeClock_ = fc.get();
        h->clock_ = std::move(fc);
    } else {
        h->clock_ = std::make_unique<SystemClock>(opts.now);
    }

    const int pw = h->device_.pixelWidth, ph = h->device_.pixelHeight;
    // The smaller ratio is the one at which the content area fits both ways: ratios of 2.0 across
    // and 2.25 down give 2.0.
    const double imageScale = std::min(pw / contentAreaWidth, ph / contentAreaHeight);
    if (opts.headless) {
        // Must come before SDL_Init. SDL would otherwise turn an interrupt into a quit event, and
        // a headless run reads no events, so Ctrl-C would not end it.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_Init(0) != 0 || !initSdlHeadless()) return std::string("cannot start SDL: ") + SDL_GetError();
        // Half the device's pixels each way, but at least 160 by 240: a 640 by 1136 screen is
        // drawn at 320 by 568, and a 200 by 300 one at 160 by 240.
        const int w = std::max(160, pw / 2), hgt = std::max(240, ph / 2);
        Viewport vp = Viewport::letterbox(pw, ph, h->device_.safeAreaTopPixels, w, hgt);
        // The scale is held at one pixel a unit or more, so a small surface does not make text and
        // pictures be prepared at less than that.
        h->graphics_ = SdlGraphics::headless(w, hgt, resources, std::max(1.0, vp.scale), imageScale, *h->work_);
        if (!h->graphics_) return std::string("cannot create the offscreen renderer: ") + SDL_GetError();
        h->engine_ = std::make_unique<Engine>(*h->clock_, *h->graphics_, vp, *h->log_, *h->work_,
                                              randomSeedFor(opts, h->clock_->unixSeconds()));
        // A real mixer without an output device: sounds load and play on
        // the game's clock, and nothing reaches a speaker.
        h->audio_ = std::make_unique<SdlAudio>(*h->clock_, *h->log_, resources, AudioDevice::None);
    } else {
#ifdef __EMSCRIPTEN__
        // Keys reach SDL only while the canvas has the focus: typing into a
        // text box goes through the page's text field alone (web_loop.cpp).
        SDL_SetHint(SDL_HINT_EMSCRIPTEN_KEYBOARD_ELEMENT, "#canvas");
#endif
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
            return std::string("no display available (") + SDL_GetError() +
                   "); run with --headless to play without a window";
        initSdlHeadless();
        h->startup_.mark("video");
        // The window has the device's proportions, 360 wide and at most 900 high. A 640 by 1136
        // screen opens at 360 by 639. A 1000 by 3000 one would be 1080 high, so it becomes 300 by
        // 900; the width must be worked out before the height is overwritten.
        int ww = 360, wh = static_cast<int>(360.0 * ph / pw);
        if (wh > 900) {
            ww = static_cast<int>(ww * 900.0 / wh);
            wh = 900;
        }
#ifdef __EMSCRIPTEN__
        // A page's canvas fills the page; the game letterboxes inside it.
        web::pageSize(ww, wh);
#endif
        h->window_ = SDL_CreateWindow("Plumora", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, ww, wh,
                                      SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!h->window_) return std::string("cannot open a window (") + SDL_GetError() + "); run with --headless";
        h->startup_.mark("window");
        // On a dense display the window has more pixels than points, and the letterbox has to be
        // fitted to pixels. The sizes are set to the points first as a starting value.
        int ow = ww, oh = wh;
        SDL_GetWindowSizeInPixels(h->window_, &ow, &oh);
        Viewport vp = Viewport::letterbox(pw, ph, h->device_.safeAreaTopPixels, ow, oh);
        h->graphics_ = SdlGraphics::forWindow(h->window_, resources, std::max(1.0, vp.scale), imageScale, *h->work_);
        if (!h->graphics_) return std::string("cannot create a renderer: ") + SDL_GetError();
        // A window shows the device's screen in its own pixels, mostly
        // fewer than the device's: the images are of the set that fits them.
        h->graphics_->setImageSet(imageSetForDrawable(pw, ph, ow, oh));
        h->startup_.mark("renderer");
        h->engine_ = std::make_unique<Engine>(*h->clock_, *h->graphics_, vp, *h->log_, *h->work_,
                                              randomSeedFor(opts, h->clock_->unixSeconds()));
        h->engine_->setDrawBudget(windowDrawBudget);
        h->startup_.mark("engine");
        // Finding the sound output can take a tenth of a second: it is opened
        // beside the game once the first picture is on screen.
        h->audio_ = std::make_unique<SdlAudio>(*h->clock_, *h->log_, resources, AudioDevice::SystemLater);
        // SDL sends typed characters as text events only while text input is on, and pumpEvents
        // takes all its typing from those.
        SDL_StartTextInput();
    }
    h->files_ = std::make_unique<DirectoryFileSystem>(resources, h->dataDir_ / "documents", h->dataDir_ / "tmp");
    h->prefs_ = std::make_unique<FilePreferenceStore>(h->dataDir_ / "prefs", *h->log_);
    h->prefs_->writeBesideOn(*h->work_);
    h->alerts_ = std::make_unique<EngineAlerts>(*h->engine_);
    h->notifications_ =
        std::make_unique<DesktopNotificationService>(h->dataDir_ / "notifications.json", *h->clock_, *h->log_);
    h->notifications_->attach(*h->engine_);
    h->ads_ = std::make_unique<DesktopAds>(*h->engine_);
    h->http_ = makeHostHttpClient(*h->engine_, *h->log_);
    const HeadlessRun headless = opts.headless ? HeadlessRun::Yes : HeadlessRun::No;
    h->urls_ = std::make_unique<DesktopUrlOpener>(headless, *h->log_, hostProgramLookup(headless));
    h->clipboard_ = makeHostClipboard(headless);
    h->process_ = makeHostProcessControl(*h->log_);
    h->compose_ = std::make_unique<DesktopCompose>(*h->engine_, *h->urls_, *h->clipboard_);
    h->webView_ = std::make_unique<DesktopWebView>(*h->engine_, *h->urls_);
    // An empty path stands for "none given"; both readers of settings skip it.
    h->settingsFile_ = opts.settingsFile ? fs::path(*opts.settingsFile) : fs::path();
    h->facebook_ = std::make_unique<DesktopFacebook>(*h->engine_,
                                                     developerControls(resources / "settings.json", h->settingsFile_));
    const DesktopPhotoSettings ps = photoSettings(resources / "settings.json", h->settingsFile_);
    h->permissions_ = std::make_unique<DesktopPermissions>(*h->engine_, ps.permissions);
    h->camera_ = std::make_unique<DesktopCamera>(*h->engine_, ps.cameraDir, *h->permissions_);
    h->picker_ = std::make_unique<DesktopPhotoPicker>(*h->engine_, ps.picturesDir);
    h->photoLibrary_ = makeHostPhotoLibrary(*h->log_, ps.picturesDir, headless);
    h->storeReview_ = std::make_unique<DesktopStoreReview>(*h->engine_, h->device_.platform);
    h->twitter_ = makeHostTwitterClient(*h->engine_, *h->http_, DesktopTwitterConfig{});
    h->journalFiles_ = makeHostJournalFiles(*h->engine_, *h->files_, *h->urls_, headless);
#ifdef __EMSCRIPTEN__
    // The page fetches most of the resources while the loading screen shows;
    // the music may come later still.
    h->files_->setResourcesArrived(web::resourcesArrived());
    h->audio_->awaitLateFiles();
    // A phone's camera and library are the page's file input.
    if (!opts.headless) {
        h->camera_->useSystemChooser([] { web::openPhotoInput(true); });
        h->picker_->useSystemChooser([] { web::openPhotoInput(false); });
        h->notifications_->useSystemNotices(
            {[] { web::notificationsWanted(); }, [](const LocalNotification& n) { web::showNotification(n.alert); }});
    }
#endif
    if (!opts.headless) h->startup_.mark("host");
    return h;
}

// An outcome without a value, from a job that did not finish properly, counts as not stored. It is
// called from the pool's callback or from the destructor.
void SdlHost::noteIdStored(const Outcome<bool>& stored) {
    if (!stored.value.value_or(false))
        log_->line("QVE could not store the device identifier in " + (dataDir_ / "device_id").string());
}

void SdlHost::noteSecretStored(const Outcome<bool>& stored) {
    if (!stored.value.value_or(false))
        log_->line("QVE could not store the device secret in " + (dataDir_ / "device_secret").string());
}

// Resets by hand, because the order counts: twitter_ goes before the http_ it was built on,
// camera_ before permissions_, the services that hold the engine before engine_, and the engine
// before its graphics.
SdlHost::~SdlHost() {
    // No more frames will come to deliver the answer, so the destructor waits for it and reports a
    // failure itself. This must happen while the log and the pool are still there.
    if (idStored_.pending()) noteIdStored(idStored_.wait());
    if (secretStored_.pending()) noteSecretStored(secretStored_.wait());
    journalFiles_.reset();
    twitter_.reset();
    storeReview_.reset();
    photoLibrary_.reset();
    picker_.reset();
    camera_.reset();
    permissions_.reset();
    http_.reset();
    facebook_.reset();
    webView_.reset();
    compose_.reset();
    ads_.reset();
    notifications_.reset();
    alerts_.reset();
    engine_.reset();
    audio_.reset();
    graphics_.reset();
    prefs_.reset();  // its last saves are written while the pool is there
    work_.reset();   // what is still under way beside the game ends before SDL does
    // The renderer inside graphics_ draws into this window, so the window goes after it; SDL
    // itself is shut down last.
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
}

AudioMixer& SdlHost::audio() { return *audio_; }

// Gives 0 by 0 in a headless run, which has no window.
std::pair<int, int> SdlHost::windowPixels() const {
    int w = 0, h = 0;
    if (window_) SDL_GetWindowSizeInPixels(window_, &w, &h);
    return {w, h};
}

// Takes window points, not pixels. The viewport is not changed here: SDL reports the new size as
// an event, and pumpEvents adapts the engine and image set when it reads it.
void SdlHost::resizeWindow(int width, int height) {
    if (window_) SDL_SetWindowSize(window_, width, height);
}
NotificationService& SdlHost::notifications() { return *notifications_; }
AdService& SdlHost::ads() { return *ads_; }
HttpClient& SdlHost::http() { return *http_; }
FacebookClient& SdlHost::facebook() { return *facebook_; }
ComposeService& SdlHost::compose() { return *compose_; }
WebViewService& SdlHost::webView() { return *webView_; }
UrlOpener& SdlHost::urls() { return *urls_; }
Clipboard& SdlHost::clipboard() { return *clipboard_; }
ProcessControl& SdlHost::process() { return *process_; }
CameraService& SdlHost::camera() { return *camera_; }
PhotoPicker& SdlHost::photoPicker() { return *picker_; }
PhotoLibrary& SdlHost::photoLibrary() { return *photoLibrary_; }
PermissionService& SdlHost::permissions() { return *permissions_; }
StoreReview& SdlHost::storeReview() { return *storeReview_; }
TwitterClient& SdlHost::twitter() { return *twitter_; }
JournalFiles& SdlHost::journalFiles() { return *journalFiles_; }
// Replaces the client that create made with an empty configuration. The new one is built before
// the old one is destroyed, and a reference got from twitter() earlier is no longer valid
// afterwards.
void SdlHost::setUpTwitter(DesktopTwitterConfig config) {
    twitter_ = makeHostTwitterClient(*engine_, *http_, std::move(config));
}

// Answers whichever request is open, the camera's before the picker's; no file means the player
// cancelled. False means nothing was waiting, or that the cancel was refused.
bool SdlHost::answerPhoto(const std::optional<std::string>& file) {
    // The casts give both branches the shared base type, without which the conditional expression
    // would have no common type.
    DesktopPhotoRequest* pending = camera_->isPending()   ? static_cast<DesktopPhotoRequest*>(camera_.get())
                                   : picker_->isPending() ? static_cast<DesktopPhotoRequest*>(picker_.get())
                                                          : nullptr;
    if (!pending) return false;
    if (!file) return pending->cancel();
    pending->answerWith(*file);
    // A picture that could not be used still ended the request (as failed).
    return true;
}

bool SdlHost::dropFile(const std::string& path) {
    if (!camera_->isPending() && !picker_->isPending()) {
        log_->line("Dropped " + path + ": no photo is being chosen");
        return false;
    }
    return answerPhoto(path);
}

bool SdlHost::photoPending() { return camera_->isPending() || picker_->isPending(); }

// The result is an object in every case, even without a game or when the game gives something
// else, so that callers can look up "preferences" and other keys directly.
nlohmann::json SdlHost::storedFacts() {
    nlohmann::json j = game_ ? game_->storedFacts() : nlohmann::json(nullptr);
    if (!j.is_object()) j = nlohmann::json::object();
    j["preferences"] = (dataDir_ / "prefs").string();
    return j;
}

// A frame with no events and no drawing. Its times are real ones even though the game runs on the
// fake clock, so the statistics tell the cost of the work and not the game time that passed.
void SdlHost::headlessFrame() {
    const auto t0 = std::chrono::steady_clock::now();
    FrameSample s;
    s.atMs = msBetween(loopStart_, t0);
    // The first frame of a run has no earlier one to measure from and reports 0.
    s.intervalMs = lastFrameStart_ ? msBetween(*lastFrameStart_, t0) : 0;
    lastFrameStart_ = t0;
    frame();
    s.workMs = msBetween(t0, std::chrono::steady_clock::now());
    recordFrame(std::move(s));
}

void SdlHost::frame() {
    // Answers that came in are posted to the engine and handled in this frame.
    http_->poll();
    engine_->frame();
    audio_->pump();
    // Set when the sound output began to open. Clearing it after the mark makes this happen once,
    // in the first frame that finds the device no longer pending.
    if (audioOpenBegan_ && !audio_->devicePending()) {
        startup_.mark("audio", audioOpenBegan_);
        audioOpenBegan_.reset();
    }
}

// The scene is read after the frame's work, so a frame that changes scene is counted under the one
// it ended on.
void SdlHost::recordFrame(FrameSample s) {
    if (!frameStats_) return;
    s.scene = engine_->scenes().currentName();
    frameStats_->add(std::move(s));
}

// One pass of the windowed game: events, the frame's work, then drawing if the picture changed.
// With t0 at 0, t1 at 4, t2 at 6 and t3 at 14 milliseconds, the sample says 4 for work, 2 for
// drawing and 8 for presenting.
void SdlHost::windowFrame() {
    using Steady = std::chrono::steady_clock;
    const auto t0 = Steady::now();
    FrameSample s;
    s.atMs = msBetween(loopStart_, t0);
    s.intervalMs = lastFrameStart_ ? msBetween(*lastFrameStart_, t0) : 0;
    lastFrameStart_ = t0;
    pumpEvents();
    // The exit event has already gone to the game by now, so no further frame is run and no sample
    // is recorded.
    if (quit_) return;
    frame();
    // A screen at rest lays out the same triangles every frame: nothing is
    // drawn or presented then, and the window keeps its picture.
    const bool changed = engine_->prepareFrame();
    const auto t1 = Steady::now();
    s.workMs = msBetween(t0, t1);
    if (changed) {
        const bool first = !presentedOnce_;
        if (first) startup_.mark("first-work");
        graphics_->beginFrame();
        engine_->drawPrepared();
        const auto t2 = Steady::now();
        if (first) startup_.mark("first-draw");
        graphics_->present();
        const auto t3 = Steady::now();
        if (first) startup_.mark("first-present");
        afterPresent();
        s.drawn = true;
        s.drawMs = msBetween(t1, t2);
        s.presentMs = msBetween(t2, t3);
    }
    recordFrame(std::move(s));
}

// Both windowFrame and screenshot call this, as either may show the first picture. The flag keeps
// the sound device from being opened a second time.
void SdlHost::afterPresent() {
    if (presentedOnce_) return;
    presentedOnce_ = true;
    audioOpenBegan_ = std::chrono::steady_clock::now();
    audio_->openDeviceInBackground(*work_);
}

// Empties SDL's queue and passes on what the game needs as touches, keys, text and system events.
// It uses the window throughout, so only windowed runs may call it.
void SdlHost::pumpEvents() {
    SDL_Event ev;
    // The window's points to the game's content, through the drawable's pixels.
    auto touchAt = [this](TouchPhase phase, int x, int y) {
        int ww = 1, wh = 1, pw = 1, ph = 1;
        SDL_GetWindowSize(window_, &ww, &wh);
        SDL_GetWindowSizeInPixels(window_, &pw, &ph);
        double cx = 0, cy = 0;
        // Mouse positions are in points. In a window 360 points and 720 pixels wide, x = 90
        // becomes pixel 180 before the viewport takes off its borders and scale.
        engine_->viewport().pixelsToContent(x * double(pw) / ww, y * double(ph) / wh, cx, cy);
        engine_->touch(phase, cx, cy);
    };
    while (SDL_PollEvent(&ev)) {
        switch (ev.type) {
            case SDL_QUIT:
                quit();
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (ev.button.button == SDL_BUTTON_LEFT) touchAt(TouchPhase::Began, ev.button.x, ev.button.y);
                break;
            case SDL_MOUSEMOTION:
                // Movement counts only with the left button held: a finger that is not on the
                // screen cannot move on it.
                if (ev.motion.state & SDL_BUTTON_LMASK) touchAt(TouchPhase::Moved, ev.motion.x, ev.motion.y);
                break;
            case SDL_MOUSEBUTTONUP:
                if (ev.button.button == SDL_BUTTON_LEFT) touchAt(TouchPhase::Ended, ev.button.x, ev.button.y);
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                const auto sym = ev.key.keysym.sym;
                const KeyPhase phase = ev.type == SDL_KEYDOWN ? KeyPhase::Down : KeyPhase::Up;
                std::string name;
                // Escape stands in for a phone's back key. Only these control keys get a name;
                // ordinary characters come as text events, so a letter is not typed twice.
                if (sym == SDLK_ESCAPE || sym == SDLK_AC_BACK)
                    name = "back";
                else if (sym == SDLK_RETURN || sym == SDLK_KP_ENTER)
                    name = "return";
                else if (sym == SDLK_BACKSPACE)
                    name = "backspace";
                // Pasting happens on the press and goes in as if typed. The clipboard text belongs
                // to the caller and has to be given back with SDL_free.
                if (phase == KeyPhase::Down && sym == SDLK_v && (ev.key.keysym.mod & KMOD_CTRL)) {
                    if (char* clip = SDL_GetClipboardText()) {
                        engine_->textInput(clip);
                        SDL_free(clip);
                    }
                    break;
                }
                if (!name.empty()) {
                    const bool handled = engine_->key({phase, name});
                    // The press and the release are both offered to the game, but only the release
                    // is logged, so one stroke gives one line at most.
                    if (!handled && name == "back" && phase == KeyPhase::Up)
                        log_->line("back key not handled by the game: the system default applies");
                }
                break;
            }
            case SDL_DROPFILE:
                // SDL allocates the path for the receiver, who has to free it whether or not a
                // photo was wanted.
                if (ev.drop.file) {
                    dropFile(ev.drop.file);
                    SDL_free(ev.drop.file);
                }
                break;
            case SDL_TEXTINPUT:
                engine_->textInput(ev.text.text);
                break;
            case SDL_WINDOWEVENT:
                switch (ev.window.event) {
                    // Minimising usually brings a loss of focus as well. suspend and resume ignore
                    // a repeat, so the game hears of each change once.
                    case SDL_WINDOWEVENT_MINIMIZED:
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                        suspend();
                        break;
                    case SDL_WINDOWEVENT_RESTORED:
                    case SDL_WINDOWEVENT_FOCUS_GAINED:
                        resume();
                        break;
                    // The system lost part of the window's picture. A resting screen is not drawn
                    // again by itself, so the engine is told that its last frame no longer counts.
                    case SDL_WINDOWEVENT_EXPOSED:
                        engine_->invalidateFrame();
                        break;
                    // Borders and scale depend on the drawable's size, and so does the choice of
                    // image files; both are worked out again from the new pixels, as in create.
                    case SDL_WINDOWEVENT_SIZE_CHANGED: {
                        int ow = 1, oh = 1;
                        SDL_GetWindowSizeInPixels(window_, &ow, &oh);
                        engine_->setViewport(Viewport::letterbox(device_.pixelWidth, device_.pixelHeight,
                                                                 device_.safeAreaTopPixels, ow, oh));
                        graphics_->setImageSet(imageSetForDrawable(device_.pixelWidth, device_.pixelHeight, ow, oh));
                        break;
                    }
                    default:
                        break;
                }
                break;
            default:
                break;
        }
    }
}

// Lets the given time pass for the game, for scripts and the monkey. On the fake clock it jumps
// from frame to frame as fast as the work allows and ends with one more frame, so even a wait of 0
// runs one. In a window it takes real time, and a wait of 0 runs none.
void SdlHost::advance(std::int64_t ms) {
#ifdef __EMSCRIPTEN__
    if (fakeClock_) {
        // The network answers only between the page's frames: while a
        // request is in flight one frame's time passes, and the rest of the
        // wait is owed to the next frames.
        std::int64_t left = ms;
        while (left > 0 && !quit_) {
            if (http_->inFlight() > 0) {
                // Of a wait of 100 ms with a request already in flight, 16 pass now and 84 are
                // added to the debt.
                const std::int64_t step = std::min<std::int64_t>(16, left);
                fakeClock_->advance(step);
                headlessFrame();
                owedMs_ += left - step;
                return;
            }
            // The stretch ends early when a request starts, so what really passed is read from the
            // clock. If that is 40 of 100 ms, 60 are left, and the next round steps 16 and owes
            // 44.
            const auto before = fakeClock_->millisSinceLaunch();
            advanceFakeClock(
                *fakeClock_, *engine_, left, [this] { headlessFrame(); },
                [this] { return quit_ || http_->inFlight() > 0; });
            left -= fakeClock_->millisSinceLaunch() - before;
        }
        headlessFrame();
        return;
    }
    // A page cannot wait inside a frame: the script's next step waits for
    // the page's own frames to reach this time.
    waitUntilMs_ = std::max(waitUntilMs_, clock_->millisSinceLaunch()) + ms;
    return;
#endif
    if (fakeClock_) {
        // The fake clock runs ahead of the network: while a request is in
        // flight each frame gets a moment of real time (and no idle jump),
        // so a local service can answer within a script's wait.
        advanceFakeClock(
            *fakeClock_, *engine_, ms,
            [this] {
                if (http_->inFlight() > 0) SDL_Delay(1);
                headlessFrame();
            },
            [this] { return quit_; }, [this] { return http_->inFlight() > 0; });
        headlessFrame();
        return;
    }
    const auto until = clock_->millisSinceLaunch() + ms;
    // Frames at the display's pace, as when no script runs: a waiting
    // script must not spin the loop.
    constexpr std::int64_t frameMs = 1000 / 60;
    while (!quit_ && clock_->millisSinceLaunch() < until) {
        const auto start = clock_->millisSinceLaunch();
        windowFrame();
        // Sleeps to the next frame's start or the end of the wait, whichever is sooner. A frame
        // from 1000 to 1005 sleeps 11 ms until 1016, but only 5 if the wait ends at 1010. At least
        // 1 ms is slept even after a slow frame.
        const auto left = std::min(until, start + frameMs) - clock_->millisSinceLaunch();
        SDL_Delay(static_cast<Uint32>(std::max<std::int64_t>(1, left)));
    }
}

void SdlHost::suspend() {
    if (suspended_) return;
    suspended_ = true;
    engine_->systemEvent(SystemEventType::ApplicationSuspend);
}

void SdlHost::resume() {
    if (!suspended_) return;
    suspended_ = false;
    engine_->systemEvent(SystemEventType::ApplicationResume);
}

// The flag is set before the game is told, so a second quit, even one asked for while the game
// handles the event, does nothing and the game gets one exit event.
void SdlHost::quit() {
    if (quit_) return;
    quit_ = true;
    engine_->systemEvent(SystemEventType::ApplicationExit);
}

// Passes a payload to the listener as if it had just come in. One that is not an object, or that
// comes while nobody listens, is dropped.
void SdlHost::notify(const nlohmann::json& payload) {
    auto e = parseNotification(payload);
    if (e && notifications_->listener) notifications_->listener(*e);
}

nlohmann::json SdlHost::appValues() {
    nlohmann::json j = game_ ? game_->appValues() : nlohmann::json::object();
    // What a headless run would have opened in the browser or mail program.
    if (opts_.headless && urls_) j["openedUrls"] = urls_->recorded();
    return j;
}

// Draws the current state anew and does not step the game. A directory that could not be made
// shows up as a failed write and so as false.
bool SdlHost::screenshot(const std::string& path) {
    std::error_code ec;
    if (const auto dir = fs::path(path).parent_path(); !dir.empty()) fs::create_directories(dir, ec);
    graphics_->beginFrame();
    engine_->render();
    // The pixels are read before presenting, because SDL does not keep the back buffer's contents
    // after it.
    const bool ok = graphics_->writePng(graphics_->readFrame(), path);
    if (window_) {
        graphics_->present();
        afterPresent();
        // This drawing went past prepareFrame, so the next window frame is made to draw again
        // instead of taking the screen as unchanged.
        engine_->invalidateFrame();
    }
    return ok;
}

// Runs the commands in order and stops at the first that fails, or the first after which the
// stored facts break an invariant. The result is 1 for these and 0 otherwise, also when the game
// itself quits midway.
int SdlHost::runScript(const std::vector<DriverCommand>& commands) {
    Driver driver(*this);
    InvariantWatch watch;
    for (const auto& c : commands) {
        // Keeps the window answering between commands that take no time of their own.
        if (window_) pumpEvents();
        auto r = driver.runOne(c);
        if (!r.ok) {
            std::cerr << "plumora: script " << r.message << "\n";
            quit();
            return 1;
        }
        if (opts_.checkInvariants) {
            const auto faults = watch.check(storedFacts());
            for (const auto& f : faults) std::cerr << "plumora: after line " << c.line << ": " << f << "\n";
            if (!faults.empty()) {
                quit();
                return 1;
            }
        }
        if (quit_) break;
    }
    // Skipped once the game has quit. A dump that fails is reported but does not change the
    // result.
    if (opts_.dumpAtEnd && !quit_) {
        if (auto r = driver.runOne({0, "dump", {opts_.dumpAtEnd->string()}}); !r.ok)
            std::cerr << "plumora: " << r.message << "\n";
    }
    if (!opts_.headless) {
        // A windowed script leaves the game open for the person watching.
        while (!quit_) advance(100);
    }
    quit();
    return 0;
}

// Plays steps drawn from a seed and writes each one to a script that can be replayed. Gives 2 when
// that script cannot be written, 1 when a step fails or an invariant breaks, and 0 otherwise.
int SdlHost::runMonkey() {
    const std::uint64_t seed = *opts_.monkeySeed;
    const fs::path scriptFile = opts_.monkeyScript.value_or(fs::path(fmt::format("monkey-{}.script", seed)));
    std::ofstream out(scriptFile, std::ios::trunc);
    if (!out) {
        std::cerr << "plumora: cannot write the monkey's steps to " << scriptFile.string() << "\n";
        quit();
        return 2;
    }
    // The header a replay honours: the same phone, zone and start.
    const char* zone = std::getenv("TZ");
    out << "# device: " << opts_.device << "\n"
        << "# tz: " << (zone && *zone ? zone : "UTC") << "\n"
        << "# now: " << clock_->unixSeconds() << "\n"
        << "# seed: " << engine_->randomness().seed() << "\n"
        << "# the steps of monkey seed " << seed << "\n";
    int line = 5;
    const std::string pictures = opts_.testPictures ? opts_.testPictures->string() : "pictures";
    Monkey monkey(*this, seed, pictures);
    Driver driver(*this);
    InvariantWatch watch;
    // Reports, quits and gives the result 1, so that the loop can return it directly.
    auto failed = [&](int step, const std::string& why) {
        std::cerr << "plumora: monkey seed " << seed << " failed at step " << step << " (line " << line
                  << " of its script): " << why << "\n"
                  << "plumora: its steps are in " << scriptFile.string()
                  << "; copy it into tests/monkey/cases/ to keep it as a regression case\n";
        quit();
        return 1;
    };
    // Which screens the run reached, for whoever reads the log.
    std::map<std::string, int> seen;
    for (int step = 1; step <= opts_.monkeySteps && !quit_; ++step) {
        DriverCommand c = monkey.next();
        c.line = ++line;
        // Written before it runs: a crash leaves the step that caused it.
        out << scriptLine(c) << "\n" << std::flush;
        const auto r = driver.runOne(c);
        if (!r.ok) return failed(step, r.message);
        // Checked after each step, so a fault is put down to the step that brought it about and
        // not to a later one.
        const auto faults = watch.check(storedFacts());
        if (!faults.empty()) {
            std::string all;
            for (const auto& f : faults) all += (all.empty() ? "" : "; ") + f;
            return failed(step, all);
        }
        ++seen[engine_->scenes().currentName()];
    }
    if (opts_.dumpAtEnd && !quit_) {
        if (auto r = driver.runOne({0, "dump", {opts_.dumpAtEnd->string()}}); !r.ok)
            std::cerr << "plumora: " << r.message << "\n";
    }
    std::string screens;
    for (const auto& [name, steps] : seen) screens += fmt::format(" {}:{}", name, steps);
    std::cerr << "plumora: monkey seed " << seed << ": " << opts_.monkeySteps
              << " steps, every invariant held; steps ending on each screen:" << screens << "\n";
    quit();
    return 0;
}

// Runs the game to its end and gives the program's exit code. A monkey seed comes before a script,
// a script file before standard input, and without any of them the run is headless for a few
// seconds or windowed until it is closed.
int SdlHost::run(HostedGame& game) {
    game_ = &game;
    // The game is only borrowed. Its pointer is cleared on every way out, so storedFacts and
    // appValues do not reach a game that is gone.
    struct Reset {
        HostedGame*& g;
        ~Reset() { g = nullptr; }
    } reset{game_};
    if (window_) startup_.mark("game");
    loopStart_ = std::chrono::steady_clock::now();
    lastFrameStart_.reset();
    if (opts_.frameStats) {
        frameStats_ = std::make_unique<FrameStats>(*opts_.frameStats);
        if (!frameStats_->ok()) {
            log_->line("QVE cannot write frame statistics to " + opts_.frameStats->string());
            // The run goes on without statistics; recordFrame and the summary both take the empty
            // pointer as "none wanted".
            frameStats_.reset();
        }
    }
    // Prints from its destructor, so each return below gives the statistics, failures included. It
    // is declared after the guard above and so ends first, while the game is still set. The
    // start-up times are added only for a window.
    struct Summary {
        std::unique_ptr<FrameStats>& stats;
        const StartupTimeline* startup;
        ~Summary() {
            if (stats) std::cerr << "frame statistics:\n" << stats->finish(startup);
        }
    } summary{frameStats_, window_ ? &startup_ : nullptr};

    // Made before anything is driven, since the monkey and the scripts may choose from these
    // pictures.
    if (opts_.testPictures && !writeTestPictures(*graphics_, *opts_.testPictures)) {
        std::cerr << "plumora: cannot make the test pictures in " << opts_.testPictures->string() << "\n";
        quit();
        return 2;
    }
    if (opts_.monkeySeed) return runMonkey();
    std::optional<std::string> scriptText;
    if (opts_.script) {
        std::ifstream in(*opts_.script);
        if (!in) {
            std::cerr << "plumora: cannot read script " << opts_.script->string() << "\n";
            return 2;
        }
        std::stringstream ss;
        ss << in.rdbuf();
        scriptText = ss.str();
    } else if (opts_.headless && !::isatty(STDIN_FILENO)) {
        std::stringstream ss;
        ss << std::cin.rdbuf();
        scriptText = ss.str();
    }

    if (scriptText) {
        // The whole script is parsed before its first command runs, so a mistake in the last line
        // is found before the game has changed anything.
        auto parsed = parseScript(*scriptText);
        if (parsed.error) {
            std::cerr << "plumora: script " << *parsed.error << "\n";
            quit();
            return 2;
        }
        return runScript(parsed.commands);
    }

#ifdef __EMSCRIPTEN__
    // In a page the harness hands its scripts over once the page is up.
    if (opts_.headless) return runFrames();
#endif
    if (opts_.headless) {
        // Nothing to drive: run the start-up and a few seconds, then end.
        advance(5000);
        log_->line("headless run without a script: ran 5 seconds of game time; give --script FILE to drive it");
        quit();
        return 0;
    }

    return runFrames();
}

#ifndef __EMSCRIPTEN__
// The window's own loop, at no more than about 60 frames a second. The division gives 16 ms: a
// frame that took 5 sleeps 11, and one that took 16 or more goes straight on to the next.
int SdlHost::runFrames() {
    constexpr std::int64_t frameMs = 1000 / 60;
    while (!quit_) {
        const auto start = clock_->millisSinceLaunch();
        windowFrame();
        if (quit_) break;
        const auto spent = clock_->millisSinceLaunch() - start;
        if (spent < frameMs) SDL_Delay(static_cast<Uint32>(frameMs - spent));
    }
    return 0;
}
#endif

}  // namespace eng
