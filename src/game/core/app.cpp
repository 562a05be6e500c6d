#include "game/core/app.hpp"

#include <cmath>

#include <fmt/format.h>

#include "engine/platform/audio.hpp"
#include "game/core/rules/db_setup.hpp"
#include "game/core/screen_helpers.hpp"
#include "game/core/sound.hpp"
#include "game/core/status_bar.hpp"
#include "game/hub/advertising.hpp"
#include "game/hub/mission_notifications.hpp"
#include "game/report/review_prompt.hpp"

namespace game {

App::App(AppServices services) : s_(std::move(services)) {
    sound_ = std::make_unique<Sound>(s_.audio, log(), [this] { return prefs.qv_musicVolume.value_or(0.5); });
    statusBar_ = std::make_unique<StatusBar>(*this);
    helpers_ = std::make_unique<ScreenHelpers>(*this);
    notifications_ = std::make_unique<MissionNotifications>(*this);
    advertising_ = std::make_unique<Advertising>(*this);
    reviewPrompt_ = std::make_unique<ReviewPrompt>(*this);
    registerScenes();
}

App::~App() {
    // The scenes refer to this app: they go before anything else of it.
    engine().scenes().reset();
    // Timers next: none may call into a half-destroyed app.
    hudTimer_.cancel();
    resumeFixTimer_.cancel();
    resumeHudTimer_.cancel();
    redoNotificationsTimer_.cancel();
    reviewPrompt_.reset();
    s_.notifications.listener = nullptr;
    engine().onKey = nullptr;
    engine().onSystemEvent = nullptr;
}

void App::logTiming(std::string_view text) { log().line(timingLine(millis(), text)); }

void App::registerScene(const std::string& name, std::function<std::unique_ptr<eng::Scene>(App&)> factory) {
    engine().scenes().registerScene(name, [this, factory = std::move(factory)] { return factory(*this); });
}

void App::gotoScene(const std::string& name, eng::SceneEffect effect, std::int64_t time) {
    engine().scenes().gotoScene(name, effect, time);
}

void App::resumeFix() {
    if (eng::Scene* s = engine().scenes().current(); s && s->hasResume()) s->resume();
}

// ---- Preferences ---------------------------------------------------------

void App::savePrefs() { game::savePrefs(s_.prefs, prefs, log()); }

void App::applyVolumes() {
    sound_->applyVolumes(prefs.qv_musicVolume.value_or(0.5), prefs.qv_soundVolume.value_or(0.5));
}

// ---- Database ------------------------------------------------------------

std::filesystem::path App::databaseFile() const { return databasePath(s_.files); }

std::unique_ptr<Database> App::openDatabase() { return Database::open(databaseFile(), s_.engine.clock(), log()); }

void App::updateMACount() {
    if (auto db = openDatabase())
        if (auto n = countMissionsWithStatus(*db, MissionStatus::Accomplished)) qv_ma = *n;
    updateHUD();
}

void App::updateLevelName() {
    if (auto db = openDatabase())
        if (auto t = levelText(*db, prefs.qv_lvl.value_or(0))) levelName = *t;
    updateHUD();
}

void App::updateBadge() {
    log().line("updateBadge()");
    if (isAndroid()) return;
    if (!prefs.qv_acceptedNotify.value_or(false)) return;
    auto db = openDatabase();
    if (!db) return;
    const auto n = countMissionsWithStatus(*db, MissionStatus::Active).value_or(0);
    log().line(fmt::format("Setting badge: {}", n));
    s_.notifications.setBadge(static_cast<int>(n));
}

void App::resetApp() {
    log().line("RESET APP *****");
    writeDefaultPrefs(s_.prefs, now());
    prefs = loadPrefs(s_.prefs, now(), log(), qv_debug ? DebugLog::On : DebugLog::Off);
    applyVolumes();
    savePrefs();
    if (auto db = openDatabase()) dropAllTables(*db, log());
    s_.notifications.setBadge(0);
}

// ---- Progress -------------------------------------------------------------

int App::xpRequiredForLevelup() const { return game::xpRequiredForLevelup(prefs.qv_lvl_xp.value_or(0)); }

void App::awardXP(std::int64_t amount) {
    prefs.qv_xp = prefs.qv_xp.value_or(0) + amount;
    if (*prefs.qv_xp >= xpRequiredForLevelup()) qv_levelup = true;
    savePrefs();
    updateHUD();
}

void App::advanceLevel() {
    removeScene("scene_levelup_yay");
    sfTrans("scene_levelup_yay");
}

std::int64_t App::missionSecondsRemaining(std::optional<std::int64_t> date_assigned, std::int64_t level) const {
    return game::missionTimeRemaining(date_assigned, level, now(), doubleTime() ? DoubleTime::On : DoubleTime::Off);
}

std::string App::missionTimeRemaining(std::optional<std::int64_t> date_assigned, std::int64_t level,
                                      TimeTextForm form) const {
    return missionTimeRemainingText(date_assigned, level, now(), doubleTime() ? DoubleTime::On : DoubleTime::Off, form);
}

void App::updateHUD() { statusBar_->updateHUD(); }

void App::unlockApp() { layout = unlockedLayoutValues(profile, s_.device.platform); }

// ---- Notifications and re-activation ------------------------------------

void App::redoNotifications() { notifications_->redoNotifications(); }

void App::redoNotificationsAfter(std::int64_t ms) {
    redoNotificationsTimer_ = engine().timers().after(ms, [this] { redoNotifications(); });
}

bool App::notificationListener(const eng::NotificationEvent& event) {
    log().line("notificationListener...");
    if (event.kind == eng::NotificationEvent::Kind::Local && event.custom.is_object() && event.custom.contains("mid")) {
        const auto& mid = event.custom["mid"];
        std::optional<std::int64_t> id;
        if (mid.is_number_integer())
            id = mid.get<std::int64_t>();
        else if (mid.is_number()) {
            // A fraction is cut off; a number no mission id can be is no id.
            const double d = mid.get<double>();
            if (std::isfinite(d) && std::abs(d) < 9.0e18) id = static_cast<std::int64_t>(d);
        } else if (mid.is_string())
            id = parseAssignedTime(mid.get<std::string>());
        if (id) {
            log().line(fmt::format("Deep linking to report page: {}", *id));
            current_mission_id = *id;
            current_mission = event.custom.contains("missionText") && event.custom["missionText"].is_string()
                                  ? event.custom["missionText"].get<std::string>()
                                  : std::string();
            // Already on a report: going "to" the screen shown changes
            // nothing, so it would go on showing the other mission while
            // current_mission_id names this one. Build it again for this one.
            if (currentSceneName() == "scene_report") removeScene("scene_report");
            sbTrans("scene_report");
            return true;
        }
    }
    log().line("notificationListener... return false");
    return false;
}

void App::reactivateMission() { advertising_->reactivateMission(); }

// ---- Debugging dump ---------------------------------------------------------

nlohmann::json App::dumpValues() const {
    nlohmann::json j;
    j["prefs"] = toJson(prefs);
    j["qv_levelup"] = qv_levelup;
    j["qv_ma"] = qv_ma;
    j["levelName"] = levelName;
    j["current_mission_id"] = current_mission_id ? nlohmann::json(*current_mission_id) : nlohmann::json(nullptr);
    j["current_mission"] = current_mission;
    j["restore_mission_id"] = restore_mission_id ? nlohmann::json(*restore_mission_id) : nlohmann::json(nullptr);
    j["restore_mission_text"] = restore_mission_text;
    j["mission_userID_set"] = !mission_userID.empty();
    j["checkmark"] = checkmark;
    j["sftime"] = sftime;
    j["layout"] = {{"lastButtonY", layout.lastButtonY}, {"unlockHeight", layout.unlockHeight}};
    j["profile"] = {{"tablet", profile.tablet},
                    {"tabletAndroidSmall", profile.tabletAndroidSmall},
                    {"tabletAndroidLarge", profile.tabletAndroidLarge},
                    {"tabletOffset", profile.tabletOffset},
                    {"smallDevice", profile.smallDevice},
                    {"iPhoneX", profile.iPhoneX}};
    j["content"] = {{"actualContentWidth", actualContentWidth()},
                    {"actualContentHeight", actualContentHeight()},
                    {"screenOriginY", screenOriginY()},
                    {"safeScreenOriginY", safeScreenOriginY()}};
    j["platform"] = isAndroid() ? "Android" : "iOS";
    j["scene"] = currentSceneName();
    return j;
}

}  // namespace game
