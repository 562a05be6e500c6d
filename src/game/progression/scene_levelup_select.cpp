/*
 * Offers the lowest locked levels as slots and unlocks the one the player taps. create() lays out
 * the background, title, empty slots and a hidden menu button; willShow() then reads the locked
 * levels into levels_ and adds their names, and didShow() starts the timed fades and the timer
 * that opens the slots to taps. These last two do their work once per scene object, guarded by
 * filled_ and presented_. A tap reaches choose(), which writes the database first and the
 * preferences after, then leads to the description scene.
 */
#include "game/progression/scene_levelup_select.hpp"

#include <algorithm>
#include "game/core/rules/image_fit.hpp"

#include <fmt/format.h>

#include "engine/widget/button.hpp"
#include "game/core/navigation.hpp"
#include "game/core/platform.hpp"
#include "game/core/progress.hpp"
#include "game/core/rules/colors.hpp"
#include "game/core/scene_context.hpp"
#include "game/core/screen_kit.hpp"
#include "game/core/sound.hpp"
#include "game/core/styled_text.hpp"
#include "game/missions/rules/mission_draw.hpp"

namespace game {

namespace {
// The design's slot, kept with its 100-high button above the ad banner.
double slotY(const Platform& p, int slot) {
    // The centre is held at least 54 above the free bottom: 50 for half the button and 4 to spare.
    // With freeBottom() at 430, a slot designed for y 400 moves up to 376.
    return std::min(levelSlotY(slot, p.profile, p.layout.unlockHeight, p.centerY()), p.freeBottom() - 54);
}
}  // namespace

namespace {
constexpr const char* harpSound = "SFX/harp_flourish_05.mp3";
constexpr const char* titleText = "UNLOCK A\nNEW LEVEL...";
constexpr const char* allUnlockedText =
    "You have unlocked all the levels of Plumora! Wow!\n\nYou can still continue to recieve, suggest and complete "
    "missions...";
constexpr double backgroundZoom = 4.4;
constexpr std::int64_t backgroundTime = 2000;
constexpr std::int64_t fadeTime = 500;
constexpr std::int64_t slotsReadyAt = 1000;
// Clear of the status bar along the top of the screen.
constexpr double titleGap = 26;
// Between a larger level name and what it must stay clear of.
constexpr double nameGap = 3;
}  // namespace

std::vector<std::string> SceneLevelupSelect::shows(SceneContext& c) {
    // Falls back to level 1 as create() does, so the pictures got ready and the background built
    // start from the same level.
    return levelupSelectImages(c.progress.prefs.qv_lvl.value_or(1));
}

SceneLevelupSelect::SceneLevelupSelect(SceneContext& c)
    : platform_(c.platform), progress_(c.progress), nav_(c.nav), kit_(c.kit), timers_(c.platform) {}
SceneLevelupSelect::~SceneLevelupSelect() = default;

void SceneLevelupSelect::create() {
    auto& g = view();
    auto& bg = kit_.newImage(g, levelBackgroundFile(progress_.prefs.qv_lvl.value_or(1)));
    bg.name = "level background";
    kit_.fitFrameImage(bg, platform_.actualContentWidth(), platform_.actualContentHeight(), Upscale::On);
    bg.x = platform_.centerX();
    bg.y = platform_.centerY();
    bg.isVisible = false;
    background_ = bg.handle<eng::Image>();

    const double size = platform_.profile.tablet ? 40 : 52;
    // Measured first because y is the text's centre: adding half the height keeps the top edge
    // titleGap below the safe top, however many lines there are.
    const eng::RenderedText measured = platform_.graphics().measureText(
        eng::TextSpec{titleText, fontTitle, size, platform_.actualContentWidth(), eng::TextAlign::Center});
    StyledOptions t = titleStyle(titleText, size, platform_.centerX(),
                                 platform_.safeScreenOriginY() + titleGap + measured.contentHeight / 2, colorTitle);
    t.width = platform_.actualContentWidth();
    t.align = eng::TextAlign::Center;
    auto& title = addStyledText(g, platform_.engine(), t, platform_.device().platform);
    title.name = "title";
    title_ = title.handle();

    // The buttons stay hidden until willShow() gives their slot a level. The slot rules count from
    // 1, the arrays and choose() from 0.
    for (int i = 0; i < levelSlotCount; ++i) {
        auto& b = addSlotButton(platform_.engine(), g, "level", i + 1, platform_.centerX(), slotY(platform_, i + 1),
                                platform_.actualContentWidth(), [this, i] { choose(i); });
        b.isVisible = false;
        slots_[i].button = b.handle<eng::Button>();
    }

    auto& menu =
        addButton(platform_, g, "MENU", platform_.centerX(), platform_.layout.lastButtonY,
                  {.defaultFile = bigButtonFile, .overFile = bigButtonDownFile}, [this](const eng::ButtonEvent&) {
                      kit_.sound().playSFX(kit_.sound().buttonSound);
                      nav_.sfTrans(scenes::scene_menu);
                  });
    // Faded in by didShow() when no level was found to offer; otherwise it stays hidden.
    menu.alpha = 0;
    menu.isVisible = false;
    menuButton_ = menu.handle<eng::Button>();

    kit_.sound().playSFX(kit_.sound().loadEffect(harpSound));
}

void SceneLevelupSelect::willShow() {
    // The list is read once per scene object. Showing the same object again would keep the old
    // levels, so the congratulation scene removes this scene before leading to it.
    if (filled_) return;
    filled_ = true;
    std::vector<LevelRow> locked;
    if (auto db = progress_.openDatabase()) locked = lowestLockedLevels(*db);
    auto& g = view();
    // With two levels locked, slots 1 and 2 are filled and later entries of levels_ stay empty,
    // which didShow() and choose() test for.
    const std::size_t shown = std::min(locked.size(), levels_.size());
    std::vector<double> centers;
    for (std::size_t i = 0; i < shown; ++i) centers.push_back(slotY(platform_, static_cast<int>(i) + 1));
    for (std::size_t i = 0; i < shown; ++i) {
        const LevelRow& level = locked[i];
        levels_[i] = level;
        const int slot = static_cast<int>(i) + 1;
        const double designSize = levelSlotTextSize(level.text);
        const double size = bodyTextSize(platform_, designSize);
        const double width = platform_.actualContentWidth() - 60;
        double y = centers[i];
        if (size != designSize) {
            // Larger, the name may no longer fit the part of its slot that
            // shows where the slots crowd together (a 4:3 screen).
            const double height =
                platform_.graphics()
                    .measureText(eng::TextSpec{level.text, fontButtonsBold, size, width, eng::TextAlign::Center})
                    .contentHeight;
            const eng::DisplayObject* title = title_.get();
            const double titleBottom = title ? title->contentBounds().yMax : platform_.safeScreenOriginY();
            y = levelNameCenterY(centers, i, slotButtonHeight, titleBottom, height, nameGap);
        }
        StyledOptions o;
        o.text = level.text;
        o.font = fontButtonsBold;
        o.size = size;
        // Grey marks a level that choose() will refuse, by the same levelSlotChoosable() test.
        o.textColor = levelSlotChoosable(slot, level.id) ? colorBlack : colorGrey;
        o.width = width;
        o.align = eng::TextAlign::Center;
        o.x = platform_.centerX();
        o.y = y;
        auto& text = addStyledText(g, platform_.engine(), o, platform_.device().platform);
        text.name = fmt::format("level text {}", slot);
        text.alpha = 0;
        slots_[i].text = text.handle();
        // The button fades in with its name; it takes taps from slotsReadyAt.
        if (auto* b = slots_[i].button.get()) b->isVisible = true;
    }
    if (locked.empty()) {
        StyledOptions o;
        o.text = allUnlockedText;
        o.size = bodyTextSize(platform_, 24);
        o.textColor = colorTitle;
        o.glowColor = colorGlow;
        o.glowOffset = 1;
        o.width = platform_.actualContentWidth() - 20;
        o.align = eng::TextAlign::Center;
        o.x = platform_.centerX();
        o.y = platform_.centerY() + 20;
        auto& text = addStyledText(g, platform_.engine(), o, platform_.device().platform);
        text.name = "all unlocked";
        text.alpha = 0;
        allUnlocked_ = text.handle();
    }
}

void SceneLevelupSelect::didShow() {
    if (presented_) return;
    presented_ = true;
    if (auto* bg = background_.get()) {
        bg->isVisible = true;
        platform_.engine().tweens().to(*bg, {.xScale = backgroundZoom, .yScale = backgroundZoom, .alpha = 0.0},
                                       tweenOptions(backgroundTime));
    }
    // Slots fill from the front, so an empty first entry means there is nothing to choose.
    if (levels_[0]) {
        for (int i = 0; i < levelSlotCount; ++i) {
            if (!levels_[i]) continue;
            // Index 0 starts at 500, index 1 at 1000 and index 2 at 1500. The handles are read
            // when the timer fires, so a name rebuilt by resume() in the meantime is the one that
            // fades in.
            timers_.at(500 * (i + 1), [this, i] {
                slots_[i].fadeBegun = true;
                fadeIn(platform_, *this, slots_[i].button.as<eng::DisplayObject>(), fadeTime);
                fadeIn(platform_, *this, slots_[i].text, fadeTime);
            });
        }
        timers_.at(slotsReadyAt, [this] { ready_ = true; });
    } else {
        timers_.at(500, [this] { fadeIn(platform_, *this, allUnlocked_, fadeTime); });
        timers_.at(1000, [this] { fadeIn(platform_, *this, menuButton_.as<eng::DisplayObject>(), fadeTime); });
    }
}

void SceneLevelupSelect::choose(int index) {
    // ready_ drops taps that come too early and chosen_ those that follow a successful choice; an
    // unfilled slot has no level to unlock.
    if (!ready_ || chosen_ || !levels_[index]) return;
    const LevelRow level = *levels_[index];
    if (!levelSlotChoosable(index + 1, level.id)) return;
    // The level is unlocked before the choice is recorded: when the
    // database cannot take it (a full or read-only disk) the choice stays
    // open, nothing changes, and the player is told.
    bool saved = false;
    if (auto db = progress_.openDatabase()) saved = unlockChosenLevel(*db, level.id);
    if (!saved) {
        platform_.log().line(fmt::format("QVE could not unlock level {}", level.id));
        kit_.sound().playSFX(kit_.sound().nopeSound);
        kit_.showCouldNotSave();
        return;
    }
    chosen_ = true;

    kit_.sound().playSFX(kit_.sound().buttonSound);
    // The level name and background are refreshed after qv_lvl is set; earlier they would still
    // find the previous level in the preferences. A missing XP count becomes 1, and 40 becomes 41.
    progress_.prefs.qv_lvl = level.id;
    progress_.prefs.qv_lvl_xp = progress_.prefs.qv_lvl_xp.value_or(0) + 1;
    progress_.savePrefs();
    progress_.updateLevelName();
    kit_.refreshBackground(BackgroundFade::Slow);
    // Removed before the transition, so that the description is built anew for this level rather
    // than shown as an earlier visit left it.
    nav_.removeScene(scenes::scene_levelup_describe);
    nav_.sfTrans(scenes::scene_levelup_describe);
}

void SceneLevelupSelect::resume() {
    title_ = rebuildText(platform_, title_, true);
    // A name whose fade has not begun is rebuilt with false, one already fading or shown with
    // true, like the title. The new handle must be stored, because the pending fade looks it up
    // here.
    for (Slot& s : slots_)
        if (s.text) s.text = rebuildText(platform_, s.text, s.fadeBegun);
}

}  // namespace game
