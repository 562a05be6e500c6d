#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace game {

// qv_doubletime: every mission time limit, its extra hour included, doubled.
enum class DoubleTime { Off, On };

// Short ("48H") for the mission list, long ("48 hours") for the report screen.
enum class TimeTextForm { Short, Long };

// The remaining-time text of a mission whose time is up.
inline constexpr std::string_view expiredText = "\xE2\x9C\x98";  // ✘

// XP total the player needs for the next player level, by qv_lvl_xp.
int xpRequiredForLevelup(std::int64_t qv_lvl_xp);

// True when awardXP must raise qv_levelup: the XP total has reached the
// threshold of the current player level.
bool awardLevelupDue(std::int64_t qv_xp, std::int64_t qv_lvl_xp);

// Seconds an accepted mission of this level has before it expires.
std::int64_t missionTimeLimit(std::int64_t level, DoubleTime doubleTime);

// date_assigned as read from a row or a preference: whole seconds when the
// text is a number (decimals are floored), nothing otherwise.
std::optional<std::int64_t> parseAssignedTime(std::string_view text);

// missionTimeRemaining in its numeric form: seconds left, zero or negative
// once the limit has passed. An absent start counts as "accepted now".
std::int64_t missionTimeRemaining(std::optional<std::int64_t> date_assigned, std::int64_t level, std::int64_t now,
                                  DoubleTime doubleTime);

// Whether a mission's limit has passed, from missionTimeRemaining's
// seconds: the one test behind Expired, the cross and the red row.
constexpr bool timeLimitPassed(std::int64_t secondsRemaining) { return secondsRemaining <= 0; }

// missionTimeRemaining in its text forms.
std::string missionTimeRemainingText(std::optional<std::int64_t> date_assigned, std::int64_t level, std::int64_t now,
                                     DoubleTime doubleTime, TimeTextForm form);

// The text for a number of seconds left; missionTimeRemainingText's core.
std::string remainingTimeText(std::int64_t remaining, TimeTextForm form);

// The mission coin period grant, checked at every status bar rebuild.
bool coinGrantDue(std::int64_t now, std::int64_t qv_lastAssigned, std::int64_t qv_periodtime);
inline constexpr std::string_view coinGrantLogText = "Giving out a mission coin from timer";

// The status bar stays empty until the first XP point.
bool statusBarHasText(std::int64_t qv_xp);

// " Level 3:  Friends   ★   MA: 12   ★   XP: 420"
std::string statusBarText(std::int64_t qv_lvl_xp, std::string_view levelName, std::int64_t qv_ma, std::int64_t qv_xp);

// Height of the status bar: 22 units, taller on a notched screen whose safe
// area top lies more than 65 units above the content area's top.
double statusBarHeight(double safeAreaTopAboveContent);

}  // namespace game
