#pragma once
#include <optional>
#include <string_view>

namespace eng {

// A decimal number written the way std::from_chars reads one in its general
// format: an optional minus, digits with at most one point, an optional
// exponent; nothing before or after it. (Not every standard library this
// game is built with reads floating-point text with from_chars.)
std::optional<double> decimalFromText(std::string_view text);

}  // namespace eng
