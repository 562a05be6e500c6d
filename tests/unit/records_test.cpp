/*
 * Checks the calendar rules, the records computed from accomplished missions, the lines and
 * ribbons that show them, and the index on completion dates. Expected times come from
 * firstSecondOf, which asks the C library for local dates, so an error in dayStart cannot hide by
 * appearing on both sides of a comparison. The record fixtures place missions by their distance
 * from a fixed today, put them into an in-memory database, run computeRecords and hand its result
 * to recordsLines. Local times depend on the zone in force, so a ScopedZone has to be in place
 * before any of them is worked out.
 */
#include "game/progression/rules/records.hpp"

#include <gtest/gtest.h>

#include "scoped_zone.hpp"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/clock.hpp"
#include "engine/platform/logger.hpp"
#include "game/core/rules/db_setup.hpp"
#include "game/progression/rules/calendar.hpp"

namespace game {
namespace {

// The zones every calendar test runs in: no changes at all, the usual
// one-hour changes at 2:00, Lord Howe's half hour, and Havana, whose
// clocks skip midnight in March and give it twice in November.
const char* const zones[] = {"UTC", "America/New_York", "Australia/Lord_Howe", "America/Havana"};

// The test's own idea of when a local date begins: the first second whose
// local date (as localtime_r tells it) is that date, searched second by
// second in halves. Nothing of the code under test is used.
std::int64_t firstSecondOf(int y, int m, int d) {
    // Packs a local date into one number that sorts like the date: 8 March 2026 becomes 20260308,
    // and later dates compare greater.
    const auto key = [](std::int64_t t) {
        const std::time_t tt = t;
        std::tm tm{};
        localtime_r(&tt, &tm);
        return (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
    };
    const int target = y * 10000 + m * 100 + d;
    std::tm u{};
    u.tm_year = y - 1900;
    u.tm_mon = m - 1;
    u.tm_mday = d;
    const std::int64_t utcMidnight = timegm(&u);
    // No zone is two days away from UTC, so lo falls before the wanted date and hi after its
    // beginning. The loop keeps key(lo) < target <= key(hi) and closes the gap of 345600 seconds
    // in about 19 steps, until hi is the first second of the date.
    std::int64_t lo = utcMidnight - 2 * 86400, hi = utcMidnight + 2 * 86400;
    // Halving needs local dates that do not run backward. That holds for Havana in November too:
    // the clocks return to midnight of the same date, and the search lands on the first of the two
    // midnights.
    while (hi - lo > 1) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        (key(mid) < target ? lo : hi) = mid;
    }
    return hi;
}
std::int64_t firstSecondOf(const CivilDate& c) { return firstSecondOf(c.year, c.month, c.day); }

TEST(Calendar, EveryDayOfTwoYearsStartsAtItsFirstLocalSecondInEveryZone) {
    for (const char* zone : zones) {
        ScopedZone z(zone);
        SCOPED_TRACE(zone);
        CivilDate d{2025, 1, 1};
        // 2025 and 2026 have 730 days together; the 731st is 1 January 2027, so the second year
        // end is crossed as well.
        for (int i = 0; i < 731; ++i, d = addDays(d, 1)) {
            ASSERT_EQ(dayStart(d), firstSecondOf(d)) << d.year << "-" << d.month << "-" << d.day;
            // The way back: the second found must itself belong to the day, which would fail if
            // dayStart were one second early.
            ASSERT_EQ(localDate(dayStart(d)), d);
        }
    }
}

TEST(Calendar, ShortAndLongDaysAreStillOneDay) {
    struct Case {
        const char* zone;
        CivilDate date;
        std::int64_t hours2;  // length in half hours
    };
    const Case cases[] = {
        {"America/New_York", {2026, 3, 8}, 46},
        {"America/New_York", {2026, 11, 1}, 50},
        {"Australia/Lord_Howe", {2026, 4, 5}, 49},
        {"Australia/Lord_Howe", {2026, 10, 4}, 47},
        {"America/Havana", {2026, 3, 8}, 46},
        {"America/Havana", {2026, 11, 1}, 50},
        {"UTC", {2026, 3, 8}, 48},
    };
    for (const auto& c : cases) {
        ScopedZone z(c.zone);
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.date.month) + "/" + std::to_string(c.date.day));
        // A fixed step of 86400 seconds would miss the next day's start in every row but UTC. New
        // York's 8 March lasts 46 half hours, or 82800 seconds, so such a step would land at 1:00
        // on the 9th.
        EXPECT_EQ(dayStart(addDays(c.date, 1)) - dayStart(c.date), c.hours2 * 1800);
    }
    // Havana's clocks go from 23:59:59 straight to 01:00 that Sunday.
    ScopedZone z("America/Havana");
    // This date has no 0:00 at all, so code that needs a day's start cannot assume that its hour
    // is 0.
    const std::time_t start = dayStart({2026, 3, 8});
    std::tm tm{};
    localtime_r(&start, &tm);
    EXPECT_EQ(tm.tm_hour, 1);
    EXPECT_EQ(tm.tm_mday, 8);
}

