#pragma once
// The rules of the mission draw: which Available missions are offered, where
// their slots sit, when the presentation shows them, and accepting one.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/logger.hpp"
#include "game/core/rules/colors.hpp"
#include "game/core/rules/database.hpp"
#include "game/core/rules/device_profile.hpp"
#include "game/core/rules/mission_store.hpp"

namespace game {

// qv_fastmode as an argument: every presentation time shrinks to almost nothing.
enum class FastMode { Off, On };

inline constexpr int missionSlotCount = 3;

struct DrawnMission {
    std::int64_t id = 0;
    std::string text;
    std::int64_t level = 0;
    friend bool operator==(const DrawnMission&, const DrawnMission&) = default;
};

// The up-to-three offers, slot 1 first. Slots fill from the top: an empty
// slot is never followed by a filled one.
struct MissionDraw {
    std::array<std::optional<DrawnMission>, missionSlotCount> slots;
    int filled() const;
    bool empty() const { return !slots[0].has_value(); }
};

inline constexpr std::string_view noMissionInLevelLog = "none available in their level, go for max available";

// Draws the offers with one connection: slot 1 from the current level (or,
// when it has nothing left, from the highest level that has), slot 2 from
// anywhere, slot 3 from the lowest level that still has one. Nobody gets the
// same mission twice. Database failures give empty slots. `pick` chooses
// among the missions a slot may take (randomPick, or a test's own).
MissionDraw drawMissions(Database& db, std::int64_t qv_lvl, eng::Logger& log, const PickIndex& pick);

// The mission becomes Active with date_assigned = the database's now. False
// when the statement failed or no such mission exists.
bool acceptMission(Database& db, std::int64_t missionId);

// --- Layout -------------------------------------------------------------

// Vertical centre of slot 1 to 3 (1 is the top one). Slot 1 lies 60 above
// the centre (40 on tablets), raised further by tabletOffset; the slots are
// 120 apart plus a third of the room the ad banner gave back, 18 less on
// small devices.
double missionSlotY(int slot, const DeviceProfile& profile, double unlockHeight, double centerY);

inline constexpr const char* backButtonFile = "Button_redo.png";
inline constexpr const char* backButtonDownFile = "Button_redo_down.png";

// The pictures of the mission draw on a level: the menu has the seconds
// before "NEW MISSION !" is pressed to get them ready.
std::vector<std::string> missionDrawImages(std::int64_t qv_lvl);

// What the draw shows when there was nothing to offer.
struct EmptyDrawMessage {
    std::string text;
    ColorSpec color;
};
// qv_lvl_xp 9 means every level is unlocked: the player has taken them all.
EmptyDrawMessage emptyDrawMessage(std::int64_t qv_lvl_xp);

// --- Timing -------------------------------------------------------------

// Every moment of the presentation, in ms after the scene has appeared.
// They follow a base and a step (1 and 1 in fast mode), and so do the
// lengths of the motions, so fast mode is quick all through.
struct PresentationTimes {
    std::int64_t base = 0, step = 0;

    std::int64_t backgroundAndVeil = 0;  // the background zooms away, the veil comes up
    std::int64_t backgroundAndVeilLength = 0;
    std::int64_t slot1 = 0;         // slot 1 slides in, the capsule rolls in with it
    std::int64_t slot2 = 0;         // slot 2 slides in; the capsule jumps to it
    std::int64_t capsuleRoll2 = 0;  // the capsule rolls across slot 2
    std::int64_t slot3 = 0;         // slot 3 rises
    std::int64_t capsuleJump3 = 0;  // the capsule jumps below slot 3
    std::int64_t capsuleRoll3 = 0;  // it rolls up to the right edge and hops
    std::int64_t capsuleFall3 = 0;  // it falls back and fades away
    std::int64_t slotsReady = 0;    // stars start; filled slots take taps
    std::int64_t backButton = 0;    // the back button fades in

    std::int64_t motion = 0;  // slides, fades and rolls
    std::int64_t hop = 0;     // the capsule's hop up, and its fall
    std::int64_t jump = 0;    // the capsule's jumps between slots

    // Nothing to offer: the message, then the "MISSION LIST" button.
    std::int64_t emptyMessage = 0;
    std::int64_t emptyButton = 0;
};
PresentationTimes presentationTimes(FastMode mode);

// Accepting: the other slots vanish, the chosen one grows, and the report
// screen zooms in over the same time.
struct AcceptTimes {
    std::int64_t othersVanish = 0;
    std::int64_t chosenGrows = 0;
    std::int64_t sceneChange = 0;
};
AcceptTimes acceptTimes(FastMode mode);

}  // namespace game
