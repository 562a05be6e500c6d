#pragma once
#include "engine/scene/scene.hpp"

namespace game {

class App;

// The app's own alert: a full-screen blue panel with a big title, the
// capsule, a message and its buttons, shown as a modal overlay.
class SceneAlert final : public eng::Scene {
public:
    explicit SceneAlert(App& app) : app_(app) {}
    void create() override;
    void didShow() override;

private:
    App& app_;
};

}  // namespace game
