// The driver's numbers come from a script anyone can write; long waits in a
// headless run must cost frames only where something happens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/driver/driver.hpp"
#include "engine_fixture.hpp"

using namespace eng;

namespace {

// Passes time on to a headless engine and notes each amount, so a test can tell whether a command
// got as far as moving the clock. The other requests do nothing. It does not own the engine, which
// must outlive it.
class RecordingHost final : public DriverHost {
public:
    explicit RecordingHost(HeadlessEngine& h) : h_(h) {}
    Engine& engine() override { return h_.engine(); }
    void advance(std::int64_t ms) override {
        advanced.push_back(ms);
        h_.advance(ms);
    }
    void suspend() override {}
    void resume() override {}
    void quit() override {}
    void notify(const nlohmann::json&) override {}
    nlohmann::json appValues() override { return nlohmann::json::object(); }
    bool screenshot(const std::string&) override { return true; }
    std::vector<std::int64_t> advanced;

private:
    HeadlessEngine& h_;
};

}  // namespace

TEST(DriverNumbers, NumbersOutOfRangeAreRefusedWithTheirLine) {
    const std::string digits400(400, '9');
    struct Case {
        std::string line;
        const char* error;  // nullptr: accepted
    };
    // The limits come in pairs: a year of milliseconds, 31536000000, is accepted and
    // 99999999999999 is not; a fling of 1 ms passes, while drags of 0 and 60001 do not.
    // Coordinates may be negative or fractional but must be finite: 1e400 is beyond the range of a
    // double.
    const Case cases[] = {
        {"wait 0", nullptr},
        {"wait 2.5", nullptr},
        {"wait 31536000000", nullptr},  // a year
        {"tap-at -10 20.5", nullptr},
        {"wait " + digits400, "line 1: wait takes a number of milliseconds from 0 to"},
        {"wait 1e20", "line 1: wait takes a number of milliseconds"},
        {"wait -5000", "line 1: wait takes a number of milliseconds"},
        {"wait 99999999999999", "line 1: wait takes a number of milliseconds"},
        {"wait 0x10", "line 1: wait takes a number of milliseconds"},
        {"wait .", "line 1: wait takes a number of milliseconds"},
        {"tap-at " + digits400 + " 10", "line 1: tap-at takes X Y"},
        {"tap-at 10 -" + digits400, "line 1: tap-at takes X Y"},
        {"tap-at nan 10", "line 1: tap-at takes X Y"},
        {"tap-at 10 1e400", "line 1: tap-at takes X Y"},
        {"drag 10 400 10 100 300", nullptr},
        {"fling 10 400 10 100 1", nullptr},
        {"scroll name=\"mission list\" -250.5", nullptr},
        {"drag 10 400 10 100 0", "line 1: drag takes X1 Y1 X2 Y2 MS"},
        {"drag 10 400 10 100 60001", "line 1: drag takes X1 Y1 X2 Y2 MS"},
        {"fling 10 400 10 100", "line 1: fling takes X1 Y1 X2 Y2 MS"},
        {"drag 10 nan 10 100 300", "line 1: drag takes X1 Y1 X2 Y2 MS"},
        {"scroll aboutScroll 100", "line 1: scroll takes name=NAME DY"},
        {"scroll name= 100", "line 1: scroll takes name=NAME DY"},
        {"scroll name=x " + digits400, "line 1: scroll takes name=NAME DY"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto p = parseScript(c.line + "\n");
        if (!c.error) {
            // The message is evaluated only when the check fails, so the empty optional is not
            // read for an accepted line.
            EXPECT_FALSE(p.error) << *p.error;
            continue;
        }
        ASSERT_TRUE(p.error);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test; the rest of the message is free to change.
        EXPECT_EQ(p.error->rfind(c.error, 0), 0u) << *p.error;
    }
}

class DriverIdleTest : public EngineFixture {};

TEST_F(DriverIdleTest, ACommandBuiltByHandWithABadNumberFailsItsLineInsteadOfAborting) {
    // The local host hides the fixture's member of the same name, hence the explicit `this`.
    RecordingHost host(this->host);
    Driver d(host);
    // These commands skip parseScript and its checks, so runOne has to refuse the values itself.
    // The last one is JSON nested 100000 levels deep and never closed.
    for (const DriverCommand& c : {DriverCommand{3, "wait", {std::string(400, '9')}}, DriverCommand{4, "wait", {"-5"}},
                                   DriverCommand{5, "tap-at", {"1", std::string(400, '9')}},
                                   DriverCommand{6, "notify", {std::string(100000, '[')}}}) {
        const auto r = d.runOne(c);
        EXPECT_FALSE(r.ok) << c.verb;
        EXPECT_EQ(r.message.rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << r.message;
    }
    // The bad waits were refused before the host was asked to move the clock.
    EXPECT_TRUE(host.advanced.empty());
}

TEST_F(DriverIdleTest, ALongIdleWaitJumpsBetweenDueTimersWithTheSameResults) {
    // What a frame-by-frame run of the same span does, on the 16 ms grid.
    auto scenario = [](bool frameByFrame, std::int64_t span, int& frames) {
        // Each call has an engine of its own, so the stepped and the jumping run start from the
        // same state.
        HeadlessEngine h(PLUMORA_TEST_RESOURCES);
        std::vector<std::int64_t> periodic, once;
        Timer a = h.engine().timers().every(300 * 1000, [&] { periodic.push_back(h.clock().millisSinceLaunch()); });
        // Deliberately off the frame grid: counted from zero, 7716 frames end at 123456 ms, so the
        // timer is due 1 ms later and runs on the frame at 123472. A jump that stopped at the
        // exact due time would record a different moment.
        Timer b = h.engine().timers().after(123457, [&] {
            once.push_back(h.clock().millisSinceLaunch());
            // A tween started by a timer runs frame by frame to its end.
            auto& r = h.engine().stage().root().add<Rect>(10, 10);
            h.engine().tweens().to(r, TweenProps{.x = 100.0},
                                   {.time = 400, .onComplete = [&] { once.push_back(h.clock().millisSinceLaunch()); }});
        });
        frames = 0;
        if (frameByFrame) {
            for (std::int64_t t = 0; t < span; t += 16) {
                h.clock().advance(16);
                h.engine().frame();
                ++frames;
            }
        } else {
            advanceFakeClock(h.clock(), h.engine(), span, [&] {
                h.engine().frame();
                ++frames;
            });
        }
        // Both lists are joined into one value, so a single comparison covers the timer times and
        // the end of the tween.
        periodic.insert(periodic.end(), once.begin(), once.end());
        return periodic;
    };
    int stepped = 0, jumped = 0;
    // 901600 ms is 56350 whole steps of 16 ms, so the stepped run ends exactly on the span. It
    // takes in three periods of the repeating timer and 100 frames more.
    const std::int64_t span = 900 * 1000 + 16 * 100;
    EXPECT_EQ(scenario(false, span, jumped), scenario(true, span, stepped));
    // The 400 ms tween needs about 25 frames and the timers a handful, which leaves some room
    // under 60.
    EXPECT_LT(jumped, 60) << "of " << stepped << " frames";

    // Thirty days with a timer every five minutes: a frame each time, not
    // 162 million.
    scenario(false, 30LL * 24 * 3600 * 1000, jumped);
    // Twelve frames an hour over thirty days make 8640, with 60 spare for the tween and the ends.
    EXPECT_LT(jumped, 30 * 24 * 12 + 60);
}

TEST_F(DriverIdleTest, AClockRedrawIsPassedOverToItsLastPeriodWithTheSameResults) {
    // A time-left text redrawn every second, beside timers that do other work.
    auto scenario = [](bool frameByFrame, std::int64_t span, std::int64_t period, int& frames) {
        HeadlessEngine h(PLUMORA_TEST_RESOURCES);
        std::vector<std::int64_t> seen;
        auto& text = h.engine().stage().root().add<Rect>(1, 1);
        // Each call overwrites the same value and adds nothing up, so calls in between can be left
        // out as long as the last one before the end is made.
        Timer clock =
            h.engine().timers().everyRedraw(period, [&] { text.x = double(h.clock().millisSinceLaunch() / 1000); });
        Timer work = h.engine().timers().every(300 * 1000, [&] { seen.push_back(h.clock().millisSinceLaunch()); });
        // The minus sign tells this timer's entry from those of the repeating one in the shared
        // list.
        Timer once = h.engine().timers().after(123457, [&] { seen.push_back(-h.clock().millisSinceLaunch()); });
        // A second clock on another beat, which also hands out a grant once
        // twenty seconds have passed since the last: the first call after
        // that is never passed over.
        std::int64_t lastGrant = 0, grants = 0, drawnAt = 0;
        // Besides drawing, this callback changes state, so it also supplies the time from which a
        // call counts: the last grant plus 20000. On a beat of 3001 ms the sixth call, at 18006,
        // may be passed over, but the seventh, at 21007, must run, give or take the frame grid.
        Timer bar = h.engine().timers().everyRedraw(
            3001,
            [&] {
                drawnAt = h.clock().millisSinceLaunch();
                // The comma keeps both changes under the condition, so the time of the grant moves
                // only when one is handed out.
                if (drawnAt - lastGrant >= 20000) ++grants, lastGrant = drawnAt;
            },
            [&] { return std::optional<std::int64_t>(lastGrant + 20000); });
        frames = 0;
        if (frameByFrame) {
            for (std::int64_t left = span; left > 0; left -= 16) {
                // The last step is shortened so that the run ends exactly on the span: 999 ms is
                // 62 steps of 16 and one of 7.
                h.clock().advance(std::min<std::int64_t>(16, left));
                h.engine().frame();
                ++frames;
            }
        } else {
            advanceFakeClock(h.clock(), h.engine(), span, [&] {
                h.engine().frame();
                ++frames;
            });
        }
        // The state left at the end is compared as well: a final redraw left out would show in the
        // drawn second or in `drawnAt`, a lost grant in the count.
        seen.push_back(static_cast<std::int64_t>(text.x));
        seen.push_back(h.clock().millisSinceLaunch());
        seen.insert(seen.end(), {drawnAt, grants, lastGrant});
        return seen;
    };
    // The first three spans end just before, on and just after the first redraw. The beat of 7 ms
    // is shorter than a frame, so several periods fall due between two frames.
    for (const auto& [span, period] : std::vector<std::pair<std::int64_t, std::int64_t>>{{999, 1000},
                                                                                         {1000, 1000},
                                                                                         {1009, 1000},
                                                                                         {61017, 1000},
                                                                                         {900 * 1000 + 7, 1000},
                                                                                         {125000, 333},
                                                                                         {40000, 7},
                                                                                         {123457, 1000}}) {
        int stepped = 0, jumped = 0;
        EXPECT_EQ(scenario(false, span, period, jumped), scenario(true, span, period, stepped))
            << span << " ms, redrawn every " << period;
    }
    // Ten days: a frame for each of the other timers and grants, not one a second.
    int jumped = 0;
    scenario(false, 10LL * 24 * 3600 * 1000, 1000, jumped);
    // 2880 frames for the five-minute timer, and two for each of at most 43200 grants, one every
    // twenty seconds, with 60 spare. That is about 89000, against 864000 for a redraw every
    // second.
    EXPECT_LT(jumped, 10 * 24 * 12 + 2 * 10 * 24 * 180 + 60);
}
