#pragma once
#include <string>
#include <vector>

#include "engine/platform/ads.hpp"

namespace eng {

// Records every request; a test decides how each video ends.
class FakeAds final : public AdService {
public:
    void init(const AdSettings& settings, std::function<void(const AdEvent&)> listener) override;
    bool initialised() const override { return initialised_; }
    void showBanner() override;
    void hideBanner() override;
    bool bannerVisible() const override { return banner_; }
    void showInterstitial() override;
    void showRewardedVideo() override;

    // Outcomes of the last rewarded video request.
    void finishVideoWithReward();
    void closeVideoEarly();
    void failVideo(const std::string& response = "no fill");
    void emit(const AdEvent& e);

    std::vector<std::string> calls;  // "init", "showBanner", ...
    AdSettings settings;
    int rewardedRequests = 0;
    int interstitialRequests = 0;

private:
    std::function<void(const AdEvent&)> listener_;
    bool initialised_ = false;
    bool banner_ = false;
};

}  // namespace eng
