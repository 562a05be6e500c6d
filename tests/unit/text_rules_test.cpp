/*
 * Fixes the text rules that pick font sizes from text length and the two encoders that make text
 * fit for addresses and headers. Sizes step down as text grows, and the tables test both sides of
 * the steps. The encoders differ in blanks, underscores, newlines and hex case, so one can't
 * replace the other.
 */
#include "game/core/rules/text_rules.hpp"

#include <string>

#include <gtest/gtest.h>

namespace game {
namespace {

TEST(FontSizeForRowText, FollowsBothLaddersAtEveryBoundary) {
    struct Case {
        std::size_t length;
        int phone;
        int tablet;
    };
    // Lengths come in pairs around a step, and the ladders step at different places: at 49 bytes
    // the phone still has 13 while the tablet is already at 12.
    const Case cases[] = {
        {0, 18, 18},  {32, 18, 18}, {33, 17, 16}, {37, 17, 16}, {38, 15, 16},  {42, 15, 16},
        {43, 14, 13}, {45, 14, 13}, {46, 13, 13}, {48, 13, 13}, {49, 13, 12},  {50, 12, 12},
        {53, 12, 12}, {54, 12, 11}, {59, 12, 11}, {60, 11, 11}, {300, 11, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string text(c.length, 'a');
        // The second argument picks the ladder: 0 gives the phone sizes, 20 the tablet sizes.
        EXPECT_EQ(fontSizeForRowText(text, 0), c.phone);
        EXPECT_EQ(fontSizeForRowText(text, 20), c.tablet);
    }
}

// Counted as 17 characters the text would get size 18; its 34 bytes pass the step at 33 and give
// 17.
TEST(FontSizeForRowText, CountsBytesNotCharacters) {
    std::string accented;
    for (int i = 0; i < 17; ++i) accented += "\xC3\xA9";  // 17 × "é" = 34 bytes
    EXPECT_EQ(fontSizeForRowText(accented, 0), 17);
}

TEST(AlertTitleSize, ShrinksWithTheTitleLength) {
    struct Case {
        std::size_t length;
        int size;
    };
    // The last length of a size is followed by the first of the next, so a limit moved by one
    // fails here.
    const Case cases[] = {{0, 52},  {8, 52},  {9, 48},  {11, 48}, {12, 44},
                          {14, 44}, {15, 40}, {17, 40}, {18, 32}, {40, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(alertTitleSize(std::string(c.length, 'A')), c.size);
    }
}

TEST(MissionSlotTextSize, ShrinksWithTheMissionLength) {
    struct Case {
        std::size_t length;
        int size;
    };
    const Case cases[] = {{0, 24}, {43, 24}, {44, 20}, {63, 20}, {64, 16}, {200, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(missionSlotTextSize(std::string(c.length, 'm')), c.size);
    }
}

// Blanks become +, other bytes are escaped in uppercase hex, and a newline grows into CR LF. Text
// that already has CR LF therefore ends up with two CRs.
TEST(UrlEncode, KeepsOnlyLettersDigitsAndBlanks) {
    struct Case {
        // A std::string rather than a char pointer, so the case with a zero byte keeps its full
        // length of 3.
        std::string in;
        const char* out;
    };
    const Case cases[] = {
        {"", ""},
        {"Hello World 42", "Hello+World+42"},
        {"a\nb", "a%0D%0Ab"},
        {"a\r\nb", "a%0D%0D%0Ab"},  // an existing CR stays in front of the new one
        {"50% off & more!", "50%25+off+%26+more%21"},
        {"-_.~", "%2D%5F%2E%7E"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {"\t\"", "%09%22"},
        {std::string("a\0b", 3), "a%00b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(urlEncode(c.in), c.out);
    }
}

// Unlike urlEncode, this keeps the underscore, writes a blank as %20, uses lowercase hex and adds
// no CR before a newline.
TEST(PercentEncodeHeader, KeepsLettersDigitsAndUnderscore) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"", ""},
        {"Report_42b", "Report_42b"},
        {"a b", "a%20b"},
        {"-.~", "%2d%2e%7e"},
        {"caf\xC3\xA9", "caf%c3%a9"},
        {"line\n", "line%0a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(percentEncodeHeader(c.in), c.out);
    }
}

}  // namespace
}  // namespace game
