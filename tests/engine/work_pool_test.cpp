#include "engine/platform/work_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "pump_until.hpp"

using eng::Outcome;
using eng::WorkPool;
using testing_support::pumpUntil;

namespace {

// A gate the test opens for work it holds. Passing it gives up after a long
// while, so that a fault (the game thread waiting for the held work) fails
// the test instead of hanging it; pass() says whether it was opened.
class Gate {
public:
    void open() { opened_.set_value(); }
    bool pass() const { return future_.wait_for(std::chrono::seconds(30)) == std::future_status::ready; }

private:
    std::promise<void> opened_;
    std::shared_future<void> future_ = opened_.get_future().share();
};

int linesWith(const eng::ConsoleLogger& log, const std::string& text) {
    return static_cast<int>(std::count_if(log.lines().begin(), log.lines().end(),
                                          [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// Every contract holds with workers and without: the parameter is the
// pool's number of threads.
class WorkPoolTest : public ::testing::TestWithParam<unsigned> {
protected:
    bool threaded() const { return GetParam() > 0; }
    // A pool of one worker (or none): tasks run one after another, in order.
    std::unique_ptr<WorkPool> single() { return std::make_unique<WorkPool>(log, threaded() ? 1u : 0u); }
    // Holds the single worker until `gate` opens (nothing without threads).
    eng::BackgroundTask<int> holdWorker(WorkPool& pool, Gate& gate, std::atomic<bool>& gateTimedOut) {
        if (!threaded()) return {};
        auto held = pool.submit("held", [&] {
            workerHeld_.count_down();
            gateTimedOut = !gate.pass();
            return 0;
        });
        workerHeld_.wait();
        return held;
    }

    eng::ConsoleLogger log{false, true};
    WorkPool pool{log, GetParam()};

private:
    std::latch workerHeld_{1};
};

}  // namespace

TEST_P(WorkPoolTest, TheOutcomeComesToTheCallbackOnThePumpingThreadNeverInsideSubmit) {
    const auto game = std::this_thread::get_id();
    std::thread::id ranOn, deliveredOn;
    std::optional<int> got;
    auto task = pool.submit(
        "adding",
        [&ranOn] {
            ranOn = std::this_thread::get_id();
            return 42;
        },
        [&](Outcome<int> o) {
            deliveredOn = std::this_thread::get_id();
            got = o.value;
        });
    EXPECT_FALSE(got);
    ASSERT_TRUE(pumpUntil(pool, [&] { return got.has_value(); }));
    EXPECT_EQ(*got, 42);
    EXPECT_EQ(deliveredOn, game);
    EXPECT_EQ(ranOn != game, threaded()) << "beside the game with workers, on it without";
    EXPECT_FALSE(task.pending());
}

TEST_P(WorkPoolTest, WhatTheWorkThrowsComesBackAsAnErrorAndIsLoggedOnce) {
    std::optional<Outcome<int>> got;
    auto task = pool.submit(
        "saving", []() -> int { throw std::runtime_error("disk full"); }, [&](Outcome<int> o) { got = std::move(o); });
    ASSERT_TRUE(pumpUntil(pool, [&] { return got.has_value(); }));
    EXPECT_FALSE(got->ok());
    EXPECT_EQ(got->error, "disk full");
    // Asked for with wait(), the error is the answer and is logged as well.
    const Outcome<int> waited = pool.submit("loading", []() -> int { throw std::logic_error("no such row"); }).wait();
    EXPECT_FALSE(waited.ok());
    EXPECT_EQ(waited.error, "no such row");
    pool.pump();
    EXPECT_EQ(linesWith(log, "QVE work beside the game failed (saving): disk full"), 1);
    EXPECT_EQ(linesWith(log, "QVE work beside the game failed (loading): no such row"), 1);
}

TEST_P(WorkPoolTest, DestroyingTheHandleDoesNotWaitForWorkUnderWayAndDropsItsOutcome) {
    if (!threaded()) GTEST_SKIP() << "without threads no work is under way while the game runs";
    std::latch started(1);
    Gate gate;
    std::atomic<bool> gateTimedOut = false;
    bool delivered = false;
    std::weak_ptr<int> value;
    {
        auto task = pool.submit(
            "held",
            [&] {
                auto v = std::make_shared<int>(7);
                value = v;
                started.count_down();
                gateTimedOut = !gate.pass();
                return v;
            },
            [&](Outcome<std::shared_ptr<int>>) { delivered = true; });
        started.wait();
    }  // the work is still held here
    gate.open();
    EXPECT_FALSE(gateTimedOut) << "the handle waited for the work it was cancelling";
    ASSERT_TRUE(pumpUntil(pool, [&] { return value.expired(); })) << "the dropped value is let go";
    EXPECT_FALSE(gateTimedOut);
    EXPECT_FALSE(delivered);
}

TEST_P(WorkPoolTest, AQueuedTaskThatIsCancelledNeverRuns) {
    auto one = single();
    Gate gate;
    std::atomic<bool> gateTimedOut = false;
    auto held = holdWorker(*one, gate, gateTimedOut);
    std::atomic<bool> ran = false;
    auto dropped = one->submit("dropped", [&] { return ran = true; });
    auto cancelled = one->submit("cancelled", [&] { return ran = true; });
    bool after = false;
    auto last = one->submit(
        "after", [] { return 1; }, [&](Outcome<int>) { after = true; });
    dropped = {};
    cancelled.cancel();
    EXPECT_FALSE(cancelled.pending());
    gate.open();
    // The one worker takes them in order: the last one ran after the others had their turn.
    ASSERT_TRUE(pumpUntil(*one, [&] { return after; }));
    EXPECT_FALSE(ran);
    EXPECT_FALSE(gateTimedOut);
}

TEST_P(WorkPoolTest, WaitRunsATaskNoWorkerHasBegunOnTheCallingThread) {
    auto one = single();
    Gate gate;
    std::atomic<bool> gateTimedOut = false;
    auto held = holdWorker(*one, gate, gateTimedOut);
    std::thread::id ranOn;
    bool calledBack = false;
    auto task = one->submit(
        "needed now",
        [&] {
            ranOn = std::this_thread::get_id();
            return 5;
        },
        [&](Outcome<int>) { calledBack = true; });
    const Outcome<int> got = task.wait();  // with the only worker held
    EXPECT_EQ(got.value, 5);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_FALSE(task.pending());
    // One that may wait in line is cancelled instead when it has not begun.
    std::atomic<bool> ran = false;
    auto later = one->submit("not needed", [&] { return ran = true; });
    EXPECT_FALSE(later.waitIfStarted());
    gate.open();
    if (held.pending()) {
        EXPECT_TRUE(held.wait().ok());
    }
    one->pump();
    EXPECT_FALSE(calledBack) << "wait() took the outcome";
    EXPECT_FALSE(ran);
    EXPECT_FALSE(gateTimedOut);
}

TEST_P(WorkPoolTest, ShutdownCancelsQueuedWorkAndJoinsTheWorkers) {
    auto one = single();
    Gate gate;
    std::atomic<bool> gateTimedOut = false;
    auto held = holdWorker(*one, gate, gateTimedOut);
    std::atomic<bool> ran = false;
    auto queued = one->submit("queued", [&] { return ran = true; });
    // The pool goes while its worker is held: once the queued task is
    // cancelled the worker is let go and joined.
    std::thread shutdown([&] { one.reset(); });
    while (queued.pending()) std::this_thread::yield();
    gate.open();
    shutdown.join();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(gateTimedOut);
    EXPECT_FALSE(queued.wait().ok());
}

// Sliced work of `units` steps of about a millisecond each, that says how
// far it has come and whether its job went before it ended (what a job
// undoes when it is dropped half-way).
struct Counted {
    std::atomic<int> done{0};
    std::atomic<bool> droppedHalfWay{false};
    std::thread::id ranOn;
};
auto countTo(int units, std::shared_ptr<Counted> c) {
    struct Undo {
        std::shared_ptr<Counted> c;
        int units;
        ~Undo() {
            if (c && c->done < units) c->droppedHalfWay = true;
        }
    };
    return [c, units,
            undo = std::make_shared<Undo>(c, units)](std::optional<eng::SliceDeadline> until) -> std::optional<int> {
        c->ranOn = std::this_thread::get_id();
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (++c->done == units) return c->done.load();
        } while (!until || std::chrono::steady_clock::now() < *until);
        return std::nullopt;
    };
}

TEST_P(WorkPoolTest, SlicedWorkGivesItsValueAndWithoutThreadsASliceAFrame) {
    auto c = std::make_shared<Counted>();
    std::optional<int> got;
    auto task = pool.submitSliced("counting", countTo(60, c), [&](Outcome<int> o) { got = o.value; });
    EXPECT_EQ(c->done, 0) << "not inside submit";
    int pumps = 0;
    std::vector<int> seen;
    while (!got && pumps < 10000) {
        pool.pump();
        ++pumps;
        seen.push_back(c->done);
        if (threaded()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(got, 60);
    EXPECT_EQ(c->ranOn != std::this_thread::get_id(), threaded());
    if (!threaded()) {
        // A few milliseconds each pump: it moved on over several of them.
        EXPECT_GE(pumps, 5);
        EXPECT_GT(seen.front(), 0);
        EXPECT_LT(seen.front(), 20);
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    }
    EXPECT_FALSE(c->droppedHalfWay);
}

TEST_P(WorkPoolTest, SlicedWorkCancelledHalfWayStopsAndIsDroppedUndone) {
    auto c = std::make_shared<Counted>();
    bool delivered = false;
    auto task = pool.submitSliced("cancelled", countTo(100000, c), [&](Outcome<int>) { delivered = true; });
    ASSERT_TRUE(pumpUntil(pool, [&] { return c->done > 0; }));
    task.cancel();
    // A worker hears it at its next step; without threads it never runs again.
    ASSERT_TRUE(pumpUntil(pool, [&] { return c->droppedHalfWay.load(); }));
    const int stoppedAt = c->done;
    for (int i = 0; i < 20; ++i) pool.pump();
    EXPECT_LT(stoppedAt, 100000);
    EXPECT_EQ(c->done, stoppedAt);
    EXPECT_FALSE(delivered);
}

INSTANTIATE_TEST_SUITE_P(Threads, WorkPoolTest, ::testing::Values(0u, 2u),
                         [](const ::testing::TestParamInfo<unsigned>& p) {
                             return p.param == 0 ? std::string("NoThreads") : std::string("TwoWorkers");
                         });

TEST(WorkPool, WhenNoWorkerCanStartTheGameThreadDoesTheWorkAtThePump) {
    eng::ConsoleLogger log{false, true};
    WorkPool::Options options;
    options.threads = 4;
    options.startThread = [](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    WorkPool pool(log, options);
    std::thread::id ranOn;
    auto task = pool.submit("fallback", [&] {
        ranOn = std::this_thread::get_id();
        return 1;
    });
    EXPECT_FALSE(pool.threaded());
    EXPECT_TRUE(log.contains("work beside the game runs on the game thread"));
    EXPECT_FALSE(task.ready()) << "not inside submit";
    pool.pump();
    EXPECT_TRUE(task.ready());
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(task.wait().value, 1);
}

// Between two slices on the game thread nobody runs sliced work: wait()
// does the rest at once, and a pool that goes drops what is left of it.
TEST(WorkPool, WithoutThreadsWaitFinishesSlicedWorkAndShutdownDropsIt) {
    eng::ConsoleLogger log{false, true};
    auto pool = std::make_unique<WorkPool>(log, 0u);
    auto waited = std::make_shared<Counted>();
    bool calledBack = false;
    auto task = pool->submitSliced("waited for", countTo(40, waited), [&](Outcome<int>) { calledBack = true; });
    pool->pump();
    ASSERT_GT(waited->done, 0);
    ASSERT_LT(waited->done, 40);
    EXPECT_EQ(task.wait().value, 40);
    pool->pump();
    EXPECT_FALSE(calledBack) << "wait() took the outcome";

    auto left = std::make_shared<Counted>();
    auto dropped = pool->submitSliced("left half-way", countTo(40, left));
    pool->pump();
    ASSERT_GT(left->done, 0);
    pool.reset();
    EXPECT_TRUE(left->droppedHalfWay);
    EXPECT_FALSE(dropped.wait().ok());
}
