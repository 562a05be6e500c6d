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
    int fireCount = 0;
    std::function<void()> fn;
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

private:
    std::shared_ptr<detail::TimerState> s_;
};

class TimerService {
public:
    explicit TimerService(std::function<std::int64_t()> now) : now_(std::move(now)) {}
    // Calls fn once after `ms`.
    [[nodiscard]] Timer after(std::int64_t ms, std::function<void()> fn);
    // Calls fn every `ms`, `iterations` times (0 = without end).
    [[nodiscard]] Timer every(std::int64_t ms, std::function<void()> fn, int iterations = 0);
    // Fires what is due at `nowMs`, in due order; a timer cancelled during
    // this tick does not fire.
    void tick(std::int64_t nowMs);
    std::size_t pending() const;
    // Time of the next due timer, if any (lets headless runs jump ahead).
    std::optional<std::int64_t> nextDue() const;

private:
    std::function<std::int64_t()> now_;
    std::vector<std::shared_ptr<detail::TimerState>> timers_;
    std::uint64_t nextOrder_ = 0;
};

}  // namespace eng
