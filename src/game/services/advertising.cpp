#include "game/services/advertising.hpp"

#include <fmt/format.h>

#include "engine/platform/alerts.hpp"
#include "game/core/navigation.hpp"
#include "game/core/platform.hpp"
#include "game/core/progress.hpp"
#include "game/core/rules/mission_store.hpp"
#include "game/core/session.hpp"

namespace game {

namespace {

const char* phaseName(eng::AdEvent::Phase p) {
    switch (p) {
        case eng::AdEvent::Phase::Init:
            return "init";
        case eng::AdEvent::Phase::Loaded:
            return "loaded";
        case eng::AdEvent::Phase::Displayed:
            return "displayed";
        case eng::AdEvent::Phase::Closed:
            return "closed";
        case eng::AdEvent::Phase::Reward:
            return "reward";
        case eng::AdEvent::Phase::Failed:
            return "failed";
        case eng::AdEvent::Phase::Clicked:
            return "clicked";
    }
    return "?";
}

}  // namespace

void Advertising::initialise() {
    auto& ads = platform_.ads();
    if (ads.initialised()) return;
    eng::AdSettings settings;
    // The keys are settings of the build, never written into the code.
    settings.appKey = platform_.isAndroid() ? platform_.settings().adAppKeyAndroid : platform_.settings().adAppKeyIos;
    settings.testMode = false;
    settings.locationTracking = false;
    settings.adTypes = {"banner", "interstitial", "rewardedVideo"};
    settings.bannerAnimation = true;
    if (settings.appKey.empty())
        platform_.log().line("Advertising: no app key in the build settings for this platform");
    // The package keeps its listener for good; it holds only the answer,
    // which stops reaching this object when the request goes with it.
    auto [request, answer] =
        eng::makeRequest<const eng::AdEvent&>([this](const eng::AdEvent& event) { adListener(event); });
    adEvents_ = std::move(request);
    ads.init(settings, [answer = answer](const eng::AdEvent& event) { answer.deliver(event); });
}

void Advertising::adListener(const eng::AdEvent& event) {
    using Phase = eng::AdEvent::Phase;
    auto& log = platform_.log();
    if (event.phase == Phase::Init && !event.isError) {
        log.line("adListener: advertising initialised");
    } else if (event.phase == Phase::Loaded && !event.isError) {
        log.line(fmt::format("adListener: ad loaded: {}", event.adType));
    } else if (event.phase == Phase::Reward && event.rewardName == "reward") {
        log.line(fmt::format("adListener: {} played to the end, reward granted", event.adType));
        reactivateMission();
    } else if (event.phase == Phase::Failed || event.isError) {
        log.line(fmt::format("adListener: ad failed: {}, isError={}, response: {}", event.adType, event.isError,
                             event.response));
    } else {
        log.line(fmt::format("adListener: {} ({})", event.adType, phaseName(event.phase)));
    }
}

void Advertising::offerReactivation(std::int64_t missionId, std::string missionText) {
    session_.chooseMissionToRestore(missionId, std::move(missionText));
    // The list that asked may be gone when the player answers; the requests
    // are this object's, which lives as long as the game.
    offer_ = platform_.alerts().ask(
        "Time Limit Expired",
        "This mission has expired.\n\nWould you like to watch a reward video ad to re-activate this mission?",
        {"No Thanks", "Watch Video Ad"}, [this](int button) {
            if (button != 2) return;
            offer_ = platform_.alerts().ask("Video Incoming",
                                            "After 30 seconds click the X in the top corner to end the video ad",
                                            {"OK"}, [this](int) {
                                                // The development simulator has no ad network to pay for it.
                                                if (platform_.isSimulator())
                                                    reactivateMission();
                                                else
                                                    platform_.ads().showRewardedVideo();
                                            });
        });
}

void Advertising::reactivateMission() {
    if (!session_.restore_mission_id()) {
        platform_.log().line("reactivateMission: no mission was chosen for re-activation; nothing done");
        return;
    }
    const std::int64_t id = *session_.restore_mission_id();
    platform_.log().line(fmt::format("reactivateMission: mission {}", id));
    if (auto db = progress_.openDatabase()) {
        if (!MissionStore(*db).activate(id))
            platform_.log().line(
                fmt::format("reactivateMission: mission {} could not be made Active: {}", id, db->lastErrorMessage()));
    }

    nav_.freshSfTrans(scenes::scene_list);

    const std::string message =
        "You have another chance to complete your mission:\n\n '" + session_.restore_mission_text() + "'";
    // The chance is used up: a stray second reward must not bring back a
    // mission the player has since accomplished.
    session_.clearMissionToRestore();
    platform_.alerts().show("Mission Re-Activated", message, {"YAY"}, [](int) {});
}

}  // namespace game
