/*
 * Chooses random player input one command at a time and writes commands out as script lines. Each
 * step reads the live engine and host but changes neither; the caller has to run the returned
 * command before asking for the next, so that the choice fits the new screen. The random generator
 * is shared by all the choices, so adding, removing or reordering a draw changes every later step
 * of a seed. The only other state that moves is the suspended flag, which follows the commands
 * handed out.
 */
#include "engine/driver/monkey.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "engine/driver/test_pictures.hpp"

namespace eng {

namespace {

// What a finger can reach: a visible object that takes touches, with the
// part of it that is on the screen.
struct Target {
    DisplayObject::Bounds area;
    double weight;
};

// Walks the tree depth first and clips each touchable object to the screen. An invisible object
// hides its whole subtree, while an untouchable one still has its children searched. Clips set by
// groups in between are not looked at.
void collectTargets(DisplayObject& o, const Viewport& vp, bool inButton, std::vector<Target>& out) {
    if (!o.isVisible) return;
    // Passed down to the children, so a touchable part inside a button gets the button's weight.
    const bool button = inButton || std::string_view(o.typeName()) == "button";
    if (o.onTouch && (o.worldAlpha() > 0 || o.isHitTestable)) {
        auto b = o.contentBounds();
        b = {std::max(b.xMin, vp.screenOriginX), std::max(b.yMin, vp.screenOriginY),
             std::min(b.xMax, vp.screenOriginX + vp.actualContentWidth),
             std::min(b.yMax, vp.screenOriginY + vp.actualContentHeight)};
        // A veil over the whole screen is reached by every stray tap anyway.
        const bool wholeScreen = b.xMax - b.xMin >= vp.actualContentWidth && b.yMax - b.yMin >= vp.actualContentHeight;
        // An object wholly off the screen has an empty or inverted area after clipping and is
        // dropped. Weights are relative: a button is drawn three times as often as a plain target
        // and twelve times as often as a full-screen one.
        if (b.xMin < b.xMax && b.yMin < b.yMax) out.push_back({b, button ? 6.0 : wholeScreen ? 0.5 : 2.0});
    }
    if (auto* g = dynamic_cast<Group*>(&o))
        for (const auto& c : g->children()) collectTargets(*c, vp, button, out);
}

// A newline becomes a backslash and an n, because a raw one would split the command over two
// script lines.
std::string quotedText(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\', out += c;
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + "\"";
}

// The command itself carries the rounded text, so the live run and a replay get the same
// coordinates.
std::string num(double v) { return fmt::format("{:.1f}", v); }

// Pieces of text that have broken text handling somewhere before.
constexpr std::array<std::string_view, 18> textPieces{
    "Walked to the river",
    "\xF0\x9F\x98\x80",                                                          // an emoji
    "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",  // a family joined by ZWJ
    "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7",                                          // a flag
    "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D",                                          // Hebrew
    "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7",                                  // Arabic
    "e\xCC\x81\xCC\xA4\xCD\x94",                                                 // combining marks
    "\xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\x8B\xE3\x81\xAA",                          // CJK and kana
    "\xE2\x80\xAE"
    "desrever\xE2\x80\xAC",  // a right-to-left override
    "\xEF\xBB\xBF",          // a byte order mark
    "\xE2\x80\x8B",          // a zero-width space
    "\n",
    " ",
    "'; DROP TABLE missions; --",
    "%s%n{}{0}",
    "<b>&amp;</b>",
    "\\\"",
    "\xF4\x8F\xBF\xBF",  // the last code point
};

}  // namespace

Monkey::Monkey(DriverHost& host, std::uint64_t seed, std::string pictures)
    : host_(host), rng_(seed), pictures_(std::move(pictures)) {}

double Monkey::uniform(double lo, double hi) { return rng_.real(lo, hi); }
// Gives 0 to n - 1; a bound of zero or less is raised to 1.
int Monkey::below(int n) { return static_cast<int>(rng_.below(static_cast<std::size_t>(std::max(n, 1)))); }
bool Monkey::chance(double p) { return uniform(0, 1) < p; }

DriverCommand Monkey::next() {
    // Only looks: a frame run here would be one the replay does not run.
    Engine& e = host_.engine();
    // While suspended, only waits and the resume are handed out, each with even odds, so no touch
    // or key is sent to a sleeping game.
    if (suspended_) {
        if (chance(0.5)) return wait();
        suspended_ = false;
        return {0, "resume", {}};
    }
    if (host_.photoPending() && chance(0.6)) return photo();
    const double r = uniform(0, 100);
    if (r < 42) return tap();
    if (r < 52) return gesture();
    // Without a focused text box this band falls through to the key press below, whose share then
    // grows from 5 to 15 in 100.
    if (r < 62 && e.textInputTarget()) return typing();
    if (r < 67) return {0, "key", {chance(0.8) ? "back" : "return"}};
    if (r < 70) {
        suspended_ = true;
        return {0, "suspend", {}};
    }
    if (r < 74) return notification();
    return wait();
}

DriverCommand Monkey::tap() {
    Engine& e = host_.engine();
    const Viewport& vp = e.viewport();
    std::vector<Target> targets;
    collectTargets(e.stage().root(), vp, false, targets);
    // Drawn even when a target replaces it below; with no targets on the screen this point is the
    // tap.
    double x = uniform(vp.screenOriginX, vp.screenOriginX + vp.actualContentWidth);
    double y = uniform(vp.screenOriginY, vp.screenOriginY + vp.actualContentHeight);
    // Now and then a stray tap anywhere, as fingers do.
    if (!targets.empty() && chance(0.9)) {
        double total = 0;
        for (const auto& t : targets) total += t.weight;
        // Weighted choice: with weights 6, 2 and 0.5 a pick of 7 leaves 1 after the first and -1
        // after the second, so the second is chosen. The last target stands ready in case rounding
        // leaves a remainder above zero.
        double pick = uniform(0, total);
        const Target* chosen = &targets.back();
        for (const auto& t : targets)
            if ((pick -= t.weight) <= 0) {
                chosen = &t;
                break;
            }
        const auto& a = chosen->area;
        // Mostly near the middle, sometimes at an edge.
        const double fx = chance(0.7) ? uniform(0.3, 0.7) : uniform(0.02, 0.98);
        const double fy = chance(0.7) ? uniform(0.3, 0.7) : uniform(0.02, 0.98);
        // The fraction is taken of the clipped area, so the point stays on the screen: 0.3 of an
        // area from 100 to 200 gives 130.
        x = a.xMin + (a.xMax - a.xMin) * fx;
        y = a.yMin + (a.yMax - a.yMin) * fy;
    }
    return {0, "tap-at", {num(x), num(y)}};
}

DriverCommand Monkey::gesture() {
    const Viewport& vp = host_.engine().viewport();
    const double x0 = vp.screenOriginX, y0 = vp.screenOriginY, w = vp.actualContentWidth, h = vp.actualContentHeight;
    const double x1 = x0 + uniform(0.05, 0.95) * w, y1 = y0 + uniform(0.1, 0.9) * h;
    // Mostly up and down, as lists and pages go.
    const double x2 = chance(0.7) ? x1 + uniform(-20, 20) : x0 + uniform(-0.1, 1.1) * w;
    // The end may lie up to a tenth of the screen beyond its edge, as when a finger slides off the
    // glass.
    const double y2 = y0 + uniform(-0.1, 1.1) * h;
    // Quick strokes last 30 to 149 ms, slow ones 150 to 1549 ms.
    const int ms = chance(0.3) ? 30 + below(120) : 150 + below(1400);
    return {0, chance(0.35) ? "fling" : "drag", {num(x1), num(y1), num(x2), num(y2), std::to_string(ms)}};
}

std::string Monkey::randomText(bool mayBeLong) {
    // Starting at 0.15 skips both the empty and the very long case, so a notification's text has
    // one to six pieces. Otherwise 8 in 100 texts are empty and 7 in 100 have 200 to 799 pieces.
    const double r = mayBeLong ? uniform(0, 1) : uniform(0.15, 1);
    if (r < 0.08) return {};
    std::string s;
    // Now and then far longer than anyone types.
    const int pieces = r < 0.15 ? 200 + below(600) : 1 + below(6);
    // Pieces are joined whole, so no UTF-8 sequence is cut, and the same piece may come up again.
    for (int i = 0; i < pieces; ++i)
        s += textPieces[static_cast<std::size_t>(below(static_cast<int>(textPieces.size())))];
    return s;
}

DriverCommand Monkey::typing() { return {0, "type", {randomText(true)}}; }

// Varies the type and range of "mid": number, numeric string, fraction, negative, huge, null or
// absent. The other fields come and go independently of it.
DriverCommand Monkey::notification() {
    nlohmann::json p = nlohmann::json::object();
    switch (below(7)) {
        case 0:
            p["mid"] = below(400);
            break;
        case 1:
            p["mid"] = std::to_string(below(400));
            break;
        case 2:
            p["mid"] = below(400) + 0.5;
            break;
        case 3:
            p["mid"] = -1 - below(5);
            break;
        case 4:
            // This is 2^53 + 1, which a double cannot hold exactly; a reader that goes through one
            // gets a neighbouring number.
            p["mid"] = 9007199254740993LL;
            break;
        case 5:
            p["mid"] = nullptr;
            break;
        default:
            break;  // none at all
    }
    if (chance(0.6)) p["missionText"] = randomText(false);
    if (chance(0.3)) p["alert"] = randomText(false);
    if (chance(0.2)) p["type"] = chance(0.5) ? "remote" : "local";
    if (chance(0.2)) p["custom"] = {{"mid", below(400)}};
    // Compact output escapes newlines, which keeps the payload on one script line. Invalid UTF-8
    // would be replaced rather than throw.
    return {0, "notify", {p.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)}};
}

