/*
 * Checks the rules for levels, mission time limits, countdown texts, stored start times, coin
 * grants and the status bar. The functions that depend on time take the current moment as an
 * argument, so the tests can stand exactly on a limit and one second beside it. A mission's
 * remaining time is its start plus the limit of its level minus now, and that number is what the
 * countdown text is made from. An unreadable start time becomes an empty optional on the way in
 * and then counts as now.
 */
#include "game/core/rules/progress.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace game {
namespace {

constexpr std::int64_t now = 1700000000;

TEST(XpRequiredForLevelup, FollowsTheThresholdTable) {
    struct Case {
        std::int64_t lvl_xp;
        int xp;
    };
    // Levels 0 to 8 have thresholds of their own. The values tried outside that range, 9, 10 and
    // -1, all give 10000, so a negative level must not be used as an index.
    const Case cases[] = {{0, 1},   {1, 100},  {2, 200},  {3, 350},   {4, 500},    {5, 700},
                          {6, 900}, {7, 1200}, {8, 1500}, {9, 10000}, {10, 10000}, {-1, 10000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lvl_xp);
        EXPECT_EQ(xpRequiredForLevelup(c.lvl_xp), c.xp);
    }
}

TEST(AwardLevelupDue, IsReachedAtTheThresholdItself) {
    EXPECT_TRUE(awardLevelupDue(100, 1));  // an award of 0 with qv_xp already at 100 still sets the flag
    EXPECT_FALSE(awardLevelupDue(99, 1));
    EXPECT_TRUE(awardLevelupDue(1, 0));  // the first start's single point
    EXPECT_FALSE(awardLevelupDue(9999, 9));
    EXPECT_TRUE(awardLevelupDue(10000, 9));
}

TEST(MissionTimeLimit, IsWholeDaysPlusAnHourByLevel) {
    struct Case {
        std::int64_t level;
        std::int64_t limit;
    };
    // Each limit is a number of days plus 3600 seconds: level 1 has 2 * 86400 + 3600 = 176400, and
    // level 9 has 30 days and an hour. Level 10 drops to 20 days, and level 0 leaves just the
    // hour.
    const Case cases[] = {{1, 176400}, {2, 435600},  {3, 435600},  {4, 608400},          {5, 608400}, {6, 867600},
                          {7, 867600}, {8, 1213200}, {9, 2595600}, {10, 3600 + 1728000}, {0, 3600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(missionTimeLimit(c.level, DoubleTime::Off), c.limit);
        EXPECT_EQ(missionTimeLimit(c.level, DoubleTime::On), 2 * c.limit);  // the hour doubles too
    }
}

TEST(RemainingTimeText, WritesEveryRangeInBothForms) {
    struct Case {
        std::int64_t remaining;
        const char* shortText;
        const char* longText;
    };
    // The unit changes after 60 seconds, after 3600 seconds and after 176400 seconds, and each
    // limit itself still belongs to the smaller unit. Minutes are not rounded and show the seconds
    // in two digits, while hours and days are rounded to whole numbers.
    const Case cases[] = {
        {-5, "\xE2\x9C\x98", "\xE2\x9C\x98"},
        {0, "\xE2\x9C\x98", "\xE2\x9C\x98"},
        {1, "1s", "1 second"},
        {2, "2s", "2 seconds"},
        {60, "60s", "60 seconds"},
        {61, "1:01", "1 minute, 01 seconds"},
        {119, "1:59", "1 minute, 59 seconds"},
        {120, "2:00", "2 minutes, 00 seconds"},
        {609, "10:09", "10 minutes, 09 seconds"},
        {3600, "60:00", "60 minutes, 00 seconds"},
        {3601, "1H", "1 hour"},
        {5399, "1H", "1 hour"},   // 1.4997 h rounds down
        {5400, "2H", "2 hours"},  // 1.5 h rounds up
        {174599, "48H", "48 hours"},
        {174600, "48H", "48 hours"},  // 48.5 h would round to 49: falls back to 48
        {176399, "48H", "48 hours"},
        {176400, "49H", "49 hours"},  // a fresh level-1 mission, exactly 49 h
        {176401, "2D", "2 days"},
        {215999, "2D", "2 days"},  // 2.49999 days
        {216000, "3D", "3 days"},  // 2.5 days rounds up
        {435600, "5D", "5 days"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remaining);
        EXPECT_EQ(remainingTimeText(c.remaining, TimeTextForm::Short), c.shortText);
        EXPECT_EQ(remainingTimeText(c.remaining, TimeTextForm::Long), c.longText);
    }
    // The escaped bytes in the table and this character are the same mark, so zero and negative
    // times show expiredText in both forms.
    EXPECT_EQ(expiredText, "\u2718");
}

TEST(MissionTimeRemaining, CountsFromTheAssignmentTime) {
    EXPECT_EQ(missionTimeRemaining(now, 1, now, DoubleTime::Off), 176400);
    EXPECT_EQ(missionTimeRemainingText(now, 1, now, DoubleTime::Off, TimeTextForm::Short), "49H");
    EXPECT_EQ(missionTimeRemainingText(now - 1, 1, now, DoubleTime::Off, TimeTextForm::Short), "48H");
    EXPECT_EQ(missionTimeRemainingText(now - 1, 1, now, DoubleTime::Off, TimeTextForm::Long), "48 hours");
    EXPECT_EQ(missionTimeRemainingText(now, 2, now, DoubleTime::Off, TimeTextForm::Short), "5D");
    // Doubling gives 352800 seconds, about 4.08 days, which rounds to 4. The single limit of 49
    // hours would still be shown in hours.
    EXPECT_EQ(missionTimeRemainingText(now, 1, now, DoubleTime::On, TimeTextForm::Short), "4D");
    // The moment the limit passes, and well after it.
    EXPECT_EQ(missionTimeRemaining(now - 176400, 1, now, DoubleTime::Off), 0);
    // The result goes below zero and is not held at 0, so callers can see how long ago the limit
    // passed.
    EXPECT_EQ(missionTimeRemaining(now - 176500, 1, now, DoubleTime::Off), -100);
    EXPECT_EQ(missionTimeRemainingText(now - 176400, 1, now, DoubleTime::Off, TimeTextForm::Long), expiredText);
}

TEST(MissionTimeRemaining, AnAbsentOrUnreadableStartMeansAcceptedNow) {
    EXPECT_EQ(missionTimeRemaining(std::nullopt, 1, now, DoubleTime::Off), 176400);
    // "soon" cannot be parsed, so the mission has its full level 9 limit left.
    EXPECT_EQ(missionTimeRemaining(parseAssignedTime("soon"), 9, now, DoubleTime::Off), 2595600);
}

TEST(MissionTimeRemaining, SaturatesOnAbsurdStartTimes) {
    constexpr auto maxT = std::numeric_limits<std::int64_t>::max();
    constexpr auto minT = std::numeric_limits<std::int64_t>::min();
    // Plain 64-bit subtraction would overflow with these start times, which is undefined for
    // signed numbers. Just the direction of the result is fixed, since the exact limit value is of
    // no use.
    EXPECT_LT(missionTimeRemaining(minT, 1, now, DoubleTime::Off), 0);
    EXPECT_EQ(missionTimeRemainingText(minT, 1, now, DoubleTime::Off, TimeTextForm::Short), expiredText);
    EXPECT_GT(missionTimeRemaining(maxT, 1, now, DoubleTime::Off), 176400);
    EXPECT_GT(missionTimeLimit(maxT, DoubleTime::On), 0);
    EXPECT_LT(missionTimeLimit(minT, DoubleTime::On), 0);
}

TEST(ParseAssignedTime, ReadsNumbersAndRejectsEverythingElse) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    };
    // Fractions are rounded down, not towards zero: 1.9 gives 1 but -1.5 gives -2. Blanks around
    // the number are allowed, a second sign or trailing letters are not. 1e400 does not fit a
    // double and is refused, while 1e30 fits one and is held at the largest 64-bit value.
    const Case cases[] = {
        {"1700000000", 1700000000},
        {" 1700000000\n", 1700000000},
        {"+5", 5},
        {"-5", -5},
        {"1.7e9", 1700000000},
        {"1.9", 1},
        {"-1.5", -2},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
        {"12abc", std::nullopt},
        {"+-5", std::nullopt},
        {"nan", std::nullopt},
        {"1e400", std::nullopt},
        {"1e30", std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseAssignedTime(c.text), c.value);
    }
}

