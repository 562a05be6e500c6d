/*
 * Presents the level reached: its name and description fade in on a timeline, followed by the
 * button that leads on. create makes the button and its stars hidden and adds the coins; didShow
 * lays out the texts, moves the button below the description and sets the timers. press then
 * branches: level 1 turns to a second page and goes to the menu from there, while other levels go
 * straight to the invite scene. The shown flags and page_ record how far the timeline has come,
 * and resume relies on them to rebuild the texts.
 */
#include "game/progression/scene_levelup_describe.hpp"

#include "engine/display/emitter.hpp"
#include "engine/widget/button.hpp"
#include "game/core/navigation.hpp"
#include "game/core/platform.hpp"
#include "game/core/progress.hpp"
#include "game/core/rules/colors.hpp"
#include "game/core/scene_context.hpp"
#include "game/core/screen_kit.hpp"
#include "game/core/session.hpp"
#include "game/core/sound.hpp"
#include "game/core/styled_text.hpp"
#include "game/progression/rules/levelup.hpp"

namespace game {

namespace {
constexpr std::int64_t fadeTime = 500;
// Added in create, so once per creation of the scene; a missing balance counts as 0, and 10
// becomes 13.
constexpr std::int64_t coinsPerVisit = 3;
constexpr const char* firstLabel = "AWESOME";
constexpr const char* laterLabel = "PLUMORA !";
}  // namespace

SceneLevelupDescribe::SceneLevelupDescribe(SceneContext& c)
    : platform_(c.platform),
      session_(c.session),
      progress_(c.progress),
      nav_(c.nav),
      kit_(c.kit),
      timers_(c.platform) {}
SceneLevelupDescribe::~SceneLevelupDescribe() = default;

void SceneLevelupDescribe::create() {
    auto& g = view();
    // A missing level counts as 1, which selects the first label and the two-page path.
    level_ = progress_.prefs.qv_lvl.value_or(1);
    addVeil(platform_, g);

    auto& stars = addStars(
        kit_, g,
        {.x = platform_.centerX(), .y = platform_.layout.lastButtonY, .spreadX = 80, .spreadY = 22, .alpha = 0});
    stars.name = "button stars";
    buttonStars_ = stars.handle<eng::Emitter>();

    auto& button = addButton(platform_, g, level_ == 1 ? firstLabel : laterLabel, platform_.centerX(),
                             platform_.layout.lastButtonY, {}, [this](const eng::ButtonEvent&) { press(); });
    button.name = "describe button";
    button.alpha = 0;
    button_ = button.handle<eng::Button>();

    // Stored by the next savePrefs, whoever makes it.
    progress_.prefs.qv_coins = progress_.prefs.qv_coins.value_or(0) + coinsPerVisit;

    // No handle is kept, as nothing here moves or fades these stars after they are made.
    auto& top = addStars(
        kit_, g, {.x = platform_.centerX(), .y = 40, .spreadX = 180, .spreadY = 33, .maxParticles = 20, .seconds = 5});
    top.name = "top stars";
}

void SceneLevelupDescribe::didShow() {
    if (presented_) return;
    presented_ = true;
    auto& g = view();
    const auto platform = platform_.device().platform;
    const double safeTop = platform_.safeScreenOriginY();

    StyledOptions u;
    u.text = "UNLOCKED:";
    u.font = fontUnlocked;
    u.size = 28;
    u.textColor = colorUnlocked;
    u.glowColor = colorBlack;
    u.glowOffset = 1;
    u.x = platform_.centerX();
    u.y = safeTop + 45;
    auto& unlocked = addStyledText(g, platform_.engine(), u, platform);
    unlocked.name = "unlocked label";
    unlocked.alpha = 0;
    unlockedLabel_ = unlocked.handle();

    StyledOptions n;
    n.text = progress_.levelName;
    n.font = fontTitle;
    n.size = 52;
    n.textColor = colorTitleInverse;
    n.glowColor = colorTitle;
    n.glowOffset = 3;
    n.x = platform_.centerX();
    n.y = safeTop + 90;
    auto& name = addStyledText(g, platform_.engine(), n, platform);
    name.name = "level name";
    name.alpha = 0;
    levelName_ = name.handle();

    const double width = platform_.actualContentWidth() - 20;
    const std::string text(levelDescription(level_));
    // levelName_ has to be set by now, because fitParagraph takes its upper limit from the name's
    // bounds.
    const Paragraph fitted = fitParagraph(
        text, width,
        describeTextCenterY(platform_.profile, platform_.actualContentHeight(), platform_.centerY(), level_));
    const double size = fitted.size;
    StyledOptions d;
    d.text = text;
    d.font = fontButtons;
    d.size = size;
    d.textColor = colorGlow;
    d.glowColor = colorTitle;
    d.glowOffset = 1;
    d.width = width;
    d.align = eng::TextAlign::Center;
    d.x = platform_.centerX();
    d.y = fitted.centerY;
    auto& description = addStyledText(g, platform_.engine(), d, platform);
    description.name = "description";
    description.alpha = 0;
    description_ = description.handle();

    // Measured with the same font, size and width as the paragraph drawn. The text is centred on
    // d.y, so a centre of 200 and a height of 120 put its lower edge at 260, which decides where
    // the button goes while it is still hidden.
    const eng::RenderedText measured =
        platform_.graphics().measureText(eng::TextSpec{text, fontButtons, size, width, eng::TextAlign::Center});
    placeButton(*d.y + measured.contentHeight / 2);

    // Each flag is set as its fade begins; if the scene resumes earlier, the text is rebuilt
    // hidden and this timer can still reveal it.
    timers_.at(1000, [this] {
        unlockedShown_ = true;
        fadeIn(platform_, *this, unlockedLabel_, fadeTime);
    });
    timers_.at(2000, [this] {
        nameShown_ = true;
        fadeIn(platform_, *this, levelName_, fadeTime);
    });
    timers_.at(3000, [this] {
        descriptionShown_ = true;
        fadeIn(platform_, *this, description_, fadeTime);
    });
    timers_.at(4000, [this] {
        // Presses count only once the button has faded in fully, about 4500 ms after the scene
        // appeared.
        fadeIn(platform_, *this, button_.as<eng::DisplayObject>(), fadeTime, [this] { ready_ = true; });
        fadeIn(platform_, *this, buttonStars_.as<eng::DisplayObject>(), fadeTime);
    });
    kit_.sound().playSFX(kit_.sound().levelupAcceptedSound);
    // The menu shows the new level's icon and background when it is next built.
    nav_.removeScene(scenes::scene_menu);
}

SceneLevelupDescribe::Paragraph SceneLevelupDescribe::fitParagraph(const std::string& text, double width,
                                                                   double designCenterY) const {
    const double design = describeTextSize(platform_.profile);
    const double larger = bodyTextSize(platform_, design);
    // There is nothing to fit when the body text size leaves the design's size as it is.
    if (larger == design) return {design, designCenterY};
    const double height = platform_.graphics()
                              .measureText(eng::TextSpec{text, fontButtons, larger, width, eng::TextAlign::Center})
                              .contentHeight;
    // Below the level's name, and clear of the button that follows the text.
    double top = platform_.safeScreenOriginY() + 130;
    // With a name on screen the limit is 8 below its lower edge; the 130 below the safe top serves
    // only when there is none.
    if (const eng::DisplayObject* name = levelName_.get()) top = name->contentBounds().yMax + 8;
    const double bottom = platform_.layout.lastButtonY - 40;
    // The larger size is used only if a centre is found for it between the limits; otherwise size
    // and centre both return to the design's, as they belong together.
    if (const auto center = paragraphCenterWithin(designCenterY, height, top, bottom)) return {larger, *center};
    return {design, designCenterY};
}

void SceneLevelupDescribe::placeButton(double textBottom) {
    const double y = buttonBelowText(textBottom, platform_.layout.lastButtonY);
    if (auto* b = button_.get()) b->y = y;
    if (auto* s = buttonStars_.get()) s->y = y;
}

void SceneLevelupDescribe::press() {
    if (!ready_ || left_) return;
    kit_.sound().playSFX(kit_.sound().buttonSound);
    // Levels other than 1 have no second page. The session flag is set before the transition, so
    // that it is in place when the invite scene comes up.
    if (level_ != 1) {
        left_ = true;
        session_.setInviteLevelup(true);
        nav_.sfTrans(scenes::scene_invite);
        return;
    }
    if (page_ == Page::Second) {
        left_ = true;
        nav_.sfTrans(scenes::scene_menu);
        return;
    }
    page_ = Page::Second;
    // Presses are refused until the button has faded in again under its new label, about 2500 ms
    // from here.
    ready_ = false;
    showSecondPage();
}

// The first page is gone after 500 ms, the second begins to fade in at 1000, the button moves and
// changes its label at 1500 while invisible, and returns at 2000; its stars follow at 3000. The
// move must fall between the two button fades, or the button would be seen to jump.
void SceneLevelupDescribe::showSecondPage() {
    fadeOut(platform_, *this, description_, fadeTime);
    fadeOut(platform_, *this, button_.as<eng::DisplayObject>(), fadeTime);
    fadeOut(platform_, *this, buttonStars_.as<eng::DisplayObject>(), fadeTime);

    const double width = platform_.actualContentWidth() - 20;
    const std::string text(secondIntroductionPage());
    const Paragraph fitted = fitParagraph(
        text, width, secondPageCenterY(platform_.profile, platform_.actualContentHeight(), platform_.centerY()));
    const double size = fitted.size;
    StyledOptions o;
    o.text = text;
    o.font = fontButtons;
    o.size = size;
    o.textColor = colorGlow;
    o.glowColor = colorTitle;
    o.glowOffset = 1;
    o.width = width;
    o.align = eng::TextAlign::Center;
    o.x = platform_.centerX();
    o.y = fitted.centerY;
    auto& page = addStyledText(view(), platform_.engine(), o, platform_.device().platform);
    page.name = "second page";
    page.alpha = 0;
    secondPage_ = page.handle();
    const eng::RenderedText measured =
        platform_.graphics().measureText(eng::TextSpec{text, fontButtons, size, width, eng::TextAlign::Center});
    // Captured by value below, since this local is gone when the timer runs.
    const double bottom = *o.y + measured.contentHeight / 2;

    timers_.at(1000, [this] {
        secondShown_ = true;
        fadeIn(platform_, *this, secondPage_, fadeTime);
    });
    // Once the text has faded in (a timer, not the fade's end: a text rebuilt
    // on resume loses its fade).
    timers_.at(1000 + fadeTime, [this, bottom] {
        placeButton(bottom);
        if (auto* b = button_.get()) b->setLabel(laterLabel);
    });
    timers_.at(2000, [this] {
        fadeIn(platform_, *this, button_.as<eng::DisplayObject>(), fadeTime, [this] { ready_ = true; });
    });
    timers_.at(3000, [this] { fadeIn(platform_, *this, buttonStars_.as<eng::DisplayObject>(), fadeTime); });
}

void SceneLevelupDescribe::resume() {
    unlockedLabel_ = rebuildText(platform_, unlockedLabel_, unlockedShown_);
    levelName_ = rebuildText(platform_, levelName_, nameShown_);
    description_ = rebuildText(platform_, description_, descriptionShown_ && page_ == Page::First);
    // The first page's text stays gone once the second page replaced it.
    if (page_ == Page::Second)
        if (auto* d = description_.get()) d->alpha = 0;
    // The handle is empty until the second page has been made.
    if (secondPage_) secondPage_ = rebuildText(platform_, secondPage_, secondShown_);
}

}  // namespace game
