#pragma once
#include <string>

#include "engine/scene/scene.hpp"

namespace game {

class App;

// A plain screen standing in for one that is not built yet: it shows its
// name and the values it was given, and leads back to the menu.
class ScenePlaceholder final : public eng::Scene {
public:
    ScenePlaceholder(App& app, std::string title) : app_(app), title_(std::move(title)) {}
    void create() override;
    void willShow() override;

private:
    void refresh();
    App& app_;
    std::string title_;
    eng::Handle<eng::Text> details_;
};

}  // namespace game
