#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/facade/engine.hpp"
#include "engine/platform/device_info.hpp"
#include "engine/platform/file_system.hpp"
#include "engine/platform/http_client.hpp"
#include "engine/platform/notifications.hpp"
#include "engine/platform/photo_services.hpp"
#include "engine/platform/preference_store.hpp"
#include "engine/platform/social.hpp"
#include "game/core/build_settings.hpp"
#include "game/core/rules/device_profile.hpp"

namespace eng {
class AudioMixer;
class AlertService;
class AdService;
class FacebookClient;
class ComposeService;
class WebViewService;
class UrlOpener;
class JournalFiles;
class Clipboard;
class ProcessControl;
}  // namespace eng

namespace game {

// What the platform hands the game. Tests fill it with fakes.
struct AppServices {
    eng::Engine& engine;
    eng::FileSystem& files;
    eng::PreferenceStore& prefs;
    eng::DeviceInfo device;
    eng::AudioMixer& audio;
    eng::AlertService& alerts;
    eng::NotificationService& notifications;
    eng::AdService& ads;
    eng::HttpClient& http;
    eng::FacebookClient& facebook;
    eng::ComposeService& compose;  // e-mail and text-message forms
    eng::WebViewService& webView;
    eng::UrlOpener& urls;
    eng::Clipboard& clipboard;
    eng::ProcessControl& process;
    eng::CameraService& camera;
    eng::PhotoPicker& photoPicker;
    eng::PhotoLibrary& photoLibrary;
    eng::PermissionService& permissions;
    eng::StoreReview& storeReview;
    eng::TwitterClient& twitter;
    eng::JournalFiles& journalFiles;  // the journal's export and import
    BuildSettings settings;
    // The notification that launched the app, if any.
    std::optional<eng::NotificationEvent> launchNotification;
};

// The phone's services, the build's switches and the screen's metrics: what
// the game runs on, with no game state of its own.
class Platform {
public:
    // Moving the struct moves only its value members, such as the settings; the references go on
    // naming the same service objects.
    explicit Platform(AppServices services) : s_(std::move(services)) {}
    // The parts share one Platform by reference. A copy would carry its own layout, switches and
    // user id, and changes to one would not reach the other.
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    eng::Engine& engine() { return s_.engine; }
    const eng::Engine& engine() const { return s_.engine; }
    eng::Graphics& graphics() { return s_.engine.graphics(); }
    eng::Logger& log() { return s_.engine.log(); }
    eng::FileSystem& files() { return s_.files; }
    const eng::FileSystem& files() const { return s_.files; }
    eng::PreferenceStore& prefStore() { return s_.prefs; }
    const eng::DeviceInfo& device() const { return s_.device; }
    eng::AudioMixer& audio() { return s_.audio; }
    eng::AlertService& alerts() { return s_.alerts; }
    eng::NotificationService& notificationService() { return s_.notifications; }
    eng::AdService& ads() { return s_.ads; }
    eng::CameraService& camera() { return s_.camera; }
    eng::PhotoPicker& photoPicker() { return s_.photoPicker; }
    eng::PhotoLibrary& photoLibrary() { return s_.photoLibrary; }
    eng::PermissionService& permissions() { return s_.permissions; }
    eng::StoreReview& storeReview() { return s_.storeReview; }
    eng::TwitterClient& twitter() { return s_.twitter; }
    eng::JournalFiles& journalFiles() { return s_.journalFiles; }
    eng::HttpClient& http() { return s_.http; }
    eng::FacebookClient& facebook() { return s_.facebook; }
    eng::ComposeService& compose() { return s_.compose; }
    eng::WebViewService& webView() { return s_.webView; }
    eng::UrlOpener& urls() { return s_.urls; }
    eng::Clipboard& clipboard() { return s_.clipboard; }
    eng::ProcessControl& process() { return s_.process; }
    const BuildSettings& settings() const { return s_.settings; }
    const std::optional<eng::NotificationEvent>& launchNotification() const { return s_.launchNotification; }

