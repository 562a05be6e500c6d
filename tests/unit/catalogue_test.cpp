/*
 * Checks how parseCatalogue turns the text of a mission list into entries, headers and problem
 * notes. One table covers which lines count as what, and two further tests cover the wording of
 * the notes and the shortening of long texts. Line numbers start at 1 and include skipped lines
 * throughout.
 */
#include "game/core/rules/catalogue.hpp"
#include "game/core/rules/text_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace game {
namespace {

struct ParseCase {
    std::string name;
    std::string text;
    std::vector<CatalogueEntry> entries;
    std::vector<CatalogueHeader> headers;
    // Lines that must be reported, in file order. Only the numbers are compared here.
    std::vector<int> problemLines;
};

TEST(Catalogue, ParsesLinesByTheirKind) {
    const std::vector<ParseCase> cases = {
        {"headers set the level up to the first colon",
         "LEVEL 1: Self\nLook in a mirror\nLEVEL 4: The City: downtown\nRide a bus\n",
         {{1, "Look in a mirror", 2}, {4, "Ride a bus", 4}},
         {{1, 1}, {3, 4}},
         {}},
        {"comments, empty and white-space lines are skipped",
         "# a comment\n\n   \n\t \nLEVEL 2: Family\n#LEVEL 3: not a header\nCall home\n",
         {{2, "Call home", 7}},
         {{5, 2}},
         {}},
        {"semicolons are removed, double quotes and other blanks kept",
         "Say \"thank you\"; twice;\n  Indented mission  \n",
         {{1, "Say \"thank you\" twice", 1}, {1, "  Indented mission  ", 2}},
         {},
         {}},
        {"lines before the first header belong to level 1",
         "Early one\nEarly two\nLEVEL 3: Friends\nLate\n",
         {{1, "Early one", 1}, {1, "Early two", 2}, {3, "Late", 4}},
         {{3, 3}},
         {}},
        {"CRLF line ends leave no CR in the text",
         "LEVEL 5: Nature\r\nHug a tree\r\n\r\n# note\r\n \r\nWatch the sky\r\n",
         {{5, "Hug a tree", 2}, {5, "Watch the sky", 6}},
         {{1, 5}},
         {}},
        {"a byte order mark does not hide the first header",
         "\xEF\xBB\xBFLEVEL 6: Strangers\nSmile at someone",
         {{6, "Smile at someone", 2}},
         {{1, 6}},
         {}},
        {"a header without a colon takes the rest of the line as its number",
         "LEVEL 7\nPet a dog\nLEVEL 8 Adventure\nClimb a hill\nLEVEL 8\nSwim\n",
         {{7, "Pet a dog", 2}, {8, "Swim", 6}},
         {{1, 7}, {5, 8}},
         {3}},
        {"lines under a header without a valid number belong to no level",
         "LEVEL 2: Family\nA\nLEVEL : none\nB\nLEVEL 12: twelve\nC\nLEVEL 0: zero\nLEVEL x: letters\n"
         "LEVEL -3:\nD\nLEVEL  9 : Mastery\nE\n",
         {{2, "A", 2}, {9, "E", 12}},
         {{1, 2}, {11, 9}},
         {3, 5, 7, 8, 9}},
        {"only capital LEVEL and one blank make a header",
         "level 3: lower case\nLEVEL3: no blank\n LEVEL 3: indented\n",
         {{1, "level 3: lower case", 1}, {1, "LEVEL3: no blank", 2}, {1, " LEVEL 3: indented", 3}},
         {},
         {}},
        {"a line of nothing but semicolons is not a mission", "Real one\n;;\n ; \n", {{1, "Real one", 1}}, {}, {2, 3}},
        {"an empty file has nothing", "", {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CatalogueParse p = parseCatalogue(c.text);
        EXPECT_EQ(p.entries, c.entries);
        EXPECT_EQ(p.headers, c.headers);
        std::vector<int> problemLines;
        for (const auto& n : p.problems) problemLines.push_back(n.lineNumber);
        EXPECT_EQ(problemLines, c.problemLines);
    }
}

TEST(Catalogue, BadHeaderNoteNamesTheHeaderAndTheLinesSkipped) {
    // A level-12 mission filed under level 4 would be drawn as a City one.
    CatalogueParse p = parseCatalogue("LEVEL 4: The City\nA\nLEVEL 12: twelve\nB\n# note\n\nC\nLEVEL 5:\nD\n");
    ASSERT_EQ(p.problems.size(), 1u);
    EXPECT_EQ(p.problems[0].message,
              "Mission List: line 3: \"LEVEL 12: twelve\" is not a level 1-9; skipped the 2 mission line(s) under it");
    EXPECT_EQ(p.entries, (std::vector<CatalogueEntry>{{4, "A", 2}, {5, "D", 9}}));
    // One at the end of the file is reported too.
    p = parseCatalogue("A\nLEVEL :\n");
    ASSERT_EQ(p.problems.size(), 1u);
    EXPECT_EQ(p.problems[0].message,
              "Mission List: line 2: \"LEVEL :\" is not a level 1-9; skipped the 0 mission line(s) under it");
    EXPECT_EQ(p.entries, (std::vector<CatalogueEntry>{{1, "A", 1}}));
}

TEST(Catalogue, AnOverlongMissionIsShortenedOnACharacterBoundary) {
    // With "x" in front, each two-byte character starts at an odd offset, so a cut at an even
    // limit would split one. The text is 1 + 2 * 1000 = 2001 bytes long.
    std::string umlauts;
    for (int i = 0; i < 1000; ++i) umlauts += "\xC3\xA4";  // "ä" a thousand times
    CatalogueParse p = parseCatalogue("LEVEL 1\nx" + umlauts + "\n");
    ASSERT_EQ(p.entries.size(), 1u);
    EXPECT_LE(p.entries[0].text.size(), maxMissionTextBytes);
    // At most one byte may be given up for the boundary. With a limit of 1000 that leaves 999
    // bytes, "x" and 499 whole characters, although the note names 1000.
    EXPECT_GE(p.entries[0].text.size(), maxMissionTextBytes - 1);
    EXPECT_EQ(p.entries[0].text.size() % 2, 1u) << "cut between the two bytes of a character";
    ASSERT_EQ(p.problems.size(), 1u);
    EXPECT_EQ(p.problems[0].message, "Mission List: line 2: mission text of 2001 bytes shortened to 1000");
}

}  // namespace
}  // namespace game
