#include "game/progression/rules/streak_shield.hpp"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scoped_zone.hpp"

#include "game/core/rules/comfort_prefs.hpp"
#include "game/progression/rules/calendar.hpp"
#include "game/progression/rules/records.hpp"

using namespace game;

namespace {

constexpr std::int64_t base = 20000;  // the local day number of history day 0

// A history of days, one digit each (the accomplishments), oldest first.
// The design's streak: today when it has one, then the days before it
// without a miss.
std::int64_t designStreak(const std::string& h, std::size_t today) {
    std::int64_t s = h[today] != '0' ? 1 : 0;
    for (std::size_t k = 1; k <= today && h[today - k] != '0'; ++k) ++s;
    return s;
}

struct Visit {
    ShieldOutcome outcome;
    std::int64_t design = 0;
};

// The records screen opened on each of `days` (indices into the history),
// the state carried from one visit to the next.
std::vector<Visit> visit(const std::string& h, const std::vector<std::size_t>& days, ShieldState s = {}) {
    std::vector<Visit> out;
    for (std::size_t today : days) {
        const DayCountFn count = [&h, today](std::int64_t ago) -> std::int64_t {
            if (ago < 0 || static_cast<std::size_t>(ago) > today) return 0;
            return h[today - static_cast<std::size_t>(ago)] - '0';
        };
        const std::int64_t design = designStreak(h, today);
        Visit v{applyShields(count, base + static_cast<std::int64_t>(today), design, s), design};
        s = v.outcome.state;
        out.push_back(v);
    }
    return out;
}

std::int64_t total(const std::vector<Visit>& vs, std::int64_t ShieldOutcome::*what) {
    std::int64_t n = 0;
    for (const auto& v : vs) n += v.outcome.*what;
    return n;
}

}  // namespace