TEST(Calendar, WeeksBeginOnMondayAcrossMonthAndYearEnds) {
    struct Case {
        CivilDate day, monday;
    };
    const Case cases[] = {
        {{2026, 1, 1}, {2025, 12, 29}},   // a Thursday: the week began last year
        {{2026, 3, 1}, {2026, 2, 23}},    // a Sunday: six days earlier, in February
        {{2026, 3, 2}, {2026, 3, 2}},     // a Monday: itself
        {{2024, 3, 3}, {2024, 2, 26}},    // leap year
        {{2027, 1, 3}, {2026, 12, 28}},   // Sunday after New Year
        {{1969, 12, 31}, {1969, 12, 29}}  // before 1970
    };
    // Sunday closes the week here, while tm_wday numbers it 0. Going back by tm_wday - 1 days
    // would turn 1 March 2026 into 2 March instead of 23 February.
    for (const auto& c : cases) EXPECT_EQ(weekMonday(c.day), c.monday) << c.day.year << "-" << c.day.day;
    EXPECT_EQ(addDays({2026, 3, 1}, -1), (CivilDate{2026, 2, 28}));
    EXPECT_EQ(addDays({2024, 3, 1}, -1), (CivilDate{2024, 2, 29}));
    EXPECT_EQ(addDays({2026, 1, 1}, -7), (CivilDate{2025, 12, 25}));
}

TEST(Calendar, DatesReadInEnglishWithTwoDigitDays) {
    ScopedZone z("America/New_York");
    const std::int64_t t = firstSecondOf(2026, 3, 2);
    EXPECT_EQ(formatWeekDate(t), "March 02, 2026");
    EXPECT_EQ(formatDayDate(t), "Monday March 02, 2026");
    EXPECT_EQ(formatDayDate(firstSecondOf(2025, 11, 30)), "Sunday November 30, 2025");
    // A moment no calendar can place gives no date rather than a crash.
    EXPECT_EQ(formatDayDate(std::int64_t{1} << 62), std::nullopt);
    // 2 to the 62nd seconds is about 146 billion years, far more than the int in tm_year can hold
    // (about 2.1 billion), so the conversion to a local date has to fail and the failure has to be
    // passed on.
    EXPECT_EQ(localDate(std::int64_t{1} << 62), std::nullopt);
}

// ---- Records ---------------------------------------------------------------------

// An accomplishment `daysAgo` days before today (negative: after today),
// `at` seconds after its day began, or for a negative `at` that many seconds
// before the next day begins (-1 is the last second of the day).
struct Done {
    // Counted in calendar days, so the same entry means a different moment in each zone. With the
    // defaults, {0} is one mission twelve hours after today began.
    int daysAgo;
    int at = 12 * 3600;
    int n = 1;
};

