#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "game/core/rules/colors.hpp"
#include "game/core/rules/image_fit.hpp"

#include "game/core/rules/database.hpp"

namespace game {

// qv_expandedList as an argument: the expanded view adds the report text and
// photo of every Accomplished mission.
enum class ListView { Compact, Expanded };

// After its first screen, the list reads this many missions a frame: about
// a millisecond each on a desktop, so a phone's frame has room for them.
inline constexpr std::int64_t listReadRows = 500;

// Text of a mission row: 18 points, 16 on tablets (tabletOffset above 0).
double missionRowFontSize(double tabletOffset);
// Every text of a row that is not the mission text is drawn at this size.
inline constexpr double listTextSize = 18;
// The mission text wraps short of the time column.
double missionTextWidth(double contentWidth);
// The report text runs to the right edge of the row.
double reportTextWidth(double actualContentWidth);

// Photos are fitted into this box, enlarging allowed: 260 × 200 on phones,
// 260 × 180 on tablets.
Size thumbnailBound(double contentWidth, double tabletOffset);
// The report photo of a mission in the documents directory.
std::string missionPhotoName(std::int64_t missionId);
// The mission whose report photo a file of that name is; nothing for any
// other name (only the name missionPhotoName gives counts).
std::optional<std::int64_t> missionOfPhotoName(std::string_view name);

// The one-line part of a row: the mission text plus a little air, never
// lower than a finger needs.
double missionBaseHeight(double missionTextHeight);
// What a photo adds to its row: its fitted height and a gap; nothing without one.
double photoShare(std::optional<double> fittedPhotoHeight);

// Only Accomplished rows carry a report, and only the expanded view shows it.
bool showsReport(ListView view, MissionStatus status);
double missionRowHeight(ListView view, MissionStatus status, double baseHeight, double reportTextHeight,
                        double photoShareHeight);

// An Active mission whose limit has passed, found while the list is built:
// it is written as Expired.
bool expiresOnBuild(MissionStatus status, std::int64_t secondsLeft);
// A tap on this row offers re-activation: Expired, or Active but run out
// while the list was shown.
bool offersReactivation(MissionStatus status, std::int64_t secondsLeft);
// An Active mission in its last hour: the list starts redrawing every second.
bool closeToExpiry(MissionStatus status, std::int64_t secondsLeft);
// Active and Expired rows show the remaining time; Accomplished a check mark.
bool showsTimeLeft(MissionStatus status);

// The colour of a row's texts. An Expired mission whose limit has grown again
// (doubled limits) shows its time in the running colour.
Rgba rowColor(MissionStatus status, std::int64_t secondsLeft);

// Where the texts of a row sit, from the row's top.
// The mission text is centred on the phone line; once it wraps it moves up.
double missionTextTop(double fontSize, double drawnTextHeight);
double reportTextTop(double missionTextHeight);
// The photo's centre: its bottom edge 4 above the row's bottom.
double photoCentreY(double rowHeight, double photoHeight);

// The pixel size stored in a JPEG's frame header, read from the file's first
// bytes, without decoding it. Nothing when the bytes are not a JPEG or end
// before the frame header.
std::optional<Size> jpegPixelSize(std::string_view bytes);

}  // namespace game
