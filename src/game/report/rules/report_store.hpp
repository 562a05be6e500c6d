#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "game/core/rules/database.hpp"

namespace game {

// The row of one mission as the report screen reads it. NULL columns read
// as empty texts and 0; an unreadable assignment time as absent.
struct ReportMission {
    std::int64_t id = 0;
    std::string text;
    std::int64_t level = 0;
    MissionStatus status = MissionStatus::Locked;
    std::optional<std::int64_t> date_assigned;
    std::int64_t date_complete = 0;
    std::string report_text;
    std::int64_t report_xp = 0;
    std::string report_twitter, report_facebook, report_instagram;
    bool accomplished() const { return status == MissionStatus::Accomplished; }
};

std::optional<ReportMission> readReportMission(Database& db, std::int64_t id);

// A first report stamps date_complete; an update of an Accomplished mission
// keeps it. report_image always receives the fixed marker.
enum class ReportKind { First, Update };
inline constexpr std::string_view reportImageMarker = "foo";
bool storeReport(Database& db, std::int64_t id, std::string_view reportText, std::int64_t reportXP, ReportKind kind);

// Missions ever accepted (any status above Available).
std::optional<std::int64_t> countAcceptedMissions(Database& db);

bool storeTweetId(Database& db, std::int64_t id, std::string_view tweetId);
bool storeFacebookResponse(Database& db, std::int64_t id, std::string_view response);

}  // namespace game
