/*
 * Tells time from two sources: the system's wall clock, moved by an offset fixed at construction,
 * and the steady clock, read as the distance from the moment of construction.
 */
#pragma once
#include <chrono>
#include <optional>

#include "engine/platform/clock.hpp"

namespace eng {

// Real time; `--now` shifts the wall clock to a chosen start.
class SystemClock final : public Clock {
public:
    explicit SystemClock(std::optional<std::int64_t> startUnix = std::nullopt)
        : start_(std::chrono::steady_clock::now()) {
        const auto realNow =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        // With a chosen start of 1000 and a real time of 5000 the offset is -4000, so
        // unixSeconds() begins at 1000 and runs on.
        offset_ = startUnix ? *startUnix - realNow : 0;
    }
    std::int64_t unixSeconds() const override {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                   .count() +
               offset_;
    }
    // Setting the system's clock moves unixSeconds() but not this count.
    std::int64_t millisSinceLaunch() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_;
    std::int64_t offset_ = 0;
};

}  // namespace eng
