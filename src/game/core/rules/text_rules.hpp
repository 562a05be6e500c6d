#pragma once
#include <string>
#include <string_view>

#include "engine/platform/bounded_json.hpp"

namespace game {

// The longest texts the game takes in, in bytes, wherever they come from
// (the catalogue, the web service, a notification, rows an older version
// wrote). The longest shipped mission is under 200 bytes; these leave room
// for every language while keeping a text's wrapped lines (and so its
// texture) small, and agree with what the web service accepts. Longer texts
// are shortened (or refused) with a log line.
inline constexpr std::size_t maxMissionTextBytes = 1000;
inline constexpr std::size_t maxReportTextBytes = 4000;
inline constexpr std::size_t maxSuggestionTextBytes = 2000;

// At most `maxBytes` of a UTF-8 text, cut before a character, never inside.
inline std::string_view boundedText(std::string_view text, std::size_t maxBytes) {
    return eng::cutUtf8(text, maxBytes);
}

// Font size for a list row or a long label, by the text's length in bytes.
// Tablets (tabletOffset above 0) use their own ladder.
int fontSizeForRowText(std::string_view text, int tabletOffset);

// The sizes body texts take, smallest first; "Larger text" moves a text to
// the next one (a size between two moves to the one above it, the largest
// stays).
inline constexpr int textSizeLadder[] = {8, 9, 10, 11, 12, 13, 14, 16, 18, 20, 22, 24, 26, 28, 32, 36, 40, 48};
double largerTextSize(double size);

// Size of the alert overlay's title, by its length in bytes.
int alertTitleSize(std::string_view title);

// Size of a drawn mission's text on its slot, by its length in bytes.
int missionSlotTextSize(std::string_view missionText);

// A text as a URL query value: line feeds become CR LF, blanks "+", and
// every byte that is not an ASCII letter or digit "%XX" (upper-case hex).
std::string urlEncode(std::string_view text);

// A text as an HTTP header value: every byte that is not an ASCII letter,
// digit or "_" becomes "%xx" (lower-case hex).
std::string percentEncodeHeader(std::string_view text);

}  // namespace game
