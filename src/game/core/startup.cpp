// The way from launch to the first real screen: the entry module, the core
// start-up sequence (main_full) and the route, plus the system events.
#include <algorithm>

#include <fmt/format.h>

#include "engine/platform/audio.hpp"
#include "game/core/app.hpp"
#include "game/core/back_key.hpp"
#include "game/core/lib_io.hpp"
#include "game/core/navigation.hpp"
#include "game/core/progress.hpp"
#include "game/core/rules/db_setup.hpp"
#include "game/core/screen_kit.hpp"
#include "game/core/session.hpp"
#include "game/core/sound.hpp"
#include "game/core/status_bar.hpp"
#include "game/hub/rules/menu_layout.hpp"
#include "game/services/advertising.hpp"
#include "game/services/mission_notifications.hpp"

namespace game {

namespace {
// The start's own frames (the loading screen, the first screen's build and
// its transition) are over by then.
constexpr std::int64_t documentsSweepDelayMs = 2000;
}  // namespace

void App::launch() {
    Platform& p = *platform_;
    // Entry module, in its order.
    sound_->musicPlaying = false;
    // Mix with other apps' audio; when one already plays, the music waits.
    sound_->setUpAudioSession();
    // The engine draws the whole window and shows no phone status bar, so
    // there is nothing to hide, here or again in mainFull.
    p.setDebug(false);
    p.setMusic(true);
    p.setDevMode(false);
    p.setFastMode(false);
    nav_->sftime = p.qv_fastmode ? 5 : 500;
    // The launch arguments stay in the platform's launchNotification for the route.
    p.setProfile(computeDeviceProfile(p.device(), p.actualContentHeight(), p.log()));
    nav_->gotoScene(scenes::scene_loading, eng::SceneEffect::CrossFade, nav_->sftime);
    // The menu is built the moment the loading screen has faded in; its
    // pictures decode meanwhile, so building it does not hold up a frame.
    nav_->prefetch(scenes::scene_menu);
}

void App::mainFull() {
    if (mainFullRan_) return;
    mainFullRan_ = true;
    Platform& p = *platform_;
    Progress& g = *progress_;
    p.logTiming("Loading main_full...");
    // The transitions are the flip-and-fade of sfTrans/sbTrans/funTrans over sftime.
    p.log().line(fmt::format("contentHeight: {}, actualContentHeight: {}, actualContentWidth: {}", p.contentHeight(),
                             p.actualContentHeight(), p.actualContentWidth()));
    p.log().line(fmt::format("safeAreaHeight: {}, safeScreenOriginY: {}",
                             p.actualContentHeight() - p.viewport().safeAreaTopInset, p.safeScreenOriginY()));
    p.setCheckmark(checkmarkFor(p.device().platform));
    g.levelName = "  ";
    p.logTiming("Loading initial sounds...");
    sound_->loadCoreSounds();
    p.logTiming("Loading sounds finished.");
    // Styled texts need no preparation of their own here.
    p.setUserId(p.device().uniqueId);

    // What the last run left and nothing will use again: before anything
    // here writes a file or a report screen takes a photo. After a clean end
    // in a window, the documents (every report photo) wait for the first
    // screen to be up.
    const bool cleanEnd = g.takeCleanEndMark();
    const bool documentsLater = cleanEnd && p.engine().drawBudget();
    const auto logSweep = [&p](const LeftoverSweep& swept) {
        if (swept.total() > 0)
            p.log().line(
                fmt::format("QVE removed files left from an earlier run: {} unsent report photos, {} share copies, {} "
                            "unfinished writes, {} stale photo copies",
                            swept.temporaryPhotos, swept.shareCopies, swept.writerTemporaries, swept.photoCopies));
    };
    logSweep(sweepLeftoverFiles(p.files().documentsDir(), p.files().temporaryDir(),
                                documentsLater ? SweepPart::Temporary : SweepPart::Everything));
    if (documentsLater)
        leftoverTimer_ = p.engine().timers().after(
            documentsSweepDelayMs, [&p, logSweep, startedAt = std::filesystem::file_time_type::clock::now()] {
                logSweep(sweepLeftoverFiles(p.files().documentsDir(), p.files().temporaryDir(), SweepPart::Documents,
                                            startedAt));
            });

    // A full reset that a kill cut short is finished before anything is read.
    if (g.finishInterruptedReset()) p.log().line("QVE finished a full reset that was cut short");

    // One connection for all of the start-up's database work. Only a start
    // after an unclean end reads the whole file first.
    auto [db, salvaged] = g.openAtStart(cleanEnd ? Progress::WholeCheck::Beside : Progress::WholeCheck::Now);
    if (!db) p.log().line("QVE database could not be opened; starting without missions");

    // Preferences: the defaults on the very first run, then the mirror.
    if (!storeHasXp(p.prefStore())) writeMissingDefaultPrefs(p.prefStore(), p.now());
    g.prefs = loadPrefs(p.prefStore(), p.now(), p.log(), p.qv_debug ? DebugLog::On : DebugLog::Off);
    g.applyVolumes();
    g.loadComfort();

    // Layout values of this device, the ad-free ones once unlocked.
    p.useDeviceLayout();
    if (g.prefs.qv_unlocked.value_or(false)) p.unlockApp();

    // Tables, migrations and the catalogue.
    if (db) {
        // The first start's unlock goes with the set-up: one commit, not several.
        const auto r =
            setupDatabase(*db, g.prefs, p.files().resource("MissionList.txt"), p.engine().clock(), p.log(),
                          catalogueImportMode, g.prefs.qv_lvl.value_or(0) == 0 ? FirstRun::UnlockLevel1 : FirstRun::No);
        if (r.needsSavePrefs) g.savePrefs();
        // The rows of the damaged pages are gone: the catalogue's among them
        // come back, or a level could be left with nothing to draw.
        if (salvaged) restoreLostCatalogueMissions(*db, p.files().resource("MissionList.txt"), p.log());
    }

    // What the status bar shows.
    g.updateMACount();
    g.updateLevelName();
    // Android keeps its status bar fresh on a timer.
    // The refresh also hands out the coin once its period has passed: a
    // headless jump may pass over the refreshes between, never that one.
    if (p.isAndroid())
        hudTimer_ = p.engine().timers().everyRedraw(
            10000, [this] { progress_->updateHUD(); },
            [this]() -> std::optional<std::int64_t> {
                const Platform& pf = *platform_;
                const auto& prefs = progress_->prefs;
                const std::int64_t last = prefs.qv_lastAssigned.value_or(pf.now());
                const std::int64_t period = prefs.qv_periodtime.value_or(86400);
                // Early rather than late by the second the clock is into;
                // beyond a year it is not worth counting.
                constexpr std::int64_t year = 366LL * 86400;
                const std::int64_t left =
                    std::clamp<std::int64_t>(std::clamp<std::int64_t>(last, -year, pf.now() + year) +
                                                 std::clamp<std::int64_t>(period, 0, year) - pf.now(),
                                             0, 2 * year);
                return pf.millis() + left * 1000;
            });
    g.updateHUD();
    p.engine().onSystemEvent = [this](eng::SystemEventType t) { onSystemEvent(t); };
    kit_->fxTime = 0.5;
    // The music (the track index starts at 0 there too).
    sound_->startMusicOnLaunch(p.qv_music ? MusicSwitch::On : MusicSwitch::Off);
    // The service keeps only the answer; the request, and with it `this`, is the App's.
    auto [request, answer] = eng::makeRequest<const eng::NotificationEvent&>(
        [this](const eng::NotificationEvent& e) { notificationListener(e); });
    notificationEvents_ = std::move(request);
    p.notificationService().listener = [answer = answer](const eng::NotificationEvent& e) { answer.deliver(e); };
    routeToFirstScreen(std::move(db));
    p.logTiming("end of main_full");
}

void App::routeToFirstScreen(std::unique_ptr<Database> db) {
    Platform& p = *platform_;
    Progress& g = *progress_;
    if (g.prefs.qv_lvl.value_or(0) == 0) {
        db.reset();
        g.prefs.qv_lvl = 1;
        g.prefs.qv_lvl_xp = 1;
        g.prefs.qv_xp = g.prefs.qv_xp.value_or(0) + 1;
        g.updateLevelName();
        nav_->sbTrans(p.qv_devmode ? scenes::scene_menu : scenes::scene_levelup_describe);
        kit_->refreshBackground(BackgroundFade::Slow);
        return;
    }
    db.reset();
    if (p.launchNotification()) {
        p.log().line("handle launch args...");
        // The report screen can lead to the list and its rewarded video
        // without passing the menu, which is where the package starts.
        advertising_->initialise();
        // Back must work there too, before the menu was ever shown.
        installBackKeyHandler(p.engine(), *nav_, *sound_);
        if (notificationListener(*p.launchNotification())) return;
    }
    p.log().line("go to menu...");
    // Built on the next frame, so that start-up and the menu's build are
    // two frames' work, not one long one (the loading screen stays up one
    // frame longer).
    routeTimer_ = p.engine().timers().after(1, [this] { nav_->sbTrans(scenes::scene_menu); });
}

void App::onSystemEvent(eng::SystemEventType type) {
    Platform& p = *platform_;
    switch (type) {
        case eng::SystemEventType::ApplicationSuspend:
            // A phone may end a suspended game without an exit event: XP an
            // award screen has still to add is added before that can happen.
            progress_->awardPendingSuggestionXp();
            progress_->flushPrefs();
            sound_->onSuspend();
            progress_->markCleanEnd();
            p.log().line("QVE SUSPENDED");
            break;
        case eng::SystemEventType::ApplicationResume:
            progress_->clearCleanEnd();
            sound_->onResume(p.qv_music ? MusicSwitch::On : MusicSwitch::Off);
            p.log().line("QVE RESUMED");
            if (p.isAndroid()) {
                resumeFixTimer_ = p.engine().timers().after(500, [this] { nav_->resumeFix(); });
                resumeHudTimer_ = p.engine().timers().after(501, [this] { progress_->updateHUD(); });
            }
            break;
        case eng::SystemEventType::ApplicationExit:
            // The award screen adds its XP line by line over seconds; a game
            // closed half-way must not lose the rest.
            progress_->awardPendingSuggestionXp();
            progress_->savePrefs();
            progress_->flushPrefs();
            progress_->markCleanEnd();
            break;
        case eng::SystemEventType::ApplicationStart:
            break;
    }
    p.log().line("END of System event name and type: system " + eng::systemEventName(type));
}

}  // namespace game
