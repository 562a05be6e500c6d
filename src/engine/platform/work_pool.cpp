/*
 * Runs tasks on worker threads, or on the game thread when there are none, and hands their results
 * over in pump(). A task moves from Queued to Running, Ended and HandedOver under its own mutex;
 * cancelling is a flag beside the stage. A worker or pump() takes it from the queue, claims it
 * with begin() and runs it, and ended_ holds it until pump() delivers it, unless finish() claims
 * it earlier. The pool's mutex is released before jobs or callbacks run, since these may use the
 * pool again.
 */
#include "engine/platform/work_pool.hpp"

#include <algorithm>
#include <exception>
#include <system_error>

namespace eng {

namespace detail {

// Claims the task. A worker, the pump and finish() may reach the same one; only the caller that
// moves it out of Queued may run it.
bool TaskCore::begin() {
    std::lock_guard lock(mutex_);
    if (stage_ != Stage::Queued || cancelled_) return false;
    stage_ = Stage::Running;
    return true;
}

namespace {
// Runs `work`; what it threw, as the words its outcome reports, goes to
// `error`. True when it threw.
template <class Work>
bool threw(Work&& work, std::string& error) {
    try {
        work();
        return false;
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "an exception that is not a std::exception";
    }
    return true;
}
}  // namespace

void TaskCore::run() {
    std::string error;
    const bool failed = threw([&] { work(); }, error);
    {
        std::lock_guard lock(mutex_);
        stage_ = Stage::Ended;
        failed_ = failed;
        error_ = std::move(error);
    }
    ended_.notify_all();
}

// Requires a successful begin(). False means more work is left; a throw ends the task, whatever
// was left to do.
bool TaskCore::runSlice(SliceDeadline until) {
    bool ended = true;
    std::string error;
    const bool failed = threw([&] { ended = workSlice(until); }, error);
    {
        std::lock_guard lock(mutex_);
        // Between two slices nobody runs it: wait() may take it over.
        if (!ended && !failed) {
            stage_ = Stage::Queued;
            // cancel() leaves the job alone while a slice runs, so it is dropped here.
            if (cancelled_) dropJob();
            return false;
        }
        stage_ = Stage::Ended;
        failed_ = failed;
        error_ = std::move(error);
    }
    ended_.notify_all();
    return true;
}

bool TaskCore::cancelRequested() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

// Entered and left with the lock held, but released while the logger runs, so the state may have
// changed afterwards. errorLogged_ is set first so that a second thread does not log the same
// error.
void TaskCore::logErrorLocked(std::unique_lock<std::mutex>& lock) {
    if (!failed_ || errorLogged_) return;
    errorLogged_ = true;
    const std::string text = "QVE work beside the game failed (" + what_ + "): " + error_;
    lock.unlock();
    log_.line(text);
    lock.lock();
}

bool TaskCore::finish() {
    if (begin()) run();
    std::unique_lock lock(mutex_);
    // A cancelled task is not waited for, even if another thread is still running it.
    if (cancelled_) return false;
    ended_.wait(lock, [this] { return stage_ == Stage::Ended || stage_ == Stage::HandedOver; });
    if (stage_ == Stage::HandedOver) return false;
    // Leaving Ended keeps a later deliver() from calling the callback as well.
    stage_ = Stage::HandedOver;
    logErrorLocked(lock);
    return true;
}

bool TaskCore::cancelIfQueued() {
    std::lock_guard lock(mutex_);
    if (stage_ != Stage::Queued || cancelled_) return false;
    cancelled_ = true;
    dropJob();
    dropCallback();
    return true;
}

void TaskCore::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    if (stage_ == Stage::Queued) dropJob();
    dropCallback();
}

bool TaskCore::pending() const {
    std::lock_guard lock(mutex_);
    return !cancelled_ && stage_ != Stage::HandedOver;
}

bool TaskCore::ready() const {
    std::lock_guard lock(mutex_);
    return !cancelled_ && stage_ == Stage::Ended;
}

void TaskCore::deliver() {
    std::unique_lock lock(mutex_);
    if (stage_ != Stage::Ended) return;  // never ran (cancelled), or wait() took it
    logErrorLocked(lock);
    // Checked again because logging gave up the lock. Without a callback the task stays Ended, so
    // finish() can still take the result.
    if (cancelled_ || !hasCallback() || stage_ != Stage::Ended) return;
    stage_ = Stage::HandedOver;
    // The callback may ask this task something, such as pending(), which takes the same mutex.
    lock.unlock();
    callBack();
}

void TaskCore::abandon() {
    std::unique_lock lock(mutex_);
    if (stage_ == Stage::Queued) {
        // The cancelled flag makes a later finish() return false instead of running a job already
        // dropped.
        cancelled_ = true;
        dropJob();
        dropCallback();
        return;
    }
    if (stage_ == Stage::Ended) logErrorLocked(lock);
}

}  // namespace detail

