#include "game/hub/rules/notification_plan.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

#include <fmt/format.h>

#include "game/core/rules/database.hpp"

namespace game {

const std::array<std::string_view, 14> dailyNotificationTexts{
    "Plumora has new missions for you!",
    "Come level up your life!",
    "Plumora invites you to step out of your routine!",
    "Do you dare to take on a new Mission?",
    "Plumora is ready to invigorate your life!",
    "Your mission, should you choose to accept it, is...",
    "Mission yourself for a better Me",
    "Fun self-growth awaits",
    "Plumora has silly quests for you",
    "Explore yourself through Missions",
    "Weird and wonderful missions",
    "Plumora Misses Me",
    "Level up your real life...",
    "Self-development and adventure combined",
};

const std::array<std::string_view, 12> monthlyNotificationTexts{
    "Plumora offers you new adventures...",
    "Plumora invites you to level up your life!",
    "Add some spice to your life",
    "Invigorate your life...",
    "Do you dare to take on a new Mission?",
    "Mission yourself for a better Me",
    "Plumora has new missions for you!",
    "Level up your life, take on a Mission!",
    "Step outside your routine with Plumora!",
    "Hilarious and profound: Plumora",
    "Grow yourself with zany Missions",
    "Life isn't about finding yourself. Life is about creating yourself!",
};

namespace {

constexpr std::int64_t hour = 3600;
constexpr std::int64_t day = 86400;

// Missions accepted in one sitting expire within minutes of each other; the
// player gets one notice for the bunch instead of a warning each.
constexpr std::int64_t groupGap = 900;
constexpr std::int64_t groupThreshold = 3;

// The grouping test. Walking newest first, a mission with more than an hour
// left joins the group when its remaining time lies within 900 s (either
// way, inclusive) of the remaining time of the mission walked just before
// it. previous starts at 0, so the first mission walked is always warned on
// its own, and so is the first mission of every bunch.
bool countedIntoGroup(std::int64_t remaining, std::int64_t previous) {
    // Unsigned, so that the distance between two absurd times cannot overflow.
    const auto r = static_cast<std::uint64_t>(remaining);
    const auto p = static_cast<std::uint64_t>(previous);
    const std::uint64_t gap = remaining > previous ? r - p : p - r;
    return gap <= static_cast<std::uint64_t>(groupGap);
}

int clampBadge(std::int64_t count) {
    return static_cast<int>(std::clamp<std::int64_t>(count, 0, std::numeric_limits<int>::max()));
}

// Delay of a notice due `lead` seconds before a limit that is `remaining`
// seconds away. Times read from a damaged database saturate instead of
// overflowing.
std::int64_t delayBefore(std::int64_t remaining, std::int64_t lead) {
    std::int64_t delay = 0;
    if (__builtin_sub_overflow(remaining, lead - 1, &delay)) return std::numeric_limits<std::int64_t>::min();
    return delay;
}

// Local dates and hours by the process time zone. mktime with the DST flag
// left to it resolves an hour that a spring change skips to the hour after.
struct LocalDay {
    int year, month, day;
};

std::optional<LocalDay> localDayOf(std::int64_t t) {
    const auto tt = static_cast<std::time_t>(t);
    std::tm tm{};
    if (!localtime_r(&tt, &tm)) return std::nullopt;
    return LocalDay{tm.tm_year, tm.tm_mon, tm.tm_mday};
}

std::int64_t localMoment(const LocalDay& d, int dayOffset, int hourOfDay) {
    std::tm tm{};
    tm.tm_year = d.year;
    tm.tm_mon = d.month;
    tm.tm_mday = d.day + dayOffset;  // mktime carries it into the month
    tm.tm_hour = hourOfDay;
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm));
}

}  // namespace

std::optional<QuietPeriod> quietPeriodAt(std::int64_t t, const QuietHours& quiet) {
    if (quiet.startHour == quiet.endHour) return std::nullopt;
    if (quiet.startHour < 0 || quiet.startHour > 23 || quiet.endHour < 0 || quiet.endHour > 23) return std::nullopt;
    const auto today = localDayOf(t);
    if (!today) return std::nullopt;
    // A night that began yesterday evening, or one that begins today.
    const int endsNextDay = quiet.startHour > quiet.endHour ? 1 : 0;
    for (int back = 1; back >= 0; --back) {
        const QuietPeriod p{localMoment(*today, -back, quiet.startHour),
                            localMoment(*today, -back + endsNextDay, quiet.endHour)};
        if (t >= p.from && t < p.to) return p;
    }
    return std::nullopt;
}

std::int64_t deliveryTime(std::int64_t t, std::int64_t now, std::optional<std::int64_t> limit,
                          const QuietHours& quiet) {
    const auto p = quietPeriodAt(t, quiet);
    if (!p) return t;
    if (!limit || p->to < *limit) return p->to;
    return std::max(p->from, now);
}

