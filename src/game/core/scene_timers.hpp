#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/core/timers.hpp"

namespace game {

class Platform;

// Timers of one scene: each runs its function `ms` from now (0 or less: at
// the loop's next tick, never inside the call) and is cancelled with the
// scene. Fired timers are let go.
class SceneTimers {
public:
    explicit SceneTimers(Platform& platform) : platform_(platform) {}
    void at(std::int64_t ms, std::function<void()> fn);
    void cancelAll() { timers_.clear(); }
    std::size_t pending() const {
        return static_cast<std::size_t>(
            std::count_if(timers_.begin(), timers_.end(), [](const eng::Timer& t) { return t.active(); }));
    }
    std::size_t kept() const { return timers_.size(); }

private:
    Platform& platform_;
    std::vector<eng::Timer> timers_;
};

}  // namespace game
