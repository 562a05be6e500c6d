#include "engine/display/text_estimate.hpp"

#include <algorithm>
#include <cstddef>

#include "engine/platform/bounded_json.hpp"
#include "engine/platform/graphics.hpp"

namespace eng {

namespace {

// Ordinary running text, so its average advance is that of the words a
// list shows (lower case, spaces, a few capitals and marks).
constexpr std::string_view sampleText =
    "Walked to the market with a friend, and we talked about the people we met there on Sunday. "
    "It was kind of them to help; I will do the same for someone else next week!";

std::size_t codepoints(std::string_view s) {
    // Continuation bytes (10xxxxxx) do not start a character.
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

TextHeightEstimate::TextHeightEstimate(Graphics& graphics, const std::string& font, double size) {
    const RenderedText line = graphics.measureText(TextSpec{std::string(sampleText), font, size});
    advance_ = line.contentWidth / static_cast<double>(codepoints(sampleText));
    lineHeight_ = line.lineCount > 0 ? line.contentHeight / line.lineCount : line.contentHeight;
}

int TextHeightEstimate::lineCount(std::string_view text, double wrapWidth) const {
    text = cutUtf8(text, maxTextBytes);
    // The width of a line in characters; a word longer than that is cut.
    const double perLine = advance_ > 0 && wrapWidth > 0 ? wrapWidth / advance_ : 0;
    int lines = 1;
    double used = -1;  // characters on the current line; -1 before its first word
    double word = 0;   // characters of the word being read
    // One pass over the bytes: this runs for every row of a long list.
    auto endWord = [&] {
        if (perLine <= 0) return;
        if (used >= 0 && used + 1 + word <= perLine) {
            used += 1 + word;
        } else {
            if (used >= 0) ++lines;
            used = word;
            while (used > perLine) {
                ++lines;
                used -= perLine;
            }
        }
        word = 0;
    };
    for (const char ch : text) {
        if (ch == ' ') {
            endWord();
        } else if (ch == '\n') {
            endWord();
            ++lines;
            used = -1;
        } else if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) {
            ++word;  // continuation bytes (10xxxxxx) do not start a character
        }
    }
    endWord();
    return lines;
}

}  // namespace eng
