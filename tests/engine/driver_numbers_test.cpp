// The driver's numbers come from a script anyone can write; long waits in a
// headless run must cost frames only where something happens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/driver/driver.hpp"
#include "engine_fixture.hpp"

using namespace eng;

namespace {

// Runs a Driver against a real headless engine and notes each time step the driver asks for. The
// remaining calls do nothing or return a fixed answer, so a command under test has no effect
// through them.
class RecordingHost final : public DriverHost {
public:
    explicit RecordingHost(HeadlessEngine& h) : h_(h) {}
    Engine& engine() override { return h_.engine(); }
    // The step is noted before the engine moves, so even one that fails halfway shows up in the
    // list.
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
    // Steps in the order they were asked for. Empty means no command got as far as moving time.
    std::vector<std::int64_t> advanced;

private:
    HeadlessEngine& h_;
};

}  // namespace

TEST(DriverNumbers, NumbersOutOfRangeAreRefusedWithTheirLine) {
    // 400 nines exceed both a 64-bit integer and the largest double (about 1.8e308), so neither
    // way of reading the number can hold it.
    const std::string digits400(400, '9');
    struct Case {
        std::string line;
        const char* error;  // nullptr: accepted
    };
    // The year is the accepted end of the range: 365 × 24 × 3600 × 1000 = 31536000000 ms. The
    // refused waits cover numbers that are too large, negative, hexadecimal or without digits;
    // tap-at must also refuse what a double parser may take, such as nan.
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto p = parseScript(c.line + "\n");
        if (!c.error) {
            EXPECT_FALSE(p.error) << *p.error;
            continue;
        }
        // Fatal on purpose: the next line reads the error, which must exist.
        ASSERT_TRUE(p.error);
        // rfind from position 0 matches only at the start, so the expected text is a prefix and
        // the rest of the message may change freely.
        EXPECT_EQ(p.error->rfind(c.error, 0), 0u) << *p.error;
    }
}

class DriverIdleTest : public EngineFixture {};

TEST_F(DriverIdleTest, ACommandBuiltByHandWithABadNumberFailsItsLineInsteadOfAborting) {
    // The local name hides the fixture's host, so this-> is needed to reach the engine.
    RecordingHost host(this->host);
    Driver d(host);
    // These commands skip parseScript, so its range checks cannot help and runOne has to refuse
    // them itself. The last one is JSON nested 100000 deep and never closed.
    for (const DriverCommand& c : {DriverCommand{3, "wait", {std::string(400, '9')}}, DriverCommand{4, "wait", {"-5"}},
                                   DriverCommand{5, "tap-at", {"1", std::string(400, '9')}},
                                   DriverCommand{6, "notify", {std::string(100000, '[')}}}) {
        const auto r = d.runOne(c);
        EXPECT_FALSE(r.ok) << c.verb;
        EXPECT_EQ(r.message.rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << r.message;
    }
    EXPECT_TRUE(host.advanced.empty());
}

TEST_F(DriverIdleTest, ALongIdleWaitJumpsBetweenDueTimersWithTheSameResults) {
    // What a frame-by-frame run of the same span does, on the 16 ms grid.
    auto scenario = [](bool frameByFrame, std::int64_t span, int& frames) {
        HeadlessEngine h(PLUMORA_TEST_RESOURCES);
        std::vector<std::int64_t> periodic, once;
        Timer a = h.engine().timers().every(300 * 1000, [&] { periodic.push_back(h.clock().millisSinceLaunch()); });
        Timer b = h.engine().timers().after(123457, [&] {
            once.push_back(h.clock().millisSinceLaunch());
            // A tween started by a timer runs frame by frame to its end.
            auto& r = h.engine().stage().root().add<Rect>(10, 10);
            h.engine().tweens().to(r, TweenProps{.x = 100.0},
                                   {.time = 400, .onComplete = [&] { once.push_back(h.clock().millisSinceLaunch()); }});
        });
        // The caller reuses one counter for several runs, so each starts from zero.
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
        // Both lists are joined to compare them at once; the order between a periodic and a single
        // firing is not checked.
        periodic.insert(periodic.end(), once.begin(), once.end());
        return periodic;
    };
    int stepped = 0, jumped = 0;
    // Three periodic firings plus 100 frames: 901600 ms, which is exactly 56350 steps of 16 ms.
    const std::int64_t span = 900 * 1000 + 16 * 100;
    EXPECT_EQ(scenario(false, span, jumped), scenario(true, span, stepped));
    // The 400 ms tween needs about 25 frames and the timers a few more.
    EXPECT_LT(jumped, 60) << "of " << stepped << " frames";

    // Thirty days with a timer every five minutes: a frame each time, not
    // 162 million.
    scenario(false, 30LL * 24 * 3600 * 1000, jumped);
    // 30 × 24 × 12 = 8640 periodic firings, with 60 frames to spare for the single timer and its
    // tween.
    EXPECT_LT(jumped, 30 * 24 * 12 + 60);
}
