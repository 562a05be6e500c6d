/*
 * Turns plain screen, device and progress values into positions, picture names and yes/no
 * decisions for the main menu. menuColumn settles a base line and a row distance, and menuLayout
 * hangs everything but the trophy from those two numbers. A button's look runs from its row in one
 * constant table through menuButtonGreyed to menuButtonArt, and menuImages walks the same table,
 * so a picture added there is listed too. A level's lock state likewise feeds both its icon file
 * and the meaning of a touch. Nothing here changes shared state, so the functions can be called in
 * any order.
 */
#include "game/hub/rules/menu_layout.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <fmt/format.h>

#include "game/core/rules/image_fit.hpp"

namespace game {

// With centerY 240 an ordinary phone gets base 220 and step 45; ad-free widens the step to 53.
MenuColumn menuColumn(const MenuScreen& s) {
    MenuColumn c{s.centerY - 20, s.tablet ? 44.0 : 45.0};
    if (s.smallDevice) c = {s.centerY - 35, 40};
    // A tall screen shifts the base already chosen but replaces the step, so a small device that
    // is also tall ends at centerY - 25 with step 52. The ad-free extra has to come after this, or
    // the assignment would wipe it out.
    if (s.visibleHeight > 650) {
        c.base += 10;
        c.step = 52;
    }
    // Without the banner at the bottom the rows may spread out.
    if (s.adFree) c.step += 8;
    return c;
}

// Doubles with each level away from 5: levels 1 to 9 give 16, 8, 4, 2, 1, 2, 4, 8, 16.
double levelIconLift(int level) { return level <= 5 ? std::pow(2.0, 5 - level) : std::pow(2.0, level - 5); }

// y grows downwards and every box is given by its centre. With base 220 and step 45 the new
// mission button sits at 210, the list at 265 and the bottom pair at 400.
MenuLayout menuLayout(const MenuScreen& s) {
    MenuLayout l;
    l.column = menuColumn(s);
    const double base = l.column.base, step = l.column.step;
    l.newMission = {s.centerX, base - 10, 240, 60};
    l.missionList = {s.centerX, base + step, 160, 40};
    l.bestReports = {s.centerX, base + 2 * step, 160, 40};
    l.suggestions = {s.centerX, base + 3 * step, 160, 40};
    l.about = {s.contentWidth / 3, base + 4 * step, 100, 40};
    l.options = {s.contentWidth * 2 / 3, base + 4 * step, 100, 40};
    l.trophy = {270, 290, 30, 40};
    // The badges read the mission list's box, so that must be filled in first.
    l.greenBadge = {l.missionList.x - 80, l.missionList.y - 13, 35, 35};
    l.orangeBadge = {l.missionList.x + 80, l.missionList.y - 13, 35, 35};
    l.emitterX = s.centerX - 10;
    l.emitterY = base - 10;
    // At a visible width of 320 the icons stand 32 apart, from x 34 to 290. The lift is subtracted
    // because a smaller y is higher.
    for (int n = 1; n <= menuLevelCount; ++n)
        l.levelIcons[n - 1] = {s.safeLeft + 34 + (n - 1) * (s.visibleWidth / 10), base + 5.1 * step - levelIconLift(n),
                               40, 40};
    return l;
}

// For a width of 320 the result stays within 120 to 200: an icon at 34 gives 120, one at 290 gives
// 200.
double lockedLabelX(double iconX, double contentWidth) {
    // max before min: on a screen narrower than 240 the label stays centred
    // on the right bound instead of the call being undefined.
    return std::min(std::max(iconX, 120.0), contentWidth - 120);
}

std::string lockedLabelText(std::string_view levelName) {
    std::string s = "LOCKED: ";
    // The bytes are taken as unsigned because toupper is undefined for negative values other than
    // EOF.
    for (unsigned char ch : levelName) s += static_cast<char>(std::toupper(ch));
    return s;
}

LogoPlacement logoPlacement(const LogoDevice& d) {
    double factor = 0.9, y = 80;
    if (d.smallDevice) {
        factor = 0.7;
        y = 97;
        if (d.tabletAndroidSmall) {
            factor = 0.6;
            y = 87;
        }
    }
    // An iPad is also a small device by its shape; the tablet row wins.
    if (d.tablet && !d.android) {
        factor = 0.6;
        y = 97;
    }
    // Added on top of whichever size case won. The name is lowercased first, so any capitalisation
    // of the maker matches; an empty name counts as another maker and moves the logo down 10.
    if (d.android) {
        std::string maker;
        for (unsigned char ch : d.manufacturer) maker += static_cast<char>(std::tolower(ch));
        if (maker.find("samsung") == std::string::npos) y += 10;
    }
    // The height keeps a 4:3 shape: factor 0.9 on a width of 320 gives 288 by 216.
    const double w = factor * d.visibleWidth;
    return {w, 0.75 * w, y};
}

// ---- Buttons -------------------------------------------------------------

namespace {
constexpr std::string_view greyButton = "Button_grey.png";
constexpr std::string_view greyButtonDown = "Button_grey_down.png";

// The main call to action wears the pair the other way round, so it stands
// out from the column.
constexpr std::array<MenuButtonSpec, 7> buttonTable{{
    {MenuButtonId::NewMission, "NEW MISSION !", "Button_down.png", "Button.png", greyButton, greyButtonDown,
     NeedsPlayedMission::No, StarBurst::No, "scene_mission"},
    {MenuButtonId::MissionList, "MISSION LIST", "Button.png", "Button_down.png", greyButton, greyButtonDown,
     NeedsPlayedMission::Yes, StarBurst::Yes, "scene_list"},
    {MenuButtonId::BestReports, "BEST REPORTS", "Button.png", "Button_down.png", greyButton, greyButtonDown,
     NeedsPlayedMission::Yes, StarBurst::Yes, "scene_social"},
    {MenuButtonId::Suggestions, "SUGGESTIONS", "Button.png", "Button_down.png", greyButton, greyButtonDown,
     NeedsPlayedMission::Yes, StarBurst::Yes, "scene_suggest"},
    {MenuButtonId::About, "ABOUT", "Button.png", "Button_down.png", greyButton, greyButtonDown, NeedsPlayedMission::No,
     StarBurst::Yes, "scene_about"},
    {MenuButtonId::Options, "OPTIONS", "Button.png", "Button_down.png", greyButton, greyButtonDown,
     NeedsPlayedMission::No, StarBurst::Yes, "scene_store"},
    {MenuButtonId::Trophy, "", "trophy_gold.png", "trophy_blue.png", "trophy_silver.png", "trophy_dark.png",
     NeedsPlayedMission::Yes, StarBurst::No, "scene_awards"},
}};
}  // namespace

const std::array<MenuButtonSpec, 7>& menuButtons() { return buttonTable; }

const MenuButtonSpec& menuButton(MenuButtonId id) {
    for (const auto& b : buttonTable)
        if (b.id == id) return b;
    // An id without a row falls back to the first one, new mission, so the reference is always
    // valid.
    return buttonTable.front();
}

Greyed menuButtonGreyed(const MenuButtonSpec& item, std::int64_t startedCount) {
    return item.needsPlayedMission == NeedsPlayedMission::Yes && startedCount <= 0 ? Greyed::Yes : Greyed::No;
}

ButtonArt menuButtonArt(const MenuButtonSpec& item, Greyed greyed) {
    if (greyed == Greyed::Yes) return {item.greyDefaultFile, item.greyOverFile};
    return {item.defaultFile, item.overFile};
}

std::vector<std::string> menuImages(std::int64_t level) {
    std::vector<std::string> names{levelBackgroundFile(level), "qve.png", "badge_green.png", "badge_orange.png"};
    // Six rows share the same four button files; without this test each would be listed six times.
    auto add = [&](std::string_view file) {
        if (std::find(names.begin(), names.end(), file) == names.end()) names.emplace_back(file);
    };
    for (const auto& b : buttonTable)
        for (std::string_view f : {b.defaultFile, b.overFile, b.greyDefaultFile, b.greyOverFile}) add(f);
    for (int n = 1; n <= menuLevelCount; ++n) {
        add(levelIconFile(n, LevelLock::Unlocked));
        add(levelIconFile(n, LevelLock::Locked));
    }
    return names;
}

// ---- Level icons ---------------------------------------------------------

LevelLock levelLockFromStatus(LevelStatus status) {
    return status == LevelStatus::Unlocked ? LevelLock::Unlocked : LevelLock::Locked;
}

std::string levelIconFile(int level, LevelLock lock) {
    return fmt::format("achievement{}{}.png", level, lock == LevelLock::Unlocked ? "" : "_off");
}

LevelTouch levelTouchKind(int level, LevelLock lock, std::int64_t currentLevel) {
    if (lock == LevelLock::Locked) return LevelTouch::Locked;
    if (currentLevel == level) return LevelTouch::Current;
    return LevelTouch::Switch;
}

// ---- Web service checks ----------------------------------------------------

bool suggestionResultsCheckDue(std::int64_t waitingSuggestions) { return waitingSuggestions > 0; }

// The comparison is strict: exactly 604800 seconds after the last check it is not yet due, one
// second later it is. Subtracting from now keeps a huge stored date from overflowing.
bool newMissionsCheckDue(std::int64_t qv_ma, std::int64_t now, std::optional<std::int64_t> qv_checkedNewMissionDate) {
    return qv_ma > 0 && now - newMissionsCheckInterval > qv_checkedNewMissionDate.value_or(0);
}

}  // namespace game