    // --- Clock -------------------------------------------------------------
    std::int64_t now() const { return s_.engine.clock().unixSeconds(); }
    // Counts from launch, so it suits measuring spans; now() gives calendar time in whole seconds.
    std::int64_t millis() const { return s_.engine.clock().millisSinceLaunch(); }
    void logTiming(std::string_view text);  // "<ms> t-> <text>"

    bool isAndroid() const { return s_.device.platform == eng::Platform::Android; }
    // "v" + the build's version, on Android + "/" + the version code.
    std::string versionLabel() const;
    bool isSimulator() const { return s_.device.isSimulator; }

    // --- Content metrics, in content units -----------------------------------
    const eng::Viewport& viewport() const { return s_.engine.viewport(); }
    // The content area is a fixed design size, the same on every device. The actual sizes and
    // origins below come from the viewport instead and are what to use for reaching the real
    // screen edges.
    double contentWidth() const { return eng::contentAreaWidth; }
    double contentHeight() const { return eng::contentAreaHeight; }
    double actualContentWidth() const { return viewport().actualContentWidth; }
    double actualContentHeight() const { return viewport().actualContentHeight; }
    double screenOriginX() const { return viewport().screenOriginX; }
    double screenOriginY() const { return viewport().screenOriginY; }
    double safeScreenOriginY() const { return viewport().safeScreenOriginY(); }
    // The middle of the fixed content area, not worked out from the actual screen size.
    double centerX() const { return eng::contentAreaWidth / 2; }
    double centerY() const { return eng::contentAreaHeight / 2; }

    // --- Build switches and the device's values (set by the launch) ----------
    // Read-only views for the screens; the launch (and a test) changes them
    // through the setters below, so no screen can.
    void setDebug(bool on) { debug_ = on; }
    void setMusic(bool on) { music_ = on; }
    void setDevMode(bool on) { devmode_ = on; }
    void setFastMode(bool on) { fastmode_ = on; }
    // The player's "Larger text" (Progress::applyComfort sets it).
    void setLargerText(bool on) { largerText_ = on; }
    // The player's "Reduce motion", as the engine's tweens keep it.
    bool reducedMotion() const { return s_.engine.tweens().reducedMotion(); }
    void setProfile(const DeviceProfile& measured) { profile_ = measured; }
    void setCheckmark(std::string mark) { checkmark_ = std::move(mark); }
    void setUserId(std::string id) { userId_ = std::move(id); }
    // The layout of this device's profile, with ads.
    void useDeviceLayout() {
        adsRemoved_ = false;
        layout_ = clearOfBanner(layoutValues(profile_, s_.device.platform), freeBottom());
    }
    // The ad-free layout once the game is unlocked.
    void unlockApp() {
        adsRemoved_ = true;
        layout_ = clearOfBanner(unlockedLayoutValues(profile_, s_.device.platform), freeBottom());
    }
    // The lowest point of the screen the ad banner leaves free (the screen's
    // bottom once ads are removed): nothing that takes a touch goes below.
    double freeBottom() const { return screenOriginY() + actualContentHeight() - (adsRemoved_ ? 0.0 : adBannerHeight); }

private:
    AppServices s_;
    bool debug_ = false, devmode_ = false, fastmode_ = false;
    bool music_ = true;
    bool largerText_ = false;
    bool adsRemoved_ = false;
    DeviceProfile profile_{};
    LayoutValues layout_{};
    std::string userId_;
    std::string checkmark_;

public:
    const bool& qv_debug = debug_;
    const bool& qv_devmode = devmode_;
    const bool& qv_fastmode = fastmode_;
    const bool& qv_music = music_;
    const bool& qv_largerText = largerText_;
    const DeviceProfile& profile = profile_;
    const LayoutValues& layout = layout_;
    const std::string& mission_userID = userId_;
    const std::string& checkmark = checkmark_;
};

}  // namespace game
