#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/core/rules/progress.hpp"

namespace game {

// An Active mission as setupNotifications reads it from the database.
struct ActiveMission {
    std::int64_t id = 0;
    std::string text;
    std::optional<std::int64_t> date_assigned;  // absent or not a number: "accepted now"
    std::int64_t level = 1;
};

// What a tapped mission warning hands to the deep link.
struct NotificationPayload {
    std::int64_t mid = 0;
    std::string missionText;
    friend bool operator==(const NotificationPayload&, const NotificationPayload&) = default;
};

inline constexpr std::string_view notificationSound = "harp_flourish_05.mp3";

// One local notification for the notification service.
struct NotificationRecord {
    std::int64_t delaySeconds = 0;  // from the moment of scheduling; may be 0 or below for a group notice
    std::string alert;
    int badge = 0;
    std::string sound = std::string(notificationSound);
    std::optional<NotificationPayload> payload;  // mission warnings only
};

struct NotificationPlan {
    int badge = 0;                            // the icon badge to set now: the full Active count
    int finalBadge = 0;                       // after missions past their limit were taken off
    std::vector<NotificationRecord> records;  // in scheduling order
    std::vector<std::string> logLines;        // in the order the game logs them
};

inline constexpr std::size_t maxWalkedMissions = 14;
inline constexpr std::size_t dailyNoticeLimit = 14;

extern const std::array<std::string_view, 14> dailyNotificationTexts;
extern const std::array<std::string_view, 12> monthlyNotificationTexts;

// The player's night: from startHour:00 to endHour:00 local time, across
// midnight when the start is the later hour. Equal hours are no quiet hours.
struct QuietHours {
    int startHour = 22;  // 0..23
    int endHour = 7;     // 0..23
};

// The quiet period [from, to) that moment `t` lies in, if any. Both ends are
// local clock hours found by the calendar, so a night across a DST change is
// an hour shorter or longer.
struct QuietPeriod {
    std::int64_t from = 0, to = 0;
};
std::optional<QuietPeriod> quietPeriodAt(std::int64_t t, const QuietHours& quiet);

// When a notice due at `t` is delivered: at `t` outside the quiet hours, else
// at their end; a warning whose mission ends (`limit`) before that end comes
// at their start instead, or at `now` when they have already begun.
std::int64_t deliveryTime(std::int64_t t, std::int64_t now, std::optional<std::int64_t> limit, const QuietHours& quiet);

// setupNotifications as a plan: everything to schedule after cancelling the
// whole pending schedule. activeMissions are the Active missions newest
// first (only the first 14 are walked); activeCount is the full Active count.
// With quiet hours, every notice is moved by deliveryTime.
NotificationPlan planNotifications(std::span<const ActiveMission> activeMissions, std::int64_t activeCount,
                                   std::int64_t now, DoubleTime doubleTime,
                                   std::optional<QuietHours> quiet = std::nullopt);

// --- The deep link of a tapped warning -----------------------------------------

// The mission a tapped notification names: `mid` as a whole number within
// the range of ids. A text ("319"), a fraction (3.5) or a number too large
// for an id names none; a payload may come from anywhere.
std::optional<std::int64_t> payloadMissionId(const nlohmann::json& custom);

// Why the deep link to mission `mid` does not open its report, or nothing
// when it does: only a mission the player has accepted and not yet
// reported (Active, or Expired and so open to re-activation) is opened, or
// a stale reminder would let a Locked or Available mission be reported.
// `status` is the mission's row status, absent when there is no such row.
std::optional<std::string> deepLinkRefusal(std::int64_t mid, std::optional<std::int64_t> status);

// --- The iOS soft ask -------------------------------------------------------

enum class SoftAskAction { SetUp, Ask, Wait };

struct SoftAskDecision {
    SoftAskAction action = SoftAskAction::Wait;
    std::int64_t minutesToWait = 0;  // Wait only; whole minutes, rounded up
    std::string logLine;
};

// What redoNotifications does on iOS, from qv_acceptedNotify and
// qv_askNotifyAfter. Other platforms always set up at once.
SoftAskDecision softAskDecision(bool acceptedNotify, std::int64_t now, std::int64_t askAfter);

// qv_askNotifyAfter after a "Not Now": the ask returns after 1, 4, 9 … days.
// extendedCount is qv_askNotifyExtended after counting this answer.
std::int64_t nextAskAfter(std::int64_t now, std::int64_t extendedCount);

inline constexpr std::string_view softAskTitle = "Level up your Life";
inline constexpr std::string_view softAskMessage =
    "Plumora is designed to enhance your life on an ongoing basis. \n\n"
    "Can we send you app notifications about your missions?";
inline constexpr std::string_view softAskNotNow = "Not Now";        // button 1
inline constexpr std::string_view softAskYesPlease = "Yes Please";  // button 2
inline constexpr int softAskNotNowButton = 1;
inline constexpr int softAskYesPleaseButton = 2;

}  // namespace game
