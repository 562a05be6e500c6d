/*
 * Holds the report screen's rules as plain functions: what may be sent, what it earns, how it is
 * worded and timed, and when to ask for a review. Nearly all work on their arguments alone; the
 * review rule also fills in missing preferences through its references. Text lengths are counted
 * in bytes, so a non-ASCII letter in UTF-8 counts more than once.
 */
#include "game/report/rules/report_rules.hpp"

#include <algorithm>
#include <cctype>
#include <ctime>

#include <fmt/format.h>

namespace game {

// A photo is enough without any text. reportSendable must give the same verdict as Ok here, so
// change both together.
ReportCheck validateReport(std::string_view text, HasPhoto photo) {
    if (photo == HasPhoto::Yes) return ReportCheck::Ok;
    if (text.empty()) return ReportCheck::Missing;
    if (text.size() < minReportTextBytes) return ReportCheck::Lacking;
    return ReportCheck::Ok;
}

bool reportSendable(std::string_view text, HasPhoto photo) {
    return photo == HasPhoto::Yes || text.size() >= minReportTextBytes;
}

std::int64_t reportBaseXP(std::int64_t qv_lvl_xp, std::size_t textBytes) {
    return 10 + qv_lvl_xp + (textBytes >= minReportTextBytes ? 1 : 0);
}

// Works in tenths to stay with whole numbers. Both shares give 9, more than 4 and 3 added; with a
// photo that makes 30, a factor of 3.
int reportMultiplierTenths(HasPhoto photo, const ShareBoxes& b) {
    int t = 10;
    if (photo == HasPhoto::Yes) t += 11;
    if (b.facebook && b.twitter)
        t += 9;
    else if (b.facebook)
        t += 4;
    else if (b.twitter)
        t += 3;
    return t;
}

std::int64_t reportXP(std::int64_t qv_lvl_xp, std::size_t textBytes, HasPhoto photo, const ShareBoxes& boxes,
                      DoubleXP doubleXP) {
    // Example: level value 2 and a long enough text give base 13; a photo makes it 13 * 21 = 273
    // tenths, so 28 XP. Doubling comes after rounding and gives 56.
    const std::int64_t tenths = reportBaseXP(qv_lvl_xp, textBytes) * reportMultiplierTenths(photo, boxes);
    // Rounded up; a negative base (no such level) rounds towards zero.
    std::int64_t xp = tenths >= 0 ? (tenths + 9) / 10 : tenths / 10;
    if (doubleXP == DoubleXP::On) xp *= 2;
    return xp;
}

double reportTitleSize(std::string_view text, bool smallDevice) {
    struct Step {
        std::size_t bytes;
        double size;
    };
    static constexpr Step ladder[] = {{80, 16}, {75, 18}, {70, 20}, {65, 22}, {60, 24}, {55, 25}, {50, 26},
                                      {45, 28}, {40, 30}, {35, 32}, {31, 34}, {28, 36}, {25, 38}, {22, 40}};
    double size = 42;
    // The first step that fits wins, so the ladder must stay sorted from long to short. 52 bytes
    // give 26, or 18.2 on a small device.
    for (const auto& s : ladder)
        if (text.size() >= s.bytes) {
            size = s.size;
            break;
        }
    return smallDevice ? size * 0.7 : size;
}

std::string shareText(std::string_view mission, std::string_view report) {
    std::string lower(report);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string out = std::string(mission) + ": " + std::string(report);
    // Only the report is searched, in any letter case; a tag in the mission's text does not count.
    if (lower.find("#plumora") == std::string::npos) out += " #Plumora";
    return out;
}

std::string completedOnText(std::int64_t date_complete) {
    const std::time_t t = static_cast<std::time_t>(date_complete);
    std::tm local{};
    // A time that cannot be converted leaves the label without a date.
    if (!localtime_r(&t, &local)) return "Completed on: ";
    char buf[64];
    const std::size_t n = std::strftime(buf, sizeof buf, "%B %d, %Y", &local);
    return "Completed on: " + std::string(buf, n);
}

bool interstitialDue(bool qv_unlocked, std::int64_t acceptedMissions) { return !qv_unlocked && acceptedMissions > 9; }

ResultTimes resultTimes(bool fastMode, ResultMotion motion) {
    ResultTimes t;
    if (fastMode) {
        t.formFade = 0;
        t.step = 0;
        t.fadeIn = 0;
    } else if (motion == ResultMotion::Reduced) {
        t.formFade = 200;
        t.step = 0;
        t.fadeIn = 200;
        t.titleAt = t.slot0 = t.formFade;
        return t;
    }
    t.titleAt = 200 + t.formFade;
    t.slot0 = 600 + t.formFade;
    return t;
}

// qv_xp already includes xp. With threshold 100, qv_xp 80 and xp 28, the ring runs from 0.52 to
// 0.8 and 20 remain; at exactly 100 the level is reached. The highest level replaces the line and
// gap but keeps the button label chosen before.
LevelOutcome levelOutcome(std::int64_t qv_xp, std::int64_t xp, std::int64_t threshold, std::int64_t qv_lvl_xp) {
    LevelOutcome o;
    o.remaining = threshold - qv_xp;
    o.levelUp = o.remaining < 1;
    o.maxLevel = qv_lvl_xp >= 9;
    // Avoids dividing by zero when there is no positive threshold.
    const double th = threshold > 0 ? static_cast<double>(threshold) : 1.0;
    o.ringStart = std::clamp((qv_xp - xp) / th, 0.0, 1.0);
    if (o.levelUp) {
        o.lowerTarget = 1.0;
        o.levelLine = std::string(levelUpLine);
        o.buttonLabel = "LEVEL UP !";
        o.buttonGap = 80;
    } else {
        o.upperTarget = std::clamp(qv_xp / th, 0.0, 1.0);
        o.levelLine = fmt::format("{} more to level up...", o.remaining);
        o.buttonLabel = "OH YEAH";
        o.buttonGap = 60;
    }
    if (o.maxLevel) {
        o.upperTarget = 1.0;
        o.levelLine = std::string(maxLevelLine);
        o.lineDrop = 25;
        o.buttonGap = 100;
    }
    return o;
}

bool osVersionAtLeast(std::string_view v, int major, int minor) {
    auto number = [&](std::size_t& i) -> std::optional<int> {
        if (i >= v.size() || !std::isdigit(static_cast<unsigned char>(v[i]))) return std::nullopt;
        int n = 0;
        // The bound on n keeps a long run of digits from overflowing the int.
        while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i])) && n < 100000)
            n = n * 10 + (v[i++] - '0');
        return n;
    };
    std::size_t i = 0;
    auto ma = number(i);
    if (!ma) return false;
    int mi = 0;
    if (i < v.size() && v[i] == '.') {
        ++i;
        if (auto m = number(i)) mi = *m;
    }
    // Compares numbers, not text, so 10.10 is above 10.3. A missing minor part counts as 0, and
    // anything after it is ignored.
    return *ma > major || (*ma == major && mi >= minor);
}

ReviewAsk reviewAsk(std::optional<bool>& qv_reviewed1, std::optional<std::int64_t>& qv_reviewAskWhenMA,
                    std::int64_t qv_ma, bool iOS, std::string_view osVersion) {
    // Without a stored limit both values are set, so the first request comes at a qv_ma of 3.
    if (!qv_reviewAskWhenMA) {
        qv_reviewed1 = false;
        qv_reviewAskWhenMA = 3;
    }
    if (qv_reviewed1.value_or(false) || qv_ma < *qv_reviewAskWhenMA) return ReviewAsk::Nothing;
    if (iOS && osVersionAtLeast(osVersion, 10, 3)) return ReviewAsk::StorePrompt;
    return ReviewAsk::NativeAlert;
}

}  // namespace game
