#pragma once
// Drives a pool's pump until a condition holds: work beside the test takes
// the time it takes, but a test that hangs gives up after half a minute.
#include <chrono>
#include <thread>

#include "engine/platform/work_pool.hpp"

namespace testing_support {

template <class Done>
bool pumpUntil(eng::WorkPool& pool, Done done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < giveUp) {
        pool.pump();
        std::this_thread::yield();
    }
    return done();
}

}  // namespace testing_support
