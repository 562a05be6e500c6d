#pragma once
// Where everything on the main menu goes, which art each button wears, what a
// touch on a level icon means and when the menu asks the web service for news.
// Plain values in, plain values out, so every rule can be checked on its own.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/device_info.hpp"
#include "game/core/rules/database.hpp"

namespace game {

inline constexpr int menuLevelCount = 9;

// The screen as the menu sees it, in content units of the 320 × 480 area.
struct MenuScreen {
    double centerX = 160;
    double centerY = 240;
    double contentWidth = eng::contentAreaWidth;
    double visibleWidth = eng::contentAreaWidth;    // actual content width
    double visibleHeight = eng::contentAreaHeight;  // actual content height
    double safeLeft = 0;                            // left edge of the safe area (screen origin x)
    bool tablet = false;
    bool smallDevice = false;
    bool adFree = false;  // qv_unlocked
};

// The line the button column hangs from, and the distance between rows.
struct MenuColumn {
    double base = 0;
    double step = 0;
};

// The column's rules, applied in order: default, small device, tall screen,
// ad-free (the banner's room goes to the rows).
MenuColumn menuColumn(const MenuScreen& screen);

struct MenuBox {
    double x = 0, y = 0;  // centre
    double width = 0, height = 0;
};

struct MenuLayout {
    MenuColumn column;
    MenuBox newMission, missionList, bestReports, suggestions, about, options, trophy;
    MenuBox greenBadge, orangeBadge;
    double emitterX = 0, emitterY = 0;
    std::array<MenuBox, menuLevelCount> levelIcons{};  // index 0 is level 1
};

MenuLayout menuLayout(const MenuScreen& screen);

// How far icon n (1 to 9) is raised: the row is a shallow arc with raised ends.
double levelIconLift(int level);

// Keeps a label centred on the icon from running off either screen edge.
double lockedLabelX(double iconX, double contentWidth);
// "LOCKED: " and the level's name in capitals.
std::string lockedLabelText(std::string_view levelName);

// The title logo's size and vertical centre for the device class.
struct LogoDevice {
    double visibleWidth = eng::contentAreaWidth;
    bool smallDevice = false;
    bool tablet = false;
    bool tabletAndroidSmall = false;
    bool android = false;
    std::string manufacturer;
};
struct LogoPlacement {
    double width = 0, height = 0, centerY = 0;
};
LogoPlacement logoPlacement(const LogoDevice& device);

// ---- Buttons -------------------------------------------------------------

enum class MenuButtonId { NewMission, MissionList, BestReports, Suggestions, About, Options, Trophy };
enum class NeedsPlayedMission { No, Yes };
enum class StarBurst { No, Yes };
enum class Greyed { No, Yes };

struct MenuButtonSpec {
    MenuButtonId id;
    std::string_view label;  // empty for the trophy
    std::string_view defaultFile, overFile;
    std::string_view greyDefaultFile, greyOverFile;
    NeedsPlayedMission needsPlayedMission;
    StarBurst burst;
    std::string_view target;  // scene entered on release
};

const std::array<MenuButtonSpec, 7>& menuButtons();
const MenuButtonSpec& menuButton(MenuButtonId id);

// A button that needs a played mission is greyed while none was ever started.
Greyed menuButtonGreyed(const MenuButtonSpec& item, std::int64_t startedCount);

struct ButtonArt {
    std::string_view defaultFile, overFile;
};
ButtonArt menuButtonArt(const MenuButtonSpec& item, Greyed greyed);

// Every picture the menu may show at its first build, for the level the
// player is on: the background, the buttons in both looks, the level icons
// locked and unlocked, the badges and the logo.
std::vector<std::string> menuImages(std::int64_t level);

// ---- Level icons ---------------------------------------------------------

enum class LevelLock { Locked, Unlocked };
// levels.status 1 is unlocked; anything else, even a value never written by
// the game, keeps the level locked.
LevelLock levelLockFromStatus(LevelStatus status);

// "achievement<n>.png", or "achievement<n>_off.png" while locked.
std::string levelIconFile(int level, LevelLock lock);

enum class LevelTouch { Locked, Current, Switch };
// A locked level refuses even when it is the current one; otherwise the
// current level only shows itself and any other switches the current level.
LevelTouch levelTouchKind(int level, LevelLock lock, std::int64_t currentLevel);

// ---- Web service checks ----------------------------------------------------

inline constexpr std::int64_t newMissionsCheckInterval = 604800;  // 7 days

// Suggestion results are asked for while any suggestion still waits.
bool suggestionResultsCheckDue(std::int64_t waitingSuggestions);
// New missions are asked for once a mission was accomplished, at most every
// 7 days; a player never checked counts as checked at 0.
bool newMissionsCheckDue(std::int64_t qv_ma, std::int64_t now, std::optional<std::int64_t> qv_checkedNewMissionDate);

}  // namespace game
