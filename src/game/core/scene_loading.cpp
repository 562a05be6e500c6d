#include "game/core/scene_loading.hpp"

#include "game/core/app.hpp"
#include "game/core/screen_helpers.hpp"

namespace game {

void SceneLoading::create() {
    auto& g = view();
    const double w = app_.actualContentWidth() * (app_.profile.smallDevice ? 0.7 : 0.9);
    auto& logo = app_.helpers().newImageRect(g, "qve.png", w, w * 0.75);
    logo.x = app_.centerX();
    logo.y = app_.centerY();
    auto& label = g.add<eng::Text>(app_.graphics(), eng::TextSpec{"loading...", fontSystem, 24,
                                                                  app_.actualContentWidth(), eng::TextAlign::Center});
    label.color = eng::Color::rgb255(204, 204, 204);
    label.x = app_.centerX();
    label.y = app_.centerY() + 120;
}

void SceneLoading::didShow() {
    if (started_) return;
    started_ = true;
    app_.mainFull();
}

}  // namespace game
