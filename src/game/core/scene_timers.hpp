#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/core/timers.hpp"

namespace game {

class Platform;

// Timers of one scene: each runs its function `ms` from now (at once for 0
// or less) and is cancelled with the scene.
class SceneTimers {
public:
    explicit SceneTimers(Platform& platform) : platform_(platform) {}
    void at(std::int64_t ms, std::function<void()> fn);
    void cancelAll() { timers_.clear(); }

private:
    Platform& platform_;
    std::vector<eng::Timer> timers_;
};

}  // namespace game