// One case, given as distances from today rather than as times, so that it holds in all four
// zones. Designated initializers have to follow the order of declaration, so a new member's place
// matters. Members left out keep the defaults given here, and an empty optional means that nothing
// is stored or no date is expected.
struct Fixture {
    const char* name;
    CivilDate today;
    // Seconds since today began, not a clock time: the default is 15:00 on an ordinary day, but
    // 16:00 in New York on 8 March 2026, when an hour is skipped.
    int nowIntoToday = 15 * 3600;
    std::vector<Done> done{};
    // Stored records; dates as days / weeks before today's (week's) start.
    std::optional<std::int64_t> storedDay{}, storedDayDaysAgo{}, storedWeek{}, storedWeekWeeksAgo{};

    std::int64_t today_ = 0, week = 0, dayStreak = 0, weekStreak = 0;
    std::int64_t mostDay = 0;
    // An equal older day takes over the date. With no accomplishment at all, 0 ties with 0 down to
    // the oldest day scanned, so the first fixture expects a date 90 days back, though the line
    // for a record of 0 does not show it. An equal older week does not take over, so the week's
    // date stays empty in that fixture.
    std::optional<int> mostDayDaysAgo{};
    std::int64_t mostWeek = 0;
    std::optional<int> mostWeekWeeksAgo{};
    // Sub-lines of lines 2 to 5 ("" for none).
    std::string sub2{}, sub3{}, sub4{}, sub5{};
    // Lower limits for how far back the scan goes, not counting today or this week. The run of 200
    // days raises them to 200 and 29: the 29 earlier weeks and the current one make its week
    // streak of 30.
    int minDaysScanned = 90, minWeeksScanned = 20;
};

// Both ends are included, so everyDay(0, 12) makes the 13 entries for a streak of 13. By default
// they fall on the first second of their day, where a lower bound set one second late would lose
// them.
std::vector<Done> everyDay(int from, int to, int at = 0) {
    std::vector<Done> v;
    for (int d = from; d <= to; ++d) v.push_back({d, at});
    return v;
}

// These texts are compared whole, so a change of wording in the rules needs the same change here.
// A streak of 0 gets goodHabit; a streak that still stands while the current day or week is empty
// gets dayRed or weekRed.
const std::string goodHabit = "Complete a mission to start a good habit...";
const std::string dayRed = "Complete a misison before midnight to keep your streak going...";
const std::string weekRed = "Complete before midnight Sunday to keep your streak going...";
const std::string todayRecord = "Day of: Today! A new record day unfolds! Keep it going...";

