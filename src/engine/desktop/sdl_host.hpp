#pragma once
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "engine/desktop/device_presets.hpp"
#include "engine/desktop/frame_stats.hpp"
#include "engine/desktop/host_options.hpp"
#include "engine/driver/driver.hpp"
#include "engine/driver/invariants.hpp"
#include "engine/facade/engine.hpp"
#include "engine/platform/ads.hpp"
#include "engine/platform/alerts.hpp"
#include "engine/platform/atomic_file.hpp"
#include "engine/platform/audio.hpp"
#include "engine/platform/clipboard.hpp"
#include "engine/platform/compose.hpp"
#include "engine/platform/facebook.hpp"
#include "engine/platform/file_preference_store.hpp"
#include "engine/platform/file_system.hpp"
#include "engine/platform/http_client.hpp"
#include "engine/platform/notifications.hpp"
#include "engine/platform/photo_services.hpp"
#include "engine/platform/process_control.hpp"
#include "engine/platform/social.hpp"
#include "engine/platform/url_opener.hpp"
#include "engine/platform/web_view.hpp"

struct SDL_Window;

namespace eng {

class SdlAudio;
class SdlGraphics;
class DesktopNotificationService;
class DesktopAds;
class PolledHttpClient;
class DesktopUrlOpener;
class JournalFiles;
class DesktopCompose;
class DesktopWebView;
class DesktopFacebook;
class DesktopPermissions;
class DesktopCamera;
class DesktopPhotoPicker;
class DesktopStoreReview;
struct DesktopTwitterConfig;

// The player's id kept in "<dataDir>/device_id" (32 hex digits), made and
// written atomically on the first start. A readable id is never replaced;
// one that cannot be opened is left alone and this run uses another.
std::string deviceIdentifier(const std::filesystem::path& dataDir, Logger& log, FileCalls& calls = systemFileCalls());
// The same in two steps, so that the writing can wait or run beside other
// work: the id, and whether it still has to be stored.
struct DeviceIdentity {
    std::string id;
    bool toStore = false;
};
DeviceIdentity readDeviceIdentifier(const std::filesystem::path& dataDir, Logger& log);
bool storeDeviceIdentifier(const std::filesystem::path& dataDir, const std::string& id,
                           FileCalls& calls = systemFileCalls());

// The game's secret for its web service, kept in "<dataDir>/device_secret"
// (64 lower-case hex digits from the system's random source, readable by the
// player only), made and written atomically on the first start and kept for
// good: the service binds it to the device id the first time it sees it, so a
// secret lost would shut the player out. A readable secret is never replaced;
// a damaged one is; one that cannot be opened is left alone and this run
// sends none, as it does when a new one could not be stored. The value is
// never logged.
std::string deviceSecret(const std::filesystem::path& dataDir, Logger& log, FileCalls& calls = systemFileCalls());
// The same in two steps (`id` holds the secret).
DeviceIdentity readDeviceSecret(const std::filesystem::path& dataDir, Logger& log);
bool storeDeviceSecret(const std::filesystem::path& dataDir, const std::string& secret,
                       FileCalls& calls = systemFileCalls());

// A notification payload from outside (a launch argument, the driver): only
// its flat fields, bounded in size, reach the game.
std::optional<NotificationEvent> parseNotification(const nlohmann::json& payload);

// What the host asks of the game it runs.
class HostedGame {
public:
    virtual ~HostedGame() = default;
    // Every application-wide value, for the driver's dump.
    virtual nlohmann::json appValues() = 0;
    // What the invariants are checked on (see InvariantWatch); null: nothing.
    virtual nlohmann::json storedFacts() { return nullptr; }
};

// The desktop build: a window (or an offscreen surface with --headless),
// the data directory and every platform service a computer can offer or
// stand in for.
class SdlHost final : public DriverHost {
public:
    static std::variant<std::unique_ptr<SdlHost>, std::string> create(const HostOptions& opts);
    ~SdlHost() override;

    Engine& engine() override { return *engine_; }
    FileSystem& files() { return *files_; }
    PreferenceStore& prefs() { return *prefs_; }
    const DeviceInfo& device() const { return device_; }
    AudioMixer& audio();
    AlertService& alerts() { return *alerts_; }
    NotificationService& notifications();
    AdService& ads();
    HttpClient& http();
    FacebookClient& facebook();
    CameraService& camera();
    PhotoPicker& photoPicker();
    PhotoLibrary& photoLibrary();
    PermissionService& permissions();
    StoreReview& storeReview();
    TwitterClient& twitter();
    JournalFiles& journalFiles();
    // The Twitter client needs the build's settings, which the game reads
    // after the host is up; until this is called it has no keys.
    void setUpTwitter(DesktopTwitterConfig config);
    ComposeService& compose();
    WebViewService& webView();
    UrlOpener& urls();
    Clipboard& clipboard();
    ProcessControl& process();
    Logger& log() { return *log_; }
    // The window's drawable in pixels ({0, 0} in headless runs).
    std::pair<int, int> windowPixels() const;
    // Resizes the window as a person dragging its border would (the change
    // arrives with the next frame's events). Nothing in headless runs.
    void resizeWindow(int width, int height);
    const std::filesystem::path& dataDir() const { return dataDir_; }
    std::optional<NotificationEvent> launchNotification() const { return launchNotification_; }
    std::filesystem::path settingsFile() const { return settingsFile_; }

