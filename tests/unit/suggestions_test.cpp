#include "game/community/rules/suggestions.hpp"

#include <gtest/gtest.h>

#include <string>

#include "game/core/rules/text_rules.hpp"

namespace game {
namespace {

TEST(Suggestions, TenBytesAreEnoughCountedInBytes) {
    EXPECT_FALSE(suggestionLongEnough("123456789"));
    EXPECT_TRUE(suggestionLongEnough("1234567890"));
    EXPECT_TRUE(suggestionLongEnough("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"));  // 5 letters
    // Four two-byte letters and a z make 9 bytes, one short.
    EXPECT_FALSE(suggestionLongEnough("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9z"));
}

TEST(Suggestions, AtMostTheServicesTwoThousandBytesCountedInBytes) {
    std::string e1000;  // 1000 letters, 2000 bytes
    for (int i = 0; i < 1000; ++i) e1000 += "\xC3\xA9";
    EXPECT_TRUE(suggestionShortEnough(e1000));
    EXPECT_FALSE(suggestionShortEnough(e1000 + "z"));
    EXPECT_TRUE(suggestionShortEnough(std::string(2000, 'a')));
    EXPECT_FALSE(suggestionShortEnough(std::string(2001, 'a')));
}

// The longest suggestion the service takes, every byte sent as %XX, with the
// longest device facts it takes (300 bytes, every one needing escaping): the
// request still fits the service's request target limit, so a suggestion the
// game sends is never refused for its length.
TEST(Suggestions, TheLongestAcceptedSuggestionFitsTheServicesRequestLimit) {
    const std::string text(maxSuggestionTextBytes, '\xFF');
    const std::string model(300 - std::string("Android/x//320/480").size(), '/');
    const std::string extra = suggestionExtra("Android", "x", model, 320, 480);
    const std::string uid(64, 'f');
    const std::string url = submitSuggestionUrl("https://plumora.example", text, uid, extra);
    EXPECT_LE(requestTargetBytes(url), maxServiceRequestTargetBytes);
    EXPECT_GT(requestTargetBytes(url), 6000u);
    EXPECT_EQ(requestTargetBytes("https://plumora.example/api/x.php?a=1"), std::string("/api/x.php?a=1").size());
    EXPECT_EQ(requestTargetBytes("https://plumora.example"), 1u);
}

// The match is case-sensitive. All text after the first marker is kept, with surrounding blanks
// and newlines trimmed, so a second marker becomes part of the id; nothing left means no id.
TEST(Suggestions, TheIdFollowsTheFirstMarker) {
    struct Case {
        const char* body;
        std::optional<std::string> msid;
    };
    const Case cases[] = {
        {"MSID:42", "42"},       {"Thanks! MSID:42\n", "42"}, {"MSID: 42 MSID:43", "42 MSID:43"},
        {"", std::nullopt},      {"OK", std::nullopt},        {"msid:42", std::nullopt},
        {"MSID:", std::nullopt}, {"MSID:  \n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(msidFromAnswer(c.body), c.msid);
    }
}

TEST(Suggestions, ExtraJoinsFiveEncodedFactsBySlashes) {
    EXPECT_EQ(suggestionExtra("iOS", "Apple", "iPhone", 320, 569.17), "iOS/Apple/iPhone/320/569");
    // The slash inside the model name becomes %2F, so it can't be mistaken for a separator between
    // the five facts.
    EXPECT_EQ(suggestionExtra("Android", "samsung", "SM-G960F / Galaxy S9", 320, 480),
              "Android/samsung/SM%2DG960F+%2F+Galaxy+S9/320/480");
    // The extra part goes in as it stands because its facts are already encoded; encoding it again
    // would turn % into %25.
    EXPECT_EQ(submitSuggestionUrl("https://p.example", "Don't & go", "u1", "a/b"),
              "https://p.example/api/suggest.php?text=Don%27t+%26+go&uid=u1&extra=a/b");
}

TEST(Suggestions, LabelsAndStates) {
    EXPECT_EQ(suggestionXpLabel(-1), "XP...");
    EXPECT_EQ(suggestionXpLabel(0), "0 XP");
    EXPECT_EQ(suggestionXpLabel(5), "5 XP");
    EXPECT_EQ(suggestionState(-1), SuggestionState::Waiting);
    EXPECT_EQ(suggestionState(0), SuggestionState::NotTaken);
    EXPECT_EQ(suggestionState(12), SuggestionState::Awarded);
    EXPECT_DOUBLE_EQ(suggestionTextTop("short", 14), 6);
    EXPECT_DOUBLE_EQ(suggestionTextTop(std::string(50, 'a'), 10), 2);
}

// Lines start 500 apart from 3500 and are awarded 500 after their fade-in. The button comes with
// the last award, or at 3500 when there are no lines.
TEST(Suggestions, AwardTimelineOfTwoLines) {
    const auto t = awardTimeline(2);
    EXPECT_EQ(t.lineFadeIn, (std::vector<std::int64_t>{3500, 4000}));
    EXPECT_EQ(t.lineAward, (std::vector<std::int64_t>{4000, 4500}));
    EXPECT_EQ(t.button, 4500);
    EXPECT_EQ(awardTimeline(0).button, 3500);
    EXPECT_EQ(awardLineText(5, "Hug a tree"), "5 XP AWARDED for: \n\"Hug a tree\"");
}

TEST(Suggestions, AwardLinesSeventyApartUntilTheyWouldReachTheButton) {
    EXPECT_DOUBLE_EQ(awardLineY(1, 2, 240, 0, 400), 150);
    EXPECT_DOUBLE_EQ(awardLineY(2, 2, 240, 0, 400), 220);
    // Eight lines on a phone: squeezed between the first place and 400.
    EXPECT_DOUBLE_EQ(awardLineY(1, 8, 240, 0, 400), 150);
    EXPECT_DOUBLE_EQ(awardLineY(8, 8, 240, 0, 400), 400);
}

}  // namespace
}  // namespace game
