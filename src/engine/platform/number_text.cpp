#include "engine/platform/number_text.hpp"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace eng {

std::optional<double> decimalFromText(std::string_view text) {
    // Checked by hand first, so that what strtod also accepts (blanks, a
    // plus sign, hexadecimal, "inf", "nan", the locale's point) never counts.
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') ++i;
    bool digits = false;
    bool point = false;
    for (; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (std::isdigit(c)) {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!digits) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '-' || text[j] == '+')) ++j;
        const std::size_t firstDigit = j;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
        if (j == firstDigit) return std::nullopt;
        i = j;
    }
    if (i != text.size()) return std::nullopt;
    const std::string copy(text);
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    // Out of range: from_chars reports it as an error too.
    if (errno == ERANGE && (v > 1.0 || v < -1.0)) return std::nullopt;
    return v;
}

}  // namespace eng
