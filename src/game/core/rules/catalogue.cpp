#include "game/core/rules/catalogue.hpp"

#include <optional>

#include <fmt/format.h>

#include "game/core/rules/text_rules.hpp"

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
    // Lines under a header that names no level of the game belong to no
    // level: filed under the previous one they would be drawn there.
    struct BadHeader {
        int lineNumber;
        std::string text;
        int skipped = 0;
    };
    std::optional<BadHeader> bad;
    auto closeBadHeader = [&] {
        if (!bad) return;
        out.problems.push_back({bad->lineNumber, fmt::format("Mission List: line {}: \"{}\" is not a level 1-9; "
                                                             "skipped the {} mission line(s) under it",
                                                             bad->lineNumber, bad->text, bad->skipped)});
        bad.reset();
    };
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        // A file saved with Windows line ends must not leave a CR in every
        // stored mission text.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        if (line.substr(0, headerPrefix.size()) == headerPrefix) {
            closeBadHeader();
            if (auto n = headerLevel(line)) {
                level = *n;
                out.headers.push_back({lineNumber, level});
            } else {
                bad = BadHeader{lineNumber, std::string(boundedText(line, 80))};
            }
            continue;
        }
        if (line.substr(0, 1) == "#" || isBlank(line)) continue;
        if (bad) {
            ++bad->skipped;
            continue;
        }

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
        if (mission.size() > maxMissionTextBytes) {
            out.problems.push_back({lineNumber, fmt::format("Mission List: line {}: mission text of {} bytes "
                                                            "shortened to {}",
                                                            lineNumber, mission.size(), maxMissionTextBytes)});
            mission.resize(boundedText(mission, maxMissionTextBytes).size());
        }
        out.entries.push_back({level, std::move(mission), lineNumber});
    }
    closeBadHeader();
    return out;
}

}  // namespace game
