#pragma once
#include <functional>

#include "engine/core/timers.hpp"
#include "engine/scene/scene.hpp"
#include "game/core/scene_context.hpp"

namespace game {

class Platform;
class ScreenKit;
struct SceneContext;

// The loading screen: logo and "loading...", then the core start-up, once
// the resources the screens need are there (a page fetches most of them
// while this shows; the label then tells how far it is).
class SceneLoading final : public eng::Scene {
public:
    // `startUp` runs the core start-up once the screen has appeared.
    SceneLoading(SceneContext& c, std::function<void()> startUp)
        : platform_(c.platform), kit_(c.kit), startUp_(std::move(startUp)) {}
    void create() override;
    void didShow() override;

private:
    void startWhenResourcesArrived();

    Platform& platform_;
    ScreenKit& kit_;
    std::function<void()> startUp_;
    bool started_ = false;
    eng::Text* label_ = nullptr;
    eng::Timer waitTimer_;
};

}  // namespace game
