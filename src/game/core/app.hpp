#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/engine.hpp"
#include "engine/platform/device_info.hpp"
#include "engine/platform/file_system.hpp"
#include "engine/platform/links.hpp"
#include "engine/platform/notifications.hpp"
#include "engine/platform/photo_services.hpp"
#include "engine/platform/preference_store.hpp"
#include "engine/platform/social.hpp"
#include "game/core/build_settings.hpp"
#include "game/core/rules/database.hpp"
#include "game/core/rules/db_setup.hpp"
#include "game/core/rules/device_profile.hpp"
#include "game/core/rules/prefs.hpp"
#include "game/core/rules/progress.hpp"
#include "game/report/report_state.hpp"

namespace eng {
class AudioMixer;
class AlertService;
class AdService;
}  // namespace eng

namespace game {

class Sound;
class StatusBar;
class ScreenHelpers;
class MissionNotifications;
class Advertising;
class ReviewPrompt;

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
    eng::CameraService& camera;
    eng::PhotoPicker& photoPicker;
    eng::PhotoLibrary& photoLibrary;
    eng::PermissionService& permissions;
    eng::StoreReview& storeReview;
    eng::TwitterClient& twitter;
    eng::FacebookClient& facebook;
    eng::Links& links;
    BuildSettings settings;
    // The notification that launched the app, if any.
    std::optional<eng::NotificationEvent> launchNotification;
};

// Everything application-wide: the preference mirror, the values through
// which screens hand work to each other, and the functions every screen
// may call. One per running game; no globals.
class App {
public:
    explicit App(AppServices services);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The entry module: switches, device profile, then the loading scene,
    // whose appearance runs the core start-up (mainFull).
    void launch();
    // The core start-up sequence; the loading scene calls it once.
    void mainFull();

    // --- Platform ------------------------------------------------------
    eng::Engine& engine() { return s_.engine; }
    eng::Graphics& graphics() { return s_.engine.graphics(); }
    eng::Logger& log() { return s_.engine.log(); }
    eng::FileSystem& files() { return s_.files; }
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
    eng::FacebookClient& facebook() { return s_.facebook; }
    eng::Links& links() { return s_.links; }
    const BuildSettings& settings() const { return s_.settings; }
    const eng::Viewport& viewport() const { return s_.engine.viewport(); }
    std::int64_t now() const { return s_.engine.clock().unixSeconds(); }
    std::int64_t millis() const { return s_.engine.clock().millisSinceLaunch(); }
    void logTiming(std::string_view text);  // "<ms> t-> <text>"
    bool isAndroid() const { return s_.device.platform == eng::Platform::Android; }
    bool isSimulator() const { return s_.device.isSimulator; }

    // Content metrics in content units.
    double contentWidth() const { return 320; }
    double contentHeight() const { return 480; }
    double actualContentWidth() const { return viewport().actualContentWidth; }
    double actualContentHeight() const { return viewport().actualContentHeight; }
    double screenOriginX() const { return viewport().screenOriginX; }
    double screenOriginY() const { return viewport().screenOriginY; }
    double safeScreenOriginY() const { return viewport().safeScreenOriginY(); }
    double centerX() const { return 160; }
    double centerY() const { return 240; }

    // --- Build switches and fixed values ----------------------------------
    bool qv_debug = false, qv_devmode = false, qv_fastmode = false;
    bool qv_music = true, qv_sounds = true;
    std::int64_t sftime = 500;
    DeviceProfile profile{};
    LayoutValues layout{};
    std::string mission_userID;
    std::string checkmark;
    std::string levelName = "  ";

    // --- Preference mirror and shared state ---------------------------
    Prefs prefs;
    bool qv_levelup = false;
    std::int64_t qv_ma = 0;
    std::optional<std::int64_t> current_mission_id;
    std::string current_mission;
    std::optional<std::int64_t> restore_mission_id;
    std::string restore_mission_text;
    std::int64_t xpAward = 0;
    std::int64_t xpRows = 0;
    bool inviteLevelup = false;
    // The report screen's values that outlive any one build of it.
    ReportState reportState;
    // How the first start imports the catalogue; only benchmarks change it.
    ImportMode catalogueImportMode = ImportMode::Transaction;

    // --- Scenes ---------------------------------------------------------
    void registerScene(const std::string& name, std::function<std::unique_ptr<eng::Scene>(App&)> factory);
    void gotoScene(const std::string& name, eng::SceneEffect effect, std::int64_t time);
    // The standard forward / back / playful transitions over sftime.
    void sfTrans(const std::string& name) { gotoScene(name, eng::SceneEffect::FlipFade, sftime); }
    void sbTrans(const std::string& name) { gotoScene(name, eng::SceneEffect::FlipFade, sftime); }
    void funTrans(const std::string& name) { gotoScene(name, eng::SceneEffect::FlipFade, sftime); }
    void removeScene(const std::string& name) { engine().scenes().removeScene(name); }
    std::string currentSceneName() const { return s_.engine.scenes().currentName(); }
    void resumeFix();

    // --- Preferences (Part of the core) -----------------------------------
    void savePrefs();
    bool doubleTime() const { return prefs.qv_doubletime.value_or(false); }

    // --- Database ---------------------------------------------------------
    // Opens QV_data.db for one operation; nullptr (logged) when it cannot.
    std::unique_ptr<Database> openDatabase();
    std::filesystem::path databaseFile() const;
    void updateMACount();
    void updateLevelName();
    void updateBadge();
    void resetApp();

    // --- Progress ---------------------------------------------------------
    void awardXP(std::int64_t amount);
    void advanceLevel();
    int xpRequiredForLevelup() const;
    // Seconds left (may be zero or negative) and the short / long texts.
    std::int64_t missionSecondsRemaining(std::optional<std::int64_t> date_assigned, std::int64_t level) const;
    std::string missionTimeRemaining(std::optional<std::int64_t> date_assigned, std::int64_t level,
                                     TimeTextForm form = TimeTextForm::Short) const;
    void updateHUD();
    void unlockApp();

    // --- Subsystems ---------------------------------------------------------
    Sound& sound() { return *sound_; }
    StatusBar& statusBar() { return *statusBar_; }
    ScreenHelpers& helpers() { return *helpers_; }
    MissionNotifications& missionNotifications() { return *notifications_; }
    Advertising& advertising() { return *advertising_; }
    ReviewPrompt& reviewPrompt() { return *reviewPrompt_; }

    // Notifications and re-activation, ready before any screen can call them.
    void redoNotifications();
    // redoNotifications after `ms`, on an app-owned timer (outlives scenes).
    void redoNotificationsAfter(std::int64_t ms);
    bool notificationListener(const eng::NotificationEvent& event);
    void reactivateMission();

    // System events (suspend, resume, exit).
    void onSystemEvent(eng::SystemEventType type);
    // For the automation driver and debugging: every application-wide value.
    nlohmann::json dumpValues() const;

private:
    void applyVolumes();
    void routeToFirstScreen(std::unique_ptr<Database> startupDb);
    void registerScenes();

    AppServices s_;
    std::unique_ptr<Sound> sound_;
    std::unique_ptr<StatusBar> statusBar_;
    std::unique_ptr<ScreenHelpers> helpers_;
    std::unique_ptr<MissionNotifications> notifications_;
    std::unique_ptr<Advertising> advertising_;
    std::unique_ptr<ReviewPrompt> reviewPrompt_;
    eng::Timer hudTimer_;
    eng::Timer resumeFixTimer_;
    eng::Timer resumeHudTimer_;
    eng::Timer redoNotificationsTimer_;
    bool mainFullRan_ = false;
};

}  // namespace game
