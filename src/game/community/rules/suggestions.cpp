/*
 * Checks a suggestion's length, builds the request that sends it, reads the answer and lays out
 * the results in words, places and times. suggestionExtra's output goes into submitSuggestionUrl,
 * and msidFromAnswer takes the id from the reply. An xp below zero means no result yet, for the
 * state and the label alike. The functions share no state.
 */
#include "game/community/rules/suggestions.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "game/core/rules/text_rules.hpp"

namespace game {

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

bool suggestionLongEnough(std::string_view text) { return text.size() >= minSuggestionBytes; }

bool suggestionShortEnough(std::string_view text) { return text.size() <= maxSuggestionTextBytes; }

std::size_t requestTargetBytes(std::string_view url) {
    const auto scheme = url.find("://");
    const auto start = scheme == std::string_view::npos ? 0 : scheme + 3;
    // "host/a?b" has no scheme, so the search starts at 0, finds the "/" at 4 and gives 8 - 4 = 4
    // bytes.
    const auto path = url.find_first_of("/?", start);
    return path == std::string_view::npos ? 1 : url.size() - path;  // a bare host asks for "/"
}

std::string suggestionExtra(std::string_view platform, std::string_view manufacturer, std::string_view model,
                            double contentWidth, double visibleContentHeight) {
    return fmt::format("{}/{}/{}/{}/{}", urlEncode(platform), urlEncode(manufacturer), urlEncode(model),
                       std::llround(contentWidth), std::llround(visibleContentHeight));
}

std::string submitSuggestionUrl(std::string_view baseUrl, std::string_view text, std::string_view uid,
                                std::string_view extra) {
    // extra goes in as it is: suggestionExtra has encoded its parts, and a second pass would
    // encode them twice.
    return fmt::format("{}/api/suggest.php?text={}&uid={}&extra={}", baseUrl, urlEncode(text), urlEncode(uid), extra);
}

std::optional<std::string> msidFromAnswer(std::string_view body) {
    const auto at = body.find("MSID:");
    if (at == std::string_view::npos) return std::nullopt;
    // Takes all the rest of the body, so "MSID: 42" and a line end give "42"; blanks inside the id
    // stay.
    std::string_view id = body.substr(at + 5);
    while (!id.empty() && isBlank(id.front())) id.remove_prefix(1);
    while (!id.empty() && isBlank(id.back())) id.remove_suffix(1);
    if (id.empty()) return std::nullopt;
    return std::string(id);
}

SuggestionState suggestionState(std::int64_t xp) {
    if (xp < 0) return SuggestionState::Waiting;
    return xp == 0 ? SuggestionState::NotTaken : SuggestionState::Awarded;
}

std::string suggestionXpLabel(std::int64_t xp) { return xp < 0 ? "XP..." : fmt::format("{} XP", xp); }

double suggestionTextTop(std::string_view text, int fontSize) {
    if (text.size() >= 50) return 2;
    return 4 + (18 - fontSize) / 2.0;
}

AwardTimeline awardTimeline(std::size_t lines) {
    AwardTimeline t;
    for (std::size_t i = 1; i <= lines; ++i) {
        // With 2 lines the fades start at 3500 and 4000 and the awards fall at 4000 and 4500; the
        // button comes at 4500, with the last award.
        const auto start = 1000 + 500 * (4 + static_cast<std::int64_t>(i));
        t.lineFadeIn.push_back(start);
        t.lineAward.push_back(start + awardFadeMs);
    }
    t.button = 1000 + 500 * (5 + static_cast<std::int64_t>(lines));
    return t;
}

std::string awardLineText(std::int64_t xp, std::string_view text) {
    return fmt::format("{} XP AWARDED for: \n\"{}\"", xp, text);
}

double awardLineY(int i, int n, double centerY, double tabletOffset, double lowestY) {
    const double first = centerY - 160 + 2 * tabletOffset + 70;
    double step = 70;
    // With first 150, lowestY 360 and n 5, the last line would be at 430, so the step shrinks to
    // 210 / 4 = 52.5. n > 1 also keeps the division from zero.
    if (n > 1 && first + 70.0 * (n - 1) > lowestY) step = std::max(0.0, (lowestY - first) / (n - 1));
    return first + step * (i - 1);
}

}  // namespace game
