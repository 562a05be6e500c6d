/*
 * Works out the streaks and best counts from completion times and turns them into the lines and
 * ribbons the screen shows. The database overload opens one transaction and passes a counter to
 * the general overload, which takes its counts through a callable. That one starts from the stored
 * records, scans days and then weeks backwards from now, and reuses the day counts for the weeks
 * they cover. Its result feeds the line builder, which compares record dates with the start of
 * today and of this week, so those must come from the same calendar functions.
 */
#include "game/progression/rules/records.hpp"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "game/progression/rules/calendar.hpp"

namespace game {

namespace {

constexpr std::array<const char*, ribbonColorCount> ribbonColors{"A_gold", "A_green", "A_pink", "A_red", "A_blue",
                                                                 "B_gold", "B_green", "B_pink", "B_red", "B_blue"};

// A stored 0 stands for no date; passed on as it is, it would be shown as a day around 1 January
// 1970.
std::optional<std::int64_t> dateOrNone(std::optional<std::int64_t> d) {
    if (!d || *d == 0) return std::nullopt;
    return d;
}

}  // namespace

RecordsResult computeRecords(const CountFn& count, std::int64_t now, const StoredRecords& stored,
                             std::optional<std::int64_t> earliest) {
    RecordsResult r;
    // Starting from the stored values means the scans can raise a record count but not lower it.
    r.mostWeekCount = stored.mostWeekCount.value_or(0);
    r.mostWeekDate = dateOrNone(stored.mostWeekDate);
    r.mostDayCount = stored.mostDayCount.value_or(0);
    r.mostDayDate = dateOrNone(stored.mostDayDate);
    const std::optional<CivilDate> today = localDate(now);
    if (!today) return r;  // a clock no calendar can place: nothing to count

    r.todayStart = dayStart(*today);
    const CivilDate monday = weekMonday(*today);
    r.weekStart = dayStart(monday);

    // A run cannot reach back past the first accomplishment: the bound of
    // the scans beyond their minimum, which no database can lift.
    const std::int64_t first = earliest.value_or(r.todayStart);

    // The end is the start of the next calendar day, not 86400 seconds later, so a day with a
    // clock change is counted whole.
    r.todayCount = count(r.todayStart, dayStart(addDays(*today, 1)));
    r.weekCount = count(r.weekStart, dayStart(addDays(monday, 7)));

    // Days: an equal count takes the record too, so among equal past days
    // the oldest one scanned ends up with it. Their counts are kept: a week
    // whose seven days were all scanned is their sum, no count of its own.
    std::vector<std::int64_t> daysAgo{r.todayCount};
    // An empty today doesn't break the run, because the day isn't over: counts of 0 today, 2
    // yesterday, 1 before that and then 0 give a streak of 2.
    r.dayStreak = r.todayCount > 0 ? 1 : 0;
    bool unbroken = true;
    std::int64_t end = r.todayStart;
    // The minimum number of days is scanned even after the streak breaks, since older days may
    // still hold the record; past the minimum, only an unbroken streak keeps the loop going.
    for (int k = 1; k <= minDaysScanned || (unbroken && end > first); ++k) {
        const std::int64_t start = dayStart(addDays(*today, -k));
        const std::int64_t c = count(start, end);
        daysAgo.push_back(c);
        ++r.daysScanned;
        if (c >= r.mostDayCount) {
            r.mostDayCount = c;
            r.mostDayDate = start;
        }
        if (unbroken) {
            if (c > 0)
                ++r.dayStreak;
            else
                unbroken = false;
        }
        // Each day ends where the later one starts, so the half-open ranges neither overlap nor
        // leave a gap.
        end = start;
    }

    // Weeks: a strictly greater count takes the record, so among equal
    // weeks the latest keeps it.
    r.weekStreak = r.weekCount > 0 ? 1 : 0;
    // This week is compared before the past ones, so an older week with the same count can't take
    // the record from it.
    if (r.weekCount > r.mostWeekCount) {
        r.mostWeekCount = r.weekCount;
        r.mostWeekDate = r.weekStart;
    }
    const std::size_t sinceMonday = static_cast<std::size_t>(weekdayFromMonday(*today));
    unbroken = true;
    end = r.weekStart;
    for (int k = 1; k <= minWeeksScanned || (unbroken && end > first); ++k) {
        const std::int64_t start = dayStart(addDays(monday, -7 * k));
        // Week k holds the days sinceMonday + 7k - 6 to sinceMonday + 7k ago.
        const std::size_t newest = sinceMonday + 7 * static_cast<std::size_t>(k) - 6;
        std::int64_t c = 0;
        // The oldest day of the week must be in daysAgo as well; a week covered in part is counted
        // by a query.
        if (newest + 6 < daysAgo.size()) {
            for (std::size_t d = newest; d <= newest + 6; ++d) c += daysAgo[d];
        } else {
            c = count(start, end);
        }
        ++r.weeksScanned;
        if (c > r.mostWeekCount) {
            r.mostWeekCount = c;
            r.mostWeekDate = start;
        }
        if (unbroken) {
            if (c > 0)
                ++r.weekStreak;
            else
                unbroken = false;
        }
        end = start;
    }

    // Moved out only now, because the week loop reads the day counts.
    r.dayCounts = std::move(daysAgo);
    // Today is compared last and must be strictly greater, so a tie leaves the record with the
    // earlier day.
    if (r.todayCount > r.mostDayCount) {
        r.mostDayCount = r.todayCount;
        r.mostDayDate = r.todayStart;
    }
    return r;
}

RecordsResult computeRecords(Database& db, std::int64_t now, const StoredRecords& stored, int* queries) {
    // One transaction around all the reads, so day sums and week counts describe the same state of
    // the database.
    Transaction readOnce(db);
    CompletionCounter counter(db);
    const std::optional<std::int64_t> first = counter.earliest();
    // std::ref hands over this counter rather than a copy, so the number read from it below
    // includes the calls made during the scans. The lookup of the earliest date counts as a query
    // too.
    RecordsResult r = computeRecords(std::ref(counter), now, stored, first);
    if (queries) *queries = counter.queries();
    readOnce.commit();
    return r;
}

// ---- What the screen shows ----------------------------------------------------

const char* ribbonColor(int index) {
    // In C++ the remainder of a negative number is negative, so the count is added and the
    // remainder taken again: -1 picks the last colour.
    return ribbonColors[((index % ribbonColorCount) + ribbonColorCount) % ribbonColorCount];
}

std::string ribbonFile(int k) { return fmt::format("Ribbon{}.png", ribbonColor(k)); }

// Each full set of colours starts a new row, shifted 5 right and 10 down: k = 0 lies at safeLeft +
// 47 and rowY, k = ribbonColorCount at safeLeft + 52 and rowY + 10.
RibbonPlace ribbonPlace(int k, double safeLeft, double rowY) {
    const int column = k % ribbonColorCount;
    const int row = k / ribbonColorCount;
    return {ribbonFile(k), safeLeft + 25 + (column + 1) * 22.0 + 5.0 * row, rowY + 10.0 * row};
}

SubLine streakMessage(StreakKind kind, std::int64_t streak, std::int64_t currentCount) {
    // Nothing done yet in the current day or week: a streak above 0 comes from earlier periods and
    // can still be kept, hence the reminder.
    if (currentCount <= 0) {
        if (streak <= 0) return {"Complete a mission to start a good habit...", colorRed};
        return {kind == StreakKind::Days ? "Complete a misison before midnight to keep your streak going..."
                                         : "Complete before midnight Sunday to keep your streak going...",
                colorRed};
    }
    // Indexed by the streak itself; entries 0 and 1 are blank because those streaks get their text
    // from the branch below. From 14 on, the closing text applies.
    static constexpr std::array<const char*, 14> messages{
        "",
        "",
        "Twice the style. Good follow-up!",
        "Three times is the start of a habit!",
        "Four square Mission living!",
        "Five times keeping you alive!",
        "Six degrees of creative adventure!",
        "Seven layers make a heavenly dip into life!",
        "You make our Octopus proud!",
        "Nine lives, good cat!",
        "Making memories to last a decade!",
        "The power of the double 1s supports you!",
        "1-2-3-4 your streak is making epic lore!",
        "Lucky 13, don't stop here!",
    };
    std::string text;
    if (streak <= 1)
        text = kind == StreakKind::Days ? "Every journey begins with a first step..."
                                        : "Accomplish a mission each week for a better life...";
    else if (streak < static_cast<std::int64_t>(messages.size()))
        text = messages[static_cast<std::size_t>(streak)];
    else
        text = "You are a super-star!";
    return {std::move(text), colorSuccess};
}

std::vector<RecordsLine> recordsLines(const RecordsResult& r) {
    std::vector<RecordsLine> lines;
    lines.push_back({fmt::format("Completes This Week: {}", r.weekCount), std::nullopt, r.weekCount});
    lines.push_back({fmt::format("Days in a row: {}", r.dayStreak),
                     streakMessage(StreakKind::Days, r.dayStreak, r.todayCount), r.dayStreak});
    lines.push_back({fmt::format("Weeks in a row: {}", r.weekStreak),
                     streakMessage(StreakKind::Weeks, r.weekStreak, r.weekCount), r.weekStreak});

    RecordsLine week{fmt::format("Most in a week: {}", r.mostWeekCount), std::nullopt, r.mostWeekCount};
    if (r.mostWeekDate)
        if (auto d = formatWeekDate(*r.mostWeekDate))
            week.sub = SubLine{
                *r.mostWeekDate == r.weekStart ? "Week of: " + *d + " - This week is your best yet!" : "Week of: " + *d,
                colorGlow};
    lines.push_back(std::move(week));

    RecordsLine day{fmt::format("Most in a Day: {}", r.mostDayCount), std::nullopt, r.mostDayCount};
    // The day scan accepts equal counts, so a record of 0 can carry a date; the count is checked
    // to keep that date off the screen.
    if (r.mostDayCount > 0 && r.mostDayDate) {
        if (*r.mostDayDate == r.todayStart)
            day.sub = SubLine{"Day of: Today! A new record day unfolds! Keep it going...", colorGlow};
        else if (auto d = formatDayDate(*r.mostDayDate))
            day.sub = SubLine{"Day of: " + *d, colorGlow};
    }
    lines.push_back(std::move(day));
    return lines;
}

double recordsLineY(int i, double safeTop, bool smallDevice) {
    double y = safeTop + 85;
    if (i >= 1) y += smallDevice ? 51 : 65;
    if (i >= 2) y += (i - 1) * (smallDevice ? 69 : 83);
    return y;
}

}  // namespace game
