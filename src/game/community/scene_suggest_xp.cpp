/*
 * Shows the session's accepted suggestions one after another and adds the XP of each. Creation
 * prepares the button and two star emitters; the first showing copies the awards with their serial
 * and starts the timed fades, each line asking for its XP when its fade ends. Leaving, by the
 * button or otherwise, asks for every line again so that none is missed. That repetition works
 * only as long as Progress::awardSuggestionXp counts a given serial and index once.
 */
#include "game/community/scene_suggest_xp.hpp"

#include <fmt/format.h>

#include "engine/display/emitter.hpp"
#include "engine/widget/button.hpp"
#include "game/community/one_line_title.hpp"
#include "game/core/navigation.hpp"
#include "game/core/platform.hpp"
#include "game/core/progress.hpp"
#include "game/core/rules/colors.hpp"
#include "game/core/scene_context.hpp"
#include "game/core/screen_kit.hpp"
#include "game/core/session.hpp"
#include "game/core/sound.hpp"
#include "game/core/styled_text.hpp"

namespace game {

SceneSuggestXp::SceneSuggestXp(SceneContext& c)
    : platform_(c.platform), session_(c.session), progress_(c.progress), nav_(c.nav), kit_(c.kit) {}

SceneSuggestXp::~SceneSuggestXp() = default;

void SceneSuggestXp::create() {
    auto& g = view();
    auto& veil = g.add<eng::Rect>(platform_.actualContentWidth(), platform_.actualContentHeight());
    veil.name = "backdrop";
    veil.fill = drawColor(colorTitle);
    veil.fill.a = 0.6f;
    veil.x = platform_.centerX();
    veil.y = platform_.centerY();

    // Looks ahead, so it must run before any line adds its XP, or that XP would count twice. With
    // 90 XP, an award of 15 and 100 required, 105 >= 100 gives LEVEL UP !. Missing XP counts as 0.
    // This picks the wording only; onButton asks the session where to go.
    const bool levelUp = progress_.prefs.qv_xp.value_or(0) + session_.xpAward() >= progress_.xpRequiredForLevelup();
    const double y = platform_.layout.lastButtonY;

    // Inserted before the button so that the stars lie behind it. They stay invisible and
    // unstarted until didShow.
    auto stars = kit_.newEmitter("part_air_stars.json");
    stars->name = "button stars";
    stars->x = platform_.centerX();
    stars->y = y;
    stars->definition().positionVarianceX = 80;
    stars->definition().positionVarianceY = 22;
    stars->isVisible = false;
    // The insert takes over the emitter and leaves stars empty, so from here on only the returned
    // reference may be used.
    auto& behind = static_cast<eng::Emitter&>(g.insert(std::move(stars)));
    buttonStars_ = behind.handle<eng::Emitter>();

    auto& button = kit_.standardButton(g, levelUp ? "LEVEL UP !" : "PLUMORA !", platform_.centerX(), y,
                                       [this](const eng::ButtonEvent&) { onButton(); });
    button.name = "award button";
    button.isVisible = false;
    button_ = button.handle<eng::Button>();

    auto top = kit_.newEmitter("part_air_stars.json");
    top->name = "top stars";
    top->x = platform_.centerX();
    top->y = 40;
    top->definition().positionVarianceX = 180;
    top->definition().positionVarianceY = 33;
    top->definition().maxParticles = 20;
    top->definition().duration = 5;
    auto& topStars = static_cast<eng::Emitter&>(g.insert(std::move(top)));
    // These stars run from creation, unlike the button's, which wait for the button to fade in.
    topStars.start();
    topStars_ = topStars.handle<eng::Emitter>();
}

void SceneSuggestXp::didShow() {
    // Everything below happens once per scene object; a second pass would add the headings and
    // lines again.
    if (started_) return;
    started_ = true;
    auto& g = view();
    auto& tweens = platform_.engine().tweens();
    const double safeTop = platform_.safeScreenOriginY();
    const auto platform = platform_.device().platform;

    // The green of the heading on the blue sky needs its dark glow to be read.
    StyledOptions ho;
    ho.text = "XP AWARD !";
    ho.font = fontUnlocked;
    ho.size = 28;
    ho.textColor = colorUnlocked;
    ho.glowColor = colorSuccessGlow;
    ho.glowOffset = 1;
    auto& heading = addStyledText(g, platform_.engine(), ho, platform);
    heading.x = platform_.centerX();
    heading.y = safeTop + 50;
    heading.alpha = 0;
    heading.name = "xp award heading";
    awardHeading_ = heading.handle();

    const std::string acceptedText = "Suggestion Accepted";
    const double size =
        oneLineTitleSize(platform_.graphics(), acceptedText, fontTitle, 44, platform_.actualContentWidth() - 16);
    StyledOptions o = titleStyle(acceptedText, size, platform_.centerX(), safeTop + 120, colorTitleInverse);
    o.glowColor = colorTitle;
    o.glowOffset = 1;
    auto& accepted = addStyledText(g, platform_.engine(), o, platform);
    accepted.name = "suggestion accepted";
    accepted.alpha = 0;
    acceptedHeading_ = accepted.handle();

    // The results the check decided, handed over as they are: picking the
    // newest rows by time would show (and add) other rows' XP once the
    // clock was set back.
    const std::vector<SuggestionAward> rows = session_.suggestionAwards();
    // Taken together with the copy of the awards, so that an index sent to award is tied to the
    // set shown here even if the session later holds another.
    awardsSerial_ = session_.suggestionAwardsSerial();
    // Zero until now, so awardAll does nothing if the scene is left before its first didShow.
    lineCount_ = rows.size();
    platform_.log().line(fmt::format("suggest_xp showing {} awards", rows.size()));
    const AwardTimeline times = awardTimeline(rows.size());
    const int n = static_cast<int>(rows.size());
    const double lowest = platform_.layout.lastButtonY - 50;
    for (int i = 1; i <= n; ++i) {
        const auto& r = rows[i - 1];
        auto& line = g.add<eng::Text>(
            platform_.graphics(), eng::TextSpec{awardLineText(r.xp, r.text), fontButtons, bodyTextSize(platform_, 22),
                                                platform_.contentWidth() - 20, eng::TextAlign::Center});
        line.color = drawColor(colorGlow);
        line.x = platform_.centerX();
        line.y = awardLineY(i, n, platform_.centerY(), platform_.profile.tabletOffset, lowest);
        line.alpha = 0;
        line.name = fmt::format("award line {}", i);
        lineTexts_.push_back(line.handle());
        const std::size_t index = static_cast<std::size_t>(i - 1);
        // The XP is asked for when the fade completes, so a line is fully readable when its award
        // counts.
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
        // The lines were added after the button was created and would otherwise lie over it.
        b->toFront();
    }
    if (eng::Emitter* e = buttonStars_.get()) {
        e->isVisible = true;
        e->alpha = 0;
        // The emitter starts only once its fade is done. The callback holds the handle and tests
        // it, as the emitter may be gone by then.
        tweens.to(*e, {.alpha = 1.0}, tweenOptions(awardFadeMs, times.button, eng::Easing::Linear, [h = buttonStars_] {
            if (eng::Emitter* s = h.get()) s->start();
        }));
    }
    kit_.sound().playSFX(kit_.sound().levelupAcceptedSound);
}

void SceneSuggestXp::award(std::size_t index) { progress_.awardSuggestionXp(awardsSerial_, index); }

// Asks for every line, including those already awarded by their fade; it relies on repeats having
// no effect.
void SceneSuggestXp::awardAll() {
    for (std::size_t i = 0; i < lineCount_; ++i) award(i);
}

void SceneSuggestXp::willHide() {
    // Leaving before the sequence ends (the back key) must not lose XP the
    // service already gave: the rows are recorded and never asked for again.
    awardAll();
}

void SceneSuggestXp::onButton() {
    // Never reset in this class, so the button leads on once per scene object.
    if (leaving_) return;
    leaving_ = true;
    kit_.sound().playSFX(kit_.sound().buttonSound);
    // Every line has been awarded by the time the button shows; this only
    // matters if it was pressed in the same frame.
    awardAll();
    // Asked after awardAll, since the last award may be the one that completes the level.
    if (session_.qv_levelup()) {
        // Cleared before moving on so that the same level isn't announced again. Removing the
        // level-up scene first makes the visit build it afresh.
        session_.clearLevelup();
        nav_.removeScene(scenes::scene_levelup_yay);
        nav_.sfTrans(scenes::scene_levelup_yay);
    } else {
        nav_.sfTrans(scenes::scene_menu);
    }
}

void SceneSuggestXp::resume() {
    if (acceptedHeading_.get())
        acceptedHeading_ = recreateStyledText(platform_.engine(), acceptedHeading_, platform_.device().platform);
    // Rebuilding the heading may change the drawing order, so the button is put in front again.
    if (eng::Button* b = button_.get()) b->toFront();
}

}  // namespace game
