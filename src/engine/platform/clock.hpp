#pragma once
#include <cstdint>

namespace eng {

// The one source of time for everything in the game: timers, transitions,
// "now" in rules and in the database. Tests and headless runs use FakeClock.
class Clock {
public:
    virtual ~Clock() = default;
    // Whole seconds of Unix time.
    virtual std::int64_t unixSeconds() const = 0;
    // Milliseconds since the game was launched.
    virtual std::int64_t millisSinceLaunch() const = 0;
};

// A clock that only moves when told to; used by tests and headless runs so
// that expiry, streak and notification behaviour is exact.
class FakeClock final : public Clock {
public:
    explicit FakeClock(std::int64_t startUnixSeconds = 1700000000) : startUnix_(startUnixSeconds) {}
    std::int64_t unixSeconds() const override { return startUnix_ + (millis_ + startFractionMs_) / 1000; }
    std::int64_t millisSinceLaunch() const override { return millis_; }
    void advance(std::int64_t ms) { millis_ += ms; }
    // Jump the wall clock without moving launch time (e.g. a player who
    // comes back after days).
    void setUnixSeconds(std::int64_t s) { startUnix_ = s - (millis_ + startFractionMs_) / 1000; }

private:
    std::int64_t startUnix_;
    std::int64_t millis_ = 0;
    std::int64_t startFractionMs_ = 0;
};

}  // namespace eng
