/*
 * Pins the rules for a finished mission report: what may be sent, the XP it earns, title size,
 * shared wording, result timings, the level outcome, and when an interstitial or a review request
 * is due. The cases call free functions with plain values and compare the answers, so no database
 * or fixture is involved. The review rule carries its state in two optionals owned by the caller,
 * so the order of those calls matters. The date case changes the time zone of the whole process.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "game/core/rules/database.hpp"
#include "game/report/rules/report_rules.hpp"

using namespace game;

namespace {

// Without a photo the text needs 12 bytes: an empty one is Missing, 11 bytes are Lacking. A photo
// lifts the limit, so even empty text is Ok.
TEST(ReportRules, ValidationBoundariesCountBytes) {
    struct Case {
        std::string text;
        HasPhoto photo;
        ReportCheck expected;
    };
    // In the last row of accented letters, x ends the hex escape because it is no hex digit; a
    // letter from a to f there would be read into it.
    const Case cases[] = {
        {"", HasPhoto::No, ReportCheck::Missing},
        {"12345678901", HasPhoto::No, ReportCheck::Lacking},
        {"123456789012", HasPhoto::No, ReportCheck::Ok},
        {"           ", HasPhoto::No, ReportCheck::Lacking},                                  // blanks count
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", HasPhoto::No, ReportCheck::Ok},  // 6 letters, 12 bytes
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9x", HasPhoto::No, ReportCheck::Lacking},    // 11 bytes
        {"", HasPhoto::Yes, ReportCheck::Ok},
        {"ab", HasPhoto::Yes, ReportCheck::Ok},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(validateReport(c.text, c.photo), c.expected) << c.text;
        EXPECT_EQ(reportSendable(c.text, c.photo), c.expected == ReportCheck::Ok) << c.text;
    }
}

TEST(ReportRules, XPTableEveryColumn) {
    // Rows: (level, text bytes) giving bases 11, 12, 15, 20.
    struct Row {
        std::int64_t level;
        std::size_t bytes;
        std::int64_t xp[8];
    };
    // Each value is the base times a column factor, rounded up. The factors that fit are 1, 1.3,
    // 1.4 and 1.9 without a photo, and 2.1, 2.4, 2.5 and 3 with one. Base 12 in the second column
    // is 12 × 1.3 = 15.6, so 16.
    const Row rows[] = {
        {1, 5, {11, 15, 16, 21, 24, 27, 28, 33}},
        {1, 12, {12, 16, 17, 23, 26, 29, 30, 36}},
        {4, 12, {15, 20, 21, 29, 32, 36, 38, 45}},
        {9, 12, {20, 26, 28, 38, 42, 48, 50, 60}},
    };
    const struct {
        HasPhoto photo;
        ShareBoxes boxes;
    } columns[8] = {
        {HasPhoto::No, {false, false}}, {HasPhoto::No, {false, true}},   {HasPhoto::No, {true, false}},
        {HasPhoto::No, {true, true}},   {HasPhoto::Yes, {false, false}}, {HasPhoto::Yes, {false, true}},
        {HasPhoto::Yes, {true, false}}, {HasPhoto::Yes, {true, true}},
    };
    for (const auto& r : rows)
        for (int c = 0; c < 8; ++c) {
            EXPECT_EQ(reportXP(r.level, r.bytes, columns[c].photo, columns[c].boxes, DoubleXP::Off), r.xp[c])
                << "level " << r.level << " column " << c;
            // Doubling comes after rounding: base 12 with a photo and no shares gives 25.2, then
            // 26, then 52. Doubling first would give 50.4 and so 51.
            EXPECT_EQ(reportXP(r.level, r.bytes, columns[c].photo, columns[c].boxes, DoubleXP::On), 2 * r.xp[c]);
        }
    // Instagram adds nothing.
    EXPECT_EQ(reportXP(1, 12, HasPhoto::Yes, {true, true, true}, DoubleXP::Off), 36);
    // A photo with no text: base 10 + level.
    EXPECT_EQ(reportXP(3, 0, HasPhoto::Yes, {}, DoubleXP::Off), 28);  // ceil(13 × 2.1)
}

TEST(ReportRules, TitleSizeLadderAndSmallDevices) {
    // Pairs such as 80 and 79, 31 and 30, or 22 and 21 sit on either side of a step, so a limit
    // moved by one byte fails here.
    const std::pair<std::size_t, double> cases[] = {
        {200, 16}, {80, 16}, {79, 18}, {75, 18}, {70, 20}, {65, 22}, {60, 24}, {55, 25}, {50, 26}, {45, 28},
        {40, 30},  {35, 32}, {31, 34}, {30, 36}, {28, 36}, {25, 38}, {22, 40}, {21, 42}, {0, 42}};
    for (auto [bytes, size] : cases) EXPECT_EQ(reportTitleSize(std::string(bytes, 'a'), false), size) << bytes;
    EXPECT_DOUBLE_EQ(reportTitleSize("GOOD WORK\nADVENTURER!", false), 42);  // 21 bytes with the line feed
    EXPECT_DOUBLE_EQ(reportTitleSize("short", true), 42 * 0.7);
}

TEST(ReportRules, ShareTextAddsTheHashtagOnce) {
    EXPECT_EQ(shareText("Smile", "I did"), "Smile: I did #Plumora");
    // The search for the tag ignores case, so a player's own spelling counts and is kept.
    EXPECT_EQ(shareText("Smile", "so #PLUMORA fun"), "Smile: so #PLUMORA fun");
    // Empty text is still joined in, which leaves two spaces before the tag.
    EXPECT_EQ(shareText("Smile", ""), "Smile:  #Plumora");
}

TEST(ReportRules, CompletedOnIsTheLocalDate) {
    setenv("TZ", "UTC", 1);
    tzset();
    // This is midnight UTC, which is 19:00 on the day before in New York, so the two zones differ
    // in day, month and year.
    EXPECT_EQ(completedOnText(1767225600), "Completed on: January 01, 2026");
    setenv("TZ", "America/New_York", 1);
    tzset();
    EXPECT_EQ(completedOnText(1767225600), "Completed on: December 31, 2025");
    // TZ belongs to the process, so tests that run later in it see UTC.
    setenv("TZ", "UTC", 1);
    tzset();
}

TEST(ReportRules, InterstitialAfterMoreThanNineAccepted) {
    EXPECT_FALSE(interstitialDue(false, 9));
    EXPECT_TRUE(interstitialDue(false, 10));
    EXPECT_FALSE(interstitialDue(true, 10));
}

TEST(ReportRules, TimelineAndFastMode) {
    const ResultTimes t = resultTimes(false);
    EXPECT_EQ(t.titleAt, 1550);
    EXPECT_EQ(t.slot(0), 1950);
    // Slots are 500 apart here: 1950 + 3 × 500 = 3450.
    EXPECT_EQ(t.slot(3), 3450);
    const ResultTimes f = resultTimes(true);
    EXPECT_EQ(f.formFade, 0);
    EXPECT_EQ(f.fadeIn, 0);
    EXPECT_EQ(f.slot(5), 600);
    EXPECT_EQ(f.titleAt, 200);
}

TEST(ReportRules, LevelOutcomeBoundaries) {
    // Remaining 0: level up; remaining 1: not.
    auto up = levelOutcome(100, 11, 100, 1);
    EXPECT_TRUE(up.levelUp);
    EXPECT_EQ(up.buttonLabel, "LEVEL UP !");
    EXPECT_EQ(up.levelLine, levelUpLine);
    EXPECT_EQ(up.lowerTarget, 1.0);
    EXPECT_FALSE(up.upperTarget);
    // The total already includes the 11 XP just earned, so the ring starts at (100 - 11) / 100.
    EXPECT_DOUBLE_EQ(up.ringStart, 0.89);
    EXPECT_EQ(up.buttonGap, 80);

    auto one = levelOutcome(99, 11, 100, 1);
    EXPECT_FALSE(one.levelUp);
    EXPECT_EQ(one.buttonLabel, "OH YEAH");
    EXPECT_EQ(one.levelLine, "1 more to level up...");
    EXPECT_DOUBLE_EQ(*one.upperTarget, 0.99);
    EXPECT_EQ(one.buttonGap, 60);

    // The highest level: the upper ring fills, the max text, the label as chosen.
    auto max = levelOutcome(2000, 20, 10000, 9);
    EXPECT_TRUE(max.maxLevel);
    EXPECT_EQ(max.levelLine, maxLevelLine);
    EXPECT_EQ(max.buttonLabel, "OH YEAH");
    // The ring ignores the real progress of 2000 / 10000 at this level.
    EXPECT_EQ(max.upperTarget, 1.0);
    EXPECT_EQ(max.lineDrop, 25);
    EXPECT_EQ(max.buttonGap, 100);
    EXPECT_EQ(levelOutcome(10000, 20, 10000, 9).buttonLabel, "LEVEL UP !");
}

TEST(ReportRules, ReviewAskOnAndroidThirdThenEighthNeverAfterNoThanks) {
    std::optional<bool> reviewed;
    std::optional<std::int64_t> when;
    EXPECT_EQ(reviewAsk(reviewed, when, 2, false, "12"), ReviewAsk::Nothing);
    // The first call fills both empty optionals, so the caller must keep them for the next one.
    EXPECT_EQ(reviewed, false);
    EXPECT_EQ(when, 3);
    EXPECT_EQ(reviewAsk(reviewed, when, 3, false, "12"), ReviewAsk::NativeAlert);
    // Asking left the value at 3, so this makes it 8; putting the request off is the caller's job.
    when = *when + 5;  // "Maybe Later"
    for (int ma = 4; ma < 8; ++ma) EXPECT_EQ(reviewAsk(reviewed, when, ma, false, "12"), ReviewAsk::Nothing);
    EXPECT_EQ(reviewAsk(reviewed, when, 8, false, "12"), ReviewAsk::NativeAlert);
    reviewed = true;  // "No Thanks"
    EXPECT_EQ(reviewAsk(reviewed, when, 50, false, "12"), ReviewAsk::Nothing);
    // iOS 10.3 and later asks the system's prompt; older ones the alert.
    std::optional<bool> r2;
    std::optional<std::int64_t> w2;
    EXPECT_EQ(reviewAsk(r2, w2, 3, true, "10.3.1"), ReviewAsk::StorePrompt);
    EXPECT_EQ(reviewAsk(r2, w2, 3, true, "10.2"), ReviewAsk::NativeAlert);
    EXPECT_EQ(reviewAsk(r2, w2, 3, true, "nonsense"), ReviewAsk::NativeAlert);
    EXPECT_TRUE(osVersionAtLeast("11", 10, 3));
    // The major number decides first: 9 is below 10, so the minor 9 is not weighed against 3.
    EXPECT_FALSE(osVersionAtLeast("9.9", 10, 3));
}

}  // namespace
