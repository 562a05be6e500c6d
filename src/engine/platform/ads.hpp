#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace eng {

struct AdSettings {
    std::string appKey;  // of the running platform; comes from the settings file
    bool testMode = false;
    bool locationTracking = false;
    std::vector<std::string> adTypes{"banner", "interstitial", "rewardedVideo"};
    bool bannerAnimation = true;
};

struct AdEvent {
    enum class Phase { Init, Loaded, Displayed, Closed, Reward, Failed, Clicked };
    Phase phase = Phase::Init;
    std::string adType;  // "banner", "interstitial", "rewardedVideo"
    bool isError = false;
    std::string response;
    // Present when the package grants a reward with the end of playback.
    std::optional<std::string> rewardName;
};

// The advertising package: banner, interstitial and rewarded video. Events
// arrive on the game's thread.
class AdService {
public:
    virtual ~AdService() = default;
    virtual void init(const AdSettings& settings, std::function<void(const AdEvent&)> listener) = 0;
    virtual bool initialised() const = 0;
    virtual void showBanner() = 0;
    virtual void hideBanner() = 0;
    virtual bool bannerVisible() const = 0;
    virtual void showInterstitial() = 0;
    virtual void showRewardedVideo() = 0;
};

}  // namespace eng
