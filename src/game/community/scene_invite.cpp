/*
 * Shows a title, a star emitter and four buttons that share an invitation through Facebook, a text
 * message or a mail, or go back to the menu. create builds the stars and buttons, while didShow
 * replaces the title on each showing. The text and mail buttons first check that the device can
 * send, then pass their work to whenAddressTold, which may put a notice before it. The link is
 * built from the web service host in the settings, and the Facebook description also depends on
 * the session and the level name.
 */
#include "game/community/scene_invite.hpp"

#include <fmt/format.h>

#include "engine/display/emitter.hpp"
#include "engine/platform/compose.hpp"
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

namespace {
constexpr double buttonWidth = 240, buttonHeight = 40;
constexpr int emitterParticles = 20;
constexpr double emitterSeconds = 50;
// Twice the distance from the title's centre to the first button's top.
constexpr double titleRoom = 2 * (220 - 20 - 120);
}  // namespace

SceneInvite::SceneInvite(SceneContext& c)
    : platform_(c.platform),
      facebook_(c.facebook),
      compose_(c.compose),
      session_(c.session),
      progress_(c.progress),
      nav_(c.nav),
      kit_(c.kit) {}

void SceneInvite::create() {
    auto& g = view();
    const double top = platform_.safeScreenOriginY();

    auto emitter = kit_.newEmitter("part_air_stars.json");
    emitter->definition().maxParticles = emitterParticles;
    emitter->definition().duration = emitterSeconds;
    emitter->x = platform_.centerX();
    emitter->y = top + 120;
    // The emitter has been moved into the group, so it is started through the reference insert
    // returns; the cast holds because that object is the emitter made above.
    auto& stars = static_cast<eng::Emitter&>(g.insert(std::move(emitter)));
    stars.start();

    // The label serves as the button's id and name too. A null action marks the one button that
    // leaves for the menu instead of calling a method.
    const struct {
        const char* label;
        double y;
        void (SceneInvite::*action)();
    } buttons[] = {
        {"SHARE ON FACEBOOK", 220, &SceneInvite::shareOnFacebook},
        {"TEXT YOUR FRIENDS", 280, &SceneInvite::textFriends},
        {"EMAIL YOUR FRIENDS", 340, &SceneInvite::emailFriends},
        {"MENU", 400, nullptr},
    };
    for (const auto& b : buttons) {
        eng::ButtonOptions o;
        o.id = o.name = o.label = b.label;
        o.defaultFile = "Button.png";
        o.overFile = "Button_down.png";
        o.width = buttonWidth;
        o.height = buttonHeight;
        o.font = fontButtons;
        o.fontSize = 18;
        o.labelColor = {0, 0, 0, 1};
        o.labelOverColor = {1, 1, 1, 0.8f};
        // Copied out of the table because the handler runs long after create has returned and its
        // local array is gone.
        const auto action = b.action;
        o.onRelease = [this, action](const eng::ButtonEvent&) {
            kit_.sound().playSFX(kit_.sound().buttonSound);
            if (action)
                (this->*action)();
            else
                nav_.sfTrans(scenes::scene_menu);
        };
        auto& button = g.add<eng::Button>(platform_.engine(), std::move(o));
        button.x = platform_.centerX();
        // b.y is the button's centre below the safe top: the first one, 40 high at 220, spans 200
        // to 240, and rows 60 apart leave gaps of 20.
        button.y = top + b.y;
    }
}

void SceneInvite::didShow() {
    // Kept between visits: each showing puts up a fresh title.
    if (eng::DisplayObject* old = title_.get()) old->removeSelf();
    // Centred 120 below the safe top, the title must end above the first
    // button: a face wider than the one it was drawn for gets a smaller size.
    const double width = platform_.contentWidth() - 40;
    double size = 40;
    // titleRoom is 2 * 80 = 160: a title centred at 120 and no taller than that ends at 200, where
    // the first button begins. The size drops from 40 in steps of 2 and stops at 24 even if the
    // text is still taller, so the loop ends for every font.
    while (size > 24 && platform_.graphics()
                                .measureText(eng::TextSpec{titleText, fontTitle, size, width, eng::TextAlign::Center})
                                .contentHeight > titleRoom)
        size -= 2;
    StyledOptions o =
        titleStyle(titleText, size, platform_.centerX(), platform_.safeScreenOriginY() + 120, colorTitleInverse);
    o.glowColor = colorTitle;
    o.width = width;
    o.align = eng::TextAlign::Center;
    auto& title = addStyledText(view(), platform_.engine(), o, platform_.device().platform);
    title.name = "title";
    title_ = title.handle();
    kit_.sound().playSFX(kit_.sound().levelupAcceptedSound);
}

