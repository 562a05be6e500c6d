/*
 * Puts up the logo and label in create, then from didShow on looks at how much of the resources
 * has arrived: each look either runs the start-up or updates the label and books the next look 100
 * ms later.
 */
#include "game/core/scene_loading.hpp"

#include <fmt/format.h>

#include "game/core/platform.hpp"
#include "game/core/screen_kit.hpp"

namespace game {

void SceneLoading::create() {
    auto& g = view();
    const double w = platform_.actualContentWidth() * (platform_.profile.smallDevice ? 0.7 : 0.9);
    auto& logo = kit_.newImageRect(g, "qve.png", w, w * 0.75);
    logo.x = platform_.centerX();
    logo.y = platform_.centerY();
    auto& label = g.add<eng::Text>(
        platform_.graphics(),
        eng::TextSpec{"loading...", fontSystem, 24, platform_.actualContentWidth(), eng::TextAlign::Center});
    label.color = eng::Color::rgb255(204, 204, 204);
    label.x = platform_.centerX();
    label.y = platform_.centerY() + 120;
    label_ = &label;
}

void SceneLoading::didShow() {
    // A second showing must neither run the start-up again nor begin a second chain of looks.
    if (started_) return;
    started_ = true;
    startWhenResourcesArrived();
}

void SceneLoading::startWhenResourcesArrived() {
    const double arrived = platform_.files().resourcesArrived();
    if (arrived >= 1) {
        startUp_();
        return;
    }
    // The cast drops decimals, so 0.996 reads 99%.
    label_->setText(fmt::format("loading... {}%", static_cast<int>(arrived * 100)));
    waitTimer_ = platform_.engine().timers().after(100, [this] { startWhenResourcesArrived(); });
}

}  // namespace game