// An empty today does not end a streak: in the third fixture 8 and 9 March give 2 although nothing
// is done yet on the 10th. An empty yesterday as well does end it, so twelve missions five days
// ago leave a day streak of 0, while the week streak is still 1.
const std::vector<Fixture>& fixtures() {
    // Built on the first call and then shared by the runs of all zones, which is possible because
    // the cases hold no absolute times. Missions dated after today must not reach any total: in
    // the last fixture, five of them 12 days ahead leave the day, the week and both records at 1.
    static const std::vector<Fixture> f = {
        {.name = "no accomplishment",
         .today = {2026, 4, 8},
         .today_ = 0,
         .week = 0,
         .dayStreak = 0,
         .weekStreak = 0,
         .mostDay = 0,
         .mostDayDaysAgo = 90,
         .mostWeek = 0,
         .sub2 = goodHabit,
         .sub3 = goodHabit},
        {.name = "first accomplishment, today",
         .today = {2026, 4, 8},
         .done = {{0}},
         .today_ = 1,
         .week = 1,
         .dayStreak = 1,
         .weekStreak = 1,
         .mostDay = 1,
         .mostDayDaysAgo = 0,
         .mostWeek = 1,
         .mostWeekWeeksAgo = 0,
         .sub2 = "Every journey begins with a first step...",
         .sub3 = "Accomplish a mission each week for a better life...",
         .sub4 = "Week of: April 06, 2026 - This week is your best yet!",
         .sub5 = todayRecord},
        {.name = "yesterday and the day before, across the March change",
         .today = {2026, 3, 10},
         .done = {{1, -1}, {2, 0}},
         .today_ = 0,
         .week = 1,
         .dayStreak = 2,
         .weekStreak = 2,
         .mostDay = 1,
         .mostDayDaysAgo = 2,
         .mostWeek = 1,
         .mostWeekWeeksAgo = 0,
         .sub2 = dayRed,
         .sub3 = "Twice the style. Good follow-up!",
         .sub4 = "Week of: March 09, 2026 - This week is your best yet!",
         .sub5 = "Day of: Sunday March 08, 2026"},
        {.name = "a Sunday counts since Monday six days earlier",
         .today = {2026, 3, 8},
         .done = {{0}, {1, -1}, {6, 0}, {7, -1}},
         .today_ = 1,
         .week = 3,
         .dayStreak = 2,
         .weekStreak = 2,
         .mostDay = 1,
         .mostDayDaysAgo = 7,
         .mostWeek = 3,
         .mostWeekWeeksAgo = 0,
         .sub2 = "Twice the style. Good follow-up!",
         .sub3 = "Twice the style. Good follow-up!",
         .sub4 = "Week of: March 02, 2026 - This week is your best yet!",
         .sub5 = "Day of: Sunday March 01, 2026"},
        {.name = "a Monday starts from 0 at midnight",
         .today = {2026, 3, 9},
         .nowIntoToday = 60,
         .done = {{1, -1}},
         .today_ = 0,
         .week = 0,
         .dayStreak = 1,
         .weekStreak = 1,
         .mostDay = 1,
         .mostDayDaysAgo = 1,
         .mostWeek = 1,
         .mostWeekWeeksAgo = 1,
         .sub2 = dayRed,
         .sub3 = weekRed,
         .sub4 = "Week of: March 02, 2026",
         .sub5 = "Day of: Sunday March 08, 2026"},
        {.name = "a day record of seven, today",
         .today = {2026, 4, 8},
         .done = {{0, 3600, 7}},
         .today_ = 7,
         .week = 7,
         .dayStreak = 1,
         .weekStreak = 1,
         .mostDay = 7,
         .mostDayDaysAgo = 0,
         .mostWeek = 7,
         .mostWeekWeeksAgo = 0,
         .sub2 = "Every journey begins with a first step...",
         .sub3 = "Accomplish a mission each week for a better life...",
         .sub4 = "Week of: April 06, 2026 - This week is your best yet!",
         .sub5 = todayRecord},
        {.name = "a day record of twelve, five days ago",
         .today = {2026, 4, 8},
         .done = {{5, 0, 12}},
         .today_ = 0,
         .week = 0,
         .dayStreak = 0,
         .weekStreak = 1,
         .mostDay = 12,
         .mostDayDaysAgo = 5,
         .mostWeek = 12,
         .mostWeekWeeksAgo = 1,
         .sub2 = goodHabit,
         .sub3 = weekRed,
         .sub4 = "Week of: March 30, 2026",
         .sub5 = "Day of: Friday April 03, 2026"},
        {.name = "an equal past day moves the date, an equal past week does not",
         .today = {2026, 4, 8},
         .done = {{10, 0, 3}},
         .storedDay = 3,
         .storedDayDaysAgo = 200,
         .storedWeek = 3,
         .storedWeekWeeksAgo = 40,
         .today_ = 0,
         .week = 0,
         .dayStreak = 0,
         .weekStreak = 0,
         .mostDay = 3,
         .mostDayDaysAgo = 10,
         .mostWeek = 3,
         .mostWeekWeeksAgo = 40,
         .sub2 = goodHabit,
         .sub3 = goodHabit,
         .sub4 = "Week of: June 30, 2025",
         .sub5 = "Day of: Sunday March 29, 2026"},
        {.name = "a streak of 13",
         .today = {2026, 4, 8},
         .done = everyDay(0, 12),
         .today_ = 1,
         .week = 3,
         .dayStreak = 13,
         .weekStreak = 3,
         .mostDay = 1,
         .mostDayDaysAgo = 12,
         .mostWeek = 7,
         .mostWeekWeeksAgo = 1,
         .sub2 = "Lucky 13, don't stop here!",
         .sub3 = "Three times is the start of a habit!",
         .sub4 = "Week of: March 30, 2026",
         .sub5 = "Day of: Friday March 27, 2026"},
        {.name = "a streak of 14",
         .today = {2026, 4, 8},
         .done = everyDay(0, 13),
         .today_ = 1,
         .week = 3,
         .dayStreak = 14,
         .weekStreak = 3,
         .mostDay = 1,
         .mostDayDaysAgo = 13,
         .mostWeek = 7,
         .mostWeekWeeksAgo = 1,
         .sub2 = "You are a super-star!",
         .sub3 = "Three times is the start of a habit!",
         .sub4 = "Week of: March 30, 2026",
         .sub5 = "Day of: Thursday March 26, 2026"},
        {.name = "a streak of 40",
         .today = {2026, 4, 8},
         .done = everyDay(0, 39),
         .today_ = 1,
         .week = 3,
         .dayStreak = 40,
         .weekStreak = 7,
         .mostDay = 1,
         .mostDayDaysAgo = 39,
         .mostWeek = 7,
         .mostWeekWeeksAgo = 1,
         .sub2 = "You are a super-star!",
         .sub3 = "Seven layers make a heavenly dip into life!",
         .sub4 = "Week of: March 30, 2026",
         .sub5 = "Day of: Saturday February 28, 2026"},
        {.name = "an unbroken run of 200 days, over both changes, up to yesterday",
         .today = {2026, 4, 8},
         .done = everyDay(1, 200),
         .today_ = 0,
         .week = 2,
         .dayStreak = 200,
         .weekStreak = 30,
         .mostDay = 1,
         .mostDayDaysAgo = 200,
         .mostWeek = 7,
         .mostWeekWeeksAgo = 1,
         .sub2 = dayRed,
         .sub3 = "You are a super-star!",
         .sub4 = "Week of: March 30, 2026",
         .sub5 = "Day of: Saturday September 20, 2025",
         .minDaysScanned = 200,
         .minWeeksScanned = 29},
        {.name = "a mission from a clock set ahead counts on its own day only",
         .today = {2026, 4, 8},
         .done = {{0}, {-12, 0, 5}},
         .today_ = 1,
         .week = 1,
         .dayStreak = 1,
         .weekStreak = 1,
         .mostDay = 1,
         .mostDayDaysAgo = 0,
         .mostWeek = 1,
         .mostWeekWeeksAgo = 0,
         .sub2 = "Every journey begins with a first step...",
         .sub3 = "Accomplish a mission each week for a better life...",
         .sub4 = "Week of: April 06, 2026 - This week is your best yet!",
         .sub5 = todayRecord},
    };
    return f;
}

