/*
 * Builds and runs the main menu: a row of level icons, the buttons, two count badges, a logo and a
 * star emitter. create() works out the layout once and builds from it; willShow() hides the menu
 * group, and didShow() fades it in, refreshes the orange badge and starts the server checks that
 * are due. The level icons stand in a group of their own, so they stay visible while the menu
 * group fades. A touch on an icon shows a locked level's name, pulses the current level or
 * switches to another. Tweens and callbacks can outlast the objects they act on, so these are held
 * as handles and looked up again when needed.
 */
#include "game/hub/scene_menu.hpp"

#include <fmt/format.h>

#include "engine/display/emitter.hpp"
#include "engine/widget/button.hpp"
#include "game/core/back_key.hpp"
#include "game/core/navigation.hpp"
#include "game/core/platform.hpp"
#include "game/core/progress.hpp"
#include "game/core/rules/colors.hpp"
#include "game/core/rules/mission_store.hpp"
#include "game/core/rules/prefs.hpp"
#include "game/core/scene_context.hpp"
#include "game/core/screen_kit.hpp"
#include "game/core/sound.hpp"
#include "game/core/styled_text.hpp"
#include "game/services/advertising.hpp"
#include "game/services/server_checks.hpp"

namespace game {

namespace {

constexpr std::int64_t fadeTime = 500;
constexpr const char* levelFont = "Adventure";

// One count of the mission store; 0 when the database or the query fails.
template <class Count>
std::int64_t countOf(Progress& progress, Count count) {
    // A connection is opened for this one count and closed on return; it is declared before the
    // store so that it outlives it.
    auto db = progress.openDatabase();
    if (!db) return 0;
    MissionStore missions(*db);
    return count(missions).value_or(0);
}

eng::TextSpec textSpec(std::string text, const char* font, double size) {
    eng::TextSpec t;
    t.text = std::move(text);
    t.font = font;
    t.size = size;
    t.align = eng::TextAlign::Center;
    return t;
}

std::int64_t activeCount(Progress& progress) {
    return countOf(progress, [](MissionStore& m) { return m.countWithStatus(MissionStatus::Active); });
}

}  // namespace

SceneMenu::SceneMenu(SceneContext& c)
    : platform_(c.platform),
      ads_(c.ads),
      progress_(c.progress),
      nav_(c.nav),
      kit_(c.kit),
      advertising_(c.advertising),
      checks_(c.serverChecks) {}

SceneMenu::~SceneMenu() = default;

MenuScreen SceneMenu::screen() const {
    MenuScreen s;
    s.centerX = platform_.centerX();
    s.centerY = platform_.centerY();
    s.contentWidth = platform_.contentWidth();
    s.visibleWidth = platform_.actualContentWidth();
    s.visibleHeight = platform_.actualContentHeight();
    s.safeLeft = platform_.screenOriginX();
    s.tablet = platform_.profile.tablet;
    s.smallDevice = platform_.profile.smallDevice;
    // A preference not yet set counts as not unlocked, here and where create() chooses to show the
    // banner.
    s.adFree = progress_.prefs.qv_unlocked.value_or(false);
    return s;
}

std::vector<std::string> SceneMenu::shows(SceneContext& c) {
    // Before the start-up has read the preferences (the loading screen gets
    // the first menu ready), the level is peeked from the stored ones.
    const auto level = c.progress.prefs.qv_lvl ? c.progress.prefs.qv_lvl : peekStoredLevel(c.platform.prefStore());
    // Without a stored level this falls back to 1, as currentLevel() does, so the pictures listed
    // match the menu that gets built.
    return menuImages(level.value_or(1));
}

std::int64_t SceneMenu::currentLevel() const { return progress_.prefs.qv_lvl.value_or(1); }

// ---- Building ------------------------------------------------------------

void SceneMenu::create() {
    // App-wide services that must be in force before the first menu exists;
    // both calls do nothing once done.
    advertising_.initialise();
    installBackKeyHandler(platform_.engine(), nav_, kit_.sound());

    // The background belongs to the kit and outlives this scene, so it is only made when there is
    // none yet.
    if (!kit_.background()) kit_.refreshBackground(BackgroundFade::None);
    // The build steps below read their boxes from layout_, so it has to be filled first.
    layout_ = menuLayout(screen());

    // Added before the level row, so the icons are drawn over it. It starts invisible and waits
    // for the fade in didShow().
    auto& menu = view().add<eng::Group>();
    menu.name = "menu group";
    menu.alpha = 0;
    menuGroup_ = menu.handle<eng::Group>();
    auto& row = view().add<eng::Group>();
    row.name = "level row";
    levelRow_ = row.handle<eng::Group>();

    buildLevelRow();
    // Read before buildButtons(), which greys buttons by it. The count is not read again, so a
    // button keeps that look until the menu is rebuilt.
    startedCount_ = countOf(progress_, [](MissionStore& m) { return m.countTaken(); });
    buildButtons();
    buildBadges();
    if (progress_.prefs.qv_unlocked.value_or(false))
        ads_.hideBanner();
    else
        ads_.showBanner();
    // Comes after buildButtons(), because the emitter is placed relative to the New Mission
    // button.
    placeEmitter();
}

void SceneMenu::buildLevelRow() {
    std::array<LevelLock, menuLevelCount> locks{};
    // Locked is the default, so a level missing from the table, or a database that does not open,
    // shows as locked.
    locks.fill(LevelLock::Locked);
    if (auto db = progress_.openDatabase()) {
        // Ids start at 1 and the array at 0, so level 3 goes to locks[2]. The range test keeps an
        // unexpected id from writing outside the array.
        for (const LevelRecord& level : LevelStore(*db).all().value_or(std::vector<LevelRecord>{}))
            if (level.id >= 1 && level.id <= menuLevelCount) locks[level.id - 1] = levelLockFromStatus(level.status);
    }
    eng::Group* rowGroup = levelRow_.get();
    if (!rowGroup) return;
    eng::Group& row = *rowGroup;
    for (int n = 1; n <= menuLevelCount; ++n) {
        const MenuBox& box = layout_.levelIcons[n - 1];
        LevelIcon& icon = icons_[n - 1];
        icon.level = n;
        icon.lock = locks[n - 1];
        auto& img = kit_.newImageRect(row, levelIconFile(n, icon.lock), box.width, box.height);
        img.name = fmt::format("level_icon_{}", n);
        img.x = box.x;
        img.y = box.y;
        // Catches the touch even where a missing picture leaves it empty.
        img.isHitTestable = true;
        // The handler gets the number, not the icon, and looks the entry up in icons_ at the time
        // of the touch.
        img.onTouch = [this, n](eng::DisplayObject&, const eng::TouchEvent& e) { return onLevelIconTouch(n, e); };
        icon.image = img.handle<eng::Image>();
    }
}

eng::Button& SceneMenu::addMenuButton(const MenuButtonSpec& item, const MenuBox& box) {
    // Decided once and captured by the release handler below, so the picture and the behaviour of
    // a button agree.
    const Greyed greyed = menuButtonGreyed(item, startedCount_);
    const ButtonArt art = menuButtonArt(item, greyed);
    eng::ButtonOptions o;
    // The button drawn without a label still needs an id and a name, so it gets a fixed one.
    o.id = item.label.empty() ? "trophy" : std::string(item.label);
    o.name = o.id;
    o.defaultFile = std::string(art.defaultFile);
    o.overFile = std::string(art.overFile);
    o.width = box.width;
    o.height = box.height;
    o.label = std::string(item.label);
    if (item.id == MenuButtonId::NewMission) {
        o.font = fontButtonsBold;
        o.fontSize = 20;
        o.labelColor = {1, 1, 1, 1};
        o.labelOverColor = {0, 0, 0, 1};
    } else {
        o.font = fontButtons;
        o.fontSize = 18;
        o.labelColor = {0, 0, 0, 1};
        o.labelOverColor = {1, 1, 1, 0.8f};
    }
    auto& b = menuGroup_->add<eng::Button>(platform_.engine(), o);
    b.x = box.x;
    b.y = box.y;
    auto h = b.handle<eng::Button>();
    // The handler keeps a reference to item, so the spec must live as long as the button. The
    // button itself is reached through its handle and skipped if it is gone.
    b.onRelease = [this, &item, greyed, h](const eng::ButtonEvent&) {
        if (eng::Button* self = h.get()) onMenuButton(item, greyed, *self);
    };
    return b;
}

// A greyed button is not disabled: it still takes the touch and answers with a refusing sound, but
// leads nowhere.
void SceneMenu::onMenuButton(const MenuButtonSpec& item, Greyed greyed, eng::Button& button) {
    Sound& sound = kit_.sound();
    if (greyed == Greyed::Yes) {
        sound.playSFX(sound.nopeSound);
        return;
    }
    sound.playSFX(sound.buttonSound);
    if (item.burst == StarBurst::Yes) {
        // The burst is centred on the button's bounds in content coordinates: xMin 40 and xMax 120
        // give 80.
        const auto b = button.contentBounds();
        kit_.effectsAt((b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2, button.width(), button.height(), kit_.fxTime);
    }
    const std::string target(item.target);
    // Removal comes before the transition, so a target kept from an earlier visit does not come
    // back in its old state.
    nav_.removeScene(target);
    nav_.sfTrans(target);
}

void SceneMenu::buildButtons() {
    // The order here is the order in which the buttons join the group. The boxes are references
    // into layout_, which outlives this table.
    const struct {
        MenuButtonId id;
        const MenuBox& box;
    } placed[] = {
        {MenuButtonId::Trophy, layout_.trophy},           {MenuButtonId::NewMission, layout_.newMission},
        {MenuButtonId::MissionList, layout_.missionList}, {MenuButtonId::BestReports, layout_.bestReports},
        {MenuButtonId::Suggestions, layout_.suggestions}, {MenuButtonId::About, layout_.about},
        {MenuButtonId::Options, layout_.options},
    };
    for (const auto& p : placed) {
        eng::Button& b = addMenuButton(menuButton(p.id), p.box);
        if (p.id == MenuButtonId::NewMission) newMissionButton_ = b.handle<eng::Button>();
        if (p.id == MenuButtonId::BestReports) {
            // Embossed: a pale copy of the label one unit lower, under the
            // label itself (the button's last child).
            auto emboss = std::make_unique<eng::Text>(platform_.graphics(), textSpec("BEST REPORTS", fontButtons, 18));
            emboss->color = {1, 1, 1, 0.55f};
            emboss->y = 0;
            emboss->name = "emboss";
            // Inserting at the last child's index pushes that child up: with three children the
            // copy goes to 2 and the label moves to 3, in front of it.
            b.insertAt(b.numChildren() - 1, std::move(emboss));
        }
    }
}

// Returns the number's text, so the caller can change it later; the badge group is its parent. The
// group starts invisible and is faded in by didShow().
eng::Text& SceneMenu::addBadge(const char* file, const MenuBox& box, std::int64_t number, const char* name) {
    auto& g = menuGroup_->add<eng::Group>();
    g.name = name;
    g.x = box.x;
    g.y = box.y;
    g.alpha = 0;
    kit_.newImageRect(g, file, box.width, box.height);
    auto& t = g.add<eng::Text>(platform_.graphics(), textSpec(std::to_string(number), fontButtonsBold, 12));
    t.color = {0, 0, 0, 1};
    t.name = std::string(name) + " number";
    return t;
}

void SceneMenu::buildBadges() {
    // This count may be 0, in which case the orange badge is still built but didShow() keeps it
    // hidden.
    activeAtBuild_ = activeCount(progress_);
    eng::Text& green = addBadge("badge_green.png", layout_.greenBadge, progress_.qv_ma, "green badge");
    greenBadge_ = green.parent()->handle<eng::Group>();
    eng::Text& orange = addBadge("badge_orange.png", layout_.orangeBadge, activeAtBuild_, "orange badge");
    orangeBadge_ = orange.parent()->handle<eng::Group>();
    orangeNumber_ = orange.handle<eng::Text>();
}

void SceneMenu::placeEmitter() {
    eng::Button* button = newMissionButton_.get();
    if (!button) return;
    auto emitter = kit_.newEmitter("part_air_stars.json");
    emitter->x = layout_.emitterX;
    emitter->y = layout_.emitterY;
    // The reference is taken before the pointer is moved. Moving a unique_ptr leaves the object
    // where it is, so e stays valid once the group owns it.
    eng::Emitter& e = *emitter;
    // Taking the button's own index puts the stars directly behind it.
    menuGroup_->insertAt(menuGroup_->indexOf(*button).value_or(0), std::move(emitter));
    e.start();
}

// ---- Appearing -------------------------------------------------------------

void SceneMenu::willShow() {
    // Invisible while the transition brings the scene in; didShow fades it.
    if (auto* g = menuGroup_.get()) {
        // A fade still running from an earlier appearance would raise the alpha again after it is
        // set to 0.
        platform_.engine().tweens().cancelAll(*g);
        g->alpha = 0;
    }
}

void SceneMenu::placeLogo() {
    LogoDevice d;
    d.visibleWidth = platform_.actualContentWidth();
    d.smallDevice = platform_.profile.smallDevice;
    d.tablet = platform_.profile.tablet;
    d.tabletAndroidSmall = platform_.profile.tabletAndroidSmall;
    d.android = platform_.isAndroid();
    d.manufacturer = platform_.device().manufacturer;
    const LogoPlacement p = logoPlacement(d);
    // One logo per instance, placed afresh at every appearance.
    eng::Image* logo = logo_.get();
    if (!logo) {
        eng::Group* menu = menuGroup_.get();
        if (!menu) return;
        logo = &kit_.newImage(*menu, "qve.png");
        logo->name = "logo";
        logo_ = logo->handle<eng::Image>();
    }
    logo->setWidth(p.width);
    logo->setHeight(p.height);
    logo->x = platform_.centerX();
    logo->y = p.centerY;
    // Reset at each appearance, also for a logo that already exists, so that didShow() has
    // something to fade in.
    logo->alpha = 0;
}

void SceneMenu::didShow() {
    auto& tweens = platform_.engine().tweens();
    // Has to come before the logo's tween below, since it may create the logo and sets its
    // starting alpha.
    placeLogo();
    // The mission draw's pictures get ready while the menu stands; asking
    // for them lets go of what was got ready for the menu's first build and
    // not used (the other look of each level icon).
    nav_.prefetch(scenes::scene_mission);

    // The background is the app's, not the menu's: its tweens must finish
    // even if the menu goes away meanwhile. The menu's fade replaces any
    // slower one still running (a first start's), which would otherwise
    // pull the background back down once this one is done.
    if (eng::Image* bg = kit_.background()) {
        tweens.cancelAll(*bg);
        eng::TweenOptions fade;
        fade.time = fadeTime;
        tweens.to(*bg, {.alpha = 1.0}, fade);
        eng::TweenOptions grow;
        grow.time = 500;
        grow.easing = eng::Easing::Linear;
        tweens.to(*bg, {.xScale = 1.05, .yScale = 1.05}, grow);
        // The same time and easing as the growth, delayed by exactly its length, so the shrinking
        // starts as the growth ends. If one time changes, the delay must follow.
        eng::TweenOptions back = grow;
        back.delay = 500;
        tweens.to(*bg, {.xScale = 1.0, .yScale = 1.0}, back);
    }

    if (eng::Image* logo = logo_.get()) tweens.to(*logo, {.alpha = 1.0}, tweenOptions(fadeTime, 500));
    if (eng::Group* g = menuGroup_.get()) tweens.to(*g, {.alpha = 1.0}, tweenOptions(fadeTime, 500));

    const std::int64_t active = activeCount(progress_);
    if (eng::Group* orange = orangeBadge_.get()) {
        // A menu kept since it was built must not show a stale count (a 0
        // on a badge that fades in because a mission was accepted since).
        if (eng::Text* number = orangeNumber_.get(); number && active > 0) number->setText(std::to_string(active));
        // With no active mission the badge fades out and keeps its last number meanwhile, since
        // the text is only changed for counts above 0.
        tweens.to(*orange, {.alpha = active > 0 ? 1.0 : 0.0}, tweenOptions(fadeTime, 500));
    }
    if (eng::Group* green = greenBadge_.get()) tweens.to(*green, {.alpha = 1.0}, tweenOptions(fadeTime, 500));

    kit_.sound().playSFX(kit_.sound().menuSound);
    startDueServerChecks(platform_, progress_, checks_);
}

// ---- Level icons -------------------------------------------------------------

bool SceneMenu::onLevelIconTouch(int level, const eng::TouchEvent& e) {
    // The old label goes as soon as the finger lands, but the action waits for the end of the
    // touch. The other phases are consumed without effect.
    if (e.phase == eng::TouchPhase::Began) removeLevelLabel();
    if (e.phase != eng::TouchPhase::Ended) return true;
    LevelIcon& icon = icons_[level - 1];
    if (!icon.image) return true;
    removeLevelLabel();
    // The lock is the one read at build time, while the current level is read at each touch: once
    // a switch has set level 3, the next touch is judged against 3.
    switch (levelTouchKind(level, icon.lock, currentLevel())) {
        case LevelTouch::Locked:
            showLockedLevel(icon);
            break;
        case LevelTouch::Current:
            showCurrentLevel(icon);
            break;
        case LevelTouch::Switch:
            switchToLevel(icon);
            break;
    }
    return true;
}

// The tweens only fade a label out and leave the invisible object in the view. It is removed here
// at the next touch, so at most one label exists.
void SceneMenu::removeLevelLabel() {
    if (eng::DisplayObject* label = levelLabel_.get()) label->removeSelf();
    levelLabel_.reset();
}

// Stops an icon's running tweens so that new ones do not pull against them. Scale and alpha stay
// where they were caught, so a caller that needs the resting look must set it.
eng::Image* SceneMenu::stillIcon(LevelIcon& icon) {
    eng::Image* img = icon.image.get();
    if (img) platform_.engine().tweens().cancelAll(*img);
    return img;
}

void SceneMenu::showLockedLevel(LevelIcon& icon) {
    auto& tweens = platform_.engine().tweens();
    eng::Image* iconImage = stillIcon(icon);
    if (!iconImage) return;
    eng::Image& img = *iconImage;
    img.xScale = img.yScale = 1;
    auto h = icon.image;
    // A short press: down to 0.8 in 100, then back to full size from the completion callback, if
    // the icon still exists.
    tweens.to(img, {.xScale = 0.8, .yScale = 0.8}, tweenOptions(100, 0, eng::Easing::OutSine, [this, h] {
                  if (eng::Image* i = h.get())
                      platform_.engine().tweens().to(*i, {.xScale = 1.0, .yScale = 1.0},
                                                     tweenOptions(100, 0, eng::Easing::InSine));
              }));

    std::string name;
    if (auto db = progress_.openDatabase()) {
        // Looked up in the database because progress_.levelName follows the current level, not the
        // one touched. A failed lookup gives an empty name.
        name = LevelStore(*db).text(icon.level).value_or("");
    }
    StyledOptions o;
    o.text = lockedLabelText(name);
    o.font = levelFont;
    o.size = 28;
    o.textColor = colorFailure;
    o.shadowOffset = 2;
    o.shadowColor = ColorSpec{0, 0, 0, 80};
    o.glowOffset = 1;
    o.glowColor = ColorSpec{255, 255, 255, 255};
    o.x = lockedLabelX(img.x, platform_.contentWidth());
    o.y = img.y - 30;
    auto& label = addStyledText(view(), platform_.engine(), o, platform_.device().platform);
    label.name = "level label";
    label.x = *o.x;
    label.y = *o.y;
    label.alpha = 0;
    levelLabel_ = label.handle();
    // A copy for the callback: by the time it runs, levelLabel_ may refer to a newer label, which
    // would then be faded out in place of this one.
    auto lh = levelLabel_;
    tweens.to(label, {.xScale = 0.8, .yScale = 0.8, .alpha = 1.0},
              tweenOptions(1000, 0, eng::Easing::OutSine, [this, lh] {
                  if (eng::DisplayObject* l = lh.get())
                      platform_.engine().tweens().to(*l, {.xScale = 1.0, .yScale = 1.0, .alpha = 0.0},
                                                     tweenOptions(1000, 0, eng::Easing::InSine));
              }));
    kit_.sound().playSFX(kit_.sound().nopeSound);
}

// Shows progress_.levelName as it is now, so a switch has to update that first. The label comes
// back fully visible; the caller sets its starting look and stores its handle in levelLabel_.
eng::DisplayObject& SceneMenu::addLevelName(double x, double y) {
    // The title look (glow and shadow) keeps the name readable over any
    // background.
    StyledOptions o;
    o.text = progress_.levelName;
    o.font = levelFont;
    o.size = 36;
    o.textColor = colorTitle;
    o.shadowOffset = 2;
    o.shadowColor = ColorSpec{0, 0, 0, 80};
    o.glowOffset = 1;
    o.glowColor = colorGlow;
    o.x = x;
    o.y = y;
    auto& label = addStyledText(view(), platform_.engine(), o, platform_.device().platform);
    label.name = "level label";
    label.x = x;
    label.y = y;
    return label;
}

void SceneMenu::showCurrentLevel(LevelIcon& icon) {
    auto& tweens = platform_.engine().tweens();
    eng::Image* iconImage = stillIcon(icon);
    if (!iconImage) return;
    eng::Image& img = *iconImage;
    // The icon may be caught in the zoom of the switch that made it current
    // (zoomed in front, it takes the touches meant for its neighbours): the
    // pulse starts from its resting look, not from a half-faded one.
    img.xScale = img.yScale = 1;
    img.alpha = 1;
    // Half size by 500 and back by 1000; the second tween's delay equals the first one's time.
    tweens.to(img, {.xScale = 0.5, .yScale = 0.5}, tweenOptions(500));
    tweens.to(img, {.xScale = 1.0, .yScale = 1.0}, tweenOptions(500, 500));
    kit_.sound().playSFX(kit_.sound().levelupAcceptedSound);

    auto& label = addLevelName(img.x, img.y - 40);
    label.alpha = 0;
    label.xScale = label.yScale = 0.5;
    levelLabel_ = label.handle();
    tweens.to(label, {.xScale = 1.0, .yScale = 1.0, .alpha = 1.0}, tweenOptions(1000));
    // Starts when the fade-in ends, so the name is gone after 2000.
    tweens.to(label, {.xScale = 0.5, .yScale = 0.5, .alpha = 0.0}, tweenOptions(1000, 1000));
}

void SceneMenu::switchToLevel(LevelIcon& icon) {
    auto& tweens = platform_.engine().tweens();
    eng::Image* iconImage = stillIcon(icon);
    if (!iconImage) return;
    eng::Image& img = *iconImage;
    // The icon grows to five times its size and would otherwise pass behind its neighbours. This
    // changes only the drawing order; icons_ still finds it by level.
    img.toFront();
    // Three steps that must not overlap: it grows and vanishes until 3000, shrinks to 0.1 from
    // 3001 to 3011 while nearly invisible, and returns from 3013 to 6013.
    tweens.to(img, {.xScale = 5.0, .yScale = 5.0, .alpha = 0.0}, tweenOptions(3000, 0, eng::Easing::OutSine));
    tweens.to(img, {.xScale = 0.1, .yScale = 0.1, .alpha = 0.1}, tweenOptions(10, 3001));
    tweens.to(img, {.xScale = 1.0, .yScale = 1.0, .alpha = 1.0}, tweenOptions(3000, 3013, eng::Easing::InSine));

    if (eng::Group* g = menuGroup_.get()) {
        // The fade from didShow() or from an earlier switch may still be pending and would work
        // against these two.
        tweens.cancelAll(*g);
        tweens.to(*g, {.alpha = 0.0}, tweenOptions(3000));
        tweens.to(*g, {.alpha = 1.0}, tweenOptions(3000, 3000));
    }

    // Kept in memory only; the next save of the preferences stores it.
    progress_.prefs.qv_lvl = icon.level;
    // Follows the change of level and precedes addLevelName(), so that the label below carries the
    // new level's name.
    progress_.updateLevelName();
    kit_.refreshBackground(BackgroundFade::Fast);
    kit_.sound().playSFX(kit_.sound().levelupAcceptedSound);

    auto& label = addLevelName(img.x, img.y);
    label.alpha = 0;
    label.xScale = label.yScale = 0.5;
    levelLabel_ = label.handle();
    // The name starts on the icon and travels to the top centre, doubling its size by 3000, then
    // fades until 6000, about when the icon and the menu are back.
    tweens.to(label, {.x = platform_.centerX(), .y = 60.0, .xScale = 2.0, .yScale = 2.0, .alpha = 1.0},
              tweenOptions(3000));
    tweens.to(label, {.xScale = 0.5, .yScale = 0.5, .alpha = 0.0}, tweenOptions(3000, 3000));
}

}  // namespace game
