#include "game/core/scene_placeholder.hpp"

#include <fmt/format.h>

#include "engine/widget/button.hpp"
#include "game/core/app.hpp"
#include "game/core/rules/colors.hpp"
#include "game/core/screen_helpers.hpp"
#include "game/core/sound.hpp"
#include "game/styledtext/lib_styled_text.hpp"

namespace game {

void ScenePlaceholder::create() {
    auto& g = view();
    auto& veil = g.add<eng::Rect>(app_.actualContentWidth(), app_.actualContentHeight());
    veil.fill = drawColor(colorTitle);
    veil.fill.a = 0.6f;
    veil.x = app_.centerX();
    veil.y = app_.centerY();
    // Scene names are long: wrap them inside the screen.
    StyledOptions o = titleStyle(title_, 26, app_.centerX(), 110, colorGlow);
    o.glowColor = colorTitle;
    o.width = app_.actualContentWidth() - 20;
    o.align = eng::TextAlign::Center;
    g.adopt(newText(app_.engine(), o, app_.device().platform));
    auto& note = g.add<eng::Text>(app_.graphics(), eng::TextSpec{"This screen is not built yet.", fontButtons, 16,
                                                                 280.0, eng::TextAlign::Center});
    note.x = app_.centerX();
    note.y = 160;
    auto& details =
        g.add<eng::Text>(app_.graphics(), eng::TextSpec{"", fontButtons, 15, 280.0, eng::TextAlign::Center});
    details.x = app_.centerX();
    details.y = 260;
    details_ = details.handle<eng::Text>();
    app_.helpers().standardButton(g, "MENU", app_.centerX(), app_.layout.lastButtonY, [this](const eng::ButtonEvent&) {
        app_.sound().playSFX(app_.sound().buttonSound);
        app_.removeScene("scene_menu");
        app_.sbTrans("scene_menu");
    });
}

void ScenePlaceholder::willShow() { refresh(); }

void ScenePlaceholder::refresh() {
    eng::Text* t = details_.get();
    if (!t) return;
    std::string s;
    if (sceneName() == "scene_report") {
        s = fmt::format("current_mission_id: {}\ncurrent_mission: {}",
                        app_.current_mission_id ? std::to_string(*app_.current_mission_id) : "none",
                        app_.current_mission);
    } else if (sceneName() == "scene_levelup_describe") {
        s = fmt::format("level {}: {}", app_.prefs.qv_lvl.value_or(0), app_.levelName);
    }
    t->setText(s);
}

}  // namespace game