class RecordsFixtures : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // Each zone's run gets a new database that exists only in memory. The pointer is checked
        // before its first use because opening can fail.
        db = Database::open(":memory:", clock, log);
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->exec(
            "CREATE TABLE missions (id INTEGER PRIMARY KEY autoincrement, text, level INTEGER, status INTEGER, "
            "date_assigned INTEGER DEFAULT 0, date_complete INTEGER DEFAULT 0, report_text, report_image, "
            "report_xp INTEGER, report_twitter, report_facebook, report_instagram);"
            "CREATE INDEX missions_date_complete ON missions (date_complete);"));
    }
    // Writes the row directly, so any status can be paired with any date. Placeholders are
    // numbered from 1, and an INSERT ends in Done because it returns no row.
    void add(std::int64_t dateComplete, MissionStatus status = MissionStatus::Accomplished) {
        Statement s = db->prepare("INSERT INTO missions (text, level, status, date_complete) VALUES ('m', 1, ?, ?)");
        s.bind(1, toInt(status));
        s.bind(2, dateComplete);
        ASSERT_EQ(s.step(), StepResult::Done);
    }

    eng::FakeClock clock;
    eng::ConsoleLogger log;
    // Declared last and so destroyed first, while the clock and log it was opened with still
    // exist.
    std::unique_ptr<Database> db;
};

