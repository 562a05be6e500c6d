// The way from launch to the first real screen: the entry module, the core
// start-up sequence (main_full) and the route, plus the system events.
#include <fmt/format.h>

#include "engine/platform/audio.hpp"
#include "game/core/app.hpp"
#include "game/core/rules/db_setup.hpp"
#include "game/core/screen_helpers.hpp"
#include "game/core/sound.hpp"
#include "game/core/status_bar.hpp"
#include "game/hub/advertising.hpp"
#include "game/hub/back_key.hpp"

namespace game {

void App::launch() {
    // Entry module, in its order.
    sound_->musicPlaying = false;
    // Mix with other apps' audio; when one already plays, the music waits.
    sound_->setUpAudioSession();
    // The engine draws the whole window and shows no phone status bar, so
    // there is nothing to hide, here or again in mainFull.
    qv_debug = false;
    qv_music = true;
    qv_sounds = true;
    qv_devmode = false;
    qv_fastmode = false;
    sftime = qv_fastmode ? 5 : 500;
    // The launch arguments stay in s_.launchNotification for the route.
    profile = computeDeviceProfile(s_.device, actualContentHeight(), log());
    gotoScene("scene_loading", eng::SceneEffect::CrossFade, sftime);
}

void App::mainFull() {
    if (mainFullRan_) return;
    mainFullRan_ = true;
    logTiming("Loading main_full...");
    // Step 2: the transitions are the flip-and-fade of sfTrans/sbTrans/funTrans.
    log().line(fmt::format("contentHeight: {}, actualContentHeight: {}, actualContentWidth: {}", contentHeight(),
                           actualContentHeight(), actualContentWidth()));
    log().line(fmt::format("safeAreaHeight: {}, safeScreenOriginY: {}",
                           actualContentHeight() - viewport().safeAreaTopInset, safeScreenOriginY()));
    checkmark = checkmarkFor(s_.device.platform);
    levelName = "  ";
    logTiming("Loading initial sounds...");
    sound_->loadCoreSounds();
    logTiming("Loading sounds finished.");
    // Step 7: styled texts need no preparation of their own here.
    mission_userID = s_.device.uniqueId;

    // A full reset that a kill cut short is finished before anything is read.
    if (finishInterruptedReset()) log().line("QVE finished a full reset that was cut short");

    // Step 9: one connection for all of the start-up's database work.
    std::unique_ptr<Database> db = openDatabase();
    if (!db && files().exists(databaseFile()) && Database::isDamaged(databaseFile())) {
        // A file that is not a usable database would fail every start: keep
        // it aside for whoever wants to rescue it and begin a new one.
        const auto aside = databaseFile().string() + ".unreadable-" + std::to_string(now());
        std::error_code ec;
        std::filesystem::rename(databaseFile(), aside, ec);
        if (!ec) {
            log().line("QVE database could not be opened; kept it as " + aside + " and started a new one");
            db = openDatabase();
        }
    }
    if (!db) log().line("QVE database could not be opened; starting without missions");

    // Step 10: preferences.
    if (!storeHasXp(s_.prefs)) writeMissingDefaultPrefs(s_.prefs, now());
    prefs = loadPrefs(s_.prefs, now(), log(), qv_debug ? DebugLog::On : DebugLog::Off);
    applyVolumes();

    // Step 11: layout values.
    layout = layoutValues(profile, s_.device.platform);
    if (prefs.qv_unlocked.value_or(false)) unlockApp();

    // Step 12: database set-up.
    if (db) {
        const auto r = setupDatabase(*db, prefs, files().resource("MissionList.txt"), engine().clock(), log(),
                                     catalogueImportMode);
        if (r.needsSavePrefs) savePrefs();
    }

    // Step 13.
    updateMACount();
    updateLevelName();
    // Step 14: Android keeps its status bar fresh on a timer.
    if (isAndroid()) hudTimer_ = engine().timers().every(10000, [this] { updateHUD(); });
    updateHUD();
    // Step 16: system events.
    engine().onSystemEvent = [this](eng::SystemEventType t) { onSystemEvent(t); };
    // Step 17.
    helpers_->fxTime = 0.5;
    // Step 18 (the track index starts at 0 there too).
    sound_->startMusicOnLaunch(qv_music ? MusicSwitch::On : MusicSwitch::Off);
    // Step 19.
    s_.notifications.listener = [this](const eng::NotificationEvent& e) { notificationListener(e); };
    // Step 20.
    routeToFirstScreen(std::move(db));
    logTiming("end of main_full");
}

void App::routeToFirstScreen(std::unique_ptr<Database> db) {
    if (prefs.qv_lvl.value_or(0) == 0) {
        if (db) firstRunUnlock(*db);
        db.reset();
        prefs.qv_lvl = 1;
        prefs.qv_lvl_xp = 1;
        prefs.qv_xp = prefs.qv_xp.value_or(0) + 1;
        updateLevelName();
        sbTrans(qv_devmode ? "scene_menu" : "scene_levelup_describe");
        helpers_->refreshBackground(BackgroundFade::Slow);
        return;
    }
    db.reset();
    if (s_.launchNotification) {
        log().line("handle launch args...");
        // The report screen can lead to the list and its rewarded video
        // without passing the menu, which is where the package starts.
        advertising_->initialise();
        // Back must work there too, before the menu was ever shown.
        installBackKeyHandler(*this);
        if (notificationListener(*s_.launchNotification)) return;
    }
    log().line("go to menu...");
    sbTrans("scene_menu");
}

void App::onSystemEvent(eng::SystemEventType type) {
    switch (type) {
        case eng::SystemEventType::ApplicationSuspend:
            sound_->onSuspend();
            log().line("QVE SUSPENDED");
            break;
        case eng::SystemEventType::ApplicationResume:
            sound_->onResume(qv_music ? MusicSwitch::On : MusicSwitch::Off);
            log().line("QVE RESUMED");
            if (isAndroid()) {
                resumeFixTimer_ = engine().timers().after(500, [this] { resumeFix(); });
                resumeHudTimer_ = engine().timers().after(501, [this] { updateHUD(); });
            }
            break;
        case eng::SystemEventType::ApplicationExit:
            savePrefs();
            break;
        case eng::SystemEventType::ApplicationStart:
            break;
    }
    log().line("END of System event name and type: system " + eng::systemEventName(type));
}

}  // namespace game
