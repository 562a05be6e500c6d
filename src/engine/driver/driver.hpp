#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/facade/engine.hpp"

namespace eng {

// One line of an automation script: a verb and its arguments.
struct DriverCommand {
    int line = 0;
    std::string verb;
    std::vector<std::string> args;
};

struct ScriptParse {
    std::vector<DriverCommand> commands;
    std::optional<std::string> error;  // "line N: ..." for the first bad line
};

// Verbs: wait MS | tap "TEXT" | tap name=NAME | tap-at X Y | drag X1 Y1 X2 Y2 MS |
// fling X1 Y1 X2 Y2 MS | scroll name=NAME DY | type "TEXT" |
// key back|return | suspend | resume | notify {json} | expect scene NAME |
// expect text "TEXT" | screenshot FILE | dump FILE | photo FILE|cancel |
// drop FILE | quit. "#" starts a comment.
ScriptParse parseScript(std::string_view text);

// What the driver needs from whoever runs the game.
class DriverHost {
public:
    virtual ~DriverHost() = default;
    virtual Engine& engine() = 0;
    virtual void advance(std::int64_t ms) = 0;
    virtual void suspend() = 0;
    virtual void resume() = 0;
    virtual void quit() = 0;
    virtual void notify(const nlohmann::json& payload) = 0;
    virtual nlohmann::json appValues() = 0;
    virtual bool screenshot(const std::string& path) = 0;
    // Answers the pending camera capture or photo choice with a picture
    // file, or cancels it (nothing given). False when none is pending.
    virtual bool answerPhoto(const std::optional<std::string>& /*file*/) { return false; }
    // A file dropped onto the window; false when nothing takes it.
    virtual bool dropFile(const std::string& /*path*/) { return false; }
    // A camera capture or photo choice waits for its answer.
    virtual bool photoPending() { return false; }
    // What InvariantWatch checks (null: nothing to check).
    virtual nlohmann::json storedFacts() { return nullptr; }
};

struct DriverResult {
    bool ok = true;
    int line = 0;
    std::string message;
};

// Drives the game the way a person does: by what is on the screen.
class Driver {
public:
    explicit Driver(DriverHost& host) : host_(host) {}
    DriverResult run(const std::vector<DriverCommand>& commands);
    DriverResult runOne(const DriverCommand& c);
    bool quitRequested() const { return quit_; }

    // How a finger leaves the glass: still (nothing glides on) or moving (a
    // flick: a list goes on with the finger's speed).
    enum class Release { AtRest, Moving };
    // Longer than the scroll views measure a finger's speed over.
    static constexpr std::int64_t restBeforeLiftMs = 150;
    // A finger pressed at (x1, y1), moved to (x2, y2) over `ms` with a move
    // each frame as the clock runs, and lifted: the touch path a real one
    // takes (began, moved, ended), so what is under it sees a real drag.
    void drag(double x1, double y1, double x2, double y2, std::int64_t ms, Release release);
    // Drags on the on-screen part of `view` until its content has moved up
    // by `dy` (down when negative), or as far as it goes.
    void scroll(DisplayObject& view, double dy);

private:
    DriverHost& host_;
    bool quit_ = false;
};

// Visible display tree as JSON (type, name, text or label, position, size,
// alpha, visibility, children).
nlohmann::json dumpDisplayTree(const DisplayObject& root);
DisplayObject* findVisibleByName(Group& root, std::string_view name);
// True when some visible text contains `text`.
bool visibleTextContains(Group& root, std::string_view text);
// The same, of a text that is really on the screen: some of it inside the
// screen and inside every clip around it (a row scrolled out of a list is not).
bool shownTextContains(Engine& engine, std::string_view text);

}  // namespace eng