DriverCommand Monkey::photo() {
    if (chance(0.2)) return {0, "photo", {"cancel"}};
    const auto name = testPictureNames[static_cast<std::size_t>(below(static_cast<int>(testPictureNames.size())))];
    return {0, "photo", {pictures_ + "/" + std::string(name)}};
}

DriverCommand Monkey::wait() {
    // Half the waits are under two seconds; the rare longest band, 5 in 100, runs from six hours
    // to ten days.
    const double r = uniform(0, 1);
    double ms = 0;
    if (r < 0.5)
        ms = uniform(0, 2000);
    else if (r < 0.8)
        ms = uniform(2000, 60000);
    else if (r < 0.95)
        ms = uniform(60000, 6 * 3600e3);
    else
        ms = uniform(6 * 3600e3, 10 * 24 * 3600e3);
    return {0, "wait", {std::to_string(static_cast<std::int64_t>(ms))}};
}

std::string scriptLine(const DriverCommand& c) {
    std::string line = c.verb;
    for (const auto& a : c.args) {
        line += ' ';
        // An empty argument needs quotes to be seen at all, and a bare "#" would start a comment.
        // Text for "type" is quoted even when plain, while a "notify" payload goes out raw, since
        // its own quotes belong to the JSON.
        const bool plain = !a.empty() && a.front() != '{' && a.find_first_of(" \t\"\\#\n\r") == std::string::npos;
        line += (c.verb == "notify" || (plain && c.verb != "type")) ? a : quotedText(a);
    }
    return line;
}

}  // namespace eng
