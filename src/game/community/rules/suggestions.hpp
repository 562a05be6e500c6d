#pragma once
// Mission suggestions: what may be sent, how it is sent, how the answer is
// read, the stored rows and the award screen's timeline.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/core/rules/database.hpp"

namespace game {

// A suggestion shorter than this many bytes is refused ("More Please").
inline constexpr std::size_t minSuggestionBytes = 10;
bool suggestionLongEnough(std::string_view text);
// One longer than maxSuggestionTextBytes (the web service's own limit; it
// answers 400 past it) is refused too, before anything is sent: retrying
// could never make it pass.
bool suggestionShortEnough(std::string_view text);

// The web service reads a request target (path and query) of at most this
// many bytes; it answers 414 to a longer one.
inline constexpr std::size_t maxServiceRequestTargetBytes = 8192;
// The request target of an absolute URL: everything from the path on.
std::size_t requestTargetBytes(std::string_view url);

// The device facts sent with a suggestion: platform, manufacturer, model,
// content width and visible content height (whole content points), joined
// by "/". Each text part is
// encoded on its own, so a "/" or a blank inside a model name cannot be
// taken for a separator.
std::string suggestionExtra(std::string_view platform, std::string_view manufacturer, std::string_view model,
                            double contentWidth, double visibleContentHeight);
std::string submitSuggestionUrl(std::string_view baseUrl, std::string_view text, std::string_view uid,
                                std::string_view extra);

// The suggestion's id: what follows the first "MSID:" of the answer, without
// surrounding white space. Nothing when the marker is missing or no id
// follows it: such an answer confirms nothing.
std::optional<std::string> msidFromAnswer(std::string_view body);

// One row of the suggestions table as the screens show it.
struct SuggestionRow {
    std::int64_t id = 0;
    std::string text;
    std::int64_t xp = -1;
    std::int64_t datetime = 0;
};
// One result a suggestion results check recorded: the suggestion's text and
// the XP the service gave it. The award screen shows exactly these, in the
// answer's order, whatever the rows' times say.
struct SuggestionAward {
    std::string text;
    std::int64_t xp = 0;
    friend bool operator==(const SuggestionAward&, const SuggestionAward&) = default;
};
// Every suggestion, newest first.
std::vector<SuggestionRow> listSuggestions(Database& db);
// A confirmed suggestion: msid and text bound, datetime now, xp waiting.
bool storeSuggestion(Database& db, std::string_view msid, std::string_view text);

enum class SuggestionState { Waiting, NotTaken, Awarded };
SuggestionState suggestionState(std::int64_t xp);
// "XP...", "0 XP", "5 XP".
std::string suggestionXpLabel(std::int64_t xp);
// The top of a row's text: small texts sit lower, long ones (50 bytes and
// more, two lines) start near the top.
double suggestionTextTop(std::string_view text, int fontSize);

// The award screen's sequence, in milliseconds after it appeared.
struct AwardTimeline {
    std::int64_t awardHeading = 1000;
    std::int64_t acceptedHeading = 2000;
    std::vector<std::int64_t> lineFadeIn;  // line i (from 0) starts fading in
    std::vector<std::int64_t> lineAward;   // and its XP is added as the fade ends
    std::int64_t button = 0;               // the button and its stars fade in
};
inline constexpr std::int64_t awardFadeMs = 500;
AwardTimeline awardTimeline(std::size_t lines);
// "<xp> XP AWARDED for: \n\"<text>\"".
std::string awardLineText(std::int64_t xp, std::string_view text);
// Line i (from 1) of n: 70 apart from its first place; lines that would
// reach `lowestY` (above the button) are drawn closer together instead.
double awardLineY(int i, int n, double centerY, double tabletOffset, double lowestY);

}  // namespace game
