#include "game/core/scene_timers.hpp"

#include <algorithm>

#include "game/core/platform.hpp"

namespace game {

void SceneTimers::at(std::int64_t ms, std::function<void()> fn) {
    // Fired ones go first, so a scene that keeps scheduling keeps only
    // what is still to come.
    std::erase_if(timers_, [](const eng::Timer& t) { return !t.active(); });
    // Even "at once" waits for the loop's next tick: the function then runs
    // after the caller has finished building what it refers to, in the
    // order it was asked for among the others due.
    timers_.push_back(platform_.engine().timers().after(std::max<std::int64_t>(ms, 0), std::move(fn)));
}

}  // namespace game
