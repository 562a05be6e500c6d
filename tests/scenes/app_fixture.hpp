#pragma once
// A headless game over fake services and a fake clock, on a data directory
// of its own: what every scene test runs on.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "engine/desktop/curl_http_client.hpp"
#include "engine/desktop/desktop_journal_files.hpp"
#include "engine/desktop/device_presets.hpp"
#include "engine/desktop/headless.hpp"
#include "engine/driver/driver.hpp"
#include "engine/fake/fake_ads.hpp"
#include "engine/fake/fake_alerts.hpp"
#include "engine/fake/fake_audio.hpp"
#include "engine/fake/fake_compose.hpp"
#include "engine/fake/fake_facebook.hpp"
#include "engine/fake/fake_http.hpp"
#include "engine/fake/fake_notifications.hpp"
#include "engine/fake/fake_photo.hpp"
#include "engine/fake/fake_social.hpp"
#include "engine/fake/fake_system.hpp"
#include "engine/fake/fake_web_view.hpp"
#include "engine/platform/file_preference_store.hpp"
#include "engine/widget/engine_alerts.hpp"
#include "game/core/app.hpp"
#include "game/core/navigation.hpp"
#include "game/core/progress.hpp"
#include "game/core/screen_kit.hpp"
#include "game/core/session.hpp"
#include "game/core/sound.hpp"
#include "game/core/status_bar.hpp"
#include "game/services/advertising.hpp"
#include "game/services/mission_notifications.hpp"

