/*
 * Works out a mission row's height, text positions and colour from its status, remaining seconds
 * and measured text heights, and reads two things about report photos: the mission id in a file
 * name and the pixel size in a JPEG header. Nothing is stored between calls. The row's height and
 * the positions inside it are separate formulas built on the same spacing, so a number changed in
 * one has to be checked against the others.
 */
#include "game/missions/rules/mission_list.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "game/core/rules/database.hpp"
#include "game/core/rules/progress.hpp"

namespace game {

namespace {
constexpr MissionStatus active = MissionStatus::Active;
constexpr MissionStatus accomplished = MissionStatus::Accomplished;
constexpr MissionStatus expired = MissionStatus::Expired;
constexpr std::int64_t lastHourSeconds = 3600;
}  // namespace

double missionRowFontSize(double tabletOffset) { return tabletOffset > 0 ? 16 : 18; }

double missionTextWidth(double contentWidth) { return contentWidth - 58; }

double reportTextWidth(double actualContentWidth) { return actualContentWidth - 10; }

Size thumbnailBound(double contentWidth, double tabletOffset) { return {contentWidth - 60, 200 - tabletOffset}; }

std::string missionPhotoName(std::int64_t missionId) { return fmt::format("mimage_{}.jpg", missionId); }

std::optional<std::int64_t> missionOfPhotoName(std::string_view name) {
    constexpr std::string_view prefix = "mimage_", suffix = ".jpg";
    // At least one character must stand between prefix and suffix; this also keeps the length
    // computed below from wrapping around.
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return std::nullopt;
    const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    std::int64_t id = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    // A number too large for 64 bits sets ec; in "mimage_7a.jpg" parsing stops at the a, short of
    // the end.
    if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    // "mimage_07.jpg" or "mimage_+7.jpg" is no mission's photo.
    if (missionPhotoName(id) != name) return std::nullopt;
    return id;
}

// Text up to 25 high gets the floor of 32; 40 gives 47. SceneList::loadRows divides by the result
// for 0, so the floor must stay above zero.
double missionBaseHeight(double missionTextHeight) { return std::max(32.0, missionTextHeight + 7); }

// Of the 6, photoCentreY leaves 4 below the photo, so 2 remain above it.
double photoShare(std::optional<double> fittedPhotoHeight) { return fittedPhotoHeight ? *fittedPhotoHeight + 6 : 0; }

bool showsReport(ListView view, MissionStatus status) { return view == ListView::Expanded && status == accomplished; }

double missionRowHeight(ListView view, MissionStatus status, double baseHeight, double reportTextHeight,
                        double photoShareHeight) {
    if (showsReport(view, status)) return baseHeight + reportTextHeight + photoShareHeight;
    return baseHeight;
}

bool expiresOnBuild(MissionStatus status, std::int64_t secondsLeft) {
    return status == active && timeLimitPassed(secondsLeft);
}

bool offersReactivation(MissionStatus status, std::int64_t secondsLeft) {
    return status == expired || expiresOnBuild(status, secondsLeft);
}

// There is no lower bound: an Active row already past its limit counts too.
bool closeToExpiry(MissionStatus status, std::int64_t secondsLeft) {
    return status == active && secondsLeft <= lastHourSeconds;
}

bool showsTimeLeft(MissionStatus status) { return status == active || status == expired; }

Rgba rowColor(MissionStatus status, std::int64_t secondsLeft) {
    // Tested before the time, because an accomplished mission's limit may have passed long ago.
    if (status == accomplished) return completeColor;
    return timeLimitPassed(secondsLeft) ? expiredColor : defaultColor;
}

double missionTextTop(double fontSize, double drawnTextHeight) {
    if (drawnTextHeight > 25) return 2;
    // Size 18 starts at 4 and size 16 at 5, so both centre on the same line.
    return 4 + (18 - fontSize) / 2;
}

double reportTextTop(double missionTextHeight) { return std::max(26.0, missionTextHeight + 2); }

double photoCentreY(double rowHeight, double photoHeight) { return rowHeight - 4 - photoHeight / 2; }

std::optional<Size> jpegPixelSize(std::string_view bytes) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const auto word = [&](std::size_t i) { return static_cast<unsigned>(byte(i) << 8 | byte(i + 1)); };
    if (bytes.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return std::nullopt;
    std::size_t i = 2;
    while (i < bytes.size()) {
        if (byte(i) != 0xFF) return std::nullopt;  // lost the segment chain: not a file we can read
        // Any number of fill bytes may stand before a marker.
        while (i < bytes.size() && byte(i) == 0xFF) ++i;
        if (i >= bytes.size()) return std::nullopt;
        const unsigned marker = byte(i++);
        // Markers that stand alone, without a length.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
        // The image data starts (or the file ends) before any frame header.
        if (marker == 0xDA || marker == 0xD9) return std::nullopt;
        if (i + 2 > bytes.size()) return std::nullopt;
        const unsigned length = word(i);
        // The length counts its own two bytes, so a smaller value is corrupt.
        if (length < 2) return std::nullopt;
        // Start-of-frame markers: every C0..CF except DHT (C4), JPG (C8) and DAC (CC).
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // From i come two bytes of length, one of precision, two of height and two of width,
            // big-endian: 00 11 08 01 E0 02 80 gives 640 wide, 480 high.
            if (length < 7 || i + 7 > bytes.size()) return std::nullopt;
            const unsigned height = word(i + 3), width = word(i + 5);
            if (width == 0 || height == 0) return std::nullopt;
            return Size{static_cast<double>(width), static_cast<double>(height)};
        }
        // i still stands on the length field, so this lands on the next marker; a segment running
        // past the given bytes ends the loop with no size.
        i += length;
    }
    return std::nullopt;
}

}  // namespace game
