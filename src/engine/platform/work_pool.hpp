#pragma once
// Work beside the game: one pool, owned by the host with the engine, and one
// kind of task on it. Nothing else in the game starts a thread.
//
// What may run beside the game, and what it may touch:
//  - A task is handed copies of everything it needs (pixels, a path, an id,
//    a logger and clock of its own) and touches no game or engine object: no
//    display object, scene, Engine, Graphics, or the game's Logger. It
//    returns a value or throws.
//  - Its outcome (the value, or the message of what it threw, which is also
//    logged) comes back on the game thread: to the task's callback when the
//    loop pumps the pool (Engine::frame), or to the holder that asks with
//    wait(). Every error reaches the log once, also when nobody wanted it.
//  - Destroying or cancelling the handle never waits: a task still queued
//    never runs, and one under way finishes with its outcome dropped. So a
//    callback may capture `this` of the handle's owner, as with eng::Request.
//  - Where the game truly needs the outcome now, wait() runs a task no
//    worker has begun on the calling thread, or waits for the worker.
//  - Without threads (the PLUMORA_THREADS=OFF build, a pool made with 0
//    threads, or when no thread could be started) every task runs on the
//    game thread at the next pump, never inside submit(): code written for
//    workers never meets its callback before submit() has returned the
//    handle, and outcomes come from the same place, in the same order, as
//    with threads (only later). Work the game must have at once still
//    comes at once, through wait().
//  - Work too long for one frame is submitted in slices (submitSliced): a
//    step that does some of it, until a moment when given, and gives the
//    value once it has ended. A worker runs the steps one after the other;
//    without threads each pump gives the sliced tasks a few milliseconds
//    (one after the other, in their order), so that the frames go on. Between
//    two slices on the game thread the task counts as not begun: wait() runs
//    the rest at once, and a cancel drops it (its job, going, undoes what it
//    had begun). A worker hears a cancel between two steps and stops there.
//  - At shutdown the queued tasks are cancelled and the workers joined
//    (a task under way is let finish; it touches nothing that is gone).
// submit(), pump() and a handle's calls are the game thread's.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/platform/logger.hpp"

namespace eng {

// What a task gave back: its value, or what it threw.
template <class R>
struct Outcome {
    std::optional<R> value;
    std::string error;  // set when there is no value
    bool ok() const { return value.has_value(); }
};

class WorkPool;

// The moment a slice of sliced work should stop by.
using SliceDeadline = std::chrono::steady_clock::time_point;

namespace detail {

// One task's state, shared by its handle, the pool's queue and a worker.
class TaskCore {
public:
    TaskCore(std::string what, Logger& log) : what_(std::move(what)), log_(log) {}
    virtual ~TaskCore() = default;
    TaskCore(const TaskCore&) = delete;
    TaskCore& operator=(const TaskCore&) = delete;

    // Claims the work for the calling thread unless it was cancelled or
    // someone began it; true when it is this thread's to run().
    bool begin();
    // Runs the claimed work. Never throws: what the work throws is kept.
    void run();
    // Runs one slice of claimed sliced work on the game thread; true once
    // it has ended as run() ends it, false (not begun again) while there is more.
    bool runSlice(SliceDeadline until);
    virtual bool sliced() const { return false; }
    // Blocks until the work has ended (it runs here when nobody began it),
    // then marks the outcome handed over and logs its error. False when
    // there was no outcome to hand over (cancelled, or already delivered).
    bool finish();
    // Cancels it when nobody has begun it; true then.
    bool cancelIfQueued();
    void cancel();
    bool pending() const;
    bool ready() const;
    // The pump's part: logs an error not logged yet and, when the handle
    // still wants it and has a callback, hands the outcome over.
    void deliver();
    // Shutdown: cancels a queued task, logs the error of one that ended.
    void abandon();

protected:
    virtual void work() = 0;  // runs the job and keeps its value
    // One slice of the job (sliced tasks only): true once it has kept its value.
    virtual bool workSlice(SliceDeadline) {
        work();
        return true;
    }
    // The handle let go of it (a worker's sliced work stops at its next step).
    bool cancelRequested() const;
    virtual void dropJob() = 0;  // lets go of what the job captured
    virtual bool hasCallback() const = 0;
    virtual void callBack() = 0;  // hands the outcome to the callback
    virtual void dropCallback() = 0;
    // What the work threw (set once it has ended without a value).
    const std::string& error() const { return error_; }

public:
    const std::string& name() const { return what_; }

private:
    enum class Stage { Queued, Running, Ended, HandedOver };
    void logErrorLocked(std::unique_lock<std::mutex>& lock);

