/*
 * Carries streak shields from one visit to the next: it reads a state out of the preferences,
 * walks the days finished since the last look, earning and spending shields on the way, and turns
 * the state into text for the screen. A caller loads with shieldState, passes the result through
 * applyShields and writes the new state back with storeShieldState. checkedDay marks how far the
 * walk has come and earnedDay the last day paid, so a repeated visit pays for no day twice.
 */
#include "game/progression/rules/streak_shield.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "game/progression/rules/calendar.hpp"

namespace game {

namespace {
// The store cannot drop a key: a day of -1 stands for none.
std::optional<std::int64_t> day(std::optional<std::int64_t> d) {
    if (!d || *d < 0) return std::nullopt;
    return d;
}
std::int64_t stored(std::optional<std::int64_t> d) { return d.value_or(-1); }
}  // namespace

ShieldState shieldState(const ComfortPrefs& p) {
    ShieldState s;
    // Stored values are forced into range before use: a held count of 5 reads as 2, a negative one
    // as 0.
    s.held = std::clamp<std::int64_t>(p.qv_shieldsHeld.value_or(0), 0, maxShieldsHeld);
    s.runDays = std::max<std::int64_t>(0, p.qv_shieldRunDays.value_or(0));
    s.checkedDay = day(p.qv_shieldCheckedDay);
    s.earnedDay = day(p.qv_shieldEarnedDay);
    s.videoWeek = day(p.qv_shieldVideoWeek);
    s.coveredCount = std::max<std::int64_t>(0, p.qv_shieldCoveredCount.value_or(0));
    s.covered1 = day(p.qv_shieldCovered1);
    s.covered2 = day(p.qv_shieldCovered2);
    return s;
}

void storeShieldState(ComfortPrefs& p, const ShieldState& s) {
    p.qv_shieldsHeld = s.held;
    p.qv_shieldRunDays = s.runDays;
    p.qv_shieldCheckedDay = stored(s.checkedDay);
    p.qv_shieldEarnedDay = stored(s.earnedDay);
    p.qv_shieldVideoWeek = stored(s.videoWeek);
    p.qv_shieldCoveredCount = s.coveredCount;
    p.qv_shieldCovered1 = stored(s.covered1);
    p.qv_shieldCovered2 = stored(s.covered2);
}

namespace {

void earnFor(ShieldState& s, std::int64_t day, std::int64_t runDays, ShieldOutcome& out) {
    if (runDays <= 0 || runDays % daysPerShield != 0) return;
    if (s.earnedDay && day <= *s.earnedDay) return;  // paid already, or a clock set back
    s.earnedDay = day;
    // With two already held the day still counts as paid: nothing is added now, nor later when a
    // shield is spent.
    if (s.held < maxShieldsHeld) {
        ++s.held;
        ++out.earned;
    }
}

void endRun(ShieldState& s) {
    s.runDays = 0;
    s.coveredCount = 0;
    s.covered1.reset();
    s.covered2.reset();
}

}  // namespace

ShieldOutcome applyShields(const DayCountFn& count, std::int64_t today, std::int64_t designStreak,
                           const ShieldState& in) {
    ShieldOutcome out;
    ShieldState s = in;
    const std::int64_t todayCount = count(0);
    const std::int64_t yesterday = today - 1;

    if (!s.checkedDay || yesterday - *s.checkedDay > longestShieldWalk) {
        // The first look (or one after a long absence): the design's run up to yesterday.
        endRun(s);
        // Today is left out because the step after the walk adds it again: a design streak of 5
        // with a mission today gives runDays 4, then 5 shown.
        s.runDays = std::max<std::int64_t>(0, designStreak - (todayCount > 0 ? 1 : 0));
        s.checkedDay = yesterday;
        // The days of the adopted run earn nothing afterwards, but today still can: runDays 6 and
        // a mission today make seven.
        s.earnedDay = std::max(s.earnedDay.value_or(yesterday), yesterday);
    } else if (*s.checkedDay > yesterday) {
        // The clock was set back: nothing earned, nothing spent, the design's streak.
        out.state = s;
        out.dayStreak = designStreak;
        return out;
    } else {
        for (std::int64_t d = *s.checkedDay + 1; d <= yesterday;) {
            if (count(today - d) > 0) {
                ++s.runDays;
                earnFor(s, d, s.runDays, out);
                ++d;
                continue;
            }
            std::int64_t gap = 1;
            while (d + gap <= yesterday && count(today - (d + gap)) == 0) ++gap;
            // All or nothing: with 2 held, a gap of 2 days costs both, while a gap of 3 ends the
            // run and leaves both. Covered days do not add to runDays.
            if (s.runDays > 0 && gap <= s.held) {
                s.held -= gap;
                out.spent += gap;
                s.coveredCount += gap;
                const std::int64_t last = d + gap - 1;
                // A one-day gap moves the older date down, a longer one fills both: days 103 and
                // 104 give covered2 = 103 and covered1 = 104.
                s.covered2 = gap >= 2 ? last - 1 : s.covered1;
                s.covered1 = last;
            } else {
                endRun(s);
            }
            d += gap;
        }
        s.checkedDay = yesterday;
    }

    std::int64_t streak = s.runDays;
    if (todayCount > 0) {
        ++streak;
        // Today counts in a local only, since the next visit's walk adds it to runDays once it is
        // finished; earnedDay keeps that walk from paying for it again.
        earnFor(s, today, streak, out);
    }
    out.state = s;
    out.dayStreak = std::max(designStreak, streak);
    return out;
}

bool videoShieldOffered(const ShieldState& s, std::int64_t thisMonday) {
    return s.held < maxShieldsHeld && (!s.videoWeek || thisMonday > *s.videoWeek);
}

ShieldState grantVideoShield(ShieldState s, std::int64_t thisMonday) {
    if (!videoShieldOffered(s, thisMonday)) return s;
    ++s.held;
    s.videoWeek = thisMonday;
    return s;
}

namespace {
std::string shortDate(std::int64_t dayNumber) {
    static constexpr std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const CivilDate d = civilFromDays(dayNumber);
    return fmt::format("{} {}", months[static_cast<std::size_t>(d.month - 1)], d.day);
}
}  // namespace

std::optional<ShieldLines> shieldLines(const ShieldState& s) {
    if (s.held <= 0 && s.coveredCount <= 0) return std::nullopt;
    ShieldLines l;
    l.held = s.held == 1 ? "1 shield held" : fmt::format("{} shields held", s.held);
    // Dates are given for one or two covered days, the older first; a count whose dates are
    // missing falls through to the number.
    if (s.coveredCount == 1 && s.covered1)
        l.covered = "covered " + shortDate(*s.covered1);
    else if (s.coveredCount == 2 && s.covered1 && s.covered2)
        l.covered = "covered " + shortDate(*s.covered2) + ", " + shortDate(*s.covered1);
    else if (s.coveredCount > 0)
        l.covered = fmt::format("covered {} days", s.coveredCount);
    return l;
}

}  // namespace game
