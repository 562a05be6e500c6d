#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/timers.hpp"
#include "engine/display/display_object.hpp"
#include "engine/facade/engine.hpp"
#include "engine/platform/ads.hpp"
#include "engine/platform/async.hpp"

namespace eng {

// A computer or a page has no advertising network, so this stands in for
// one (its words say "stand-in" alone, true in a window and a page): the
// banner is a bar at the bottom of the screen, an interstitial a full-window
// card with a close button, and a rewarded video a card that counts down
// 30 seconds on the engine clock before it pays its reward. Everything is
// drawn in the stage's native layer, every request is logged, and events
// reach the listener on the engine thread, posted to the next frame as a
// real package would deliver them (never from inside the call that caused
// them).
class DesktopAds final : public AdService {
public:
    // `engine` must outlive the service, or the service must be destroyed
    // first (the host owns both).
    explicit DesktopAds(Engine& engine);
    ~DesktopAds() override;
    DesktopAds(const DesktopAds&) = delete;
    DesktopAds& operator=(const DesktopAds&) = delete;

    void init(const AdSettings& settings, std::function<void(const AdEvent&)> listener) override;
    bool initialised() const override { return initialised_; }
    void showBanner() override;
    void hideBanner() override;
    bool bannerVisible() const override { return banner_.get() != nullptr; }
    void showInterstitial() override;
    void showRewardedVideo() override;

    // What is up now (tests and the automation driver).
    Group* banner() const { return banner_.get(); }
    Group* interstitial() const { return interstitial_.get(); }
    Group* rewardedVideo() const { return video_.get(); }
    int videoSecondsLeft() const { return secondsLeft_; }
    // The close buttons, as a player would press them.
    void closeInterstitial();
    void closeRewardedVideo();

    static constexpr double bannerHeight = 50;
    static constexpr int rewardSeconds = 30;
    static constexpr const char* bannerText = "Advertising banner (stand-in)";

private:
    void emit(AdEvent event);
    Group& fullWindowCard(const std::string& name, const std::string& title, const std::string& body,
                          std::function<void()> onClose);
    void tick(std::int64_t missed);
    void finishVideo();

    Engine& engine_;
    AdSettings settings_;
    std::function<void(const AdEvent&)> listener_;
    bool initialised_ = false;
    Handle<Group> banner_, interstitial_, video_;
    Handle<Text> countdown_;
    int secondsLeft_ = 0;
    Timer countdownTimer_;
    // Posted events check it first: they may run after this service is gone.
    Lifetime life_;
};

}  // namespace eng
