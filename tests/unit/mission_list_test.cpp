/*
 * Checks the rules behind a list of missions: row heights, colours, expiry, photo file names and
 * the pixel size read from a JPEG header. No database is opened; the functions get plain values
 * and the results are compared with written-out numbers. Several tests sit on both sides of a
 * border, such as 0 and 1 second left or a text height of 25 and 26, because separate functions
 * have to switch at the same point.
 */
#include "game/missions/rules/mission_list.hpp"

#include <string>

#include <gtest/gtest.h>

#include "game/core/rules/database.hpp"
#include "game/core/rules/progress.hpp"

namespace game {
namespace {

constexpr MissionStatus active = MissionStatus::Active;
constexpr MissionStatus accomplished = MissionStatus::Accomplished;
constexpr MissionStatus expired = MissionStatus::Expired;
// Both in seconds, the unit of every time left in these tests.
constexpr std::int64_t day = 86400, hour = 3600;

TEST(MissionList, SizesOnPhonesAndTablets) {
    EXPECT_EQ(missionRowFontSize(0), 18);
    EXPECT_EQ(missionRowFontSize(20), 16);
    EXPECT_EQ(missionTextWidth(320), 262);
    EXPECT_EQ(reportTextWidth(360), 350);
    EXPECT_EQ(thumbnailBound(320, 0), (Size{260, 200}));
    EXPECT_EQ(thumbnailBound(320, 20), (Size{260, 180}));
    EXPECT_EQ(missionPhotoName(42), "mimage_42.jpg");
}

TEST(MissionList, OnlyTheNameOfAMissionsPhotoNamesItsMission) {
    EXPECT_EQ(missionOfPhotoName("mimage_42.jpg"), 42);
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold, so a conversion
    // through floating point would return a neighbour.
    EXPECT_EQ(missionOfPhotoName(missionPhotoName(9007199254740993)), 9007199254740993);
    // A name counts only if missionPhotoName() could have written it: 07 and +7 would parse as 7
    // but are refused. The twenty nines do not fit in 64 bits and must give nullopt, not a wrapped
    // number.
    for (const char* other :
         {"mimage_.jpg", "mimage_07.jpg", "mimage_+7.jpg", "mimage_7.jpeg", "mimage_7.jpg.tmp", "mimage_temp_1_2.jpg",
          "xmimage_7.jpg", "mimage_99999999999999999999.jpg", "QV_data.db", ""})
        EXPECT_EQ(missionOfPhotoName(other), std::nullopt) << other;
}

// The base is the text height plus 7, at least 32: 44 gives 51, 21 gives 32. An expanded
// Accomplished row adds the report height and the photo height plus 6, so 21, 40 and 200 give 32 +
// 40 + 206 = 278.
TEST(MissionList, RowHeightFromMeasuredParts) {
    struct Case {
        const char* name;
        ListView view;
        MissionStatus status;
        double textHeight, reportHeight;
        // nullopt means no photo and adds nothing, not even the 6 that goes with one.
        std::optional<double> photoHeight;
        double want;
    };
    const Case cases[] = {
        // A one-line text is shorter than a finger: the row keeps 32.
        {"short text", ListView::Compact, active, 21, 0, std::nullopt, 32},
        {"exactly 25 + 7", ListView::Compact, active, 25, 0, std::nullopt, 32},
        {"two lines", ListView::Compact, active, 44, 0, std::nullopt, 51},
        {"accomplished, compact", ListView::Compact, accomplished, 21, 40, 200.0, 32},
        {"accomplished, expanded", ListView::Expanded, accomplished, 21, 40, 200.0, 32 + 40 + 206},
        {"accomplished, expanded, text only", ListView::Expanded, accomplished, 44, 63, std::nullopt, 51 + 63},
        {"accomplished, expanded, photo only", ListView::Expanded, accomplished, 21, 0, 130.0, 32 + 136},
        // Only Accomplished rows grow, whatever was measured for the others.
        {"active, expanded", ListView::Expanded, active, 21, 40, 200.0, 32},
        {"expired, expanded", ListView::Expanded, expired, 44, 40, 200.0, 51},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double base = missionBaseHeight(c.textHeight);
        EXPECT_DOUBLE_EQ(missionRowHeight(c.view, c.status, base, c.reportHeight, photoShare(c.photoHeight)), c.want);
    }
}

TEST(MissionList, ExpiryAndReactivation) {
    struct Case {
        MissionStatus status;
        std::int64_t secondsLeft;
        bool expiresOnBuild, offersReactivation, showsTime;
    };
    // The border lies between 1 and 0 seconds: at 0 the time has already run out. An Expired
    // mission offers reactivation whatever its seconds, and an Accomplished one ignores them.
    const Case cases[] = {
        {active, 5 * day, false, false, true},
        {active, 1, false, false, true},
        {active, 0, true, true, true},
        {active, -40 * day, true, true, true},
        {expired, 0, false, true, true},
        // Doubled limits gave an Expired mission time again: it stays Expired.
        {expired, 2 * day, false, true, true},
        {accomplished, 0, false, false, false},
        {accomplished, 3 * hour, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toInt(c.status));
        SCOPED_TRACE(c.secondsLeft);
        EXPECT_EQ(expiresOnBuild(c.status, c.secondsLeft), c.expiresOnBuild);
        EXPECT_EQ(offersReactivation(c.status, c.secondsLeft), c.offersReactivation);
        EXPECT_EQ(showsTimeLeft(c.status), c.showsTime);
    }
}

TEST(MissionList, TheCrossAndTheDecisionFollowTheSameSeconds) {
    // Values around 0 and around the minute, where a text rounded to minutes could disagree with a
    // test on the raw seconds.
    for (std::int64_t s : {-90000, -1, 0, 1, 59, 60, 61, 3600}) {
        SCOPED_TRACE(s);
        const bool crossShown = remainingTimeText(s, TimeTextForm::Short) == expiredText;
        EXPECT_EQ(crossShown, timeLimitPassed(s));
        EXPECT_EQ(expiresOnBuild(active, s), crossShown);
        EXPECT_EQ(rowColor(active, s) == expiredColor, crossShown);
    }
}

TEST(MissionList, CloseToExpiryIsTheLastHourOfAnActiveMission) {
    EXPECT_FALSE(closeToExpiry(active, 3601));
    EXPECT_TRUE(closeToExpiry(active, 3600));
    EXPECT_TRUE(closeToExpiry(active, 1));
    // Ran out while the list is shown: still counts, so the row keeps redrawing.
    EXPECT_TRUE(closeToExpiry(active, -20));
    EXPECT_FALSE(closeToExpiry(expired, 100));
    EXPECT_FALSE(closeToExpiry(accomplished, 100));
}

// For Active and Expired missions the colour follows the seconds, not the status: an Expired
// mission with 4 days left has the default colour. Accomplished overrides the seconds.
TEST(MissionList, RowColours) {
    EXPECT_EQ(rowColor(active, 12 * hour), defaultColor);
    EXPECT_EQ(rowColor(active, 0), expiredColor);
    EXPECT_EQ(rowColor(expired, -5), expiredColor);
    EXPECT_EQ(rowColor(expired, 4 * day), defaultColor);
    EXPECT_EQ(rowColor(accomplished, 0), completeColor);
    EXPECT_EQ(defaultColor, (Rgba{1, 0.55, 0, 1}));
    EXPECT_EQ(completeColor, (Rgba{0, 0.6, 0, 1}));
    EXPECT_EQ(expiredColor, (Rgba{0.6, 0, 0, 1}));
}

// Up to a height of 25 the top depends on the font size, above that it is 2. 25 is also the
// tallest text that fits the smallest row, as 25 + 7 = 32. The photo's centre is 300 - 200 / 2 - 4
// = 196.
TEST(MissionList, TextAndPhotoPlacement) {
    EXPECT_EQ(missionTextTop(18, 21), 4);
    EXPECT_EQ(missionTextTop(16, 19), 5);
    EXPECT_EQ(missionTextTop(18, 25), 4);
    EXPECT_EQ(missionTextTop(18, 26), 2);
    EXPECT_EQ(missionTextTop(16, 40), 2);
    EXPECT_EQ(reportTextTop(21), 26);
    EXPECT_EQ(reportTextTop(44), 46);
    EXPECT_EQ(photoCentreY(300, 200), 196);
}

// Appends byte by byte because the headers contain zeros, which would end a string built from a
// plain literal.
std::string jpegHeader(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

TEST(MissionList, JpegSizeFromTheFrameHeader) {
    // SOI, an APP0 segment of 16 bytes, a fill byte, then a baseline frame of 640 × 480.
    std::string app0 = jpegHeader({0xFF, 0xE0, 0x00, 0x10});
    // The segment length 16 includes its own two bytes, so 14 bytes of content follow.
    app0.append(14, 'J');
    // After the length and the precision come the height, 0x01E0 = 480, and then the width, 0x0280
    // = 640; Size has the width first. The string stops before the 17 bytes its length announces,
    // so the size must be read without the rest of the segment.
    const std::string sof = jpegHeader({0xFF, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0xE0, 0x02, 0x80, 0x03});
    const std::string soi = jpegHeader({0xFF, 0xD8});
    EXPECT_EQ(jpegPixelSize(soi + app0 + sof), (Size{640, 480}));
    // Progressive frames (C2) count too; a DHT segment (C4) before it does not.
    const std::string dht = jpegHeader({0xFF, 0xC4, 0x00, 0x03, 0x00});
    // Height 0x0064 = 100 and width 0x00C8 = 200. Unequal sides would show a swap.
    const std::string sof2 = jpegHeader({0xFF, 0xC2, 0x00, 0x11, 0x08, 0x00, 0x64, 0x00, 0xC8, 0x03});
    EXPECT_EQ(jpegPixelSize(soi + dht + sof2), (Size{200, 100}));

    EXPECT_EQ(jpegPixelSize(""), std::nullopt);
    EXPECT_EQ(jpegPixelSize("\x89PNG\r\n\x1a\n"), std::nullopt);
    // Cut off inside the APP0 segment, or in the middle of the frame header.
    EXPECT_EQ(jpegPixelSize(soi + app0.substr(0, 8)), std::nullopt);
    // Seven bytes end after the first byte of the height, so no size may be made up from what is
    // there.
    EXPECT_EQ(jpegPixelSize(soi + app0 + sof.substr(0, 7)), std::nullopt);
    // Image data before any frame header.
    EXPECT_EQ(jpegPixelSize(soi + jpegHeader({0xFF, 0xDA, 0x00, 0x02})), std::nullopt);
    // A zero length would loop for ever.
    EXPECT_EQ(jpegPixelSize(soi + jpegHeader({0xFF, 0xE1, 0x00, 0x00, 0xFF, 0xC0})), std::nullopt);
    // Garbage where the next marker should be.
    EXPECT_EQ(jpegPixelSize(soi + jpegHeader({0x12, 0x34})), std::nullopt);
}

}  // namespace
}  // namespace game
