/*
 * Rebuilds the strip at the top of the HUD layer from saved progress: each refresh removes the
 * previous objects through their handles and adds new ones. A refresh can also change the saved
 * data, because a due coin grant is added to the preferences and saved on the way. The banner
 * placeholder and the label are built only under conditions, so their handles are cleared first,
 * while the bar is replaced on every call.
 */
#include "game/core/status_bar.hpp"

#include <fmt/format.h>

#include "game/core/platform.hpp"
#include "game/core/progress.hpp"
#include "game/core/rules/progress.hpp"
#include "game/core/screen_kit.hpp"
#include "game/core/styled_text.hpp"

namespace game {

void StatusBar::updateHUD() {
    platform_.log().line("updateHUD called");
    eng::Group& hud = platform_.engine().stage().hudLayer();

    if (auto* b = banner_.get()) b->removeSelf();
    banner_.reset();
    if (platform_.isSimulator() && !progress_.prefs.qv_unlocked.value_or(false)) {
        // Where the advertising banner goes on a phone.
        auto& r = hud.add<eng::Rect>(platform_.actualContentWidth(), 50);
        r.fill = {0, 0, 0, 0.5f};
        r.x = platform_.centerX();
        r.y = platform_.screenOriginY() + platform_.actualContentHeight() - 25;
        r.name = "banner placeholder";
        banner_ = r.handle();
    }

    if (auto* l = label_.get()) l->removeSelf();
    label_.reset();
    text_.clear();

    // The coin grant is checked with every refresh of the bar.
    if (coinGrantDue(platform_.now(), progress_.prefs.qv_lastAssigned.value_or(platform_.now()),
                     progress_.prefs.qv_periodtime.value_or(86400))) {
        platform_.log().line(std::string(coinGrantLogText));
        progress_.prefs.qv_coins = progress_.prefs.qv_coins.value_or(0) + progress_.prefs.qv_perperiod.value_or(1);
        // Restarts the period from now instead of advancing it by one period, so a refresh after
        // several missed periods still pays qv_perperiod once.
        progress_.prefs.qv_lastAssigned = platform_.now();
        progress_.savePrefs();
    }

    if (auto* b = bar_.get()) b->removeSelf();
    const double height = statusBarHeight(-platform_.safeScreenOriginY());
    auto& bar = hud.add<eng::Rect>(platform_.actualContentWidth(), height);
    bar.fill = eng::Color::rgb255(160, 200, 255, 102);
    // Makes y the top edge, so the bar extends downwards from the screen origin.
    bar.anchorY = 0;
    bar.x = platform_.centerX();
    bar.y = platform_.screenOriginY();
    bar.name = "status bar";
    bar_ = bar.handle();

    const std::int64_t xp = progress_.prefs.qv_xp.value_or(0);
    // text_ and label_ were emptied above, so returning here leaves a bare bar and text() gives an
    // empty string.
    if (!statusBarHasText(xp)) return;
    text_ = statusBarText(progress_.prefs.qv_lvl_xp.value_or(0), progress_.levelName, progress_.qv_ma, xp);
    StyledOptions o;
    o.text = text_;
    o.textColor = ColorSpec{255, 255, 255, 255};
    o.x = platform_.centerX();
    o.y = platform_.safeScreenOriginY() + 10;
    o.size = 12;
    o.font = fontStatus;
    o.shadowOffset = 1;
    o.shadowColor = ColorSpec{0, 0, 0, 80};
    o.glowOffset = 1;
    o.glowColor = ColorSpec{0, 0, 0, 180};
    eng::DisplayObject& t = addStyledText(hud, platform_.engine(), o, platform_.device().platform);
    t.name = "status text";
    label_ = t.handle();
}

}  // namespace game
