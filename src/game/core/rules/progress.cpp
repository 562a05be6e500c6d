/*
 * Works out the game's rules on XP, mission deadlines, coin grants and the status bar from the
 * arguments alone; the current time is passed in and nothing is remembered between calls. For a
 * deadline, missionTimeLimit gives the seconds allowed, missionTimeRemaining takes off the time
 * elapsed since the assignment, and remainingTimeText puts the rest into words. parseAssignedTime
 * supplies the assignment time when it was stored as text. Arithmetic on times goes through the
 * saturating helpers, so an absurd date gives an extreme result instead of undefined behaviour.
 */
#include "game/core/rules/progress.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "engine/platform/number_text.hpp"

namespace game {
namespace {

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

// Times come from the database and the preference file, which a player or a
// broken write can fill with anything; saturate rather than overflow.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    // A sum can overflow only when both operands have the same sign, so the sign of b alone tells
    // which end was passed.
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? int64Max : int64Min;
    return r;
}

std::int64_t saturatingSub(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    // A difference overflows only when the signs differ: taking away a negative b runs off the
    // top, a positive b off the bottom. For example, 0 minus int64Min gives int64Max.
    if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? int64Max : int64Min;
    return r;
}

std::int64_t saturatingMul(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    // An overflowing product has no zero factor, so comparing the two signs is enough to find its
    // direction.
    if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? int64Min : int64Max;
    return r;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Rounds a non-negative quotient half up: 1.5 → 2, 1.49 → 1.
std::int64_t divideHalfUp(std::int64_t value, std::int64_t divisor) {
    // Comparing twice the remainder keeps this in integers: for 5400 / 3600 the remainder 1800
    // doubles to 3600, which rounds 1 up to 2. The doubling cannot overflow with the small
    // divisors used here.
    return value / divisor + (value % divisor * 2 >= divisor ? 1 : 0);
}

}  // namespace

int xpRequiredForLevelup(std::int64_t qv_lvl_xp) {
    switch (qv_lvl_xp) {
        case 0:
            return 1;
        case 1:
            return 100;
        case 2:
            return 200;
        case 3:
            return 350;
        case 4:
            return 500;
        case 5:
            return 700;
        case 6:
            return 900;
        case 7:
            return 1200;
        case 8:
            return 1500;
        default:
            // Catches levels from 9 up, and negative ones as well.
            return 10000;
    }
}

// Reaching the threshold is enough: at level 1, 100 XP is due and 99 is not. It answers for one
// level only; 250 XP passes the test at level 1 and again at level 2, but not at level 3, which
// needs 350.
bool awardLevelupDue(std::int64_t qv_xp, std::int64_t qv_lvl_xp) { return qv_xp >= xpRequiredForLevelup(qv_lvl_xp); }

// Each listed limit is a number of whole days plus one hour. Level 1 gives 176400 seconds, or 49
// hours, a figure remainingTimeText relies on, so change the two together.
std::int64_t missionTimeLimit(std::int64_t level, DoubleTime doubleTime) {
    constexpr std::int64_t hour = 3600;
    constexpr std::int64_t day = 86400;
    std::int64_t limit = 0;
    switch (level) {
        case 1:
            limit = 2 * day + hour;
            break;
        case 2:
        case 3:
            limit = 5 * day + hour;
            break;
        case 4:
        case 5:
            limit = 7 * day + hour;
            break;
        case 6:
        case 7:
            limit = 10 * day + hour;
            break;
        case 8:
            limit = 14 * day + hour;
            break;
        case 9:
            limit = 30 * day + hour;
            break;
        // Levels the catalogue may add later get two days per level number.
        default:
            // Level 10 gets 20 days and an hour. Level 0 gets the hour alone, and a negative level
            // yields a negative limit.
            limit = saturatingAdd(hour, saturatingMul(2 * day, level));
            break;
    }
    // The extra hour is doubled too: level 1 goes from 49 to 98 hours.
    return doubleTime == DoubleTime::On ? saturatingMul(limit, 2) : limit;
}

// Tries an exact 64-bit integer first and a decimal second, because a double cannot hold every
// large integer exactly. Fractions are floored, so "1700000000.9" gives 1700000000 and "-1.5"
// gives -2.
std::optional<std::int64_t> parseAssignedTime(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    // from_chars takes a minus but no plus sign.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    const char* first = text.data();
    const char* last = first + text.size();

    std::int64_t whole = 0;
    auto [intEnd, intErr] = std::from_chars(first, last, whole);
    // The whole text must have been consumed: "12.5" stops at the point and goes on to the decimal
    // reading. So does an integer too large for 64 bits, which then saturates below.
    if (intErr == std::errc{} && intEnd == last) return whole;

    const auto parsed = eng::decimalFromText(text);
    if (!parsed || !std::isfinite(*parsed)) return std::nullopt;
    double real = *parsed;
    real = std::floor(real);
    // 2^63 is exactly representable; anything at or beyond it saturates.
    if (real >= 9223372036854775808.0) return int64Max;
    // Exactly -2^63 fits in 64 bits, hence the strict comparison here against the inclusive one
    // above.
    if (real < -9223372036854775808.0) return int64Min;
    return static_cast<std::int64_t>(real);
}

std::int64_t missionTimeRemaining(std::optional<std::int64_t> date_assigned, std::int64_t level, std::int64_t now,
                                  DoubleTime doubleTime) {
    // A mission without a readable date counts as assigned this second and has its full limit left
    // at every call. A date in the future makes the elapsed time negative, so more than the limit
    // remains.
    const std::int64_t start = date_assigned.value_or(now);
    const std::int64_t elapsed = saturatingSub(now, start);
    return saturatingSub(missionTimeLimit(level, doubleTime), elapsed);
}

// The tests run from the shortest time up, and each relies on the earlier ones having returned.
std::string remainingTimeText(std::int64_t remaining, TimeTextForm form) {
    const bool longForm = form == TimeTextForm::Long;
    if (timeLimitPassed(remaining)) return std::string(expiredText);
    if (remaining <= 60) {
        if (!longForm) return fmt::format("{}s", remaining);
        return fmt::format("{} {}", remaining, remaining == 1 ? "second" : "seconds");
    }
    // The upper bound is inclusive, so a full hour reads "60:00"; one second more reads "1H". At
    // the low end, 61 gives "1:01".
    if (remaining <= 3600) {
        const std::int64_t m = remaining / 60;
        const std::int64_t s = remaining % 60;
        if (!longForm) return fmt::format("{}:{:02}", m, s);
        // The seconds keep their plural even at 01: "1 minute, 01 seconds".
        return fmt::format("{} minute{}, {:02} seconds", m, m > 1 ? "s" : "", s);
    }
    // 176400 is 49 hours, the fresh level 1 limit. One second more switches to days and shows
    // "2D".
    if (remaining <= 176400) {
        // 48.5 hours and more would round to 49; only the very first second of
        // a fresh level-1 mission (exactly 49 hours) may show 49.
        std::int64_t h = divideHalfUp(remaining, 3600);
        // At 174600 seconds, 48.5 hours, rounding gives 49 and the plain division brings back 48.
        // At 176400 the division is exact and 49 stays.
        if (h == 49) h = remaining / 3600;
        if (!longForm) return fmt::format("{}H", h);
        return fmt::format("{} hour{}", h, h > 1 ? "s" : "");
    }
    // More than 49 hours remain here, so d is at least 2. The extra hour in the limits vanishes in
    // the rounding: a fresh level 2 mission, 435600 seconds, shows 5 days.
    const std::int64_t d = divideHalfUp(remaining, 86400);
    if (!longForm) return fmt::format("{}D", d);
    return fmt::format("{} day{}", d, d > 1 ? "s" : "");
}

std::string missionTimeRemainingText(std::optional<std::int64_t> date_assigned, std::int64_t level, std::int64_t now,
                                     DoubleTime doubleTime, TimeTextForm form) {
    return remainingTimeText(missionTimeRemaining(date_assigned, level, now, doubleTime), form);
}

// The comparison is strict: with a period of 86400, nothing is due after exactly 86400 seconds,
// only from 86401. If the clock was set back before the last grant, the difference is negative and
// a positive period is not reached.
bool coinGrantDue(std::int64_t now, std::int64_t qv_lastAssigned, std::int64_t qv_periodtime) {
    return saturatingSub(now, qv_lastAssigned) > qv_periodtime;
}

bool statusBarHasText(std::int64_t qv_xp) { return qv_xp != 0; }

std::string statusBarText(std::int64_t qv_lvl_xp, std::string_view levelName, std::int64_t qv_ma, std::int64_t qv_xp) {
    return fmt::format(" Level {}:  {}   \xE2\x98\x85   MA: {}   \xE2\x98\x85   XP: {}", qv_lvl_xp, levelName, qv_ma,
                       qv_xp);
}

double statusBarHeight(double safeAreaTopAboveContent) {
    constexpr double baseHeight = 22;
    // The height jumps at the threshold instead of growing from it: 65 still gives 22, while 90
    // gives 22 + 50 = 72.
    if (safeAreaTopAboveContent > 65) return baseHeight + safeAreaTopAboveContent / 1.8;
    return baseHeight;
}

}  // namespace game
