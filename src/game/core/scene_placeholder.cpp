#include "game/core/scene_placeholder.hpp"

#include <fmt/format.h>

#include "engine/widget/button.hpp"
#include "game/core/navigation.hpp"
#include "game/core/platform.hpp"
#include "game/core/progress.hpp"
#include "game/core/rules/colors.hpp"
#include "game/core/scene_context.hpp"
#include "game/core/screen_kit.hpp"
#include "game/core/session.hpp"
#include "game/core/sound.hpp"
#include "game/styledtext/lib_styled_text.hpp"

namespace game {

void ScenePlaceholder::create() {
    auto& g = view();
    auto& veil = g.add<eng::Rect>(platform_.actualContentWidth(), platform_.actualContentHeight());
    veil.fill = drawColor(colorTitle);
    veil.fill.a = 0.6f;
    veil.x = platform_.centerX();
    veil.y = platform_.centerY();
    // Scene names are long: wrap them inside the screen.
    StyledOptions o = titleStyle(title_, 26, platform_.centerX(), 110, colorGlow);
    // The text itself is in colorGlow, which is also titleStyle's default glow, so the glow needs
    // another colour to stand out.
    o.glowColor = colorTitle;
    o.width = platform_.actualContentWidth() - 20;
    o.align = eng::TextAlign::Center;
    g.adopt(newText(platform_.engine(), o, platform_.device().platform));
    auto& note = g.add<eng::Text>(platform_.graphics(), eng::TextSpec{"This screen is not built yet.", fontButtons, 16,
                                                                      280.0, eng::TextAlign::Center});
    note.x = platform_.centerX();
    note.y = 160;
    auto& details =
        g.add<eng::Text>(platform_.graphics(), eng::TextSpec{"", fontButtons, 15, 280.0, eng::TextAlign::Center});
    details.x = platform_.centerX();
    details.y = 260;
    // Kept as a handle so that refresh can tell whether the text still exists.
    details_ = details.handle<eng::Text>();
    kit_.standardButton(g, "MENU", platform_.centerX(), platform_.layout.lastButtonY, [this](const eng::ButtonEvent&) {
        kit_.sound().playSFX(kit_.sound().buttonSound);
        nav_.removeScene(scenes::scene_menu);
        nav_.sbTrans(scenes::scene_menu);
    });
}

void ScenePlaceholder::willShow() { refresh(); }

void ScenePlaceholder::refresh() {
    eng::Text* t = details_.get();
    // The handle gives null before create has run or once the text is gone; there is nothing to
    // fill then.
    if (!t) return;
    std::string s;
    if (sceneName() == "scene_report") {
        // The mission id is optional and reads "none" when no mission is set.
        s = fmt::format("current_mission_id: {}\ncurrent_mission: {}",
                        session_.current_mission_id() ? std::to_string(*session_.current_mission_id()) : "none",
                        session_.current_mission());
    } else if (sceneName() == "scene_levelup_describe") {
        s = fmt::format("level {}: {}", progress_.prefs.qv_lvl.value_or(0), progress_.levelName);
    }
    // For other scene names the string is still empty, which clears the details.
    t->setText(s);
}

}  // namespace game
