#pragma once
#include "engine/scene/scene.hpp"

namespace game {

class App;

// The loading screen: logo and "loading...", then the core start-up.
class SceneLoading final : public eng::Scene {
public:
    explicit SceneLoading(App& app) : app_(app) {}
    void create() override;
    void didShow() override;

private:
    App& app_;
    bool started_ = false;
};

}  // namespace game