NotificationPlan planNotifications(std::span<const ActiveMission> activeMissions, std::int64_t activeCount,
                                   std::int64_t now, DoubleTime doubleTime, std::optional<QuietHours> quiet) {
    NotificationPlan plan;
    // `remaining`: a warning's mission limit, from now.
    auto schedule = [&plan, &quiet, now](std::int64_t delay, std::string alert, int badge,
                                         std::optional<NotificationPayload> payload = std::nullopt,
                                         std::optional<std::int64_t> remaining = std::nullopt) {
        // Far-off or absurd times (a damaged row) are no one's night.
        constexpr std::int64_t farOff = std::int64_t{1} << 40;
        if (quiet && delay > -farOff && delay < farOff) {
            std::optional<std::int64_t> limit;
            if (remaining && *remaining > -farOff && *remaining < farOff) limit = now + *remaining;
            delay = deliveryTime(now + delay, now, limit, *quiet) - now;
        }
        plan.logLines.push_back(fmt::format("scheduleNotification QV in {}: {}", delay, alert));
        plan.records.push_back(
            NotificationRecord{delay, std::move(alert), badge, std::string(notificationSound), std::move(payload)});
    };
    plan.logLines.emplace_back("QVE_Notifications setupNotifications()");

    int badge = clampBadge(activeCount);
    plan.badge = badge;
    std::size_t scheduled = 0;
    std::int64_t previous = 0;
    std::int64_t grouped = 0;

    const auto walked = activeMissions.first(std::min(activeMissions.size(), maxWalkedMissions));
    for (const ActiveMission& mission : walked) {
        const std::int64_t remaining = missionTimeRemaining(mission.date_assigned, mission.level, now, doubleTime);
        plan.logLines.push_back(fmt::format("timeLeft: {}", remaining));

        if (remaining > hour) {
            if (countedIntoGroup(remaining, previous)) {
                ++grouped;
            } else {
                const NotificationPayload payload{mission.id, mission.text};
                schedule(delayBefore(remaining, hour),
                         fmt::format("Plumora: \"{}\" will expire in 1 hour!", mission.text), badge, payload,
                         remaining);
                ++scheduled;
                if (remaining > day) {
                    schedule(delayBefore(remaining, day),
                             fmt::format("Plumora: 24 hours left to \"{}\"!", mission.text), badge, payload, remaining);
                    ++scheduled;
                }
            }
        }
        // Past its limit, though the list has not marked it Expired yet: it no
        // longer counts on the icon of notices delivered after it.
        if (remaining <= 0 && badge > 0) --badge;
        previous = remaining;
    }
    plan.finalBadge = badge;

    if (grouped > groupThreshold) {
        // Delays follow the last mission walked, which may already have less
        // than an hour (or a day) left: the service gets a delay of 0 or below.
        const std::string notice = fmt::format("You have {} Missions close to expiring...", grouped);
        schedule(delayBefore(previous, hour), notice, badge, std::nullopt, previous);
        schedule(delayBefore(previous, day), notice, badge, std::nullopt, previous);
        ++scheduled;  // the pair counts once against the 14
    }

    for (std::size_t i = 1; scheduled < dailyNoticeLimit; ++i, ++scheduled)
        schedule(day * static_cast<std::int64_t>(i) + 1, std::string(dailyNotificationTexts[i - 1]), badge);

    for (std::size_t i = 1; i <= monthlyNotificationTexts.size(); ++i)
        schedule(day * 30 * static_cast<std::int64_t>(i) + 1, std::string(monthlyNotificationTexts[i - 1]), badge);
    return plan;
}

SoftAskDecision softAskDecision(bool acceptedNotify, std::int64_t now, std::int64_t askAfter) {
    if (acceptedNotify) return {SoftAskAction::SetUp, 0, "QVE_Notifications soft ask accepted, set them up..."};
    if (now > askAfter) return {SoftAskAction::Ask, 0, "QVE_Notifications soft asking..."};
    std::int64_t wait = 0;
    if (__builtin_sub_overflow(askAfter, now, &wait)) wait = std::numeric_limits<std::int64_t>::max();
    const std::int64_t minutes = wait / 60 + (wait % 60 != 0 ? 1 : 0);
    return {SoftAskAction::Wait, minutes,
            fmt::format("QVE_Notifications Waiting for timing, now: {} askAt: {} minutes to wait: {}", now, askAfter,
                        minutes)};
}

std::int64_t nextAskAfter(std::int64_t now, std::int64_t extendedCount) {
    std::int64_t wait = 0;
    std::int64_t at = 0;
    if (__builtin_mul_overflow(extendedCount, extendedCount, &wait) || __builtin_mul_overflow(wait, day, &wait) ||
        __builtin_add_overflow(now, wait, &at))
        return std::numeric_limits<std::int64_t>::max();  // so many refusals: never ask again
    return at;
}

std::optional<std::int64_t> payloadMissionId(const nlohmann::json& custom) {
    if (!custom.is_object()) return std::nullopt;
    const auto mid = custom.find("mid");
    if (mid == custom.end()) return std::nullopt;
    if (mid->is_number_unsigned()) {
        const auto u = mid->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (mid->is_number_integer()) return mid->get<std::int64_t>();
    if (mid->is_number_float()) {
        // A platform that hands every number over as a double still means
        // 3 by 3.0; it does not mean 3 by 3.5.
        const double d = mid->get<double>();
        if (!std::isfinite(d) || d != std::floor(d) || std::abs(d) >= 9.0e18) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::optional<std::string> deepLinkRefusal(std::int64_t mid, std::optional<std::int64_t> status) {
    if (!status) return fmt::format("Deep link to mission {} refused: no such mission", mid);
    switch (*status) {
        case toInt(MissionStatus::Active):
        case toInt(MissionStatus::Expired):
            return std::nullopt;
        case toInt(MissionStatus::Locked):
            return fmt::format("Deep link to mission {} refused: it is Locked", mid);
        case toInt(MissionStatus::Available):
            return fmt::format("Deep link to mission {} refused: it was never accepted", mid);
        case toInt(MissionStatus::Accomplished):
            return fmt::format("Deep link to mission {} refused: it is already accomplished", mid);
        default:
            return fmt::format("Deep link to mission {} refused: unknown status {}", mid, *status);
    }
}

}  // namespace game