TEST_P(RecordsFixtures, EveryEdgeCaseInThisZone) {
    ScopedZone zone(GetParam());
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        // All fixtures of a zone share the database from SetUp, so the rows of the previous one
        // have to go before new ones are added.
        ASSERT_TRUE(db->exec("DELETE FROM missions"));
        // Both helpers step by calendar days and only then ask for the first second, so a day of
        // 23 or 25 hours in between does not shift the result. A negative distance gives a day
        // after today.
        const auto dayOf = [&](int daysAgo) { return addDays(f.today, -daysAgo); };
        const auto weekOf = [&](int weeksAgo) { return firstSecondOf(addDays(weekMonday(f.today), -7 * weeksAgo)); };
        for (const Done& d : f.done) {
            // A negative offset counts back from the start of the following day, because days
            // differ in length. With today 10 March, {1, -1} is one second before the 10th begins;
            // adding 86399 to the start of the 9th would only work while that day has 24 hours.
            const std::int64_t t =
                d.at >= 0 ? firstSecondOf(dayOf(d.daysAgo)) + d.at : firstSecondOf(dayOf(d.daysAgo - 1)) + d.at;
            for (int i = 0; i < d.n; ++i) add(t);
        }
        // Missions never accomplished keep date_complete 0.
        add(0, MissionStatus::Available);

        StoredRecords stored;
        // A record that the fixture leaves out stays absent here, so computeRecords has to find it
        // from the missions alone.
        stored.mostDayCount = f.storedDay;
        if (f.storedDayDaysAgo) stored.mostDayDate = firstSecondOf(dayOf(static_cast<int>(*f.storedDayDaysAgo)));
        stored.mostWeekCount = f.storedWeek;
        if (f.storedWeekWeeksAgo) stored.mostWeekDate = weekOf(static_cast<int>(*f.storedWeekWeeksAgo));

        const std::int64_t now = firstSecondOf(f.today) + f.nowIntoToday;
        int queries = 0;
        const RecordsResult r = computeRecords(*db, now, stored, &queries);

        EXPECT_EQ(r.todayStart, firstSecondOf(f.today));
        EXPECT_EQ(r.weekStart, weekOf(0));
        EXPECT_EQ(r.todayCount, f.today_);
        EXPECT_EQ(r.weekCount, f.week);
        EXPECT_EQ(r.dayStreak, f.dayStreak);
        EXPECT_EQ(r.weekStreak, f.weekStreak);
        EXPECT_EQ(r.mostDayCount, f.mostDay);
        EXPECT_EQ(r.mostDayDate, f.mostDayDaysAgo ? std::optional<std::int64_t>(firstSecondOf(dayOf(*f.mostDayDaysAgo)))
                                                  : std::nullopt);
        EXPECT_EQ(r.mostWeekCount, f.mostWeek);
        EXPECT_EQ(r.mostWeekDate,
                  f.mostWeekWeeksAgo ? std::optional<std::int64_t>(weekOf(*f.mostWeekWeeksAgo)) : std::nullopt);
        // The scan may go further back than these limits, so its actual length is not fixed here
        // but enters the query count below.
        EXPECT_GE(r.daysScanned, f.minDaysScanned);
        EXPECT_GE(r.weeksScanned, f.minWeeksScanned);
        // The first accomplishment, today and this week, one count per day
        // scanned, and one per week whose days were not all scanned.
        const int summedWeeks = std::min(r.weeksScanned, (r.daysScanned - weekdayFromMonday(f.today)) / 7);
        EXPECT_EQ(queries, 3 + r.daysScanned + r.weeksScanned - summedWeeks);

        const auto lines = recordsLines(r);
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[0].text, "Completes This Week: " + std::to_string(f.week));
        EXPECT_EQ(lines[1].text, "Days in a row: " + std::to_string(f.dayStreak));
        EXPECT_EQ(lines[2].text, "Weeks in a row: " + std::to_string(f.weekStreak));
        EXPECT_EQ(lines[3].text, "Most in a week: " + std::to_string(f.mostWeek));
        EXPECT_EQ(lines[4].text, "Most in a Day: " + std::to_string(f.mostDay));
        EXPECT_FALSE(lines[0].sub);
        // The first line has no sub-line, so subs[0] belongs to lines[1]. That is why the index
        // below is i + 1, while the message counts lines from 1 and says i + 2.
        const std::string* subs[] = {&f.sub2, &f.sub3, &f.sub4, &f.sub5};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(lines[i + 1].sub ? lines[i + 1].sub->text : "", *subs[i]) << "line " << i + 2;
        // Ribbons repeat the number in the line's text without a cap: the run of 200 days expects
        // 200 of them.
        EXPECT_EQ(lines[0].ribbons, f.week);
        EXPECT_EQ(lines[1].ribbons, f.dayStreak);
        EXPECT_EQ(lines[2].ribbons, f.weekStreak);
        EXPECT_EQ(lines[3].ribbons, f.mostWeek);
        EXPECT_EQ(lines[4].ribbons, f.mostDay);
    }
}

