#pragma once
#include <string>

#include "engine/scene/scene.hpp"
#include "game/core/scene_context.hpp"

namespace game {

class Platform;
class Session;
class Progress;
class Navigation;
class ScreenKit;
struct SceneContext;

// A plain screen standing in for one that is not built yet: it shows its
// name and the values it was given, and leads back to the menu.
class ScenePlaceholder final : public eng::Scene {
public:
    ScenePlaceholder(SceneContext& c, std::string title)
        : platform_(c.platform),
          session_(c.session),
          progress_(c.progress),
          nav_(c.nav),
          kit_(c.kit),
          title_(std::move(title)) {}
    void create() override;
    void willShow() override;

private:
    void refresh();
    Platform& platform_;
    Session& session_;
    Progress& progress_;
    Navigation& nav_;
    ScreenKit& kit_;
    std::string title_;
    eng::Handle<eng::Text> details_;
};

}  // namespace game
