/*
 * Keeps a list of timer states shared with the Timer objects handed to callers, and fires them
 * from tick(). The after and every variants bring their callback into one form and pass it to
 * start(), which queues the state. Cancelling only sets a flag on the shared state; tick() later
 * removes flagged entries, and the queries skip them. The clock now_ is read only when a timer
 * starts, while tick() goes by the time passed to it.
 */
#include "engine/core/timers.hpp"

#include <algorithm>

namespace eng {

Timer TimerService::after(std::int64_t ms, std::function<void()> fn) { return every(ms, std::move(fn), 1); }

Timer TimerService::every(std::int64_t ms, std::function<void(std::int64_t)> fn) { return start(ms, std::move(fn), 0); }

Timer TimerService::every(std::int64_t ms, std::function<void()> fn, int iterations) {
    return start(ms, ignoreMissed(std::move(fn)), iterations);
}

Timer TimerService::everyRedraw(std::int64_t ms, std::function<void()> fn,
                                std::function<std::optional<std::int64_t>()> busyFrom) {
    Timer t = start(ms, ignoreMissed(std::move(fn)), 0);
    timers_.back()->catchUpSafe = true;
    timers_.back()->busyFrom = std::move(busyFrom);
    return t;
}

Timer TimerService::start(std::int64_t ms, std::function<void(std::int64_t)> fn, int iterations) {
    auto s = std::make_shared<detail::TimerState>();
    // At least 1, because tick() and lastRedrawDue() divide by it. The first call has no such
    // floor: a delay of 0 or less is due at once.
    s->interval = std::max<std::int64_t>(ms, 1);
    s->due = now_() + std::max<std::int64_t>(ms, 0);
    s->remaining = iterations;
    s->order = nextOrder_++;
    s->fn = std::move(fn);
    timers_.push_back(s);
    return Timer(s);
}

void TimerService::tick(std::int64_t nowMs) {
    // Fire in due order. An endless timer fires once however many of its
    // periods are due; a counted one makes each of its calls.
    for (;;) {
        // Swept again on each turn, since the callback just run may have cancelled timers or
        // started new ones.
        timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [](const auto& t) { return t->cancelled; }),
                      timers_.end());
        std::shared_ptr<detail::TimerState> next;
        for (auto& t : timers_)
            if (t->due <= nowMs && (!next || t->due < next->due || (t->due == next->due && t->order < next->order)))
                next = t;
        if (!next) return;
        next->fireCount++;
        std::int64_t missed = 0;
        const bool last = next->remaining != 0 && next->fireCount >= next->remaining;
        if (last)
            next->cancelled = true;
        else {
            // With due 100, interval 50 and nowMs 230, missed is 130 / 50 = 2, so due moves to 200
            // and then to 250.
            if (next->remaining == 0) {
                // Every period that ended by now is answered by this call;
                // the next one is the first still to come.
                missed = (nowMs - next->due) / next->interval;
                next->missed += missed;
                next->due += missed * next->interval;
            }
            next->due += next->interval;
            next->order = nextOrder_++;
        }
        auto fn = next->fn;  // the callback may cancel or destroy its own Timer
        if (fn) fn(missed);
    }
}

std::size_t TimerService::pending() const {
    return static_cast<std::size_t>(
        std::count_if(timers_.begin(), timers_.end(), [](const auto& t) { return !t->cancelled; }));
}

std::optional<std::int64_t> TimerService::nextDue(bool withRedraws) const {
    std::optional<std::int64_t> best;
    for (auto& t : timers_)
        if (!t->cancelled && (withRedraws || !t->catchUpSafe) && (!best || t->due < *best)) best = t->due;
    return best;
}

std::optional<std::int64_t> TimerService::lastRedrawDue(std::int64_t untilMs) const {
    std::optional<std::int64_t> last;
    for (auto& t : timers_) {
        if (t->cancelled || !t->catchUpSafe || t->due > untilMs) continue;
        std::int64_t due = t->due + (untilMs - t->due) / t->interval * t->interval;
        // With due 100, interval 50 and untilMs 230 the last call is at 200; a busy time of 120
        // rounds up to the call at 150.
        if (const auto busy = t->busyFrom ? t->busyFrom() : std::nullopt; busy && *busy < due)
            due = *busy <= t->due ? t->due : t->due + (*busy - t->due + t->interval - 1) / t->interval * t->interval;
        if (!last || due < *last) last = due;
    }
    return last;
}

}  // namespace eng