    const std::string what_;
    Logger& log_;
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    Stage stage_ = Stage::Queued;
    bool cancelled_ = false;
    bool failed_ = false;
    bool errorLogged_ = false;
    std::string error_;
};

// A task that gives a value of type R.
template <class R>
class ValueTask : public TaskCore {
public:
    using TaskCore::TaskCore;
    // The outcome, once finish() returned true (the game thread's from then on).
    virtual Outcome<R> take() = 0;
};

template <class R>
class Task final : public ValueTask<R> {
public:
    template <class F>
    Task(std::string what, Logger& log, F job, std::function<void(Outcome<R>)> done)
        : ValueTask<R>(std::move(what), log),
          job_(std::make_unique<JobOf<F>>(std::move(job))),
          done_(std::move(done)) {}

    Outcome<R> take() override { return Outcome<R>{std::move(value_), value_ ? std::string() : this->error()}; }

protected:
    void work() override {
        auto job = std::move(job_);  // what it captured goes with the work
        value_.emplace(job->run());
    }
    void dropJob() override { job_.reset(); }
    bool hasCallback() const override { return static_cast<bool>(done_); }
    void callBack() override {
        auto done = std::move(done_);  // the callback may end its own task
        done_ = nullptr;
        done(take());
    }
    void dropCallback() override { done_ = nullptr; }

private:
    // The work, which may hold what cannot be copied.
    struct Job {
        virtual ~Job() = default;
        virtual R run() = 0;
    };
    template <class F>
    struct JobOf final : Job {
        explicit JobOf(F f) : fn(std::move(f)) {}
        R run() override { return std::invoke(fn); }
        F fn;
    };
    std::unique_ptr<Job> job_;
    std::optional<R> value_;
    std::function<void(Outcome<R>)> done_;
};

// Work in steps: each call does some of it (up to the deadline when there
// is one, all of it without) and gives the value once it has ended.
template <class R>
class SlicedTask final : public ValueTask<R> {
public:
    template <class F>
    SlicedTask(std::string what, Logger& log, F step, std::function<void(Outcome<R>)> done)
        : ValueTask<R>(std::move(what), log),
          job_(std::make_unique<JobOf<F>>(std::move(step))),
          done_(std::move(done)) {}

    Outcome<R> take() override { return Outcome<R>{std::move(value_), value_ ? std::string() : this->error()}; }
    bool sliced() const override { return true; }

protected:
    // On a worker, or for wait(): the steps one after the other, a cancel
    // heard between two of them.
    void work() override {
        while (job_ && !value_) {
            if (this->cancelRequested()) {
                job_.reset();
                return;
            }
            value_ = job_->step(std::chrono::steady_clock::now() + workerStep);
        }
        job_.reset();
    }
    bool workSlice(SliceDeadline until) override {
        if (!job_) return true;
        value_ = job_->step(until);
        if (value_) job_.reset();
        return value_.has_value();
    }
    void dropJob() override { job_.reset(); }
    bool hasCallback() const override { return static_cast<bool>(done_); }
    void callBack() override {
        auto done = std::move(done_);
        done_ = nullptr;
        done(take());
    }
    void dropCallback() override { done_ = nullptr; }

private:
    // How long a worker's step may run before it looks for a cancel.
    static constexpr std::chrono::milliseconds workerStep{50};
    struct Job {
        virtual ~Job() = default;
        virtual std::optional<R> step(std::optional<SliceDeadline> until) = 0;
    };
    template <class F>
    struct JobOf final : Job {
        explicit JobOf(F f) : fn(std::move(f)) {}
        std::optional<R> step(std::optional<SliceDeadline> until) override { return std::invoke(fn, until); }
        F fn;
    };
    std::unique_ptr<Job> job_;
    std::optional<R> value_;
    std::function<void(Outcome<R>)> done_;
};

}  // namespace detail

// The holder's half of a task: move-only, like eng::Request; destroying it
// cancels the task without waiting.
template <class R>
class BackgroundTask {
public:
    BackgroundTask() = default;
    BackgroundTask(BackgroundTask&&) noexcept = default;
    BackgroundTask& operator=(BackgroundTask&& o) noexcept {
        if (this != &o) {
            cancel();
            task_ = std::move(o.task_);
        }
        return *this;
    }
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;
    ~BackgroundTask() { cancel(); }

