#pragma once
// Streak shields: a finished day without a mission does not break the day
// streak while the player holds a shield, which that day then uses up. A
// shield is earned by every seventh day of a run (at most two are held), or
// by a rewarded video watched from the records screen, once a week.
//
// The design's streak is recomputed from the missions on every visit; the
// shields keep what it cannot know: how long the shielded run is and which
// days were already looked at, so that a day is paid for once and a clock
// set back neither earns nor spends anything.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "game/core/rules/comfort_prefs.hpp"

namespace game {

inline constexpr std::int64_t maxShieldsHeld = 2;
inline constexpr std::int64_t daysPerShield = 7;
// Away longer than this, the run is taken from the design's streak afresh
// instead of walking every day since.
inline constexpr std::int64_t longestShieldWalk = 400;

// Days are local day numbers (daysFromCivil of the local date).
struct ShieldState {
    std::int64_t held = 0;
    std::int64_t runDays = 0;                  // days with a mission in the run, up to checkedDay
    std::optional<std::int64_t> checkedDay{};  // the last finished day looked at
    std::optional<std::int64_t> earnedDay{};   // the last day that completed seven and earned
    std::optional<std::int64_t> videoWeek{};   // the Monday of the week a video last earned one
    std::int64_t coveredCount = 0;             // days shields covered in the current run
    std::optional<std::int64_t> covered1{};    // the latest of them
    std::optional<std::int64_t> covered2{};    // the one before
    friend bool operator==(const ShieldState&, const ShieldState&) = default;
};

ShieldState shieldState(const ComfortPrefs& p);
void storeShieldState(ComfortPrefs& p, const ShieldState& s);

// Accomplishments `daysAgo` days before today (0: today).
using DayCountFn = std::function<std::int64_t(std::int64_t daysAgo)>;

struct ShieldOutcome {
    ShieldState state;
    std::int64_t dayStreak = 0;  // what the records show
    std::int64_t earned = 0;
    std::int64_t spent = 0;
};

// Walks the finished days since the last look, oldest first. A gap of days
// without a mission is covered when the shields held then cover all of it;
// otherwise the run ends there and no shield is spent on it. The first look
// takes the run from the design's streak (`designStreak`, today included
// when it has a mission). The streak shown is never below the design's.
ShieldOutcome applyShields(const DayCountFn& count, std::int64_t today, std::int64_t designStreak,
                           const ShieldState& s);

// What the records screen shows beside the day streak: how many shields are
// held ("1 shield held") and the days they covered in this run ("covered
// Dec 29", "covered Dec 28, Dec 29", "covered 3 days"). Nothing for a player
// without a shield and without a covered day.
struct ShieldLines {
    std::string held;
    std::string covered;  // empty when none was covered
};
std::optional<ShieldLines> shieldLines(const ShieldState& s);

// The week's rewarded video: offered while fewer than two shields are held
// and no video earned one this week or a later one (a clock set back).
bool videoShieldOffered(const ShieldState& s, std::int64_t thisMonday);
ShieldState grantVideoShield(ShieldState s, std::int64_t thisMonday);

}  // namespace game
