#include "game/progression/rules/calendar.hpp"

#include <array>
#include <ctime>

#include <fmt/format.h>

namespace game {

namespace {

constexpr std::array<const char*, 12> monthNames{"January", "February", "March",     "April",   "May",      "June",
                                                 "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<const char*, 7> weekdayNames{"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                  "Friday", "Saturday", "Sunday"};

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool localParts(std::int64_t t, std::tm& out) {
    const std::time_t tt = static_cast<std::time_t>(t);
    return localtime_r(&tt, &out) != nullptr;
}

// Ordering of a moment's local date against a date: -1 before, 0 on, 1 after.
int compareLocalDate(std::int64_t t, std::int64_t targetDays) {
    std::tm tm{};
    if (!localParts(t, tm)) return t < 0 ? -1 : 1;
    const std::int64_t days = daysFromCivil({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday});
    return days < targetDays ? -1 : (days > targetDays ? 1 : 0);
}

}  // namespace

// Howard Hinnant's days-from-civil and its inverse.
std::int64_t daysFromCivil(const CivilDate& d) {
    const std::int64_t y = static_cast<std::int64_t>(d.year) - (d.month <= 2 ? 1 : 0);
    const std::int64_t era = floorDiv(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t m = d.month;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d.day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

CivilDate civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int>(y + (m <= 2 ? 1 : 0)), static_cast<int>(m), static_cast<int>(d)};
}

CivilDate addDays(const CivilDate& d, std::int64_t days) { return civilFromDays(daysFromCivil(d) + days); }

int weekdayFromMonday(const CivilDate& d) {
    // 1970-01-01 was a Thursday.
    const std::int64_t z = daysFromCivil(d);
    return static_cast<int>(((z + 3) % 7 + 7) % 7);
}

CivilDate weekMonday(const CivilDate& d) { return addDays(d, -weekdayFromMonday(d)); }

std::optional<CivilDate> localDate(std::int64_t unixSeconds) {
    std::tm tm{};
    if (!localParts(unixSeconds, tm)) return std::nullopt;
    return CivilDate{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

std::int64_t dayStart(const CivilDate& d) {
    const std::int64_t target = daysFromCivil(d);
    // The usual case: mktime finds midnight, and the second before it
    // belongs to the day before.
    std::tm tm{};
    tm.tm_year = d.year - 1900;
    tm.tm_mon = d.month - 1;
    tm.tm_mday = d.day;
    tm.tm_isdst = -1;
    const std::time_t guess = std::mktime(&tm);
    if (guess != static_cast<std::time_t>(-1)) {
        const std::int64_t g = guess;
        std::tm at{};
        if (localParts(g, at) && at.tm_hour == 0 && at.tm_min == 0 && at.tm_sec == 0 &&
            compareLocalDate(g, target) == 0 && compareLocalDate(g - 1, target) < 0)
            return g;
    }
    // Midnight skipped by the clocks, or given twice (the later one came
    // back): the day starts at the first moment whose local date is this
    // date. Local dates only move forward, and every zone lies within a day
    // of UTC, so a search around UTC midnight finds it.
    std::int64_t lo = target * 86400 - 2 * 86400;  // before the day
    std::int64_t hi = target * 86400 + 2 * 86400;  // on or after it
    while (hi - lo > 1) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (compareLocalDate(mid, target) < 0)
            lo = mid;
        else
            hi = mid;
    }
    return hi;
}

std::optional<std::string> formatWeekDate(std::int64_t unixSeconds) {
    std::tm tm{};
    if (!localParts(unixSeconds, tm) || tm.tm_year > 9999 - 1900 || tm.tm_year < -1900) return std::nullopt;
    return fmt::format("{} {:02}, {:04}", monthNames[tm.tm_mon], tm.tm_mday, tm.tm_year + 1900);
}

std::optional<std::string> formatDayDate(std::int64_t unixSeconds) {
    std::tm tm{};
    if (!localParts(unixSeconds, tm) || tm.tm_year > 9999 - 1900 || tm.tm_year < -1900) return std::nullopt;
    // tm_wday counts from Sunday.
    return fmt::format("{} {} {:02}, {:04}", weekdayNames[(tm.tm_wday + 6) % 7], monthNames[tm.tm_mon], tm.tm_mday,
                       tm.tm_year + 1900);
}

}  // namespace game
