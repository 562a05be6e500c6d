#pragma once
// The records and streaks of the trophy screen: missions accomplished
// today and this week, days and weeks in a row with at least one, and the
// best day and week with their dates. Recomputed from the database on every
// visit; the records only grow.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "game/core/rules/colors.hpp"
#include "game/core/rules/database.hpp"
#include "game/progression/rules/completion_store.hpp"

namespace game {

// The records as the preferences keep them; nothing = absent.
struct StoredRecords {
    std::optional<std::int64_t> mostWeekCount, mostWeekDate;
    std::optional<std::int64_t> mostDayCount, mostDayDate;
};

struct RecordsResult {
    std::int64_t todayStart = 0;  // T: today's local midnight
    std::int64_t weekStart = 0;   // W: this week's Monday 00:00
    std::int64_t todayCount = 0;
    std::int64_t weekCount = 0;
    std::int64_t dayStreak = 0;
    std::int64_t weekStreak = 0;
    // The records after this visit (a missing count is 0, a missing or zero
    // date is no date).
    std::int64_t mostWeekCount = 0;
    std::optional<std::int64_t> mostWeekDate;
    std::int64_t mostDayCount = 0;
    std::optional<std::int64_t> mostDayDate;
    // The accomplishments of each day scanned, by days ago (0: today).
    std::vector<std::int64_t> dayCounts;
    int daysScanned = 0;
    int weeksScanned = 0;  // weeks looked at, counted or summed from their days
};

// At least this many earlier days and weeks are scanned, and more while the
// run goes on unbroken.
inline constexpr int minDaysScanned = 90;
inline constexpr int minWeeksScanned = 20;

// A moment counts for the day and the week its date_complete lies in. Today
// and this week end at the next midnight and the next Monday: a mission
// reported while the phone's clock ran ahead belongs to a day that has not
// come yet, and counts there once it comes, not in every today until then.
// `count` gives the accomplishments in [start, end).
using CountFn = std::function<std::int64_t(std::int64_t start, std::int64_t end)>;
// `earliest` is the first accomplishment's date_complete: no run reaches
// further back, so the scans past their minimum stop there.
RecordsResult computeRecords(const CountFn& count, std::int64_t now, const StoredRecords& stored,
                             std::optional<std::int64_t> earliest);

// computeRecords on one connection: one prepared count, and one read
// transaction around all of them, so the file is locked and checked once
// rather than once per count (and every count sees the same missions).
RecordsResult computeRecords(Database& db, std::int64_t now, const StoredRecords& stored, int* queries = nullptr);

// --- What the screen shows ------------------------------------------------

inline constexpr int ribbonColorCount = 10;
// "A_gold", "A_green", ... "B_blue", in the order the ribbons take them.
const char* ribbonColor(int index);
// "Ribbon" + colour + ".png" for ribbon k (counting from 0).
std::string ribbonFile(int k);

struct RibbonPlace {
    std::string file;
    double x = 0, y = 0;  // centre
};
// Ribbons stand in rows of ten; each further row lies 5 right of and 10
// below the one before, on top of it. `rowY` is the first row's centre.
RibbonPlace ribbonPlace(int k, double safeLeft, double rowY);
inline constexpr double ribbonWidth = 20, ribbonHeight = 30;

enum class StreakKind { Days, Weeks };
struct SubLine {
    std::string text;
    ColorSpec color;
};
// The encouragement under a streak: red while the current day or week has
// nothing yet, green with the message for the streak otherwise.
SubLine streakMessage(StreakKind kind, std::int64_t streak, std::int64_t currentCount);

struct RecordsLine {
    std::string text;
    std::optional<SubLine> sub;
    std::int64_t ribbons = 0;
};
// The five lines, in screen order.
std::vector<RecordsLine> recordsLines(const RecordsResult& r);

// Where line i (0..4) lies, below the safe top.
double recordsLineY(int i, double safeTop, bool smallDevice);
inline constexpr double subLineGap = 18;
// The first ribbon row below a sub-line, and below line 1 (which has none).
inline constexpr double ribbonsBelowSubLine = 25;
inline constexpr double ribbonsBelowFirstLine = 29;

// The presentation's times in ms after the scene appeared; all 0 in fast mode.
struct RecordsTimes {
    std::int64_t line(int i) const { return fast ? 0 : 500 + 500 * i; }
    std::int64_t ribbon(int i, int k1) const { return fast ? 0 : line(i) + 200 * k1; }  // k1 counts from 1
    std::int64_t button() const { return fast ? 0 : 3000; }
    std::int64_t lineFade() const { return fast ? 0 : 200; }
    std::int64_t ribbonFade() const { return fast ? 0 : 300; }
    std::int64_t buttonFade() const { return fast ? 0 : 300; }
    bool fast = false;
};

}  // namespace game