    // Runs until the window closes or the script ends; returns the exit code,
    // or keepsRunning in a browser, where run() starts the frames and returns
    // while the page goes on calling them (the host and the game must then
    // live as long as the page).
    int run(HostedGame& game);
    static constexpr int keepsRunning = -1;

#ifdef __EMSCRIPTEN__
    // What the page tells the host (see web/web_loop.cpp).
    void webPhotoChosen(const std::string& path);    // empty: the chooser was closed
    void webJournalChosen(const std::string& path);  // the same for a journal to import
    void webVisibility(bool hidden);
    void webPageEnd();
    void webResize(int cssWidth, int cssHeight);
    void webText(const std::string& utf8);
    void webKey(const std::string& name, bool down);
    // The page wrote files into the resource root (`added`), or fetched more
    // of them: `share` of what the screens need is there.
    void webResources(double share, bool added);
    // A script of the page's test harness: 0 when it started; its end is
    // told to the page.
    int webRunScript(const std::string& text);
    void webFrame();
#endif

    // DriverHost
    void advance(std::int64_t ms) override;
    void suspend() override;
    void resume() override;
    void quit() override;
    void notify(const nlohmann::json& payload) override;
    nlohmann::json appValues() override;
    bool screenshot(const std::string& path) override;
    bool answerPhoto(const std::optional<std::string>& file) override;
    bool dropFile(const std::string& path) override;
    bool photoPending() override;
    nlohmann::json storedFacts() override;

private:
    // The script's steps, each followed by the invariants' check when asked
    // for; the exit code.
    int runScript(const std::vector<DriverCommand>& commands);
    // A monkey's run (see Monkey): its steps written out as a script as it
    // goes, the invariants checked after each; the exit code.
    int runMonkey();
    SdlHost() = default;
    void frame();
    void headlessFrame();
    void pumpEvents();
    // One frame in a window: events, the game's work, and drawing only
    // when the picture changed.
    void windowFrame();
    void recordFrame(FrameSample s);
    // The first picture is on screen: what could wait for it starts.
    void afterPresent();
    // Logs a device id or secret that could not be stored.
    void noteIdStored(const Outcome<bool>& stored);
    void noteSecretStored(const Outcome<bool>& stored);

    // The frames after the start: a loop here, the browser's frame callback
    // in a page.
    int runFrames();
#ifdef __EMSCRIPTEN__
    struct WebScript {
        std::vector<DriverCommand> commands;
        std::size_t next = 0;
        Driver driver;
        InvariantWatch watch;
        std::string errors;
    };
    void stepWebScript();
    void endWebScript(int code);
    std::unique_ptr<WebScript> webScript_;
    // Game time a script's wait still owes: a page cannot wait for the
    // network inside a frame, so a wait with a request in flight goes on in
    // the next browser frames.
    std::int64_t owedMs_ = 0;
    // ... and in a window, the time (since launch) a script's wait lasts to.
    std::int64_t waitUntilMs_ = 0;
    bool textFieldShown_ = false;
    int imageSetTold_ = 0;  // the set whose files the page was asked for
#endif
    HostOptions opts_;
    std::filesystem::path dataDir_, settingsFile_;
    std::unique_ptr<ConsoleLogger> log_;
    std::unique_ptr<WorkPool> work_;  // work beside the game; goes after all that submits to it
    std::unique_ptr<Clock> clock_;
    FakeClock* fakeClock_ = nullptr;  // the same object as clock_ in headless runs
    SDL_Window* window_ = nullptr;
    std::unique_ptr<SdlGraphics> graphics_;
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<FileSystem> files_;
    std::unique_ptr<FilePreferenceStore> prefs_;
    DeviceInfo device_;
    std::unique_ptr<SdlAudio> audio_;
    std::optional<std::chrono::steady_clock::time_point> audioOpenBegan_;
    BackgroundTask<bool> idStored_;      // a new device id being written
    BackgroundTask<bool> secretStored_;  // ... and a new device secret
    std::unique_ptr<AlertService> alerts_;
    std::unique_ptr<DesktopNotificationService> notifications_;
    std::unique_ptr<DesktopAds> ads_;
    std::unique_ptr<PolledHttpClient> http_;
    std::unique_ptr<DesktopUrlOpener> urls_;
    std::unique_ptr<Clipboard> clipboard_;
    std::unique_ptr<ProcessControl> process_;
    std::unique_ptr<DesktopCompose> compose_;
    std::unique_ptr<DesktopWebView> webView_;
    std::unique_ptr<DesktopFacebook> facebook_;
    std::unique_ptr<DesktopPermissions> permissions_;
    std::unique_ptr<DesktopCamera> camera_;
    std::unique_ptr<DesktopPhotoPicker> picker_;
    std::unique_ptr<PhotoLibrary> photoLibrary_;
    std::unique_ptr<DesktopStoreReview> storeReview_;
    std::unique_ptr<TwitterClient> twitter_;
    std::unique_ptr<JournalFiles> journalFiles_;
    std::optional<NotificationEvent> launchNotification_;
    HostedGame* game_ = nullptr;  // set for the duration of run()
    bool quit_ = false;
    bool suspended_ = false;
    std::unique_ptr<FrameStats> frameStats_;
    std::optional<std::chrono::steady_clock::time_point> lastFrameStart_;
    std::chrono::steady_clock::time_point loopStart_;
    // Set as the host begins: the steps of a windowed start-up up to its
    // first picture, for the frame statistics.
    StartupTimeline startup_;
    bool presentedOnce_ = false;
};

}  // namespace eng
