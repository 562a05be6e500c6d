/*
 * Simulates an ad service by logging each request and changing only flags and counters, so no
 * event follows a request by itself. The test then plays the outcome with the video helpers, which
 * pass their events through emit() to the listener that init() stored, inside the helper's own
 * call.
 */
#include "engine/fake/fake_ads.hpp"

namespace eng {

void FakeAds::init(const AdSettings& s, std::function<void(const AdEvent&)> listener) {
    calls.push_back("init");
    settings = s;
    listener_ = std::move(listener);
    initialised_ = true;
}

void FakeAds::showBanner() {
    calls.push_back("showBanner");
    banner_ = true;
}

void FakeAds::hideBanner() {
    calls.push_back("hideBanner");
    banner_ = false;
}

void FakeAds::showInterstitial() {
    calls.push_back("showInterstitial");
    ++interstitialRequests;
}

void FakeAds::showRewardedVideo() {
    calls.push_back("showRewardedVideo");
    ++rewardedRequests;
}

void FakeAds::emit(const AdEvent& e) {
    // Without a listener, as before init(), the event is dropped.
    if (listener_) listener_(e);
}

void FakeAds::finishVideoWithReward() {
    emit({AdEvent::Phase::Displayed, "rewardedVideo", false, "", std::nullopt});
    // The reward goes out before the close, so a listener that settles matters on Closed already
    // knows of it.
    emit({AdEvent::Phase::Reward, "rewardedVideo", false, "", std::string("reward")});
    emit({AdEvent::Phase::Closed, "rewardedVideo", false, "", std::nullopt});
}

void FakeAds::closeVideoEarly() {
    emit({AdEvent::Phase::Displayed, "rewardedVideo", false, "", std::nullopt});
    emit({AdEvent::Phase::Closed, "rewardedVideo", false, "", std::nullopt});
}

void FakeAds::failVideo(const std::string& response) {
    emit({AdEvent::Phase::Failed, "rewardedVideo", true, response, std::nullopt});
}

}  // namespace eng
