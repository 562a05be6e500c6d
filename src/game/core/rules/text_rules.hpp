#pragma once
#include <string>
#include <string_view>

namespace game {

// Font size for a list row or a long label, by the text's length in bytes.
// Tablets (tabletOffset above 0) use their own ladder.
int fontSizeForRowText(std::string_view text, int tabletOffset);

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
