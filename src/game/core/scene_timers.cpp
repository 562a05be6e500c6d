/*
 * Starts delayed calls for a scene and keeps their engine timers together, so that cancelAll can
 * drop them.
 */
#include "game/core/scene_timers.hpp"

#include "game/core/platform.hpp"

namespace game {

void SceneTimers::at(std::int64_t ms, std::function<void()> fn) {
    if (ms <= 0) {
        fn();
        return;
    }
    timers_.push_back(platform_.engine().timers().after(ms, std::move(fn)));
}

}  // namespace game