INSTANTIATE_TEST_SUITE_P(Zones, RecordsFixtures, ::testing::ValuesIn(zones), [](const auto& info) {
    // GoogleTest allows only letters, digits and underscores in these names, so America/New_York
    // has to become America_New_York.
    std::string n = info.param;
    for (auto& c : n)
        if (c == '/') c = '_';
    return n;
});

TEST(Records, StreakSubLinesAreRedWhileTheCurrentPeriodIsEmpty) {
    // The second argument is the streak, the third the count in the current day or week. It is the
    // 0 in the third that makes the line red: five weeks in a row are still red while this week is
    // empty.
    EXPECT_EQ(streakMessage(StreakKind::Days, 0, 0).color, colorRed);
    EXPECT_EQ(streakMessage(StreakKind::Weeks, 5, 0).color, colorRed);
    EXPECT_EQ(streakMessage(StreakKind::Days, 1, 2).color, colorSuccess);
    // From 2 to 13 the two kinds share their texts. 1 is left out because they differ there: the
    // fixtures expect "Every journey begins with a first step..." for days and "Accomplish a
    // mission each week for a better life..." for weeks.
    for (int n = 2; n <= 13; ++n)
        EXPECT_EQ(streakMessage(StreakKind::Days, n, 1).text, streakMessage(StreakKind::Weeks, n, 1).text);
    EXPECT_EQ(streakMessage(StreakKind::Weeks, 9, 1).text, "Nine lives, good cat!");
    EXPECT_EQ(streakMessage(StreakKind::Days, 12, 1).text, "1-2-3-4 your streak is making epic lore!");
}

TEST(Records, RibbonsOfSevenAndTwelveTakeTheirColoursAndPlaces) {
    const char* colours[] = {"A_gold", "A_green", "A_pink", "A_red", "A_blue", "B_gold", "B_green"};
    for (int k = 0; k < 7; ++k) {
        const RibbonPlace p = ribbonPlace(k, -10, 100);
        EXPECT_EQ(p.file, std::string("Ribbon") + colours[k] + ".png");
        // With the left edge at -10 the first ribbon stands at -10 + 25 + 22 = 37, and each
        // further one in the row 22 to the right of the last.
        EXPECT_DOUBLE_EQ(p.x, -10 + 25 + (k + 1) * 22);
        EXPECT_DOUBLE_EQ(p.y, 100);
    }
    // A row holds ten ribbons, five colours in A and the same five in B, so index 9 is the last
    // before the colours start over.
    EXPECT_EQ(ribbonPlace(9, 0, 100).file, "RibbonB_blue.png");
    // The second row of a twelve: the first two colours again, each 5 right
    // of and 10 below the first row's first two.
    for (int k = 10; k < 12; ++k) {
        // Ribbon 11, for instance, is held against ribbon 1: x goes from 69 to 74 and y from 100
        // to 110.
        const RibbonPlace p = ribbonPlace(k, 0, 100), above = ribbonPlace(k - 10, 0, 100);
        EXPECT_EQ(p.file, above.file);
        EXPECT_DOUBLE_EQ(p.x, above.x + 5);
        EXPECT_DOUBLE_EQ(p.y, above.y + 10);
    }
    // Index 39 ends the fourth row, three rows below index 9, so the shift of 5 per row adds up to
    // 15 and 245 becomes 260.
    EXPECT_DOUBLE_EQ(ribbonPlace(39, 0, 100).x, ribbonPlace(9, 0, 100).x + 15);
}

