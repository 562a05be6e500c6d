/*
 * Shows the best reports page in a web view laid over the scene, or a message in its place when no
 * web service host is set. willShow works out the box and opens the page, recording in hasPage_
 * whether there is one; didShow then adds the texts and, if needed, the message. The page is not
 * part of the scene's own view, so it has to be closed separately: webViewOpen_ tracks it, and
 * closeWebView runs from MENU, from willHide and from the destructor.
 */
#include "game/community/scene_social.hpp"

#include "engine/platform/web_view.hpp"
#include "engine/widget/button.hpp"
#include "game/community/rules/community_texts.hpp"
#include "game/core/navigation.hpp"
#include "game/core/platform.hpp"
#include "game/core/progress.hpp"
#include "game/core/rules/colors.hpp"
#include "game/core/screen_kit.hpp"
#include "game/core/session.hpp"
#include "game/core/sound.hpp"
#include "game/core/styled_text.hpp"

namespace game {

SceneSocial::SceneSocial(SceneContext& c)
    : platform_(c.platform),
      webView_(c.webView),
      session_(c.session),
      progress_(c.progress),
      nav_(c.nav),
      kit_(c.kit) {}

SceneSocial::~SceneSocial() { closeWebView(); }

void SceneSocial::create() {
    auto& veil = view().add<eng::Rect>(platform_.actualContentWidth(), platform_.actualContentHeight());
    veil.fill = drawColor(colorTitle);
    veil.fill.a = 0.6f;
    veil.x = platform_.centerX();
    veil.y = platform_.centerY();
    veil.name = "veil";

    auto& menu = kit_.standardButton(view(), "MENU", platform_.centerX(), platform_.layout.lastButtonY,
                                     [this](const eng::ButtonEvent& e) {
                                         // The first tap sets leaving_, so more taps during the
                                         // transition neither replay the sound nor ask for a
                                         // second change of scene.
                                         if (leaving_) return;
                                         leaving_ = true;
                                         kit_.sound().playSFX(kit_.sound().buttonSound);
                                         kit_.effectsOn(e.target, kit_.fxTime);
                                         // Closed at once rather than left to willHide, so the
                                         // page does not cover the transition; the later call from
                                         // willHide then finds nothing open.
                                         closeWebView();
                                         nav_.sfTrans(scenes::scene_menu);
                                     });
    menu.name = "MENU";
    menu.alpha = 0;
    menu_ = menu.handle();
}

void SceneSocial::willShow() {
    kit_.sound().playSFX(kit_.sound().sceneSound);
    SocialScreen s;
    s.visibleWidth = platform_.actualContentWidth();
    s.centerX = platform_.centerX();
    s.centerY = platform_.centerY();
    s.contentHeight = platform_.contentHeight();
    s.unlockHeight = platform_.layout.unlockHeight;
    s.smallDevice = platform_.profile.smallDevice;
    const WebViewBox b = bestReportsWebView(s);
    const std::string url = bestReportsUrl(platform_.settings().webServiceHost);
    // Set on both paths, before the early return, because didShow reads it to decide on the
    // message.
    hasPage_ = !url.empty();
    if (url.empty()) {
        platform_.log().line("Best reports: no web service host is set; there is no page to show");
        return;
    }
    // A failed load shows nothing of ours; MENU works all the same.
    webView_.open(url, {b.x, b.y, b.width, b.height});
    webViewOpen_ = true;
}

void SceneSocial::didShow() {
    const double top = platform_.safeScreenOriginY();
    auto& title =
        addStyledText(view(), platform_.engine(), titleStyle("Best Reports", 48, platform_.centerX(), top + 50),
                      platform_.device().platform);
    title.name = "title";
    title_ = title.handle();

    StyledOptions h;
    h.text = "Share to Twitter to enter...";
    h.font = fontTitle;
    h.size = 10;
    h.textColor = colorGlow;
    h.glowColor = colorTitle;
    h.glowOffset = 1;
    h.x = platform_.centerX() + 70;
    h.y = top + 80;
    auto& hint = addStyledText(view(), platform_.engine(), h, platform_.device().platform);
    hint.name = "hint";
    hint_ = hint.handle();

    if (eng::DisplayObject* old = noPage_.get()) old->removeSelf();
    // Cleared even when no new message follows, so that after a showing with a page resume finds
    // no message to rebuild.
    noPage_.reset();
    if (!hasPage_) {
        // Said where the page would be, in the screen's own letters.
        StyledOptions m = titleStyle(
            "The best reports come from the game's web service, and this copy of Plumora "
            "has no address for it.",
            24, platform_.centerX(), platform_.centerY() - 20, colorTitleInverse);
        m.glowColor = colorTitle;
        m.width = platform_.actualContentWidth() - 40;
        m.align = eng::TextAlign::Center;
        auto& msg = addStyledText(view(), platform_.engine(), m, platform_.device().platform);
        msg.name = "no page";
        noPage_ = msg.handle();
    }

    if (eng::DisplayObject* menu = menu_.get()) {
        // Raised after the title, hint and message were added, which would otherwise lie above it.
        // The fade starts from the alpha of 0 set in create, after 500 ms.
        menu->toFront();
        platform_.engine().tweens().to(*menu, {.alpha = 1.0}, tweenOptions(500, 500));
    }
}

void SceneSocial::willHide() {
    // Whatever takes the player away (a notification, say), the page must
    // not stay above the next screen.
    closeWebView();
}

void SceneSocial::resume() {
    title_ = recreateStyledText(platform_.engine(), title_, platform_.device().platform);
    hint_ = recreateStyledText(platform_.engine(), hint_, platform_.device().platform);
    // Unlike the title and the hint, the message exists only when there was no page, hence the
    // check.
    if (noPage_) noPage_ = recreateStyledText(platform_.engine(), noPage_, platform_.device().platform);
}

void SceneSocial::closeWebView() {
    if (!webViewOpen_) return;
    // Cleared before the call, so that of several closes in a row, or one made from within
    // close(), only the first reaches the web view.
    webViewOpen_ = false;
    webView_.close();
}

}  // namespace game