// The handle has to be stored again, since the next didShow uses title_ to remove the title then
// on screen.
void SceneInvite::resume() { title_ = recreateStyledText(platform_.engine(), title_, platform_.device().platform); }

void SceneInvite::onFacebookEvent(const eng::FacebookEvent& e) {
    // Only logged: the player stays here whatever the outcome.
    if (e.type == "fbinit")
        platform_.log().line("Facebook initialized");
    else if (e.type == "login")
        platform_.log().line("Facebook login phase: " + e.phase);
    else
        platform_.log().line(fmt::format("Facebook {} response: {} (didComplete={}, isError={})", e.type, e.response,
                                         e.didComplete, e.isError));
}

void SceneInvite::shareOnFacebook() {
    // Keeping the Request in a member ties the callback, which captures this, to the scene's
    // lifetime; another press replaces it.
    facebookEvents_ = facebook_.initialise([this](const eng::FacebookEvent& e) { onFacebookEvent(e); });
    eng::FacebookDialog d;
    d.link = homePageUrl(platform_.settings().webServiceHost);
    d.title = "Plumora";
    d.description = facebookInviteDescription(session_.inviteLevelup() ? InviteKind::LevelUp : InviteKind::General,
                                              progress_.levelName);
    platform_.log().line("Facebook invite: " + d.description);
    facebook_.showDialog(platform_.isAndroid() ? "link" : "feed", d);
}

// With an address, `then` runs before this returns; without one it runs only once the player
// presses OK. Callers must therefore put all that follows inside `then` and capture nothing that
// lives only in their own call.
void SceneInvite::whenAddressTold(std::function<void()> then) {
    if (!homePageUrl(platform_.settings().webServiceHost).empty()) {
        then();
        return;
    }
    platform_.log().line("Invite: no web service host is set; the invitation goes without a link");
    overlayAsk_ = kit_.showAlert("No Link to Share",
                                 "This copy of Plumora has no web address to invite your friends to, so the "
                                 "invitation goes without a link.",
                                 {"OK"}, [this, then = std::move(then)](const eng::ButtonEvent&) {
                                     // Hidden before then() runs, because the mail step may put up
                                     // an alert of its own, which a later hideOverlay would take
                                     // down.
                                     kit_.hideOverlay();
                                     then();
                                 });
}

void SceneInvite::textFriends() {
    // Asked before whenAddressTold, so that a device unable to send messages does not first
    // explain a missing link and then open nothing.
    if (!compose_.canSendMessages()) return;
    whenAddressTold([this] {
        eng::MessageForm f;
        f.body = textMessageInvite(homePageUrl(platform_.settings().webServiceHost));
        compose_.showMessage(f);
    });
}

void SceneInvite::emailFriends() {
    if (!compose_.canSendMail()) return;
    whenAddressTold([this] {
        eng::MailForm f;
        f.subject = mailInviteSubject;
        // The host is read again when the step runs; after the notice it may be empty, and the
        // body is then made from an empty address.
        f.body = mailInviteHtmlBody(homePageUrl(platform_.settings().webServiceHost));
        // Must match the body: without it the HTML would be taken for plain text.
        f.isBodyHtml = true;
        if (compose_.showMail(f)) return;
        // A computer without a mail program, say: nothing opened.
        platform_.log().line("Invite: the mail could not be opened");
        overlayAsk_ = kit_.showAlert("Mail Not Opened",
                                     "No mail program could open your invitation. Send it from any mail program "
                                     "or phone instead.",
                                     {"OK"}, [this](const eng::ButtonEvent&) { kit_.hideOverlay(); });
    });
}

}  // namespace game
