#include "game/progression/scene_levelup_yay.hpp"

#include "engine/display/emitter.hpp"
#include "engine/widget/button.hpp"
#include "game/core/app.hpp"
#include "game/core/rules/colors.hpp"
#include "game/core/screen_helpers.hpp"
#include "game/core/sound.hpp"
#include "game/progression/rules/levelup.hpp"
#include "game/styledtext/lib_styled_text.hpp"

namespace game {

namespace {
constexpr const char* levelupSound = "SFX/levelup.mp3";
constexpr double titleAboveCentre = 140;
constexpr double buttonBelowCentre = 180;
constexpr double paragraphBelowCentre = 20;
constexpr std::int64_t buttonDelay = 1000;
constexpr std::int64_t fadeTime = 500;
}  // namespace

SceneLevelupYay::SceneLevelupYay(App& app) : app_(app), timers_(app) {}
SceneLevelupYay::~SceneLevelupYay() = default;

void SceneLevelupYay::create() {
    auto& g = view();
    addVeil(app_, g);

    const double buttonY = app_.centerY() + buttonBelowCentre;
    // Behind the button, so the stars rise from under it.
    auto& stars = addStars(app_, g, {.x = app_.centerX(), .y = buttonY, .spreadX = 130, .spreadY = 22, .alpha = 0});
    stars.name = "button stars";
    buttonStars_ = stars.handle<eng::Emitter>();

    auto& button = addButton(app_, g, "NEXT LEVEL", app_.centerX(), buttonY, {.width = 184},
                             [this](const eng::ButtonEvent&) { next(); });
    button.alpha = 0;
    button_ = button.handle<eng::Button>();

    app_.sound().playSFX(app_.sound().loadEffect(levelupSound));
    auto& titleStars = addStars(app_, g,
                                {.x = app_.centerX(),
                                 .y = app_.centerY() - titleAboveCentre,
                                 .spreadX = 180,
                                 .spreadY = 33,
                                 .maxParticles = 20,
                                 .seconds = 5});
    titleStars.name = "title stars";
}

void SceneLevelupYay::didShow() {
    if (presented_) return;
    presented_ = true;
    auto& g = view();
    const auto platform = app_.device().platform;

    StyledOptions t;
    t.text = "Level Up !";
    t.font = fontTitle;
    t.size = 64;
    t.textColor = colorTitleInverse;
    t.glowColor = colorTitle;
    t.glowOffset = 3;
    t.x = app_.centerX();
    t.y = app_.centerY() - titleAboveCentre;
    auto& title = newText(app_.engine(), t, platform);
    title.name = "title";
    g.adopt(title);
    title_ = title.handle();

    StyledOptions p;
    p.text = std::string(levelupCongratulation());
    p.font = fontButtons;
    p.size = 20;
    p.textColor = colorGlow;
    p.glowColor = colorTitle;
    p.glowOffset = 1;
    p.width = app_.actualContentWidth() - 20;
    p.align = eng::TextAlign::Center;
    p.x = app_.centerX();
    p.y = app_.centerY() + paragraphBelowCentre;
    auto& paragraph = newText(app_.engine(), p, platform);
    paragraph.name = "congratulation";
    g.adopt(paragraph);
    paragraph_ = paragraph.handle();

    timers_.at(buttonDelay, [this] {
        fadeIn(app_, *this, button_.as<eng::DisplayObject>(), fadeTime, [this] { ready_ = true; });
        fadeIn(app_, *this, buttonStars_.as<eng::DisplayObject>(), fadeTime);
    });
}

void SceneLevelupYay::next() {
    if (!ready_ || left_) return;
    left_ = true;
    app_.sound().playSFX(app_.sound().buttonSound);
    app_.removeScene("scene_levelup_select");
    app_.sfTrans("scene_levelup_select");
}

void SceneLevelupYay::resume() {
    title_ = rebuildText(app_, title_, true);
    paragraph_ = rebuildText(app_, paragraph_, true);
}

}  // namespace game
