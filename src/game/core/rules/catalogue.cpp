#include "game/core/rules/catalogue.hpp"

#include <optional>

#include <fmt/format.h>

namespace game {

namespace {

constexpr std::string_view headerPrefix = "LEVEL ";
constexpr std::string_view whitespace = " \t\n\v\f\r";
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

bool isBlank(std::string_view line) { return line.find_first_not_of(whitespace) == std::string_view::npos; }

std::string_view trim(std::string_view s) {
    auto first = s.find_first_not_of(whitespace);
    if (first == std::string_view::npos) return {};
    auto last = s.find_last_not_of(whitespace);
    return s.substr(first, last - first + 1);
}

// The number between "LEVEL " and the first ':' (the rest of the line when
// there is no ':'), when it is a level the game has.
std::optional<int> headerLevel(std::string_view line) {
    std::string_view rest = line.substr(headerPrefix.size());
    rest = trim(rest.substr(0, rest.find(':')));
    if (rest.empty() || rest.size() > 3) return std::nullopt;
    int n = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > 9) return std::nullopt;
    return n;
}

}  // namespace

CatalogueParse parseCatalogue(std::string_view text) {
    CatalogueParse out;
    if (text.substr(0, byteOrderMark.size()) == byteOrderMark) text.remove_prefix(byteOrderMark.size());

    int level = 1;
    int lineNumber = 0;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        // A file saved with Windows line ends must not leave a CR in every
        // stored mission text.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        if (line.substr(0, headerPrefix.size()) == headerPrefix) {
            if (auto n = headerLevel(line)) {
                level = *n;
                out.headers.push_back({lineNumber, level});
            } else {
                out.problems.push_back(
                    {lineNumber, fmt::format("Mission List: line {}: level header without a valid level number "
                                             "1-9, keeping level {}",
                                             lineNumber, level)});
            }
            continue;
        }
        if (line.substr(0, 1) == "#" || isBlank(line)) continue;

        std::string mission;
        mission.reserve(line.size());
        for (char c : line)
            if (c != ';') mission += c;
        if (isBlank(mission)) {
            // Only semicolons (and blanks): storing it would make an empty,
            // drawable mission.
            out.problems.push_back(
                {lineNumber,
                 fmt::format("Mission List: line {}: mission text is empty without its ';', skipped", lineNumber)});
            continue;
        }
        out.entries.push_back({level, std::move(mission), lineNumber});
    }
    return out;
}

}  // namespace game
