#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace eng {

namespace detail {
struct TimerState {
    std::int64_t due = 0;
    std::int64_t interval = 0;
    int remaining = 1;  // 0 = repeat without end
    std::uint64_t order = 0;
    bool cancelled = false;
    bool catchUpSafe = false;  // see TimerService::everyRedraw
    std::function<std::optional<std::int64_t>()> busyFrom;
    int fireCount = 0;
    std::int64_t missed = 0;  // periods passed over without a call, in all
    std::function<void(std::int64_t missed)> fn;
};
}  // namespace detail

// A running timer. Move-only; destroying it cancels it, so a timer kept as a
// member of whoever it calls back can never call into a dead object.
class Timer {
public:
    Timer() = default;
    explicit Timer(std::shared_ptr<detail::TimerState> s) : s_(std::move(s)) {}
    Timer(Timer&&) noexcept = default;
    Timer& operator=(Timer&& o) noexcept {
        if (this != &o) {
            cancel();
            s_ = std::move(o.s_);
        }
        return *this;
    }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer() { cancel(); }

    void cancel() {
        if (s_) s_->cancelled = true;
        s_.reset();
    }
    bool active() const { return s_ && !s_->cancelled && (s_->remaining == 0 || s_->fireCount < s_->remaining); }
    int fireCount() const { return s_ ? s_->fireCount : 0; }
    // Periods an endless repeating timer passed over (see TimerService::every).
    std::int64_t missed() const { return s_ ? s_->missed : 0; }

private:
    std::shared_ptr<detail::TimerState> s_;
};

class TimerService {
public:
    explicit TimerService(std::function<std::int64_t()> now) : now_(std::move(now)) {}
    // Calls fn once after `ms`.
    [[nodiscard]] Timer after(std::int64_t ms, std::function<void()> fn);
    // Calls fn every `ms` without end. When several periods went by before
    // a tick (the machine slept, the app was suspended), it is called once
    // and told how many periods it missed; it never runs to catch up.
    [[nodiscard]] Timer every(std::int64_t ms, std::function<void(std::int64_t missed)> fn);
    // The same for a callback that does not care how many it missed.
    [[nodiscard]] Timer every(std::int64_t ms, std::function<void()> fn) {
        return every(ms, ignoreMissed(std::move(fn)));
    }
    // Calls fn every `ms`, exactly `iterations` times (0 = without end, as
    // above). A counted timer makes each of its calls, in due order, even
    // when a long tick makes several of them due at once.
    [[nodiscard]] Timer every(std::int64_t ms, std::function<void()> fn, int iterations);
    // Calls fn every `ms` without end, for a callback whose effect depends
    // only on the time it is called at (it redraws a clock text from the
    // time now): calling it once at the last period due gives what calling
    // it at every period would. A run that jumps ahead (a headless wait) may
    // therefore pass over its periods: nextDue() leaves it out, and
    // lastRedrawDue() says when the last of its calls within a jump is due.
    // `busyFrom`, when given, names the time (on this service's clock) from
    // which a call does more than redraw (a grant falls due): the first call
    // at or after it is never passed over.
    [[nodiscard]] Timer everyRedraw(std::int64_t ms, std::function<void()> fn,
                                    std::function<std::optional<std::int64_t>()> busyFrom = {});
    // Fires what is due at `nowMs`, in due order; a timer cancelled during
    // this tick does not fire.
    void tick(std::int64_t nowMs);
    std::size_t pending() const;
    // Time of the next due timer, if any (lets headless runs jump ahead);
    // without the everyRedraw timers when `withRedraws` is false.
    std::optional<std::int64_t> nextDue(bool withRedraws = true) const;
    // Where a jump up to `untilMs` must stop for the everyRedraw timers, if
    // one is due by then: the earliest of their last calls due by then (or
    // of their first busy calls), so that each is called when calling it at
    // every period would last have called it.
    std::optional<std::int64_t> lastRedrawDue(std::int64_t untilMs) const;

private:
    static std::function<void(std::int64_t)> ignoreMissed(std::function<void()> fn) {
        return [fn = std::move(fn)](std::int64_t) {
            if (fn) fn();
        };
    }
    Timer start(std::int64_t ms, std::function<void(std::int64_t)> fn, int iterations);

    std::function<std::int64_t()> now_;
    std::vector<std::shared_ptr<detail::TimerState>> timers_;
    std::uint64_t nextOrder_ = 0;
};

}  // namespace eng
