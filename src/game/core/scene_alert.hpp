#pragma once
#include "engine/core/timers.hpp"
#include "engine/display/display_object.hpp"
#include "engine/scene/scene.hpp"
#include "game/core/scene_context.hpp"

namespace game {

class Platform;
class ScreenKit;
struct SceneContext;

// The app's own alert: a full-screen blue panel with a big title, the
// capsule, a message and its buttons, shown as a modal overlay.
class SceneAlert final : public eng::Scene {
public:
    explicit SceneAlert(SceneContext& c) : platform_(c.platform), kit_(c.kit) {}
    void create() override;
    void didShow() override;

private:
    Platform& platform_;
    ScreenKit& kit_;
    eng::Handle<eng::Text> progress_;
    double buttonsTop_ = 400;  // the first button's top edge
    eng::Timer progressTimer_;
};

}  // namespace game
