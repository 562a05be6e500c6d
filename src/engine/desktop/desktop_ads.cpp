#include "engine/desktop/desktop_ads.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/desktop/stand_in_card.hpp"
#include "engine/widget/button.hpp"
#include "engine/widget/shapes.hpp"
#include "engine/widget/style.hpp"

namespace eng {

namespace {

constexpr const char* kBanner = "banner";
constexpr const char* kInterstitial = "interstitial";
constexpr const char* kRewardedVideo = "rewardedVideo";
constexpr std::int64_t kBannerSlideMs = 300;

AdEvent event(AdEvent::Phase phase, const char* kind) {
    AdEvent e;
    e.phase = phase;
    e.adType = kind;
    return e;
}

Text& addText(Engine& engine, Group& parent, const std::string& text, double size, double wrap, Color color,
              const char* font = style::systemFont()) {
    auto& t = parent.add<Text>(engine.graphics(), TextSpec{text, font, size, wrap, TextAlign::Center});
    t.color = color;
    return t;
}

}  // namespace

DesktopAds::DesktopAds(Engine& engine) : engine_(engine) {}

// The cards sit on the engine's stage and their callbacks hold this object, so they are closed
// here along with the countdown.
DesktopAds::~DesktopAds() {
    countdownTimer_.cancel();
    closeStandInCard(banner_);
    closeStandInCard(interstitial_);
    closeStandInCard(video_);
}

// Posting means the listener runs after the calling method has returned, so it may show or hide
// ads itself. The weak reference drops the event if this object has gone by then. The listener is
// looked up at delivery and copied, so a call to init() from inside it can't destroy the function
// that is running.
void DesktopAds::emit(AdEvent e) {
    engine_.post([self = life_.weakRef(*this), e = std::move(e)] {
        auto* s = self.get();
        if (!s || !s->listener_) return;
        const auto deliver = s->listener_;
        deliver(e);
    });
}

void DesktopAds::init(const AdSettings& settings, std::function<void(const AdEvent&)> listener) {
    // The key is a secret of the build: whether one was given is all the log says.
    engine_.log().line(
        fmt::format("Ads (stand-in): initialised, app key {}, test mode {}, location {}, "
                    "ad kinds {}, banner animation {}",
                    settings.appKey.empty() ? "missing" : "set", settings.testMode ? "on" : "off",
                    settings.locationTracking ? "on" : "off", fmt::join(settings.adTypes, "/"),
                    settings.bannerAnimation ? "on" : "off"));
    // A further init() replaces the settings and listener and emits Init again; a banner already
    // up stays as it is.
    settings_ = settings;
    listener_ = std::move(listener);
    initialised_ = true;
    emit(event(AdEvent::Phase::Init, ""));
}

void DesktopAds::showBanner() {
    if (!initialised_) {
        engine_.log().line("Ads (stand-in): banner requested before initialisation; ignored");
        return;
    }
    if (banner_) {
        engine_.log().line("Ads (stand-in): banner already up");
        return;
    }
    engine_.log().line("Ads (stand-in): showing the banner");
    const Viewport& vp = engine_.viewport();
    const double w = vp.actualContentWidth;
    Group& banner = engine_.stage().nativeLayer().add<Group>();
    banner.name = "ad banner";
    banner.x = vp.screenOriginX;
    // Puts the banner's top edge one banner height above the bottom of the content: with origin 0,
    // content height 480 and a banner height of 50, y is 430.
    banner.y = vp.screenOriginY + vp.actualContentHeight - bannerHeight;

    Rect& box = banner.add<Rect>(w, bannerHeight);
    box.anchorX = box.anchorY = 0;
    box.fill = Color::rgb255(250, 250, 250, 245);
    box.stroke = Color::rgb255(180, 180, 180);
    box.strokeWidth = 1;
    box.name = "ad banner box";
    box.automationLabel = bannerText;
    Rect& tag = banner.add<Rect>(22, 14);
    tag.anchorX = tag.anchorY = 0;
    tag.x = 4;
    tag.y = 4;
    tag.fill = Color::rgb255(255, 196, 0);
    tag.cornerRadius = 3;
    Text& ad = addText(engine_, banner, "Ad", 9, 22, style::ink(), style::systemFontBold());
    // The offsets 11 and 7 are half of the 22 by 14 tag, which puts the text at its middle.
    ad.x = 4 + 11;
    ad.y = 4 + 7;
    Text& label = addText(engine_, banner, bannerText, 13, w - 40, style::ink());
    label.x = w / 2;
    label.y = bannerHeight / 2;
    // Only a touch that ends inside the box counts as a click; one that slides off before lifting
    // does not.
    box.onTouch = [this](DisplayObject& self, const TouchEvent& e) {
        if (e.phase == TouchPhase::Ended && self.containsPoint(e.x, e.y)) {
            engine_.log().line("Ads (stand-in): banner clicked (a phone would open the advertiser's page)");
            emit(event(AdEvent::Phase::Clicked, kBanner));
        }
        return true;
    };
    banner_ = banner.handle<Group>();
    // The banner already stands at its final place, so the tween starts one banner height lower
    // and slides it up to there.
    if (settings_.bannerAnimation)
        engine_.tweens().from(banner, TweenProps{.y = banner.y + bannerHeight},
                              TweenOptions{kBannerSlideMs, 0, Easing::OutQuad, {}, {}});
    // There is nothing to fetch, so both events follow at once, without waiting for the slide.
    emit(event(AdEvent::Phase::Loaded, kBanner));
    emit(event(AdEvent::Phase::Displayed, kBanner));
}

// Hiding emits no event, unlike closing the full-window ads.
void DesktopAds::hideBanner() {
    if (!banner_) {
        engine_.log().line("Ads (stand-in): hide banner (none shown)");
        return;
    }
    engine_.log().line("Ads (stand-in): hiding the banner");
    closeStandInCard(banner_);
}

// Builds the card, panel, texts and close button for both full-window ads. It returns the card so
// the caller can add to it and keep a handle. onClose runs only from the button; a video that
// reaches its end closes by way of finishVideo().
Group& DesktopAds::fullWindowCard(const std::string& name, const std::string& title, const std::string& body,
                                  std::function<void()> onClose) {
    const Viewport& vp = engine_.viewport();
    const double w = vp.actualContentWidth, h = vp.actualContentHeight;
    Group& card = openStandInCard(engine_, name, Color::rgb255(18, 20, 28, 250));

    // A 320 by 480 content area gives a panel of 280 by 240, and the title lands at y 240 - 120 +
    // 40 = 160. From 340 wide and 520 high on, the panel stays at 300 by 260.
    const double panelW = std::min(w - 40, 300.0), panelH = std::min(h * 0.5, 260.0);
    auto& panel = card.add<RoundedRect>(panelW, panelH, 14);
    panel.x = w / 2;
    panel.y = h / 2;
    panel.fill = Color::rgb255(74, 116, 214);
    panel.fillBottom = Color::rgb255(41, 75, 160);
    panel.shadow = Shadow{0, 4, 10, style::shadow()};
    Text& t = addText(engine_, card, title, 20, panelW - 30, Color{1, 1, 1, 1}, style::systemFontBold());
    t.x = w / 2;
    t.y = h / 2 - panelH / 2 + 40;
    Text& b = addText(engine_, card, body, 14, panelW - 30, Color{1, 1, 1, 0.85f});
    b.x = w / 2;
    b.y = h / 2 + 10;

    ButtonOptions close;
    close.id = name + " close";
    close.name = "close ad";
    close.label = "\xE2\x9C\x95";  // ✕
    close.width = close.height = 36;
    close.fontSize = 18;
    close.labelColor = Color{1, 1, 1, 1};
    close.shape.fillTop = Color::rgb255(70, 70, 78);
    close.shape.fillBottom = Color::rgb255(40, 40, 46);
    close.shape.stroke = Color::rgb255(20, 20, 24);
    // Half of the button's side of 36, which makes it round.
    close.shape.cornerRadius = 18;
    close.onRelease = [onClose = std::move(onClose)](const ButtonEvent&) { onClose(); };
    Button& x = card.add<Button>(engine_, std::move(close));
    x.x = w - 28;
    // The top inset keeps the button below a notch or status bar.
    x.y = vp.safeAreaTopInset + 28;
    return card;
}

void DesktopAds::showInterstitial() {
    if (!initialised_) {
        engine_.log().line("Ads (stand-in): interstitial requested before initialisation; ignored");
        return;
    }
    // Only one full-window ad may be up. A refused request is answered with a Failed event, so a
    // caller waiting for an outcome gets one; a request before init() gets only a log line.
    if (interstitial_ || video_) {
        engine_.log().line("Ads (stand-in): interstitial requested while an ad is up; ignored");
        emit([] {
            AdEvent e = event(AdEvent::Phase::Failed, kInterstitial);
            e.isError = true;
            e.response = "an ad is already showing";
            return e;
        }());
        return;
    }
    engine_.log().line("Ads (stand-in): showing an interstitial");
    Group& card = fullWindowCard("interstitial ad", "Interstitial ad",
                                 "Stand-in for a full-screen ad.\nClose it with the button in the corner.",
                                 [this] { closeInterstitial(); });
    interstitial_ = card.handle<Group>();
    emit(event(AdEvent::Phase::Loaded, kInterstitial));
    emit(event(AdEvent::Phase::Displayed, kInterstitial));
}

// The check keeps a call without an open interstitial from emitting Closed.
void DesktopAds::closeInterstitial() {
    if (!interstitial_) return;
    engine_.log().line("Ads (stand-in): interstitial closed");
    closeStandInCard(interstitial_);
    emit(event(AdEvent::Phase::Closed, kInterstitial));
}

// Emits nothing when the video starts. Watching to the end gives Displayed, Reward and Closed, in
// that order; closing early gives Closed alone.
void DesktopAds::showRewardedVideo() {
    if (!initialised_) {
        engine_.log().line("Ads (stand-in): rewarded video requested before initialisation; ignored");
        return;
    }
    if (video_ || interstitial_) {
        engine_.log().line("Ads (stand-in): rewarded video requested while an ad is up; ignored");
        emit([] {
            AdEvent e = event(AdEvent::Phase::Failed, kRewardedVideo);
            e.isError = true;
            e.response = "an ad is already showing";
            return e;
        }());
        return;
    }
    engine_.log().line(fmt::format("Ads (stand-in): playing a rewarded video of {} s", rewardSeconds));
    // Set before the countdown text is built, since that shows this value first.
    secondsLeft_ = rewardSeconds;
    Group& card = fullWindowCard("rewarded video ad", "Rewarded video",
                                 "Stand-in for a video ad.\nWatch it to the end for the reward; "
                                 "closing it early gives nothing.",
                                 [this] { closeRewardedVideo(); });
    const Viewport& vp = engine_.viewport();
    Text& count = addText(engine_, card, std::to_string(secondsLeft_), 44, vp.actualContentWidth, style::yellow(),
                          style::systemFontBold());
    count.name = "video countdown";
    count.x = vp.actualContentWidth / 2;
    count.y = vp.actualContentHeight / 2 + 80;
    countdown_ = count.handle<Text>();
    video_ = card.handle<Group>();
    // The first call comes after a full second, so a video of 5 s would show 5, 4, 3, 2, 1 and end
    // on the fifth call. This form of every() also reports missed periods, which tick() needs.
    countdownTimer_ = engine_.timers().every(1000, [this](std::int64_t missed) { tick(missed); });
}

// With 10 seconds left and 3 missed periods, 6 remain. With 2 left and 5 missed the result would
// be -4, so it is held at 0, the value that ends the video.
void DesktopAds::tick(std::int64_t missed) {
    // Seconds the window spent asleep still count towards the video's end.
    secondsLeft_ = static_cast<int>(std::max<std::int64_t>(0, secondsLeft_ - 1 - missed));
    if (Text* t = countdown_.get()) t->setText(std::to_string(secondsLeft_));
    if (secondsLeft_ == 0) finishVideo();
}

// Runs inside the countdown timer's own callback. Cancelling first keeps the endless timer from
// firing again and granting a second reward.
void DesktopAds::finishVideo() {
    countdownTimer_.cancel();
    engine_.log().line("Ads (stand-in): rewarded video watched to the end; granting \"reward\"");
    closeStandInCard(video_);
    countdown_.reset();
    emit(event(AdEvent::Phase::Displayed, kRewardedVideo));
    AdEvent reward = event(AdEvent::Phase::Reward, kRewardedVideo);
    reward.rewardName = "reward";
    emit(std::move(reward));
    emit(event(AdEvent::Phase::Closed, kRewardedVideo));
}

// Stopping the countdown is what withholds the reward: left running, it would reach 0 and call
// finishVideo() after the card had closed.
void DesktopAds::closeRewardedVideo() {
    if (!video_) return;
    countdownTimer_.cancel();
    engine_.log().line(
        fmt::format("Ads (stand-in): rewarded video closed early, {} s before its end; no reward", secondsLeft_));
    closeStandInCard(video_);
    countdown_.reset();
    emit(event(AdEvent::Phase::Closed, kRewardedVideo));
}

}  // namespace eng
