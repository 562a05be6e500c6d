#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace game {

// Shortest text a report without a photo may have, in bytes.
inline constexpr std::size_t minReportTextBytes = 12;

enum class ReportCheck { Ok, Missing, Lacking };
enum class HasPhoto { No, Yes };

// The two checks before a report is sent: nothing at all, or too little
// text without a photo. Lengths are bytes as typed, blanks included.
ReportCheck validateReport(std::string_view text, HasPhoto photo);

// Whether a background touch shows that the report can be sent.
bool reportSendable(std::string_view text, HasPhoto photo);

// The share boxes that were on when the report was sent.
struct ShareBoxes {
    bool facebook = false;
    bool twitter = false;
    bool instagram = false;
};

enum class DoubleXP { Off, On };

// 10 + the player level, plus 1 for a text of 12 bytes or more.
std::int64_t reportBaseXP(std::int64_t qv_lvl_xp, std::size_t textBytes);
// The multiplier in tenths (10 = 1.0): a photo adds 1.1, Facebook and
// Twitter together 0.9, Facebook alone 0.4, Twitter alone 0.3. Instagram
// adds nothing.
int reportMultiplierTenths(HasPhoto photo, const ShareBoxes& boxes);
// The report XP: base × multiplier rounded up, doubled with double XP.
// Counted in tenths so that 20 × 1.4 is 28, not 29.
std::int64_t reportXP(std::int64_t qv_lvl_xp, std::size_t textBytes, HasPhoto photo, const ShareBoxes& boxes,
                      DoubleXP doubleXP);

// Title size of the report screen and of the result title, by the text's
// length in bytes; small-height devices take 0.7 of it.
double reportTitleSize(std::string_view text, bool smallDevice);

// The text handed to the shares: the mission, ": ", the report and the
// hashtag unless the report already holds it in any letter case.
std::string shareText(std::string_view mission, std::string_view report);

// "Completed on: " + "%B %d, %Y" of the time in the local time zone.
std::string completedOnText(std::int64_t date_complete);

// An interstitial on leaving the report for the menu: ads not removed and
// more than 9 missions ever accepted.
bool interstitialDue(bool qv_unlocked, std::int64_t acceptedMissions);

// ---- The result presentation ----------------------------------------------

struct ResultTimes {
    std::int64_t formFade = 1350;  // the form fading out
    std::int64_t step = 500;       // between result lines
    std::int64_t fadeIn = 350;     // of each result line
    std::int64_t titleAt = 1550;   // after the press
    std::int64_t slot0 = 1950;     // first result line after the press
    std::int64_t slot(int k) const { return slot0 + step * k; }
};
inline constexpr std::int64_t shareTimeoutMs = 7000;
inline constexpr std::int64_t notificationRefreshMs = 3000;
inline constexpr std::int64_t reviewRequestMs = 5000;
inline constexpr std::int64_t instagramHandOffMs = 2000;
inline constexpr std::int64_t ringBaseMs = 6000;

// With the build's fast mode the step, fade-in and fade-out durations are 0.
// With less motion the whole result comes at once, after one short fade of
// the form, and fades in over as long.
enum class ResultMotion { Full, Reduced };
ResultTimes resultTimes(bool fastMode, ResultMotion motion = ResultMotion::Full);

// What the rings, the level line and the final button say.
struct LevelOutcome {
    bool levelUp = false;   // remaining below 1
    bool maxLevel = false;  // qv_lvl_xp 9 or more
    std::int64_t remaining = 0;
    std::string levelLine;
    std::string buttonLabel;
    double ringStart = 0;  // both rings
    // Where each ring goes; nothing: it stays.
    std::optional<double> lowerTarget, upperTarget;
    double lineDrop = 0;    // extra drop of the level line
    double buttonGap = 60;  // below the level line
};
LevelOutcome levelOutcome(std::int64_t qv_xp, std::int64_t reportXP, std::int64_t threshold, std::int64_t qv_lvl_xp);

inline constexpr std::string_view levelUpLine = "That's enough XP to level up! \n YAY! YAY! YAY!";
inline constexpr std::string_view maxLevelLine =
    "Max level achieved! \n\nKeep going for creative fun \nand personal growth!";

// ---- The review request -----------------------------------------------------

enum class ReviewAsk { Nothing, StorePrompt, NativeAlert };

// What the review request does, 5000 ms after a report. It fills in the
// defaults (qv_reviewed1 false, qv_reviewAskWhenMA 3) the first time.
ReviewAsk reviewAsk(std::optional<bool>& qv_reviewed1, std::optional<std::int64_t>& qv_reviewAskWhenMA,
                    std::int64_t qv_ma, bool iOS, std::string_view osVersion);

// iOS 10.3 or later, read from the major and minor number at the start.
bool osVersionAtLeast(std::string_view osVersion, int major, int minor);

inline constexpr std::string_view reviewTitle = "Review Plumora?";
inline constexpr std::string_view reviewMessage = "If you're enjoying Plumora, please leave a review in the app store.";
enum class ReviewAnswer { ReviewApp = 1, NoThanks = 2, MaybeLater = 3 };

}  // namespace game
