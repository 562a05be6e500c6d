/*
 * Shows the level-up congratulation with sound and stars, and leads on to the level choice.
 * create() builds the button and both star emitters, with the button and its stars still
 * transparent; didShow() adds the two texts once and schedules the fade. Only when the button's
 * fade ends does ready_ let next() act, and left_ then limits it to a single transition.
 */
#include "game/progression/scene_levelup_yay.hpp"

#include <algorithm>

#include "engine/display/emitter.hpp"
#include "engine/widget/button.hpp"
#include "game/core/navigation.hpp"
#include "game/core/platform.hpp"
#include "game/core/progress.hpp"
#include "game/core/rules/colors.hpp"
#include "game/core/scene_context.hpp"
#include "game/core/screen_kit.hpp"
#include "game/core/sound.hpp"
#include "game/core/styled_text.hpp"
#include "game/progression/rules/levelup.hpp"

namespace game {

namespace {
constexpr const char* levelupSound = "SFX/levelup.mp3";
constexpr double titleAboveCentre = 140;
constexpr double buttonBelowCentre = 180;
constexpr double paragraphBelowCentre = 20;
constexpr std::int64_t buttonDelay = 1000;
constexpr std::int64_t fadeTime = 500;
}  // namespace

SceneLevelupYay::SceneLevelupYay(SceneContext& c)
    : platform_(c.platform), progress_(c.progress), nav_(c.nav), kit_(c.kit), timers_(c.platform) {}
SceneLevelupYay::~SceneLevelupYay() = default;

void SceneLevelupYay::create() {
    auto& g = view();
    // The level choice is the one place this scene leads to, so it is prepared while the
    // congratulation is on show.
    nav_.prefetch(scenes::scene_levelup_select);
    addVeil(platform_, g);

    // Never lower than the bottom row, which clears the ad banner.
    const double buttonY = std::min(platform_.centerY() + buttonBelowCentre, platform_.layout.lastButtonY);
    // Behind the button, so the stars rise from under it.
    auto& stars =
        addStars(kit_, g, {.x = platform_.centerX(), .y = buttonY, .spreadX = 130, .spreadY = 22, .alpha = 0});
    stars.name = "button stars";
    buttonStars_ = stars.handle<eng::Emitter>();

    auto& button = addButton(platform_, g, "NEXT LEVEL", platform_.centerX(), buttonY, {.width = 184},
                             [this](const eng::ButtonEvent&) { next(); });
    button.alpha = 0;
    button_ = button.handle<eng::Button>();

    kit_.sound().playSFX(kit_.sound().loadEffect(levelupSound));
    auto& titleStars = addStars(kit_, g,
                                {.x = platform_.centerX(),
                                 .y = platform_.centerY() - titleAboveCentre,
                                 .spreadX = 180,
                                 .spreadY = 33,
                                 .maxParticles = 20,
                                 .seconds = 5});
    titleStars.name = "title stars";
}

void SceneLevelupYay::didShow() {
    // A second showing of the same scene object must not add the texts again or start the fade
    // afresh.
    if (presented_) return;
    presented_ = true;
    auto& g = view();
    const auto platform = platform_.device().platform;

    StyledOptions t;
    t.text = "Level Up !";
    t.font = fontTitle;
    t.size = 64;
    t.textColor = colorTitleInverse;
    t.glowColor = colorTitle;
    t.glowOffset = 3;
    t.x = platform_.centerX();
    t.y = platform_.centerY() - titleAboveCentre;
    auto& title = addStyledText(g, platform_.engine(), t, platform);
    title.name = "title";
    title_ = title.handle();

    StyledOptions p;
    p.text = std::string(levelupCongratulation());
    p.font = fontButtons;
    p.size = bodyTextSize(platform_, 20);
    p.textColor = colorGlow;
    p.glowColor = colorTitle;
    p.glowOffset = 1;
    p.width = platform_.actualContentWidth() - 20;
    p.align = eng::TextAlign::Center;
    p.x = platform_.centerX();
    p.y = platform_.centerY() + paragraphBelowCentre;
    auto& paragraph = addStyledText(g, platform_.engine(), p, platform);
    paragraph.name = "congratulation";
    paragraph_ = paragraph.handle();

    timers_.at(buttonDelay, [this] {
        // ready_ is set by the completion callback, so taps are ignored for about 1500 after
        // showing: 1000 of delay and 500 of fade.
        fadeIn(platform_, *this, button_.as<eng::DisplayObject>(), fadeTime, [this] { ready_ = true; });
        fadeIn(platform_, *this, buttonStars_.as<eng::DisplayObject>(), fadeTime);
    });
}

void SceneLevelupYay::next() {
    if (!ready_ || left_) return;
    left_ = true;
    kit_.sound().playSFX(kit_.sound().buttonSound);
    // The choice scene fills its slots once per object, so an old one is dropped here to have the
    // locked levels read again.
    nav_.removeScene(scenes::scene_levelup_select);
    nav_.sfTrans(scenes::scene_levelup_select);
}

void SceneLevelupYay::resume() {
    // Both texts are added in didShow() without a fade to wait for, so the flag is simply true.
    title_ = rebuildText(platform_, title_, true);
    paragraph_ = rebuildText(platform_, paragraph_, true);
}

}  // namespace game
