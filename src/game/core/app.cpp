/*
 * Builds the game's parts, hands them to the scenes and takes them down again. Construction runs
 * from the platform to the parts that need it, gathers them in one SceneContext and registers the
 * scenes last; every scene factory receives that context. Destruction goes the other way, cutting
 * off scenes, timers, requests and event hooks before the parts they use disappear. In between, a
 * local mission notification can be turned into a visit to the report page, and two methods give
 * the running state and the stored data as JSON.
 */
#include "game/core/app.hpp"

#include <charconv>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>

#include "engine/platform/audio.hpp"
#include "game/core/navigation.hpp"
#include "game/core/progress.hpp"
#include "game/core/rules/db_setup.hpp"
#include "game/core/rules/facts_store.hpp"
#include "game/core/rules/text_rules.hpp"
#include "game/core/screen_kit.hpp"
#include "game/core/session.hpp"
#include "game/core/sound.hpp"
#include "game/core/status_bar.hpp"
#include "game/hub/rules/notification_plan.hpp"
#include "game/report/rules/report_store.hpp"
#include "game/services/advertising.hpp"
#include "game/services/mission_notifications.hpp"
#include "game/services/report_shares.hpp"
#include "game/services/report_state.hpp"
#include "game/services/review_prompt.hpp"
#include "game/services/server_checks.hpp"

