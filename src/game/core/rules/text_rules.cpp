#include "game/core/rules/text_rules.hpp"

#include <array>
#include <cstddef>

namespace game {

namespace {

struct LadderStep {
    std::size_t minLength;
    int phone;
    int tablet;
};

// Longest texts first; the first step a text reaches gives its size. The
// tablet column is deliberately not monotonic (16 for 38–42 bytes after 13
// for 43–45): that is the ladder tablet layouts were tuned against.
constexpr std::array<LadderStep, 9> rowTextLadder{{
    {60, 11, 11},
    {54, 12, 11},
    {50, 12, 12},
    {49, 13, 12},
    {46, 13, 13},
    {43, 14, 13},
    {38, 15, 16},
    {33, 17, 16},
    {0, 18, 18},
}};

bool isAsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

void appendPercent(std::string& out, unsigned char c, const char* digits) {
    out += '%';
    out += digits[c >> 4];
    out += digits[c & 0x0F];
}

}  // namespace

int fontSizeForRowText(std::string_view text, int tabletOffset) {
    const bool tablet = tabletOffset > 0;
    for (const auto& step : rowTextLadder)
        if (text.size() >= step.minLength) return tablet ? step.tablet : step.phone;
    return 18;  // unreachable: the last step starts at 0
}

int alertTitleSize(std::string_view title) {
    const std::size_t n = title.size();
    if (n >= 18) return 32;
    if (n >= 15) return 40;
    if (n >= 12) return 44;
    if (n >= 9) return 48;
    return 52;
}

int missionSlotTextSize(std::string_view missionText) {
    const std::size_t n = missionText.size();
    if (n >= 64) return 16;
    if (n >= 44) return 20;
    return 24;
}

std::string urlEncode(std::string_view text) {
    static constexpr const char* upperHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\n') {
            // Form bodies want CR LF; a CR already in the text is kept as well.
            appendPercent(out, '\r', upperHex);
            appendPercent(out, '\n', upperHex);
        } else if (c == ' ') {
            out += '+';
        } else if (isAsciiAlnum(c)) {
            out += ch;
        } else {
            appendPercent(out, c, upperHex);
        }
    }
    return out;
}

std::string percentEncodeHeader(std::string_view text) {
    static constexpr const char* lowerHex = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() * 3);
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (isAsciiAlnum(c) || c == '_')
            out += ch;
        else
            appendPercent(out, c, lowerHex);
    }
    return out;
}

double largerTextSize(double size) {
    for (int step : textSizeLadder)
        if (step > size) return step;
    return size;
}

}  // namespace game