unsigned WorkPool::defaultThreads() {
#ifdef PLUMORA_NO_THREADS
    return 0;
#else
    const unsigned hardware = std::thread::hardware_concurrency();
    // One core is left to the game, with two workers at least: 8 gives 7, while 1, 2 or an unknown
    // count (0) gives 2.
    return std::max(2u, hardware > 1 ? hardware - 1 : 0u);
#endif
}

WorkPool::WorkPool(Logger& log, Options options) : log_(log), options_(std::move(options)) {
    if (!options_.startThread)
        options_.startThread = [](std::function<void()> body) { return std::thread(std::move(body)); };
}

WorkPool::~WorkPool() {
    std::vector<std::shared_ptr<detail::TaskCore>> left;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        left.assign(queue_.begin(), queue_.end());
        queue_.clear();
    }
    queued_.notify_all();
    for (auto& t : left) t->abandon();
    // A task under way is let finish: it touches only what it was given.
    for (auto& w : workers_) w.join();
    // Only after the joins, since a finishing worker still adds its task to ended_.
    for (auto& t : ended_) t->abandon();
}

bool WorkPool::threaded() const {
    std::lock_guard lock(mutex_);
    return !workers_.empty() || (options_.threads > 0 && !cannotStart_);
}

void WorkPool::enqueue(std::shared_ptr<detail::TaskCore> task) {
    std::optional<std::string> failure;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
        // A woken worker counts as idle until it runs again, so idle_ is compared with the queue:
        // one idle and two queued starts another.
        if (idle_ < queue_.size() && workers_.size() < options_.threads && !cannotStart_) {
            try {
                workers_.push_back(options_.startThread([this] { work(); }));
            } catch (const std::system_error& e) {
                // The workers there are go on; with none, the tasks run at
                // the pump, on the game thread.
                cannotStart_ = true;
                failure = e.what();
            }
        }
    }
    // Logged after unlocking, as threaded() takes the same mutex.
    if (failure)
        log_.line("QVE cannot start a worker thread (" + *failure + "); " +
                  (threaded() ? "fewer run beside the game" : "work beside the game runs on the game thread"));
    queued_.notify_one();
}

void WorkPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (stopping_) return;
        std::shared_ptr<detail::TaskCore> task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        // False when finish() claimed it or it was cancelled; it still goes to ended_, where
        // deliver() checks its stage.
        if (task->begin()) {
            if (options_.beforeTask) options_.beforeTask(task->name());
            task->run();
        }
        lock.lock();
        ended_.push_back(std::move(task));
    }
}

void WorkPool::pump() {
    std::vector<std::shared_ptr<detail::TaskCore>> ended;
    {
        std::unique_lock lock(mutex_);
        if (workers_.empty()) {
            // No threads: the game thread does the work, what was queued
            // before this pump (what their callbacks queue waits for the next).
            std::deque<std::shared_ptr<detail::TaskCore>> queued;
            queued.swap(queue_);
            lock.unlock();
            // Sliced work shares a few milliseconds, one task after the
            // other; what has more to do stays at the head of the queue.
            const auto until = std::chrono::steady_clock::now() + options_.sliceTime;
            bool sliceGiven = false;
            std::vector<std::shared_ptr<detail::TaskCore>> ran, more;
            for (auto& t : queued) {
                // The first sliced task gets its turn even if plain tasks used up the time, so
                // sliced work moves on at every pump.
                if (t->sliced() && sliceGiven && std::chrono::steady_clock::now() >= until) {
                    more.push_back(std::move(t));
                    continue;
                }
                if (!t->begin()) {
                    ran.push_back(std::move(t));
                    continue;
                }
                if (!t->sliced()) {
                    t->run();
                } else {
                    sliceGiven = true;
                    if (!t->runSlice(until)) {
                        more.push_back(std::move(t));
                        continue;
                    }
                }
                ran.push_back(std::move(t));
            }
            lock.lock();
            // Ahead of what was queued meanwhile, so unfinished tasks keep their order.
            queue_.insert(queue_.begin(), more.begin(), more.end());
            ended_.insert(ended_.end(), ran.begin(), ran.end());
        }
        ended.swap(ended_);
    }
    for (auto& t : ended) t->deliver();
}

}  // namespace eng