TEST(CoinGrantDue, GrantsOncePerPeriodStartingAtTheGrant) {
    constexpr std::int64_t period = 86400;
    EXPECT_FALSE(coinGrantDue(now, now - period, period));  // a full period is not yet past it
    EXPECT_TRUE(coinGrantDue(now, now - period - 1, period));

    // Three days away give one coin, and the next period starts at the grant.
    std::int64_t lastAssigned = now - 3 * period;
    int grants = 0;
    // The first moment is three periods after the last grant and pays a coin. The second is 10
    // seconds after that, and the third exactly one period, which is not yet past it.
    for (std::int64_t t : {now, now + 10, now + period}) {
        if (coinGrantDue(t, lastAssigned, period)) {
            ++grants;
            // The new period starts at the grant itself. Adding one period to the old value
            // instead would pay the days away one after another.
            lastAssigned = t;
        }
    }
    EXPECT_EQ(grants, 1);
    EXPECT_TRUE(coinGrantDue(now + period + 1, lastAssigned, period));
}

TEST(StatusBar, JoinsThePiecesExactly) {
    // The spaces around the stars and after the colon are part of the expected text, and the bytes
    // here are the same star as the one written by its code point below.
    EXPECT_EQ(statusBarText(3, "Friends", 12, 420),
              " Level 3:  Friends   \xE2\x98\x85   MA: 12   \xE2\x98\x85   XP: 420");
    // The placeholder level name of two blanks sits between the fixed gaps.
    EXPECT_EQ(statusBarText(1, "  ", 0, 1),
              std::string(" Level 1:") + "  " + "  " + "   \u2605   MA: 0   \u2605   XP: 1");
    EXPECT_FALSE(statusBarHasText(0));
    EXPECT_TRUE(statusBarHasText(1));
}

TEST(StatusBar, GrowsOnlyBelowADeepNotch) {
    // A top inset of 65 adds nothing and a negative one behaves like 0, while 90 adds 50 to the
    // base height of 22.
    EXPECT_DOUBLE_EQ(statusBarHeight(0), 22);
    EXPECT_DOUBLE_EQ(statusBarHeight(-40), 22);
    EXPECT_DOUBLE_EQ(statusBarHeight(65), 22);
    EXPECT_DOUBLE_EQ(statusBarHeight(90), 22 + 50);
}

}  // namespace
}  // namespace game
