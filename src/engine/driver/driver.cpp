/*
 * Runs text scripts against the game as a player would: taps, drags, keys, waits and checks of
 * what is shown. parseScript splits the text into lines and words and checks each command's
 * arguments, stopping at the first bad line. Driver::run then carries the commands out in order
 * through the host and its engine, until one fails or the script quits. Gestures become touch
 * events spread over advancing host time, while taps by name and checks of text search the display
 * tree from the topmost object down. The tree can also be written out as JSON.
 */
#include "engine/driver/driver.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>

#include <fmt/format.h>

#include "engine/platform/bounded_json.hpp"
#include "engine/platform/notifications.hpp"
#include "engine/platform/number_text.hpp"

#include "engine/widget/automation.hpp"
#include "engine/widget/clip.hpp"

namespace eng {

namespace {

// Splits a line into words; "quoted strings" keep blanks and take \" \\ \n.
std::optional<std::vector<std::string>> tokenize(std::string_view s, std::string& err) {
    // An empty result means a blank or comment line, while nullopt means a quote was left open and
    // `err` says so.
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        if (i >= s.size()) break;
        // A comment starts only where a word could start, so the mark inside a word such as a#b is
        // kept.
        if (s[i] == '#') break;
        if (s[i] == '{') {
            // A JSON object runs to the end of the line.
            out.emplace_back(s.substr(i));
            break;
        }
        // A word may hold quoted parts: "two words" or name="mission slot 1".
        std::string tok;
        // Quotes are dropped but do not end the word: name="mission slot 1" becomes the single
        // word name=mission slot 1, and "" gives an empty word.
        while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) {
            if (s[i] != '"') {
                tok += s[i++];
                continue;
            }
            ++i;
            bool closed = false;
            while (i < s.size()) {
                char c = s[i++];
                if (c == '\\' && i < s.size()) {
                    // Apart from n, which gives a line break, an escaped character stands for
                    // itself. A backslash that ends the line is kept as text, and the quote then
                    // counts as unterminated.
                    char n = s[i++];
                    tok += n == 'n' ? '\n' : n;
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    tok += c;
                }
            }
            if (!closed) {
                err = "unterminated quoted text";
                return std::nullopt;
            }
        }
        out.push_back(tok);
    }
    return out;
}

// A plain decimal ("250", "-3.5"); nothing when it is not one or lies
// outside [lo, hi]. No exponent, no hex: a script says what it means.
std::optional<double> number(const std::string& s, double lo, double hi) {
    // The length limit turns away absurdly long digit strings before they are converted.
    if (s.empty() || s.size() > 32) return std::nullopt;
    std::size_t i = (s[0] == '-') ? 1 : 0;
    bool digits = false, dot = false;
    for (; i < s.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(s[i])))
            digits = true;
        else if (s[i] == '.' && !dot)
            dot = true;
        else
            return std::nullopt;
    }
    // Catches "-" and ".", which pass the loop without holding a digit.
    if (!digits) return std::nullopt;
    const auto parsed = decimalFromText(s);
    if (!parsed || !std::isfinite(*parsed) || *parsed < lo || *parsed > hi) return std::nullopt;
    return *parsed;
}

// A year of game time is more than any script needs; the bound keeps the
// clock's arithmetic far from overflowing.
constexpr double maxWaitMs = 366.0 * 24 * 3600 * 1000;
// Points beyond this are far outside any screen.
constexpr double maxCoordinate = 100000;

// A finger on the glass for a minute is more than any gesture takes.
constexpr double maxGestureMs = 60000;

// These three are used by parseScript and again by runOne, so both hold a value to the same range.
std::optional<double> waitMs(const std::string& s) { return number(s, 0, maxWaitMs); }
// Starts at 1 because a gesture has to take some time; 0 is refused.
std::optional<double> gestureMs(const std::string& s) { return number(s, 1, maxGestureMs); }
std::optional<double> coordinate(const std::string& s) { return number(s, -maxCoordinate, maxCoordinate); }

}  // namespace

