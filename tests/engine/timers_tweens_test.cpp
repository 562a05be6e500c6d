/*
 * Checks timers and tweens against a clock that the test moves by hand, with no engine and no real
 * waiting. Each service is given a function that reads the clock, and tick() or step() then gets
 * the same time as its argument, so t.now has to be set before or within that call. Callbacks run
 * inside those calls, which lets a test jump over many due times at once and see what is caught
 * up, merged or dropped. Timers live as long as their handles, tweens as long as their target and
 * their optional owner.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/timers.hpp"
#include "engine/display/display_object.hpp"
#include "engine/display/transitions.hpp"

using namespace eng;

namespace {
struct TimeSource {
    std::int64_t now = 0;
    std::function<std::int64_t()> fn() {
        // Captures this, so the TimeSource must outlive the service that holds the function; the
        // tests declare it first for that reason.
        return [this] { return now; };
    }
};
}  // namespace

TEST(Timers, FireInDueOrderAndRepeatTheirCount) {
    TimeSource t;
    TimerService timers(t.fn());
    std::vector<std::string> order;
    Timer a = timers.after(300, [&] { order.push_back("a300"); });
    Timer b = timers.after(100, [&] { order.push_back("b100"); });
    Timer c = timers.every(
        140, [&] { order.push_back("c"); }, 2);
    // One jump over all due times: b at 100, c at 140 and 280, a at 300. The callbacks come in
    // that order, not in the order of creation, and a timer with a count makes up each of its
    // missed repeats.
    t.now = 1000;
    timers.tick(t.now);
    EXPECT_EQ(order, (std::vector<std::string>{"b100", "c", "c", "a300"}));
    EXPECT_FALSE(c.active());
    EXPECT_EQ(c.fireCount(), 2);
}

TEST(Timers, DestroyingTheHandleCancels) {
    TimeSource t;
    TimerService timers(t.fn());
    int fired = 0;
    {
        // The handle dies at the end of this block, long before the tick that would have fired it.
        Timer owned = timers.after(10, [&] { ++fired; });
    }
    t.now = 100;
    timers.tick(t.now);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(timers.pending(), 0u);
}

TEST(Timers, ATimerCancelledDuringTheTickDoesNotFire) {
    TimeSource t;
    TimerService timers(t.fn());
    std::vector<int> fired;
    // Declared ahead of first so that its callback can refer to it; the real timer is assigned
    // further down.
    Timer second;
    Timer first = timers.after(10, [&] {
        fired.push_back(1);
        second.cancel();
    });
    second = timers.after(10, [&] { fired.push_back(2); });
    // Both timers are due in this same tick. The first one cancels the second after the tick has
    // begun, and that must still count.
    t.now = 10;
    timers.tick(t.now);
    EXPECT_EQ(fired, (std::vector<int>{1}));
}

TEST(Timers, RepeatingWithoutEndKeepsGoingUntilCancelled) {
    TimeSource t;
    TimerService timers(t.fn());
    int n = 0;
    Timer r = timers.every(1000, [&] { ++n; });
    // Each tick lands exactly on a due time, so no period is missed and five ticks make five
    // calls.
    for (int i = 1; i <= 5; ++i) timers.tick(t.now = i * 1000);
    EXPECT_EQ(n, 5);
    r.cancel();
    timers.tick(t.now = 10000);
    EXPECT_EQ(n, 5);
}

// A machine that slept or an app suspended for an hour comes back to one
// call that knows what it missed, never to a burst of calls.
TEST(Timers, AnEndlessTimerCoalescesMissedPeriods) {
    // One row: a single tick after gap ms must make this many calls and report this many missed
    // periods, the answered one not included. With 1000 and 5500, five periods have passed: one
    // call, four missed.
    struct Case {
        std::int64_t interval, gap;
        int calls;
        std::int64_t missed;
    };
    const Case cases[] = {
        {1000, 999, 0, 0},  {1000, 1000, 1, 0},       {1000, 1999, 1, 0}, {1000, 2000, 1, 1},
        {1000, 5500, 1, 4}, {10000, 3600000, 1, 359}, {1, 5, 1, 4},       {1000, 3600000, 1, 3599},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.interval) + " ms every, " + std::to_string(c.gap) + " ms gap");
        TimeSource t;
        TimerService timers([&] { return t.now; });
        int calls = 0;
        // Starts at -1 so that a call reporting 0 missed periods differs from no call at all.
        std::int64_t told = -1;
        Timer r = timers.every(c.interval, [&](std::int64_t missed) {
            ++calls;
            told = missed;
        });
        timers.tick(t.now = c.gap);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(r.missed(), c.missed);
        if (c.calls > 0) {
            EXPECT_EQ(told, c.missed);
        }
        // It keeps its beat: the next call comes one period after the last
        // period it answered, with nothing missed.
        const std::int64_t nextDue = (c.gap / c.interval + 1) * c.interval;
        // The next call stays on the grid of whole periods: after a gap of 5500 it is due at (5 +
        // 1) * 1000 = 6000, not at 6500.
        EXPECT_EQ(timers.nextDue(), nextDue);
        timers.tick(t.now = nextDue);
        EXPECT_EQ(calls, c.calls + 1);
        EXPECT_EQ(told, 0);
        EXPECT_TRUE(r.active());
    }
}

TEST(Tweens, EasingsStartAtZeroAndEndAtOne) {
    for (Easing e : {Easing::Linear, Easing::InSine, Easing::OutSine, Easing::InOutSine, Easing::InQuad,
                     Easing::OutQuad, Easing::InOutQuad}) {
        EXPECT_DOUBLE_EQ(ease(e, 0), 0);
        EXPECT_DOUBLE_EQ(ease(e, 1), 1);
    }
    // Halfway, OutSine is the sine of half a right angle, about 0.71, so it runs ahead of linear,
    // while InSine lags behind.
    EXPECT_NEAR(ease(Easing::OutSine, 0.5), std::sin(M_PI / 4), 1e-9);
    EXPECT_LT(ease(Easing::InSine, 0.5), 0.5);
}

TEST(Tweens, DelayThenReachTheTargetAndComplete) {
    TimeSource t;
    TransitionService tw(t.fn());
    Rect r(10, 10);
    int done = 0;
    TweenOptions o;
    o.time = 100;
    o.delay = 50;
    o.onComplete = [&] { ++done; };
    tw.to(r, {.x = 100.0, .alpha = 0.0}, o);
    // At 40 ms the 50 ms delay still holds the tween at its start. At 100 ms it has run 50 of its
    // 100 ms, and at 150 ms it ends.
    tw.step(t.now = 40);
    EXPECT_EQ(r.x, 0);
    tw.step(t.now = 100);  // halfway
    EXPECT_NEAR(r.x, 50, 1e-9);
    tw.step(t.now = 150);
    // Compared exactly: the last step must land on the target itself, without a rounding
    // remainder.
    EXPECT_EQ(r.x, 100);
    EXPECT_EQ(r.alpha, 0);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(tw.running(), 0u);
}

TEST(Tweens, DroppedWhenTargetOrOwnerDies) {
    TimeSource t;
    TransitionService tw(t.fn());
    int completions = 0;
    {
        Rect r(1, 1);
        TweenOptions o;
        o.time = 100;
        o.onComplete = [&] { ++completions; };
        tw.to(r, {.x = 5.0}, o);
    }
    Rect kept(1, 1);
    auto owner = std::make_unique<Lifetime>();
    TweenOptions o;
    o.time = 100;
    // The tween gets a watch on the owner, not the owner itself, so it can notice when the owner
    // is gone.
    o.owner = owner->watch();
    o.onComplete = [&] { ++completions; };
    tw.to(kept, {.x = 5.0}, o);
    // The target is still alive here, so the owner's end alone must drop the tween: no move and no
    // completion.
    owner.reset();
    tw.step(t.now = 200);
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(kept.x, 0);
    EXPECT_EQ(tw.running(), 0u);
}

TEST(Tweens, FromAnimatesBackToTheCurrentValue) {
    TimeSource t;
    TransitionService tw(t.fn());
    Rect r(1, 1);
    r.alpha = 1;
    TweenOptions o;
    o.time = 100;
    tw.from(r, {.alpha = 0.0}, o);
    // from() applies the given value at once, before any step; the value held at the call, 1,
    // becomes the target.
    EXPECT_EQ(r.alpha, 0);
    tw.step(t.now = 100);
    EXPECT_EQ(r.alpha, 1);
}

// Less motion: a zoom, flip or spin is left out, a move lands as its delay
// ends, a long fade is cut to 200 ms, and every completion still comes in
// its order.
TEST(Tweens, ReducedMotionKeepsStillButKeepsOrder) {
    TimeSource t;
    TransitionService tw(t.fn());
    tw.setReducedMotion(true);
    Rect r(10, 10);
    std::vector<int> done;
    TweenOptions zoom;
    zoom.time = 3000;
    zoom.onComplete = [&] { done.push_back(1); };
    // Only the fade survives reduced motion. Scale and rotation keep their old values and do not
    // jump to the targets, and completion comes at 200 ms, not 3000.
    tw.to(r, {.xScale = 5.0, .yScale = 5.0, .rotation = 360.0, .alpha = 0.5}, zoom);
    TweenOptions move;
    move.time = 1000;
    move.delay = 500;
    move.onComplete = [&] { done.push_back(2); };
    tw.to(r, {.x = 100.0}, move);
    tw.step(t.now = 100);
    EXPECT_EQ(r.xScale, 1);
    EXPECT_EQ(r.rotation, 0);
    EXPECT_NEAR(r.alpha, 0.75, 1e-9);  // halfway through a 200 ms fade
    EXPECT_EQ(r.x, 0);
    tw.step(t.now = 200);
    EXPECT_EQ(r.alpha, 0.5);
    EXPECT_EQ(done, std::vector<int>{1});
    tw.step(t.now = 499);
    EXPECT_EQ(r.x, 0);  // the delay is kept
    // The move lands here in one step, where it would otherwise run from 500 to 1500 ms. Its
    // completion follows that of the zoom.
    tw.step(t.now = 500);
    EXPECT_EQ(r.x, 100);
    EXPECT_EQ(done, (std::vector<int>{1, 2}));
    EXPECT_EQ(r.xScale, 1);

    // Turned off, tweens run as designed again.
    tw.setReducedMotion(false);
    TweenOptions slow;
    slow.time = 1000;
    tw.to(r, {.xScale = 2.0}, slow);
    tw.step(t.now = 1000);
    // Started at 500 ms, the tween is halfway through its 1000 ms, so the scale is halfway from 1
    // to 2. Under reduced motion it would have stayed at 1.
    EXPECT_NEAR(r.xScale, 1.5, 1e-9);
}