TEST(StreakShield, EarningSpendingAndBreakingTable) {
    const std::string week(7, '1'), fortnight(14, '1');
    const struct {
        const char* what;
        std::string history;
        std::vector<std::size_t> visits;
        std::int64_t held, streak, spent, earned, covered;
        std::optional<std::int64_t> lastCovered;  // history index
    } cases[] = {
        {"a full week earns one", week, {0, 6}, 1, 7, 0, 1, 0, {}},
        {"six days earn none", "111111", {0, 5}, 0, 6, 0, 0, 0, {}},
        {"a missed day is covered", week + "0111", {0, 6, 10}, 0, 10, 1, 1, 1, 7},
        {"the covered run goes on from one visit to the next", week + "0111", {0, 6, 8, 9, 10, 10}, 0, 10, 1, 1, 1, 7},
        {"without a shield the run breaks", "1111110111", {0, 9}, 0, 3, 0, 0, 0, {}},
        {"a gap longer than the shields spends none", fortnight + "0001", {0, 13, 17}, 2, 1, 0, 2, 0, {}},
        {"two missed days with two shields", fortnight + "001", {0, 13, 16}, 0, 15, 2, 2, 2, 15},
        {"at most two are held", std::string(21, '1'), {0, 20}, 2, 21, 0, 2, 0, {}},
        {"seen only now, the shield earned before the gap covers it", week + "01", {0, 8}, 0, 8, 1, 1, 1, 7},
        {"yesterday missed, today not yet: covered", week + "00", {0, 8}, 0, 7, 1, 1, 1, 7},
        {"no run to keep: nothing spent", week + "0" + std::string(7, '0') + "01", {0, 6, 16}, 1, 1, 0, 1, 0, {}},
        {"turned on mid-run: the run counts, old weeks do not earn", std::string(14, '1'), {9, 13}, 1, 14, 0, 1, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto vs = visit(c.history, c.visits);
        const ShieldOutcome& last = vs.back().outcome;
        EXPECT_EQ(last.state.held, c.held);
        EXPECT_EQ(last.dayStreak, c.streak);
        EXPECT_GE(last.dayStreak, vs.back().design);
        EXPECT_EQ(total(vs, &ShieldOutcome::spent), c.spent);
        EXPECT_EQ(total(vs, &ShieldOutcome::earned), c.earned);
        EXPECT_EQ(last.state.coveredCount, c.covered);
        if (c.lastCovered) {
            EXPECT_EQ(last.state.covered1, base + *c.lastCovered);
        } else {
            EXPECT_FALSE(last.state.covered1);
        }
    }
}

// No shield, no covered day: the streak shown is the design's, visit after visit.
TEST(StreakShield, WithoutShieldsTheStreakIsTheDesigns) {
    const std::string h = "1101111100111011";
    std::vector<std::size_t> days(h.size());
    for (std::size_t i = 0; i < h.size(); ++i) days[i] = i;
    for (const auto& v : visit(h, days)) EXPECT_EQ(v.outcome.dayStreak, v.design);
}

// A clock set back neither spends nor earns, shows the design's streak and
// leaves the state as it was; set right again, nothing is paid twice.
TEST(StreakShield, AClockSetBackChangesNothing) {
    const std::string h = std::string(7, '1') + "0111" + "111";
    const auto straight = visit(h, {0, 6, 10, 13});
    const auto back = visit(h, {0, 6, 10, 3, 1, 13});
    EXPECT_EQ(back[3].outcome.state, back[2].outcome.state);
    EXPECT_EQ(back[3].outcome.dayStreak, back[3].design);
    EXPECT_EQ(back[3].outcome.spent + back[3].outcome.earned, 0);
    EXPECT_EQ(back.back().outcome.state, straight.back().outcome.state);
    EXPECT_EQ(back.back().outcome.dayStreak, 13);  // 13 days with a mission, one covered
    EXPECT_EQ(total(back, &ShieldOutcome::spent), 1);
    EXPECT_EQ(total(back, &ShieldOutcome::earned), total(straight, &ShieldOutcome::earned));
}

TEST(StreakShield, TheWeeksVideo) {
    const std::int64_t monday = base + 4;
    const struct {
        const char* what;
        ShieldState s;
        std::int64_t thisMonday;
        bool offered;
    } cases[] = {
        {"none yet", {}, monday, true},
        {"one held", {.held = 1}, monday, true},
        {"two held", {.held = 2}, monday, false},
        {"watched this week", {.videoWeek = monday}, monday, false},
        {"watched last week", {.videoWeek = monday - 7}, monday, true},
        {"watched in a week the clock has not reached", {.videoWeek = monday + 7}, monday, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(videoShieldOffered(c.s, c.thisMonday), c.offered);
        const ShieldState after = grantVideoShield(c.s, c.thisMonday);
        if (c.offered) {
            EXPECT_EQ(after.held, c.s.held + 1);
            EXPECT_EQ(after.videoWeek, c.thisMonday);
            EXPECT_FALSE(videoShieldOffered(after, c.thisMonday));
        } else {
            EXPECT_EQ(after, c.s);
        }
    }
}

// The state survives the store, absent days included; a stored -1 (a reset)
// reads as none.
TEST(StreakShield, StateRoundTripsThroughItsOwnKeys) {
    ShieldState s{
        .held = 1, .runDays = 12, .checkedDay = base, .earnedDay = base - 5, .coveredCount = 1, .covered1 = base - 2};
    ComfortPrefs p;
    storeShieldState(p, s);
    eng::MemoryPreferenceStore store;
    eng::ConsoleLogger log;
    ASSERT_TRUE(saveComfortPrefs(store, p, log));
    EXPECT_EQ(shieldState(loadComfortPrefs(store, log)), s);
    // Nothing of the design's keys was written.
    for (const auto& [key, value] : store.raw()["app"]) EXPECT_EQ(key.rfind("qv_shield", 0), 0u) << key;
}

namespace {}  // namespace

// With the records' own day counts, across the spring and autumn changes
// (23- and 25-hour days) in two zones: missions late in the evening, the
// day of the change missed, a shield from the week before covering it.
TEST(StreakShield, AcrossDaylightSavingChangesWithTheRecordsDays) {
    for (const char* zone : {"America/New_York", "Europe/Berlin"}) {
        for (const CivilDate change :
             {CivilDate{2026, 3, 8}, CivilDate{2026, 3, 29}, CivilDate{2026, 11, 1}, CivilDate{2026, 10, 25}}) {
            ScopedZone z(zone);
            SCOPED_TRACE(std::string(zone) + " " + std::to_string(change.month) + "/" + std::to_string(change.day));
            // Days -8 .. -1 before the change, the change missed, then +1, +2.
            std::vector<std::int64_t> done;
            for (int d = -8; d <= 2; ++d)
                if (d != 0) done.push_back(dayStart(addDays(change, d + 1)) - 30 * 60);  // 23:30 local
            const CountFn count = [&done](std::int64_t from, std::int64_t to) {
                return static_cast<std::int64_t>(
                    std::count_if(done.begin(), done.end(), [&](std::int64_t t) { return t >= from && t < to; }));
            };
            ShieldState s;
            std::int64_t streak = 0;
            for (int d : {-8, -1, 2}) {
                const std::int64_t now = dayStart(addDays(change, d)) + 12 * 3600;
                const RecordsResult r = computeRecords(count, now, {}, done.front());
                const DayCountFn byDay = [&r](std::int64_t ago) {
                    return ago >= 0 && static_cast<std::size_t>(ago) < r.dayCounts.size()
                               ? r.dayCounts[static_cast<std::size_t>(ago)]
                               : std::int64_t{0};
                };
                const ShieldOutcome o = applyShields(byDay, daysFromCivil(addDays(change, d)), r.dayStreak, s);
                s = o.state;
                streak = o.dayStreak;
                if (d == 2) {
                    EXPECT_EQ(r.dayStreak, 2);
                }
            }
            EXPECT_EQ(streak, 10);
            EXPECT_EQ(s.held, 0);
            EXPECT_EQ(s.covered1, daysFromCivil(change));
        }
    }
}

TEST(StreakShield, WhatTheRecordsShowBesideTheStreak) {
    const std::int64_t dec29 = daysFromCivil({2025, 12, 29});
    EXPECT_FALSE(shieldLines({}));
    const struct {
        ShieldState s;
        const char *held, *covered;
    } cases[] = {
        {{.held = 1}, "1 shield held", ""},
        {{.held = 2}, "2 shields held", ""},
        {{.coveredCount = 1, .covered1 = dec29}, "0 shields held", "covered Dec 29"},
        {{.held = 1, .coveredCount = 2, .covered1 = dec29, .covered2 = dec29 - 1},
         "1 shield held",
         "covered Dec 28, Dec 29"},
        {{.coveredCount = 3, .covered1 = dec29, .covered2 = dec29 - 1}, "0 shields held", "covered 3 days"},
    };
    for (const auto& c : cases) {
        const auto l = shieldLines(c.s);
        ASSERT_TRUE(l);
        EXPECT_EQ(l->held, c.held);
        EXPECT_EQ(l->covered, c.covered);
    }
}

// What no game wrote reads as absent, so a damaged store falls back to the
// settings being off and the designed hours.
TEST(ComfortPrefsStore, ValuesNoGameWroteReadAsAbsent) {
    eng::MemoryPreferenceStore store;
    eng::ConsoleLogger log;
    store.set("app", "qv_quietHours", 1.0);  // a number where a switch belongs
    store.set("app", "qv_quietStart", 24.0);
    store.set("app", "qv_quietEnd", 6.5);
    store.set("app", "qv_largerText", true);
    store.set("app", "qv_shieldsHeld", 1e300);
    const ComfortPrefs p = loadComfortPrefs(store, log);
    EXPECT_FALSE(p.qv_quietHours);
    EXPECT_FALSE(p.quietHours());
    EXPECT_EQ(p.quietStart(), 22);
    EXPECT_EQ(p.quietEnd(), 7);
    EXPECT_TRUE(p.largerText());
    EXPECT_EQ(shieldState(p).held, 0);
    EXPECT_EQ(nextHour(23), 0);
}