    // True until its outcome was handed over or it was cancelled.
    bool pending() const { return task_ && task_->pending(); }
    // Its work has ended: wait() returns at once.
    bool ready() const { return task_ && task_->ready(); }
    // A queued task never runs; one under way finishes and its outcome is
    // dropped (an error it throws is still logged).
    void cancel() {
        if (task_) task_->cancel();
        task_.reset();
    }
    // The outcome now: runs the work on this thread when no worker has
    // begun it, or waits for the worker. The callback is not called for it.
    Outcome<R> wait() {
        auto task = std::move(task_);
        if (!task || !task->finish()) return {std::nullopt, "the task was cancelled or its outcome handed over"};
        return task->take();
    }
    // The same for a task that was begun; one that was not is cancelled
    // (it never runs) and nothing is returned: for a caller quicker doing
    // the work itself than waiting in line, or that no longer needs it.
    std::optional<Outcome<R>> waitIfStarted() {
        if (task_ && task_->cancelIfQueued()) {
            task_.reset();
            return std::nullopt;
        }
        return wait();
    }

private:
    friend class WorkPool;
    explicit BackgroundTask(std::shared_ptr<detail::ValueTask<R>> task) : task_(std::move(task)) {}
    std::shared_ptr<detail::ValueTask<R>> task_;
};

class WorkPool {
public:
    struct Options {
        // At most this many workers, started as work comes (a game that
        // asks for nothing pays for none); 0: every task runs on the game
        // thread at the next pump.
        unsigned threads = defaultThreads();
        // Starts a worker running `body`; throws std::system_error when it
        // cannot (tests give one that fails). A std::thread when left out.
        std::function<std::thread(std::function<void()> body)> startThread;
        // Called on a worker with a task's name just before it runs it
        // (tests hold a task there, under way).
        std::function<void(const std::string& what)> beforeTask;
        // Without workers, the game thread's time for sliced work at each
        // pump: a frame's share that leaves room for drawing it.
        std::chrono::milliseconds sliceTime{5};
    };

    // What tasks throw is logged to `log`, which must outlive the pool and
    // every task of it.
    explicit WorkPool(Logger& log) : WorkPool(log, Options{}) {}
    WorkPool(Logger& log, unsigned threads) : WorkPool(log, withThreads(threads)) {}
    WorkPool(Logger& log, Options options);
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // The hardware's threads less the game's own, and at least two, so that
    // a slow task (a disk's sync, a sound server) never holds up one a frame
    // waits for; none in a build without threads (PLUMORA_THREADS=OFF).
    static unsigned defaultThreads();

    // Queues `work` (what names it in the log); `done`, when given, gets
    // its outcome at a later pump while the handle lives.
    template <class F, class R = std::invoke_result_t<F&>>
    BackgroundTask<R> submit(std::string what, F work,
                             std::type_identity_t<std::function<void(Outcome<R>)>> done = {}) {
        static_assert(!std::is_void_v<R> && !std::is_reference_v<R>, "a task returns a value");
        auto task = std::make_shared<detail::Task<R>>(std::move(what), log_, std::move(work), std::move(done));
        enqueue(task);
        return BackgroundTask<R>(std::move(task));
    }

    // Queues work done in slices: `step(until)` does some of it, stopping
    // by `until` when given (all of it without), and returns its value once
    // it has ended, nothing while there is more. Without threads the pump
    // gives it a slice a frame; a worker runs it through.
    template <class F, class R = typename std::invoke_result_t<F&, std::optional<SliceDeadline>>::value_type>
    BackgroundTask<R> submitSliced(std::string what, F step,
                                   std::type_identity_t<std::function<void(Outcome<R>)>> done = {}) {
        static_assert(!std::is_void_v<R> && !std::is_reference_v<R>, "a task returns a value");
        auto task = std::make_shared<detail::SlicedTask<R>>(std::move(what), log_, std::move(step), std::move(done));
        enqueue(task);
        return BackgroundTask<R>(std::move(task));
    }

    // On the game thread, once a frame: without workers first runs the tasks
    // queued before this call, then hands every ended task's outcome to its
    // callback and logs what failed.
    void pump();

    // Workers run the tasks (false: they run at pump()).
    bool threaded() const;

    static Options withThreads(unsigned threads) {
        Options o;
        o.threads = threads;
        return o;
    }

private:
    void enqueue(std::shared_ptr<detail::TaskCore> task);
    void work();

    Logger& log_;
    Options options_;
    mutable std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<std::shared_ptr<detail::TaskCore>> queue_;
    // Taken from the queue by a worker: handed over (or let go) at the pump,
    // so that what a task holds is freed on the game thread.
    std::vector<std::shared_ptr<detail::TaskCore>> ended_;
    std::vector<std::thread> workers_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
    bool cannotStart_ = false;
};

}  // namespace eng