namespace testing_support {

namespace fs = std::filesystem;

// Where screenshots for a person to look at go (the build's shots directory).
// The game's secret for its web service in every test game.
inline const std::string testDeviceSecret = "5ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7";

// Where screenshots for a person to look at go (the build's shots directory).
inline std::string shotPath(const std::string& fileName) { return (fs::path(PLUMORA_SHOTS_DIR) / fileName).string(); }

// The first object of that name in the tree, visible or not.
inline eng::DisplayObject* findByName(eng::DisplayObject& obj, const std::string& name) {
    // Depth first, with the object tested before its children: a parent wins over a child of the
    // same name, and an earlier branch over a later one. An empty name matches the first unnamed
    // object, which may be the root itself.
    if (obj.name == name) return &obj;
    if (auto* g = dynamic_cast<eng::Group*>(&obj))
        for (const auto& c : g->children())
            if (auto* f = findByName(*c, name)) return f;
    return nullptr;
}

// The phone services of the community screens and the reset, as fakes.
// The fakes of the report screen's platform services.
struct FakeMedia {
    eng::FakeCamera camera;
    eng::FakePhotoPicker picker;
    eng::FakePhotoLibrary library;
    eng::FakePermissions permissions;
    eng::FakeStoreReview storeReview;
    // The app is given this one unless HarnessOptions::makeTwitter supplied a client.
    eng::FakeTwitter twitter;
    // The pending capture or choice answered with a file, or cancelled.
    bool answer(const std::optional<std::string>& file) {
        // The camera is asked first, so it gets the answer if both are waiting. The casts give
        // both branches of the conditional one pointer type.
        eng::FakePhotoSource* s = camera.isPending()   ? static_cast<eng::FakePhotoSource*>(&camera)
                                  : picker.isPending() ? static_cast<eng::FakePhotoSource*>(&picker)
                                                       : nullptr;
        // False tells the caller that no capture or choice was waiting for an answer.
        if (!s) return false;
        if (!file) return s->cancel();
        s->answerWith(*file);
        return true;
    }
};

// Made anew by each build(), so what was recorded before a restart is gone, and a reference taken
// from extras() must be fetched again after one.
struct FakeExtras {
    eng::FakeFacebook facebook;
    eng::FakeCompose compose;
    eng::FakeWebView webView;
    eng::FakeUrlOpener urls;
    eng::FakeClipboard clipboard;
    eng::FakeProcessControl process;
};

struct HarnessOptions {
    std::string device = "iphone";
    std::int64_t now = 1767225600;  // 2026-01-01 00:00 UTC
    bool simulator = true;          // the desktop build counts as the simulator
    bool fakeAlerts = false;        // true: alerts recorded, not drawn
    bool deviceDensity = false;     // true: drawn at the device's own pixels, not half of them
    fs::path dataDir;               // empty: a fresh temporary one
    fs::path resources = PLUMORA_TEST_RESOURCES;
    std::optional<eng::NotificationEvent> launchNotification;
    game::BuildSettings settings;  // no web service host: offline
    bool realHttp = false;         // true: the desktop client (a real service on this machine)
    // A real Twitter client in place of the recording fake.
    std::function<std::unique_ptr<eng::TwitterClient>(eng::Engine&, eng::HttpClient&)> makeTwitter;
    // The calls the durable writer makes on the documents directory (a
    // double that models a power cut, say), made at each start; none: the
    // system's.
    std::function<std::shared_ptr<eng::FileCalls>(const fs::path& documentsDir)> fileCalls;
    // The work pool's threads; 0: every task runs on the game thread at the
    // frame's pump, as in a build without threads (a browser's). None: the
    // pool's own choice.
    std::optional<unsigned> workThreads;
    // Without threads, the game thread's time for sliced work at each pump
    // (short: a small fixture's work still takes many frames).
    std::optional<std::chrono::milliseconds> workSlice;
};

// Makes the three subdirectories that build() hands to the file system and the preference store.
// Two random numbers in the name keep tests that run side by side apart. The caller has to remove
// the directory.
inline fs::path freshTempDir() {
    std::random_device rd;
    auto d = fs::temp_directory_path() / ("plumora-test-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(d / "documents");
    fs::create_directories(d / "tmp");
    fs::create_directories(d / "prefs");
    return d;
}

// A fresh temporary directory that goes with its owner, also when an
// assertion ends the test early.
class ScratchDir {
public:
    ScratchDir() : path_(freshTempDir()) {}
    // Not copyable, since two owners would each remove the same directory.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir() {
        std::error_code ec;
        // The overload with an error code reports failure without throwing, which a destructor
        // must not do.
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

class AppHarness final : public eng::DriverHost {
public:
    explicit AppHarness(HarnessOptions o = {}) : opts_(std::move(o)) {
        // Only a directory made here is removed at the end. One passed in by the test is left in
        // place, so a second harness can be started on the same saved data.
        if (opts_.dataDir.empty()) {
            opts_.dataDir = freshTempDir();
            ownsDir_ = true;
        }
        build(opts_.now);
    }
    ~AppHarness() override {
        // The game and its stores go first, so that their directory is not removed while they
        // still use it.
        teardown();
        if (ownsDir_) {
            std::error_code ec;
            fs::remove_all(opts_.dataDir, ec);
        }
    }

    game::App& app() { return *app_; }
    eng::Engine& engine() override { return host_->engine(); }
    eng::FakeClock& clock() { return host_->clock(); }
    eng::ConsoleLogger& log() { return host_->log(); }
    eng::FakeAudioMixer& audio() { return *audio_; }
    eng::FakeNotificationService& notifications() { return *notifications_; }
    eng::FakeAds& ads() { return *ads_; }
    eng::FakeHttpClient& http() {
        if (!fakeHttp_) throw std::runtime_error("this game talks to a real service");
        return *fakeHttp_;
    }
    FakeExtras& extras() { return *extras_; }
    FakeMedia& media() { return *media_; }
    eng::SdlGraphics& graphics() { return host_->graphics(); }
    // What is on show now, drawn (the headless screen's pixels).
    eng::PixelBuffer snapshot() { return host_->snapshot(); }
    eng::FakeAlerts* fakeAlerts() { return fakeAlerts_; }
    eng::FilePreferenceStore& prefStore() { return *prefs_; }
    eng::DirectoryFileSystem& files() { return *files_; }
    const fs::path& dataDir() const { return opts_.dataDir; }
    HarnessOptions& options() { return opts_; }

    // launch → loading scene → start-up → first screen, with its transition done.
    void start() {
        // Two waits, because the loading scene makes a transition of its own to the first screen.
        // The extra 100 ms takes the clock past the end of each.
        app_->launch();
        advance(app_->nav().sftime + 100);
        advance(app_->nav().sftime + 100);
    }
    // Ends this run (without an exit event unless asked) and starts a new
    // game on the same data directory, the clock carrying on.
    void restart(bool exitEventFirst = false) {
        // Sent while the old app still exists, so that it can react before teardown.
        if (exitEventFirst) engine().systemEvent(eng::SystemEventType::ApplicationExit);
        // Read before teardown() destroys the host that owns the clock. The new game is only built
        // here, not launched: the test calls start() again.
        const auto now = clock().unixSeconds();
        teardown();
        build(now);
    }

    std::unique_ptr<game::Database> db() { return app_->progress().openDatabase(); }

    // Ends the game but keeps the phone's services, so a test can answer
    // what the game had asked of them after it is gone.
    void endGame() { app_.reset(); }

    // One automation line, e.g. run("tap \"NEW MISSION !\"").
    eng::DriverResult run(const std::string& line) {
        // The text may hold several commands, one to a line. If it does not parse, none of them
        // runs and the parser's message becomes the result.
        auto p = eng::parseScript(line);
        if (p.error) return {false, 0, *p.error};
        eng::Driver d(*this);
        return d.run(p.commands);
    }

    // DriverHost
    void advance(std::int64_t ms) override {
        host_->advance(ms);
        audio_->pump();
    }
    void suspend() override { engine().systemEvent(eng::SystemEventType::ApplicationSuspend); }
    void resume() override { engine().systemEvent(eng::SystemEventType::ApplicationResume); }
    void quit() override { engine().systemEvent(eng::SystemEventType::ApplicationExit); }
    void notify(const nlohmann::json& payload) override {
        eng::NotificationEvent e;
        e.custom = payload;
        if (notifications_->listener) notifications_->listener(e);
    }
    nlohmann::json appValues() override { return app_->dumpValues(); }
    bool answerPhoto(const std::optional<std::string>& file) override { return media_->answer(file); }
    bool dropFile(const std::string& path) override { return media_->answer(path); }
    bool photoPending() override { return media_->camera.isPending() || media_->picker.isPending(); }
    bool screenshot(const std::string& path) override {
        std::error_code ec;
        fs::create_directories(fs::path(path).parent_path(), ec);
        return host_->screenshot(path);
    }

private:
    void build(std::int64_t now) {
        auto preset = eng::findDevicePreset(opts_.device);
        if (!preset) throw std::runtime_error("unknown device preset " + opts_.device);
        eng::DeviceInfo device = preset->info;
        device.uniqueId = "0123456789abcdef0123456789abcdef";
        device.secret = testDeviceSecret;
        device.isSimulator = opts_.simulator;
        // The headless screen has half the pixels it is given.
        const int k = opts_.deviceDensity ? 2 : 1;
        auto work = opts_.workThreads ? eng::WorkPool::withThreads(*opts_.workThreads) : eng::WorkPool::Options{};
        if (opts_.workSlice) work.sliceTime = *opts_.workSlice;
        host_ = std::make_unique<eng::HeadlessEngine>(opts_.resources, device.pixelWidth * k, device.pixelHeight * k,
                                                      device.safeAreaTopPixels * k, now, work);
        fileCalls_ = opts_.fileCalls ? opts_.fileCalls(opts_.dataDir / "documents") : nullptr;
        files_ = std::make_unique<eng::DirectoryFileSystem>(opts_.resources, opts_.dataDir / "documents",
                                                            opts_.dataDir / "tmp",
                                                            fileCalls_ ? *fileCalls_ : eng::systemFileCalls());
        prefs_ = std::make_unique<eng::FilePreferenceStore>(opts_.dataDir / "prefs", host_->log());
        prefs_->writeBesideOn(host_->work());
        audio_ = std::make_unique<eng::FakeAudioMixer>();
        notifications_ = std::make_unique<eng::FakeNotificationService>(host_->clock());
        ads_ = std::make_unique<eng::FakeAds>();
        if (opts_.realHttp) {
            http_ = std::make_unique<eng::CurlHttpClient>(host_->engine(), host_->log());
            fakeHttp_ = nullptr;
        } else {
            auto f = std::make_unique<eng::FakeHttpClient>(host_->engine());
            fakeHttp_ = f.get();
            http_ = std::move(f);
        }
        extras_ = std::make_unique<FakeExtras>();
        media_ = std::make_unique<FakeMedia>();
        if (opts_.makeTwitter) twitter_ = opts_.makeTwitter(host_->engine(), *http_);
        // The desktop's own: files in the documents directory, the page handed
        // to the recording URL opener.
        journalFiles_ = std::make_unique<eng::DesktopJournalFiles>(host_->engine(), *files_, extras_->urls);
        if (opts_.fakeAlerts) {
            auto f = std::make_unique<eng::FakeAlerts>();
            fakeAlerts_ = f.get();
            alerts_ = std::move(f);
        } else {
            alerts_ = std::make_unique<eng::EngineAlerts>(host_->engine());
            fakeAlerts_ = nullptr;
        }
        auto& x = *extras_;
        app_ = std::make_unique<game::App>(game::AppServices{host_->engine(),
                                                             *files_,
                                                             *prefs_,
                                                             device,
                                                             *audio_,
                                                             *alerts_,
                                                             *notifications_,
                                                             *ads_,
                                                             *http_,
                                                             x.facebook,
                                                             x.compose,
                                                             x.webView,
                                                             x.urls,
                                                             x.clipboard,
                                                             x.process,
                                                             media_->camera,
                                                             media_->picker,
                                                             media_->library,
                                                             media_->permissions,
                                                             media_->storeReview,
                                                             twitter_ ? *twitter_ : media_->twitter,
                                                             *journalFiles_,
                                                             opts_.settings,
                                                             opts_.launchNotification});
    }
    void teardown() {
        app_.reset();
        prefs_.reset();  // its last saves are written while the host's pool is there
        journalFiles_.reset();
        alerts_.reset();
        fakeAlerts_ = nullptr;
        twitter_.reset();
        http_.reset();
        fakeHttp_ = nullptr;
        host_.reset();
        extras_.reset();
        media_.reset();
        ads_.reset();
        notifications_.reset();
        audio_.reset();
        files_.reset();
        fileCalls_.reset();
    }

    HarnessOptions opts_;
    bool ownsDir_ = false;
    std::unique_ptr<eng::HeadlessEngine> host_;
    std::shared_ptr<eng::FileCalls> fileCalls_;
    std::unique_ptr<eng::DirectoryFileSystem> files_;
    std::unique_ptr<eng::FilePreferenceStore> prefs_;
    std::unique_ptr<eng::FakeAudioMixer> audio_;
    std::unique_ptr<eng::FakeNotificationService> notifications_;
    std::unique_ptr<eng::FakeAds> ads_;
    std::unique_ptr<eng::HttpClient> http_;
    eng::FakeHttpClient* fakeHttp_ = nullptr;  // the same object as http_ when fake
    std::unique_ptr<FakeExtras> extras_;
    std::unique_ptr<FakeMedia> media_;
    std::unique_ptr<eng::TwitterClient> twitter_;
    std::unique_ptr<eng::DesktopJournalFiles> journalFiles_;
    std::unique_ptr<eng::AlertService> alerts_;
    eng::FakeAlerts* fakeAlerts_ = nullptr;  // the same object as alerts_ when fake
    std::unique_ptr<game::App> app_;
};

}  // namespace testing_support

// The usual test: one game, started fresh.
class AppFixture : public ::testing::Test {
protected:
    // Null until make() or the first use of harness().
    std::unique_ptr<testing_support::AppHarness> h;
    void make(testing_support::HarnessOptions o = {}) {
        // A second call replaces the game. The new harness is built before the old one is
        // destroyed, so two exist for a moment, each on its own directory unless the options name
        // one.
        h = std::make_unique<testing_support::AppHarness>(std::move(o));
    }
    void SetUp() override {}
    testing_support::AppHarness& harness() {
        // Default options apply here, so a test that needs others calls make() before it uses
        // anything else.
        if (!h) make();
        return *h;
    }
    game::App& app() { return harness().app(); }
    void start() { harness().start(); }
    // The first run's two introduction pages, through to the menu.
    void leaveFirstRun() {
        // Each wait gives the page time to show its button before the tap that looks for it.
        advance(4600);
        run("tap \"AWESOME\"");
        advance(3100);
        run("tap \"PLUMORA !\"");
        advance(1500);
    }
    void advance(std::int64_t ms) { harness().advance(ms); }
    ::testing::AssertionResult run(const std::string& line) {
        // Returned as an assertion result, so that EXPECT_TRUE(run(...)) prints the driver's
        // message when a command fails.
        auto r = harness().run(line);
        if (r.ok) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << r.message;
    }
};