TEST(Records, LinesStandAtTheirDistancesBelowTheSafeTop) {
    // The first line stands 85 below the top passed in, so a top of -44 gives 41.
    EXPECT_DOUBLE_EQ(recordsLineY(0, -44, false), 41);
    EXPECT_DOUBLE_EQ(recordsLineY(1, 0, false), 150);
    EXPECT_DOUBLE_EQ(recordsLineY(4, 0, false), 85 + 65 + 3 * 83);
    // With the last argument true, each gap between lines is 14 smaller, 51 for 65 and 69 for 83,
    // so the fifth line moves up from 399 to 343.
    EXPECT_DOUBLE_EQ(recordsLineY(4, 0, true), 85 + 51 + 3 * 69);
}

TEST(Records, MissingStoredRecordsAreZeroWithoutADateAndAFailedDatabaseCountsNothing) {
    ScopedZone zone("UTC");
    // Answers 0 for whatever span of time it is asked about, so a record above 0 can come only
    // from the stored ones.
    const auto none = [](std::int64_t, std::int64_t) { return std::int64_t{0}; };
    StoredRecords stored;
    stored.mostWeekCount = 4;
    stored.mostWeekDate = 0;  // 0 is no date
    const RecordsResult r = computeRecords(none, firstSecondOf(2026, 4, 8), stored, std::nullopt);
    EXPECT_EQ(r.mostWeekCount, 4);
    // The stored count of 4 beats the zeros and stays, but without a usable date the week line
    // shows its number and no sub-line.
    EXPECT_EQ(r.mostWeekDate, std::nullopt);
    EXPECT_FALSE(recordsLines(r)[3].sub);
    EXPECT_FALSE(recordsLines(r)[4].sub);  // a day record of 0 shows no date
}

TEST(Records, TheDateCompleteIndexComesWithTheSchemaForNewAndOldFiles) {
    eng::FakeClock clock;
    eng::ConsoleLogger log;
    const auto hasIndex = [](Database& db) {
        // Looks for the column in the index's SQL rather than for the index's name, so a second
        // index on the same column under another name would make the count 2 and fail the test.
        Statement s = db.prepare(
            "SELECT count(*) FROM sqlite_master WHERE type='index' AND tbl_name='missions' AND sql LIKE "
            "'%date_complete%'");
        return s.step() == StepResult::Row && s.columnInt(0) == 1;
    };
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "existing file" : "new file");
        auto db = Database::open(":memory:", clock, log);
        ASSERT_TRUE(db);
        if (existing) {
            // An existing table with a row in it but no index. It also lacks the three last report
            // columns that the table in SetUp has, so the setup has to cope with a narrower table.
            ASSERT_TRUE(db->exec(
                "CREATE TABLE missions (id INTEGER PRIMARY KEY autoincrement, text, level INTEGER, status INTEGER, "
                "date_assigned INTEGER DEFAULT 0, date_complete INTEGER DEFAULT 0, report_text, report_image, "
                "report_xp INTEGER); INSERT INTO missions (text, level, status, date_complete) VALUES ('kept', 1, 3, "
                "5);"));
        }
        Prefs prefs;
        prefs.qv_missionListVersion = 3;
        // The list path points to a file that is not there, so the table and its index have to
        // come about without it.
        setupDatabase(*db, prefs, "/nonexistent/MissionList.txt", clock, log);
        EXPECT_TRUE(hasIndex(*db));
        // A second start finds it there and adds nothing.
        setupDatabase(*db, prefs, "/nonexistent/MissionList.txt", clock, log);
        EXPECT_TRUE(hasIndex(*db));
        if (existing) {
            Statement s = db->prepare("SELECT date_complete FROM missions WHERE text='kept'");
            ASSERT_EQ(s.step(), StepResult::Row);
            // The row must survive both setups with its date intact, which rules out adding the
            // index by dropping the table and creating it anew.
            EXPECT_EQ(s.columnInt(0), 5);
        }
    }
}

}  // namespace
}  // namespace game