// On failure `error` names the line and the reason, and `commands` still holds the lines before
// it, so a caller has to look at `error` before running anything.
ScriptParse parseScript(std::string_view text) {
    ScriptParse r;
    int lineNo = 0;
    std::size_t pos = 0;
    // With <= the text after the last line break is read as a line too, even when it is empty; an
    // empty line adds no command.
    while (pos <= text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        // Scripts with CRLF line ends work as well. The carriage return would otherwise end up in
        // a JSON argument, which runs to the end of the line, and in error messages.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ++lineNo;
        std::string err;
        auto toks = tokenize(line, err);
        auto fail = [&](const std::string& why) {
            r.error = "line " + std::to_string(lineNo) + ": " + why + ": " + std::string(line);
        };
        if (!toks) {
            fail(err);
            return r;
        }
        if (!toks->empty()) {
            // The first word is the verb and the rest are its arguments. The line number travels
            // along so that a failure while running can point back into the script.
            DriverCommand c{lineNo, (*toks)[0], {toks->begin() + 1, toks->end()}};
            const auto& v = c.verb;
            const auto n = c.args.size();
            bool ok = true;
            std::string why;
            if (v == "wait")
                ok = n == 1 && waitMs(c.args[0]),
                why = fmt::format("wait takes a number of milliseconds from 0 to {:.0f}", maxWaitMs);
            else if (v == "tap")
                ok = n == 1, why = "tap takes \"TEXT\" or name=NAME";
            else if (v == "tap-at")
                ok = n == 2 && coordinate(c.args[0]) && coordinate(c.args[1]),
                why = fmt::format("tap-at takes X Y, each from {0:.0f} to {1:.0f}", -maxCoordinate, maxCoordinate);
            else if (v == "drag" || v == "fling")
                ok = n == 5 && coordinate(c.args[0]) && coordinate(c.args[1]) && coordinate(c.args[2]) &&
                     coordinate(c.args[3]) && gestureMs(c.args[4]),
                why = fmt::format("{} takes X1 Y1 X2 Y2 MS: points from {:.0f} to {:.0f}, a time from 1 to {:.0f} ms",
                                  v, -maxCoordinate, maxCoordinate, maxGestureMs);
            else if (v == "scroll")
                ok = n == 2 && c.args[0].rfind("name=", 0) == 0 && c.args[0].size() > 5 && coordinate(c.args[1]),
                why = fmt::format("scroll takes name=NAME DY, DY from {:.0f} to {:.0f}", -maxCoordinate, maxCoordinate);
            else if (v == "type")
                ok = n == 1, why = "type takes \"TEXT\"";
            else if (v == "key")
                ok = n == 1 && (c.args[0] == "back" || c.args[0] == "return"), why = "key takes back or return";
            else if (v == "suspend" || v == "resume" || v == "quit")
                ok = n == 0, why = v + " takes no argument";
            else if (v == "notify") {
                // The tokenizer hands over everything from the opening brace as one word, so a
                // payload with blanks still counts as one argument. Arrays and bare values are
                // refused.
                ok = n == 1 && parseBoundedJson(c.args[0], maxPayloadBytes).is_object();
                why = "notify takes a JSON payload";
            } else if (v == "expect") {
                ok = n == 2 && (c.args[0] == "scene" || c.args[0] == "text");
                why = "expect takes scene NAME or text \"TEXT\"";
            } else if (v == "photo")
                ok = n == 1, why = "photo takes a picture file or cancel";
            else if (v == "drop")
                ok = n == 1, why = "drop takes a file";
            else if (v == "screenshot" || v == "dump")
                ok = n == 1, why = v + " takes a file name";
            else
                ok = false, why = "unknown command '" + v + "'";
            if (!ok) {
                fail(why);
                return r;
            }
            // Reached only by commands that passed their check, which is what lets runOne index
            // the arguments of most verbs without counting them.
            r.commands.push_back(std::move(c));
        }
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    return r;
}

// Stops at the first failing command and returns its result. A quit also leaves the remaining
// commands undone, but counts as success.
DriverResult Driver::run(const std::vector<DriverCommand>& commands) {
    for (const auto& c : commands) {
        auto r = runOne(c);
        if (!r.ok) return r;
        if (quit_) break;
    }
    return {};
}

// Expects a command that came through parseScript: branches such as tap, drag and key read their
// arguments without checking how many there are. A failure returns at once, without the closing
// frame.
DriverResult Driver::runOne(const DriverCommand& c) {
    Engine& e = host_.engine();
    auto fail = [&](const std::string& m) {
        return DriverResult{false, c.line, "line " + std::to_string(c.line) + ": " + m};
    };
    // Let queued scene changes land before looking at the screen.
    e.frame();
    if (c.verb == "wait") {
        const auto ms = c.args.size() == 1 ? waitMs(c.args[0]) : std::nullopt;
        if (!ms) return fail("wait takes a number of milliseconds");
        host_.advance(static_cast<std::int64_t>(*ms));
    } else if (c.verb == "tap") {
        // The quotes are gone by now, so a text that itself begins with name= is taken as a name.
        // substr(5) skips that prefix.
        const std::string& a = c.args[0];
        DisplayObject* obj = a.rfind("name=", 0) == 0 ? findVisibleByName(e.stage().root(), a.substr(5))
                                                      : findByLabel(e.stage().root(), a);
        if (!obj) return fail("nothing visible to tap labelled \"" + a + "\"");
        tapObject(e, *obj);
    } else if (c.verb == "tap-at") {
        const auto x = c.args.size() == 2 ? coordinate(c.args[0]) : std::nullopt;
        const auto y = c.args.size() == 2 ? coordinate(c.args[1]) : std::nullopt;
        if (!x || !y) return fail("tap-at takes X Y");
        e.tap(*x, *y);
    } else if (c.verb == "drag" || c.verb == "fling") {
        // All four coordinates are converted before the first touch is sent, so a bad one cannot
        // leave a gesture half done.
        double v[4];
        for (int i = 0; i < 4; ++i) {
            const auto n = coordinate(c.args[static_cast<std::size_t>(i)]);
            if (!n) return fail(c.verb + " takes X1 Y1 X2 Y2 MS");
            v[i] = *n;
        }
        const auto ms = gestureMs(c.args[4]);
        if (!ms) return fail(c.verb + " takes X1 Y1 X2 Y2 MS");
        drag(v[0], v[1], v[2], v[3], static_cast<std::int64_t>(*ms),
             c.verb == "fling" ? Release::Moving : Release::AtRest);
    } else if (c.verb == "scroll") {
        DisplayObject* view = findVisibleByName(e.stage().root(), c.args[0].substr(5));
        const auto dy = coordinate(c.args[1]);
        if (!view) return fail("nothing visible to scroll named \"" + c.args[0].substr(5) + "\"");
        if (!dy) return fail("scroll takes name=NAME DY");
        scroll(*view, *dy);
    } else if (c.verb == "type") {
        // Typing needs a text box that already has the keyboard; a script usually taps one first.
        if (!e.textInputTarget()) return fail("no text box has the keyboard");
        e.textInput(c.args[0]);
    } else if (c.verb == "key") {
        KeyEvent down{KeyPhase::Down, c.args[0]}, up{KeyPhase::Up, c.args[0]};
        e.key(down);
        e.key(up);
    } else if (c.verb == "suspend") {
        host_.suspend();
    } else if (c.verb == "resume") {
        host_.resume();
    } else if (c.verb == "notify") {
        const auto payload = c.args.size() == 1 ? parseBoundedJson(c.args[0], maxPayloadBytes) : nlohmann::json();
        if (!payload.is_object()) return fail("notify takes a JSON payload");
        host_.notify(payload);
    } else if (c.verb == "expect") {
        // A scene has to match by its whole name, whereas a text only needs to contain the words.
        if (c.args[0] == "scene") {
            const auto shown = e.scenes().currentName();
            if (shown != c.args[1])
                return fail("expected scene " + c.args[1] + " but " + (shown.empty() ? "none" : shown) + " is shown");
        } else if (!shownTextContains(e, c.args[1])) {
            return fail("expected text \"" + c.args[1] + "\" is not visible");
        }
    } else if (c.verb == "screenshot") {
        if (!host_.screenshot(c.args[0])) return fail("could not write screenshot " + c.args[0]);
    } else if (c.verb == "dump") {
        nlohmann::json j;
        j["app"] = host_.appValues();
        j["display"] = dumpDisplayTree(e.stage().root());
        std::ofstream out(c.args[0]);
        if (!out) return fail("could not write " + c.args[0]);
        // Labels may hold bytes that are not valid UTF-8. With the replace handler they come out
        // as replacement characters; the default handler would throw.
        out << j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    } else if (c.verb == "photo") {
        // The bare word cancel is reserved, and the host gets it as an empty optional in place of
        // a file name.
        const bool cancel = c.args[0] == "cancel";
        if (!host_.answerPhoto(cancel ? std::nullopt : std::optional<std::string>(c.args[0])))
            return fail(cancel ? "no camera or photo picker is waiting to be cancelled"
                               : "no camera or photo picker took \"" + c.args[0] + "\"");
    } else if (c.verb == "drop") {
        if (!host_.dropFile(c.args[0])) return fail("nothing took the dropped file \"" + c.args[0] + "\"");
    } else if (c.verb == "quit") {
        host_.quit();
        // Tells run() to stop after this command.
        quit_ = true;
    }
    // Gives what the command set off a frame to take effect before the next command, or the
    // caller, looks.
    e.frame();
    return {};
}

void Driver::drag(double x1, double y1, double x2, double y2, std::int64_t ms, Release release) {
    Engine& e = host_.engine();
    // A finger reports where it is once a frame, as the window does.
    constexpr std::int64_t frameMs = 16;
    // The touch begins before any time passes, and each move follows its share of the time, so the
    // engine sees a finger travelling at an even speed.
    e.touch(TouchPhase::Began, x1, y1);
    // Rounds up, and the last step takes what is left: 40 ms makes 3 frames of 16, 16 and 8 ms,
    // with moves at 1/3, 2/3 and the end point. The time spent is thus exactly `ms`.
    const std::int64_t frames = std::max<std::int64_t>(1, (ms + frameMs - 1) / frameMs);
    for (std::int64_t i = 1; i <= frames; ++i) {
        host_.advance(std::min(frameMs, ms - (i - 1) * frameMs));
        const double t = static_cast<double>(i) / static_cast<double>(frames);
        e.touch(TouchPhase::Moved, x1 + (x2 - x1) * t, y1 + (y2 - y1) * t);
    }
    // A finger that stops before it lifts leaves nothing gliding: by then
    // the moves are older than any speed is measured over.
    if (release == Release::AtRest) host_.advance(restBeforeLiftMs);
    e.touch(TouchPhase::Ended, x2, y2);
}

// A positive `dy` drags the finger upwards and a negative one downwards. Long distances are split
// into strokes that each end at rest, so no glide adds to the sum.
void Driver::scroll(DisplayObject& view, double dy) {
    const auto b = view.contentBounds();
    const auto& vp = host_.engine().viewport();
    // On the part of the view that is on screen.
    const double top = std::max(b.yMin, vp.screenOriginY),
                 bottom = std::min(b.yMax, vp.screenOriginY + vp.actualContentHeight);
    const double x = (b.xMin + b.xMax) / 2, height = bottom - top;
    // No part of the view is on screen, so there is nowhere to put a finger; the call then does
    // nothing.
    if (height <= 0) return;
    // Strokes of at most most of the view, each moving the content by what
    // it covers beyond the distance a touch takes to count as a drag.
    constexpr double threshold = 8;
    // With 500 units visible a stroke moves the content by up to 392, so a `dy` of 600 takes
    // strokes of 392 and 208. The minimum of 1 keeps the loop below advancing on a very low view,
    // where the formula falls to zero or less.
    const double reach = std::max(1.0, height * 0.8 - threshold);
    for (double left = std::abs(dy); left > 0;) {
        const double d = std::min(left, reach);
        left -= d;
        // Starts a tenth of the height from the edge. In the example the full stroke runs from 450
        // to 50 below the top: 392 plus the threshold of 8, which stays inside the view.
        const double from = dy > 0 ? top + height * 0.9 : top + height * 0.1;
        const double to = dy > 0 ? from - d - threshold : from + d + threshold;
        drag(x, from, x, to, 300, Release::AtRest);
    }
}

// Recurses through the tree. Hidden children are left out with all they contain, but transparent
// ones stay, with their alpha to tell them by; the object passed in is written even when hidden.
nlohmann::json dumpDisplayTree(const DisplayObject& o) {
    nlohmann::json j;
    j["type"] = o.typeName();
    if (!o.name.empty()) j["name"] = o.name;
    // A label set for automation takes precedence over the object's own, and the "text" key is
    // missing when both are empty.
    const auto l = o.automationLabel.empty() ? o.label() : o.automationLabel;
    if (!l.empty()) j["text"] = l;
    j["x"] = o.x;
    j["y"] = o.y;
    // Groups are written without a size; their children carry theirs.
    if (!dynamic_cast<const Group*>(&o)) {
        j["width"] = o.width();
        j["height"] = o.height();
    }
    j["alpha"] = o.alpha;
    j["visible"] = o.isVisible;
    if (auto* g = dynamic_cast<const Group*>(&o)) {
        nlohmann::json kids = nlohmann::json::array();
        for (auto& c : g->children())
            if (c->isVisible) kids.push_back(dumpDisplayTree(*c));
        j["children"] = std::move(kids);
    }
    return j;
}

namespace {
// Depth-first search from the top: later children are drawn over earlier ones, so they are tried
// first, and a group is tested after its children. A hidden or fully transparent object rules out
// everything inside it. Returns null when nothing matches.
template <class Pred>
DisplayObject* findTopMost(DisplayObject& o, const Pred& pred) {
    if (!o.isVisible || o.alpha <= 0) return nullptr;
    if (auto* g = dynamic_cast<Group*>(&o)) {
        for (auto it = g->children().rbegin(); it != g->children().rend(); ++it)
            if (auto* f = findTopMost(**it, pred)) return f;
    }
    return pred(o) ? &o : nullptr;
}
}  // namespace

// The name must match exactly. When several visible objects share it, the topmost wins. Being
// visible here does not mean being on screen: position and clips are not looked at.
DisplayObject* findVisibleByName(Group& root, std::string_view name) {
    return findTopMost(root, [&](DisplayObject& o) { return o.name == name; });
}

namespace {

// Some of it lies on the screen and inside every clip around it.
bool onScreen(const DisplayObject& o, const Viewport& vp) {
    // `b` shrinks with every overlap() call, so the object must keep some area within the screen
    // and all the clips together, not just within each one. A text from x 300 to 360 on a screen
    // ending at 320 is cut to 300–320, and a clip ending at 300 then leaves nothing, as touching
    // edges do not count.
    auto b = o.contentBounds();
    auto overlap = [&](double x0, double y0, double x1, double y1) {
        b = {std::max(b.xMin, x0), std::max(b.yMin, y0), std::min(b.xMax, x1), std::min(b.yMax, y1)};
        return b.xMin < b.xMax && b.yMin < b.yMax;
    };
    if (!overlap(vp.screenOriginX, vp.screenOriginY, vp.screenOriginX + vp.actualContentWidth,
                 vp.screenOriginY + vp.actualContentHeight))
        return false;
    // Walks up through all ancestors, because clips can be nested and each may cut off more.
    for (const Group* g = o.parent(); g; g = g->parent()) {
        const auto* clip = dynamic_cast<const ClipGroup*>(g);
        if (!clip) continue;
        const Affine w = clip->worldTransform();
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        w.apply(0, 0, x0, y0);
        w.apply(clip->clipWidth, clip->clipHeight, x1, y1);
        // A negative scale swaps the transformed corners, so they are put in order first.
        if (!overlap(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1))) return false;
    }
    return true;
}

}  // namespace

// Looks for the words within one text object's label, so a phrase spread over two objects is not
// found. Texts scrolled out of a clip or off the screen do not count.
bool shownTextContains(Engine& engine, std::string_view text) {
    const Viewport& vp = engine.viewport();
    return findTopMost(engine.stage().root(), [&](DisplayObject& o) {
               // typeName() returns a C string; wrapping it compares the characters, not the
               // pointers.
               return std::string(o.typeName()) == "text" && o.label().find(text) != std::string::npos &&
                      onScreen(o, vp);
           }) != nullptr;
}

// Unlike shownTextContains this ignores position, so a text outside the screen or its clip still
// counts. It needs just a group, not an engine with a viewport.
bool visibleTextContains(Group& root, std::string_view text) {
    return findTopMost(root, [&](DisplayObject& o) {
               return std::string(o.typeName()) == "text" && o.label().find(text) != std::string::npos;
           }) != nullptr;
}

}  // namespace eng
