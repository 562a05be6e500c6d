#include "game/community/scene_suggest_xp.hpp"

#include <fmt/format.h>

#include "engine/display/emitter.hpp"
#include "engine/widget/button.hpp"
#include "game/core/app.hpp"
#include "game/core/rules/colors.hpp"
#include "game/core/screen_helpers.hpp"
#include "game/core/sound.hpp"
#include "game/styledtext/lib_styled_text.hpp"

namespace game {

SceneSuggestXp::SceneSuggestXp(App& app) : app_(app) {}

SceneSuggestXp::~SceneSuggestXp() = default;

void SceneSuggestXp::create() {
    auto& g = view();
    auto& veil = g.add<eng::Rect>(app_.actualContentWidth(), app_.actualContentHeight());
    veil.name = "backdrop";
    veil.fill = drawColor(colorTitle);
    veil.fill.a = 0.6f;
    veil.x = app_.centerX();
    veil.y = app_.centerY();

    const bool levelUp = app_.prefs.qv_xp.value_or(0) + app_.xpAward >= app_.xpRequiredForLevelup();
    const double y = app_.layout.lastButtonY;

    auto stars = app_.helpers().newEmitter("part_air_stars.json");
    stars->name = "button stars";
    stars->x = app_.centerX();
    stars->y = y;
    stars->definition().positionVarianceX = 80;
    stars->definition().positionVarianceY = 22;
    stars->isVisible = false;
    auto& behind = static_cast<eng::Emitter&>(g.insert(std::move(stars)));
    buttonStars_ = behind.handle<eng::Emitter>();

    auto& button = app_.helpers().standardButton(g, levelUp ? "LEVEL UP !" : "PLUMORA !", app_.centerX(), y,
                                                 [this](const eng::ButtonEvent&) { onButton(); });
    button.name = "award button";
    button.isVisible = false;
    button_ = button.handle<eng::Button>();

    auto top = app_.helpers().newEmitter("part_air_stars.json");
    top->name = "top stars";
    top->x = app_.centerX();
    top->y = 40;
    top->definition().positionVarianceX = 180;
    top->definition().positionVarianceY = 33;
    top->definition().maxParticles = 20;
    top->definition().duration = 5;
    auto& topStars = static_cast<eng::Emitter&>(g.insert(std::move(top)));
    topStars.start();
    topStars_ = topStars.handle<eng::Emitter>();
}

void SceneSuggestXp::didShow() {
    if (started_) return;
    started_ = true;
    auto& g = view();
    auto& tweens = app_.engine().tweens();
    const double safeTop = app_.safeScreenOriginY();
    const auto platform = app_.device().platform;

    auto& heading = g.add<eng::Text>(app_.graphics(), eng::TextSpec{"XP AWARD !", fontUnlocked, 28});
    heading.color = drawColor(colorUnlocked);
    heading.x = app_.centerX();
    heading.y = safeTop + 50;
    heading.alpha = 0;
    heading.name = "xp award heading";
    awardHeading_ = heading.handle();

    // Our title face runs wider than 44 units allow on a phone: one line,
    // made smaller where it must be.
    const char* acceptedText = "Suggestion Accepted";
    const double room = app_.actualContentWidth() - 16;
    const double natural =
        app_.graphics().measureText(eng::TextSpec{acceptedText, fontTitle, 44.0, std::nullopt}).contentWidth;
    const double size = natural > room ? 44.0 * room / natural : 44.0;
    StyledOptions o = titleStyle(acceptedText, size, app_.centerX(), safeTop + 120, colorTitleInverse);
    o.glowColor = colorTitle;
    o.glowOffset = 1;
    auto& accepted = newText(app_.engine(), o, platform);
    accepted.name = "suggestion accepted";
    g.adopt(accepted);
    accepted.alpha = 0;
    acceptedHeading_ = accepted.handle();

    std::vector<SuggestionRow> rows;
    if (auto db = app_.openDatabase()) rows = newestSuggestions(*db, app_.xpRows);
    app_.log().line(fmt::format("suggest_xp showing {} awards", rows.size()));
    const AwardTimeline times = awardTimeline(rows.size());
    const int n = static_cast<int>(rows.size());
    const double lowest = app_.layout.lastButtonY - 50;
    for (int i = 1; i <= n; ++i) {
        const auto& r = rows[i - 1];
        auto& line = g.add<eng::Text>(app_.graphics(), eng::TextSpec{awardLineText(r.xp, r.text), fontButtons, 22,
                                                                     app_.contentWidth() - 20, eng::TextAlign::Center});
        line.color = drawColor(colorGlow);
        line.x = app_.centerX();
        line.y = awardLineY(i, n, app_.centerY(), app_.profile.tabletOffset, lowest);
        line.alpha = 0;
        line.name = fmt::format("award line {}", i);
        lineTexts_.push_back(line.handle());
        lines_.push_back({r, false});
        const std::size_t index = static_cast<std::size_t>(i - 1);
        tweens.to(
            line, {.alpha = 1.0},
            tweenOptions(awardFadeMs, times.lineFadeIn[index], eng::Easing::Linear, [this, index] { award(index); }));
    }
    tweens.to(heading, {.alpha = 1.0}, tweenOptions(awardFadeMs, times.awardHeading));
    tweens.to(accepted, {.alpha = 1.0}, tweenOptions(awardFadeMs, times.acceptedHeading));

    if (eng::Button* b = button_.get()) {
        b->isVisible = true;
        b->alpha = 0;
        tweens.to(*b, {.alpha = 1.0}, tweenOptions(awardFadeMs, times.button));
        b->toFront();
    }
    if (eng::Emitter* e = buttonStars_.get()) {
        e->isVisible = true;
        e->alpha = 0;
        tweens.to(*e, {.alpha = 1.0}, tweenOptions(awardFadeMs, times.button, eng::Easing::Linear, [h = buttonStars_] {
            if (eng::Emitter* s = h.get()) s->start();
        }));
    }
    app_.sound().playSFX(app_.sound().levelupAcceptedSound);
}

void SceneSuggestXp::award(std::size_t index) {
    if (index >= lines_.size() || lines_[index].awarded) return;
    lines_[index].awarded = true;
    const auto xp = lines_[index].row.xp;
    app_.log().line(fmt::format("Awarding suggestion XP: {}", xp));
    app_.awardXP(xp);
}

std::int64_t SceneSuggestXp::xpStillToAward() const {
    std::int64_t n = 0;
    for (const auto& l : lines_)
        if (!l.awarded) n += l.row.xp;
    return n;
}

void SceneSuggestXp::willHide() {
    // Leaving before the sequence ends (the back key) must not lose XP the
    // service already gave: the rows are recorded and never asked for again.
    for (std::size_t i = 0; i < lines_.size(); ++i) award(i);
}

void SceneSuggestXp::onButton() {
    if (leaving_) return;
    leaving_ = true;
    app_.sound().playSFX(app_.sound().buttonSound);
    // Every line has been awarded by the time the button shows; this only
    // matters if it was pressed in the same frame.
    for (std::size_t i = 0; i < lines_.size(); ++i) award(i);
    if (app_.qv_levelup) {
        app_.qv_levelup = false;
        app_.removeScene("scene_levelup_yay");
        app_.sfTrans("scene_levelup_yay");
    } else {
        app_.sfTrans("scene_menu");
    }
}

void SceneSuggestXp::resume() {
    if (acceptedHeading_.get())
        acceptedHeading_ = recreateStyledText(app_.engine(), acceptedHeading_, app_.device().platform);
    if (eng::Button* b = button_.get()) b->toFront();
}

}  // namespace game
