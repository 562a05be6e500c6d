#pragma once
// Local calendar days and weeks for the records. Days run from local
// midnight to the next local midnight and weeks from Monday 00:00; both are
// found from the local date by calendar arithmetic, so a 23- or 25-hour day
// (or Lord Howe's half-hour change) is still exactly one day. The process
// time zone (TZ) decides what "local" is.

#include <cstdint>
#include <optional>
#include <string>

namespace game {

// A date of the proleptic Gregorian calendar.
struct CivilDate {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

// Days since 1970-01-01 and back; exact for any date.
std::int64_t daysFromCivil(const CivilDate& d);
CivilDate civilFromDays(std::int64_t days);
CivilDate addDays(const CivilDate& d, std::int64_t days);
// 0 for Monday up to 6 for Sunday.
int weekdayFromMonday(const CivilDate& d);

// The local date of a moment; nothing when the C library cannot say
// (a moment billions of years away).
std::optional<CivilDate> localDate(std::int64_t unixSeconds);

// The first moment of a local date: its midnight, or, where the clocks
// skip midnight that day, the moment they jump to.
std::int64_t dayStart(const CivilDate& d);

// The Monday of the week a date lies in.
CivilDate weekMonday(const CivilDate& d);

// Dates as the records show them, in English whatever the locale:
// "March 02, 2026" and "Monday March 02, 2026". Nothing for a moment that
// has no local date.
std::optional<std::string> formatWeekDate(std::int64_t unixSeconds);
std::optional<std::string> formatDayDate(std::int64_t unixSeconds);

}  // namespace game
