#pragma once
// The rules of the level-up screens: which locked levels the choice offers,
// what choosing one writes, where things sit, and the texts of our own.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/core/rules/database.hpp"
#include "game/core/rules/device_profile.hpp"
#include "game/core/rules/image_fit.hpp"

namespace game {

inline constexpr int levelSlotCount = 3;

// The pictures of the choice of a level, on the level the player is on: the
// congratulation before it has the seconds to get them ready.
std::vector<std::string> levelupSelectImages(std::int64_t level);
// The last level: it can be chosen only when no other level is locked.
inline constexpr std::int64_t masteryLevel = 9;

struct LevelRow {
    std::int64_t id = 0;
    std::string text;
    friend bool operator==(const LevelRow&, const LevelRow&) = default;
};

// The three lowest-numbered locked levels, slot 1 first; fewer when fewer
// are locked, none when the database cannot answer.
std::vector<LevelRow> lowestLockedLevels(Database& db);

// A slot holding Mastery below another locked level is shown grey and
// takes no choice. `slot` counts from 1.
bool levelSlotChoosable(int slot, std::int64_t levelId);

// Unlocks a chosen level: the level row becomes unlocked with
// date_assigned = the database's now, and its Locked missions Available
// (missions of the level in any other status stay as they are).
bool unlockChosenLevel(Database& db, std::int64_t levelId);

// --- Layout ---------------------------------------------------------------

// Centre of slot 1 to 3: slot 1 60 above the centre, the others 120 apart
// (105 on tablets) plus a third of the room the ad banner gave back.
double levelSlotY(int slot, const DeviceProfile& profile, double unlockHeight, double centerY);
// Size of a level name on its slot, by its length in bytes.
int levelSlotTextSize(std::string_view name);
// Where the name of slot `slot` (from 0) of the shown slots is centred when
// it is drawn larger than the design's: on its slot, moved only as far as
// it must to stay clear of the title above and of the slots beside it (on
// a short screen the slots overlap, the lower one over the upper), with
// `gap` to spare; in the middle of the part left clear when it is taller.
double levelNameCenterY(const std::vector<double>& slotCenters, std::size_t slot, double slotHeight, double titleBottom,
                        double nameHeight, double gap);

// Centre of the description (level 1 sits higher, to leave room for its
// second page), and of that second page's text.
double describeTextCenterY(const DeviceProfile& profile, double actualContentHeight, double centerY,
                           std::int64_t level);
double secondPageCenterY(const DeviceProfile& profile, double actualContentHeight, double centerY);
// The button 60 below a text's bottom edge, but never below the bottom row.
double buttonBelowText(double textBottom, double lastButtonY);
// 22 points, 18 on tablets and small devices.
double describeTextSize(const DeviceProfile& profile);
// Where a describing paragraph `height` high is centred: where the design
// puts it, moved only as far as it must to lie between `top` and `bottom`;
// nothing when it is taller than that band.
std::optional<double> paragraphCenterWithin(double designCenter, double height, double top, double bottom);

// --- Texts of our own -----------------------------------------------------

std::string_view levelupCongratulation();
std::string_view secondIntroductionPage();
// The description of level 1 to 9; an empty text for any other number.
std::string_view levelDescription(std::int64_t level);

}  // namespace game