namespace game {

App::App(AppServices services) {
    platform_ = std::make_unique<Platform>(std::move(services));
    Platform& p = *platform_;
    session_ = std::make_unique<Session>();
    // The music volume is read from the mirror whenever a track starts.
    sound_ =
        std::make_unique<Sound>(p.audio(), p.log(), [this] { return progress_->prefs.qv_musicVolume.value_or(0.5); });
    // Sound and Progress need each other. The volume callback above captures only this and looks
    // progress_ up when called, so no track may start before this line has run. Without a stored
    // volume it gives 0.5.
    progress_ = std::make_unique<Progress>(p, *session_, *sound_);
    nav_ = std::make_unique<Navigation>(p.engine());
    kit_ = std::make_unique<ScreenKit>(p, *progress_, *sound_);
    statusBar_ = std::make_unique<StatusBar>(p, *progress_);
    // Set after statusBar_ exists, because the callback uses it without a test.
    progress_->onHudChanged([this] { statusBar_->updateHUD(); });
    notifications_ = std::make_unique<MissionNotifications>(p, *progress_);
    advertising_ = std::make_unique<Advertising>(p, *session_, *progress_, *nav_);
    serverChecks_ = std::make_unique<ServerChecks>(p, *session_, *progress_, *nav_);
    reviewPrompt_ = std::make_unique<ReviewPrompt>(p, *progress_);
    reportState_ = std::make_unique<ReportState>();
    reportShares_ = std::make_unique<ReportShares>(p, *progress_, *reportState_);
    // Scenes keep references taken from this context, so every part named in it has to outlive
    // them; the destructor therefore resets the scenes first.
    context_ = std::make_unique<SceneContext>(SceneContext{
        p, *session_, *progress_, *nav_, *kit_, *notifications_, *advertising_, *serverChecks_, *reviewPrompt_,
        *reportState_, *reportShares_, p.ads(), p.files(), p.urls(), p.webView(), p.compose(), p.facebook()});
    // Comes last: the factories dereference context_, which must be filled before any scene can be
    // built.
    registerScenes();
}

App::~App() {
    auto& engine = platform_->engine();
    // The scenes refer to the parts: they go before anything else.
    engine.scenes().reset();
    // Timers next: none may call into a half-destroyed game.
    hudTimer_.cancel();
    resumeFixTimer_.cancel();
    resumeHudTimer_.cancel();
    notificationEvents_.cancel();
    // Dropped by hand while Platform and Progress, which it was given, still exist.
    reviewPrompt_.reset();
    // Requests in flight are dropped: no answer may reach a half-destroyed game.
    reportShares_.reset();
    serverChecks_.reset();
    // The listener and the two engine hooks belong to objects reached through platform_, so they
    // are cleared while it is still alive.
    platform_->notificationService().listener = nullptr;
    engine.onKey = nullptr;
    engine.onSystemEvent = nullptr;
}

// Wraps the factory and the optional shows function so that Navigation can call them without
// knowing the context. An empty shows is passed on empty, since a wrapper around it would look set
// and fail when called.
void App::registerScene(const std::string& name, SceneFactory factory, SceneShows shows) {
    eng::SceneManager::Shows declared;
    if (shows) declared = [this, shows = std::move(shows)] { return shows(*context_); };
    nav_->registerScene(
        name, [this, factory = std::move(factory)] { return factory(*context_); }, std::move(declared));
}

// Returns true only when it leads to the report page. Another kind of event, a payload without a
// mission id or a refused mission all fall through to false.
bool App::notificationListener(const eng::NotificationEvent& event) {
    auto& log = platform_->log();
    log.line("notificationListener...");
    if (event.kind == eng::NotificationEvent::Kind::Local) {
        std::optional<std::int64_t> id = payloadMissionId(event.custom);
        if (id) {
            // Stays empty when the database can't be opened or has no such mission, and
            // deepLinkRefusal is given that too.
            std::optional<std::int64_t> status;
            if (auto db = progress_->openDatabase())
                if (auto m = readReportMission(*db, *id)) status = toInt(m->status);
            if (auto refusal = deepLinkRefusal(*id, status)) {
                log.line(*refusal);
                // Dropping the id after logging the reason skips the block below, so a refused
                // mission never reaches the session.
                id.reset();
            }
        }
        if (id) {
            log.line(fmt::format("Deep linking to report page: {}", *id));
            std::string text;
            if (auto t = event.custom.find("missionText"); t != event.custom.end() && t->is_string()) {
                // The text comes from the notification's payload, so its length is capped before
                // it enters the session. A missing or non-string missionText leaves the text empty
                // and the link still works.
                text = boundedText(t->get_ref<const std::string&>(), maxMissionTextBytes);
                if (text.size() < t->get_ref<const std::string&>().size())
                    log.line(fmt::format("Notification: mission text of {} bytes shortened to {}",
                                         t->get_ref<const std::string&>().size(), text.size()));
            }
            // Chosen before the scene change, so the report page finds the new mission when it is
            // built or shown.
            session_->chooseCurrentMission(*id, text);
            // Already on a report: going "to" the screen shown changes
            // nothing, so it would go on showing the other mission while
            // current_mission_id names this one. Build it again for this one.
            if (nav_->currentSceneName() == scenes::scene_report) nav_->removeScene(scenes::scene_report);
            nav_->sbTrans(scenes::scene_report);
            return true;
        }
    }
    log.line("notificationListener... return false");
    return false;
}

// ---- Debugging dump ---------------------------------------------------------

nlohmann::json App::dumpValues() const {
    // Reads state without changing it. Optional ids that aren't set appear as null, so each key is
    // present in every dump.
    const Platform& p = *platform_;
    const Progress& g = *progress_;
    const Session& s = *session_;
    nlohmann::json j;
    j["prefs"] = toJson(g.prefs);
    j["qv_levelup"] = s.qv_levelup();
    j["qv_ma"] = g.qv_ma;
    j["levelName"] = g.levelName;
    j["current_mission_id"] =
        s.current_mission_id() ? nlohmann::json(*s.current_mission_id()) : nlohmann::json(nullptr);
    j["current_mission"] = s.current_mission();
    j["restore_mission_id"] =
        s.restore_mission_id() ? nlohmann::json(*s.restore_mission_id()) : nlohmann::json(nullptr);
    j["restore_mission_text"] = s.restore_mission_text();
    // Tells only whether the id is set; its value stays out of the dump.
    j["mission_userID_set"] = !p.mission_userID.empty();
    j["checkmark"] = p.checkmark;
    j["sftime"] = nav_->sftime;
    j["layout"] = {{"lastButtonY", p.layout.lastButtonY}, {"unlockHeight", p.layout.unlockHeight}};
    j["profile"] = {{"tablet", p.profile.tablet},
                    {"tabletAndroidSmall", p.profile.tabletAndroidSmall},
                    {"tabletAndroidLarge", p.profile.tabletAndroidLarge},
                    {"tabletOffset", p.profile.tabletOffset},
                    {"smallDevice", p.profile.smallDevice},
                    {"iPhoneX", p.profile.iPhoneX}};
    j["content"] = {{"actualContentWidth", p.actualContentWidth()},
                    {"actualContentHeight", p.actualContentHeight()},
                    {"screenOriginY", p.screenOriginY()},
                    {"safeScreenOriginY", p.safeScreenOriginY()}};
    j["platform"] = p.isAndroid() ? "Android" : "iOS";
    j["scene"] = nav_->currentSceneName();
    return j;
}

nlohmann::json App::storedFacts() {
    nlohmann::json j;
    // Missing XP is reported as 0, whereas "database" is left out altogether when there is no file
    // to read or it can't be opened.
    j["xp"] = progress_->prefs.qv_xp.value_or(0);
    std::error_code ec;
    // Opening makes the file when it is missing: before the start-up has
    // made it, there is nothing to look at.
    if (mainFullRan_ && std::filesystem::exists(progress_->databaseFile(), ec))
        if (auto db = progress_->openDatabase()) j["database"] = game::storedFacts(*db);
    // Made an array up front, so that without photos the result holds [] and not null.
    nlohmann::json photos = nlohmann::json::array();
    // With ec passed in, a folder that can't be opened gives an empty loop instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(platform_->files().documentsDir(), ec)) {
        const std::string name = entry.path().filename().string();
        constexpr std::string_view prefix = "mimage_", suffix = ".jpg";
        if (!name.starts_with(prefix) || !name.ends_with(suffix)) continue;
        // Cuts out what lies between prefix and suffix: mimage_42.jpg has 13 characters, and 13 -
        // 7 - 4 leaves the 2 of "42". The two can't overlap, so the length never goes below 0. The
        // view points into name and is valid for this pass only.
        const std::string_view digits(name.data() + prefix.size(), name.size() - prefix.size() - suffix.size());
        std::int64_t id = 0;
        const auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
        // The whole middle part has to be a number that fits: mimage_42b.jpg stops at the b,
        // mimage_.jpg has no digits and too large a number reports an error, so all three are
        // skipped.
        if (err == std::errc() && end == digits.data() + digits.size() && !digits.empty())
            photos.push_back({id, entry.path().string()});
    }
    j["photos"] = std::move(photos);
    return j;
}

}  // namespace game
