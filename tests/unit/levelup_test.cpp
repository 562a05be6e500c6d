#include "game/progression/rules/levelup.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace game {
namespace {

int paragraphs(std::string_view text) {
    // Counts separators plus one, so an empty text gives 1. The search resumes two characters on,
    // which makes three newlines in a row count once; the test looks for those separately.
    int n = 1;
    for (std::size_t at = text.find("\n\n"); at != std::string_view::npos; at = text.find("\n\n", at + 2)) ++n;
    return n;
}

TEST(LevelupTexts, KeepTheirFormsAndLengths) {
    // A word of each level's theme.
    const std::string_view themes[] = {"self",     "family", "friend",  "city",  "outside",
                                       "stranger", "animal", "further", "master"};
    for (int level = 1; level <= 9; ++level) {
        SCOPED_TRACE(level);
        const std::string_view d = levelDescription(level);
        EXPECT_GE(d.size(), 240u);
        EXPECT_LE(d.size(), 340u);
        EXPECT_GE(paragraphs(d), 2);
        EXPECT_LE(paragraphs(d), 4);
        EXPECT_EQ(d.find("\n\n\n"), std::string_view::npos);
        std::string lower(d);
        // A plain char can be negative for non-ASCII bytes, and std::tolower is undefined for
        // negative values other than EOF; hence the cast to unsigned char first.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_NE(lower.find(themes[level - 1]), std::string::npos) << "introduces its own theme";
    }
    EXPECT_NE(levelDescription(9).find("Good luck, master."), std::string_view::npos);
    // Levels run from 1 to 9, and the numbers just outside give an empty text.
    EXPECT_TRUE(levelDescription(0).empty());
    EXPECT_TRUE(levelDescription(10).empty());
    EXPECT_NEAR(static_cast<double>(levelupCongratulation().size()), 240, 25);
    EXPECT_NEAR(static_cast<double>(secondIntroductionPage().size()), 210, 25);
    EXPECT_NE(secondIntroductionPage().find("Experience Points"), std::string_view::npos);
}

TEST(LevelupLayout, SlotsSizesAndTheDescriptionsPlace) {
    DeviceProfile phone, tablet, small, tall;
    tablet.tablet = true;
    tablet.smallDevice = true;  // an iPad is both
    small.smallDevice = true;
    tall.iPhoneX = true;
    // Phone slots are 120 apart, starting at 180. Extra height is shared out in thirds: with 50,
    // the second slot moves from 300 to 316.67.
    EXPECT_DOUBLE_EQ(levelSlotY(1, phone, 0, 240), 180);
    EXPECT_DOUBLE_EQ(levelSlotY(3, phone, 0, 240), 420);
    EXPECT_DOUBLE_EQ(levelSlotY(2, tablet, 0, 240), 285);
    EXPECT_DOUBLE_EQ(levelSlotY(2, phone, 50, 240), 180 + 120 + 50.0 / 3);
    // The names have 8, 14, 19 and 20 characters, so the change from 32 to 24 falls between 19 and
    // 20.
    for (auto [name, size] :
         {std::pair{"The City", 44}, {"Thirteen chars", 32}, {"nineteen characters", 32}, {"twenty characters ok", 24}})
        EXPECT_EQ(levelSlotTextSize(name), size) << name;
    EXPECT_TRUE(levelSlotChoosable(1, 9));
    EXPECT_FALSE(levelSlotChoosable(2, 9));
    EXPECT_FALSE(levelSlotChoosable(3, 9));
    EXPECT_TRUE(levelSlotChoosable(3, 8));

    EXPECT_DOUBLE_EQ(describeTextCenterY(phone, 569, 240, 2), 255);
    EXPECT_DOUBLE_EQ(describeTextCenterY(phone, 569, 240, 1), 225);
    EXPECT_DOUBLE_EQ(describeTextCenterY(tablet, 480, 240, 1), 235);
    EXPECT_DOUBLE_EQ(describeTextCenterY(small, 480, 240, 2), 270);
    EXPECT_DOUBLE_EQ(describeTextCenterY(tall, 693, 240, 2), 240);
    EXPECT_DOUBLE_EQ(secondPageCenterY(phone, 569, 240), 225);
    EXPECT_DOUBLE_EQ(secondPageCenterY(tablet, 480, 240), 225);
    // The button goes 60 below the text but no further than the second argument: 300 gives 360,
    // while 420 would give 480 and is held at 450.
    EXPECT_DOUBLE_EQ(buttonBelowText(300, 450), 360);
    EXPECT_DOUBLE_EQ(buttonBelowText(420, 450), 450);
    EXPECT_DOUBLE_EQ(describeTextSize(phone), 22);
    EXPECT_DOUBLE_EQ(describeTextSize(small), 18);
    EXPECT_DOUBLE_EQ(describeTextSize(tablet), 18);
}

TEST(LevelupRules, ALargerParagraphMovesOnlyAsFarAsItMustOrKeepsTheDesign) {
    struct Case {
        double design, height, top, bottom;
        std::optional<double> center;
    };
    const Case cases[] = {
        {240, 100, 120, 400, 240.0},         // fits where the design puts it
        {180, 200, 120, 400, 220.0},         // would rise into the name: moved down
        {360, 200, 120, 400, 300.0},         // would run into the button: moved up
        {240, 280, 120, 400, 260.0},         // exactly the band
        {240, 281, 120, 400, std::nullopt},  // taller than the band
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        EXPECT_EQ(paragraphCenterWithin(c.design, c.height, c.top, c.bottom), c.center);
    }
}

// A larger level name keeps its slot's centre where it fits and otherwise
// moves only into the part of its slot that neither the title nor another
// slot reaches: the 4:3 screen's slots (centres 180, 300 and 376, 100 high)
// and a phone's (120 apart).
TEST(LevelupLayout, ALargerLevelNameStaysClearOfTheTitleAndTheSlotsBesideIt) {
    const std::vector<double> crowded{180, 300, 376}, apart{180, 300, 420};
    struct Case {
        const std::vector<double>* slots;
        std::size_t slot;
        double titleBottom, height, center;
    };
    const Case cases[] = {
        {&apart, 0, 100, 58, 180},    // clear all round: as designed
        {&apart, 2, 100, 58, 420},    // the last one, nothing below it
        {&crowded, 0, 149, 58, 181},  // the title reaches into slot 1: moved down
        {&crowded, 0, 100, 58, 180},  // a title that stays above it: as designed
        {&crowded, 1, 100, 58, 294},  // slot 3 covers slot 2's foot: moved up
        {&crowded, 2, 100, 58, 382},  // slot 2's foot lies over slot 3's head: moved down
        {&crowded, 1, 100, 90, 288},  // taller than the clear part: in its middle
        {&crowded, 1, 100, 30, 300},  // small enough: as designed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "slot " << c.slot << " height " << c.height);
        EXPECT_DOUBLE_EQ(levelNameCenterY(*c.slots, c.slot, 100, c.titleBottom, c.height, 3), c.center);
    }
}

}  // namespace
}  // namespace game
