/*
 * Checks a cheap guess at how tall a text will be when wrapped. The estimate needs only an average
 * character width and a line height, given directly or measured from a font. The first test uses
 * round numbers, so line counts can be worked out by hand; the second sets the guess against the
 * real layout and allows a small error.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/display/text_estimate.hpp"
#include "engine/platform/graphics.hpp"
#include "engine_fixture.hpp"

using eng::TextHeightEstimate;

TEST(TextHeightEstimate, WrapsWordsGreedilyAtTheAverageAdvance) {
    // Ten characters to a line of 100 at an advance of 10.
    const TextHeightEstimate e(10, 20);
    struct Case {
        const char* text;
        int lines;
    };
    // With ten characters to a line, 25 letters without a break are cut into 10, 10 and 5. Of the
    // seven words of three letters, two and their blank take 7 places and a third would need 11,
    // so they fill four lines. A line break at the very end opens one more, empty line.
    const Case cases[] = {
        {"", 1},
        {"aaaa bbbbb", 1},                 // exactly full
        {"aaaa bbbbbb", 2},                // one over: the word moves down
        {"aaaaaaaaaaaaaaaaaaaaaaaaa", 3},  // a word longer than a line is cut
        {"a\n\nb", 3},                     // hard breaks, an empty line among them
        {"ab\n", 2},
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9 \xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 1},  // characters, not bytes
        {"aaa aaa aaa aaa aaa aaa aaa", 4},                                                // two words to a line
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(e.lineCount(c.text, 100), c.lines);
        EXPECT_DOUBLE_EQ(e.height(c.text, 100), 20.0 * c.lines);
    }
    EXPECT_EQ(e.lineCount("aaa aaa aaa aaa aaa aaa aaa", 0), 1) << "no width: no wrapping";
}

TEST_F(EngineFixture, TextHeightEstimateIsWithinALineOfTheLayout) {
    auto& g = engine().graphics();
    const std::string words[] = {"Walked", "the",    "long", "way",       "round",   "and",
                                 "talked", "to",     "a",    "baker",     "about",   "bread,",
                                 "then",   "smiled", "at",   "strangers", "WITHOUT", "stopping."};
    for (const std::string font : {"System", "Lato-Regular"})
        for (const double size : {16.0, 18.0}) {
            const TextHeightEstimate e(g, font, size);
            const eng::RenderedText one = g.measureText(eng::TextSpec{"Ag", font, size});
            // The measured height of a single line is taken over exactly; only the wrapping is a
            // guess.
            EXPECT_DOUBLE_EQ(e.lineHeight(), one.contentHeight);
            std::string text;
            int exact = 0, within = 0, total = 0;
            for (int n = 1; n <= 60; ++n) {
                // Since 7 and 18 have no common factor, the index visits all 18 words before it
                // repeats: 7, 14, 3, 10 and so on. The text grows by one word each round, from 1
                // to 60.
                text += (text.empty() ? "" : " ") + words[(n * 7) % std::size(words)];
                const auto real = g.measureText(eng::TextSpec{text, font, size, 250.0});
                const int guess = e.lineCount(text, 250);
                ++total;
                if (guess == real.lineCount) ++exact;
                if (std::abs(guess - real.lineCount) <= 1) ++within;
            }
            SCOPED_TRACE(font + " " + std::to_string(size));
            EXPECT_EQ(within, total);
            // Of the 60 lengths at least 40 must be right to the line, which keeps an estimate
            // that is always one line off from passing.
            EXPECT_GE(exact, total * 2 / 3);
        }
}
