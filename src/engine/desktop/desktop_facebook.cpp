/*
 * Shows login and share cards and turns their buttons into Facebook events. Opening a card first
 * closes the one before it, then records which kind is up. Each press method checks that kind,
 * closes the card and hands one event to emit, which posts it to the engine for the registered
 * listener. Since closing resets the kind, a card yields at most one event, and a press that does
 * not fit the current card does nothing.
 */
#include "engine/desktop/desktop_facebook.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "engine/desktop/stand_in_card.hpp"
#include "engine/platform/bounded_json.hpp"
#include "engine/widget/button.hpp"
#include "engine/widget/shapes.hpp"
#include "engine/widget/style.hpp"

namespace eng {

namespace {

const Color facebookBlue = Color::rgb255(24, 119, 242);

}  // namespace

DesktopFacebook::DesktopFacebook(Engine& engine, DeveloperControls controls) : engine_(engine), controls_(controls) {}

// The card's buttons capture `this`, so the card has to go first. Posted events need no such care,
// as they hold a weak reference.
DesktopFacebook::~DesktopFacebook() { closeCard(); }

// The listener is looked up at delivery, so an event posted before a new listener registers goes
// to the new one. If the client is destroyed in between, the event is dropped.
void DesktopFacebook::emit(FacebookEvent e) {
    engine_.post([self = life_.weakRef(*this), e = std::move(e)] {
        if (auto* s = self.get()) {
            const auto deliver = s->handler_;  // a copy: the listener may register another
            deliver.deliver(e);
        }
    });
}

// Once the client is ready, a further call just replaces the listener and sends no second
// "fbinit".
void DesktopFacebook::startInitialise(FacebookEvents events) {
    handler_ = std::move(events);
    if (ready_) return;
    // Ready one frame later, as a real client finishes its set-up.
    engine_.post([self = life_.weakRef(*this)] {
        auto* s = self.get();
        if (!s) return;
        // Set before the delivery, so a listener that asks isReady() during "fbinit" gets true.
        s->ready_ = true;
        FacebookEvent e;
        e.type = "fbinit";
        const auto deliver = s->handler_;
        deliver.deliver(e);
    });
}

// Sends no event by itself; callers that owe the listener an answer emit it afterwards.
void DesktopFacebook::closeCard() {
    closeStandInCard(view_);
    card_ = Card::None;
}

// Builds the parts both cards share: backdrop, panel and title bar. It leaves card_ at None, so
// the caller must set the kind after this call, not before. A card replaced here closes without
// any event.
Group& DesktopFacebook::openCard(const std::string& name, const std::string& title) {
    closeCard();
    const Viewport& vp = engine_.viewport();
    const double w = vp.actualContentWidth, h = vp.actualContentHeight;
    Group& card = openStandInCard(engine_, name, Color::rgb255(0, 0, 0, 150));
    view_ = card.handle<Group>();

    // At most 296 wide, with 12 free on each side of a narrow window: a width of 300 gives 276.
    const double panelW = std::min(w - 24, 296.0);
    auto& panel = card.add<RoundedRect>(panelW, 300, 10);
    panel.name = name + " panel";
    panel.x = w / 2;
    panel.y = h / 2;
    panel.fill = Color::rgb255(255, 255, 255);
    panel.fillBottom = Color::rgb255(242, 243, 245);
    auto& bar = card.add<Rect>(panelW, 40);
    bar.x = w / 2;
    // The panel is 300 high, so its top edge is at h / 2 - 150; half the bar's height of 40 puts
    // the bar flush with it.
    bar.y = h / 2 - 150 + 20;
    bar.fill = facebookBlue;
    auto& t = card.add<Text>(engine_.graphics(),
                             TextSpec{title, style::systemFontBold(), 16, panelW - 20, TextAlign::Center});
    t.color = Color{1, 1, 1, 1};
    t.x = w / 2;
    t.y = bar.y;
    return card;
}

namespace {

// `x` and `y` give the button's centre within the card. `fn` takes no event, so the press methods
// serve both buttons and direct calls.
Button& cardButton(Engine& engine, Group& card, const std::string& id, const std::string& label, double x, double y,
                   double width, Color top, Color bottom, Color labelColor, std::function<void()> fn) {
    ButtonOptions o;
    o.id = o.name = id;
    o.label = label;
    o.width = width;
    o.height = 34;
    o.fontSize = 15;
    o.labelColor = labelColor;
    o.shape.fillTop = top;
    o.shape.fillBottom = bottom;
    o.shape.cornerRadius = 6;
    o.shape.stroke = bottom;
    o.onRelease = [fn = std::move(fn)](const ButtonEvent&) { fn(); };
    Button& b = card.add<Button>(engine, std::move(o));
    b.x = x;
    b.y = y;
    return b;
}

}  // namespace

// Only opens the card: the token and the "login" event wait for Continue. It does not look at
// token_, so the card also appears when a token is already held.
void DesktopFacebook::login() {
    engine_.log().line("Facebook (desktop stand-in): showing the login card");
    Group& card = openCard("facebook login", "Log in with Facebook");
    card_ = Card::Login;
    const Viewport& vp = engine_.viewport();
    const double w = vp.actualContentWidth, h = vp.actualContentHeight;
    auto& body = card.add<Text>(
        engine_.graphics(),
        TextSpec{"Plumora would like your public profile so that it can share your reports.\n\n(This computer has "
                 "no Facebook app: this card stands in for its login.)",
                 style::systemFont(), 13, std::min(w - 24, 296.0) - 36, TextAlign::Center});
    body.color = style::ink();
    body.x = w / 2;
    body.y = h / 2 - 40;
    // The buttons are 34 high and their centres 42 apart, which leaves 8 between them.
    cardButton(engine_, card, "facebook continue", "Continue", w / 2, h / 2 + 70, 220, facebookBlue,
               Color::rgb255(20, 100, 210), Color{1, 1, 1, 1}, [this] { pressContinue(); });
    cardButton(engine_, card, "facebook cancel", "Not now", w / 2, h / 2 + 112, 220, Color::rgb255(228, 230, 235),
               Color::rgb255(210, 212, 218), style::ink(), [this] { pressCancel(); });
}

// The type is logged and kept, but the card looks the same for all of them. The dialog is copied,
// so lastDialog() still answers after the card has closed.
void DesktopFacebook::showDialog(const std::string& type, const FacebookDialog& dialog) {
    engine_.log().line(fmt::format("Facebook (desktop stand-in): {} dialog, link {}, {} photo(s)", type, dialog.link,
                                   dialog.photos.size()));
    dialog_ = dialog;
    dialogType_ = type;
    Group& card = openCard("facebook share", "Share on Facebook");
    card_ = Card::Share;
    const Viewport& vp = engine_.viewport();
    const double w = vp.actualContentWidth, h = vp.actualContentHeight;
    const double panelW = std::min(w - 24, 296.0);
    std::string preview(cutUtf8(dialog.description, 280));
    // The ellipsis appears only if the cut dropped something; dialog_ keeps the full text.
    if (preview.size() < dialog.description.size()) preview += "…";
    auto& body =
        card.add<Text>(engine_.graphics(), TextSpec{preview, style::systemFont(), 13, panelW - 36, TextAlign::Left});
    body.color = style::ink();
    body.anchorY = 0;
    body.x = w / 2;
    // 12 below the 40-high title bar; with anchorY at 0 the text grows downwards from there.
    body.y = h / 2 - 150 + 52;
    // With photos, the first one's address is shown in place of the link.
    std::string what = dialog.photos.empty() ? dialog.link : "Photo: " + dialog.photos.front().url;
    auto& link =
        card.add<Text>(engine_.graphics(), TextSpec{what, style::systemFont(), 11, panelW - 36, TextAlign::Center});
    link.color = Color::rgb255(101, 103, 107);
    link.x = w / 2;
    link.y = h / 2 + 50;
    // For a panel of 296 this is 128: centres 69 either side of the middle leave 10 between the
    // buttons and 15 to each panel edge.
    const double bw = (panelW - 40) / 2;
    cardButton(engine_, card, "facebook cancel", "Cancel", w / 2 - bw / 2 - 5, h / 2 + 90, bw,
               Color::rgb255(228, 230, 235), Color::rgb255(210, 212, 218), style::ink(), [this] { pressCancel(); });
    cardButton(engine_, card, "facebook post", "Post", w / 2 + bw / 2 + 5, h / 2 + 90, bw, facebookBlue,
               Color::rgb255(20, 100, 210), Color{1, 1, 1, 1}, [this] { pressPost(); });
    // Only the button depends on the setting; pressFail() itself works either way.
    if (controls_ == DeveloperControls::Shown)
        cardButton(engine_, card, "facebook fail", "Make the post fail", w / 2, h / 2 + 130, panelW - 30,
                   Color::rgb255(255, 255, 255, 0), Color::rgb255(255, 255, 255, 0), Color::rgb255(190, 60, 60),
                   [this] { pressFail(); });
}

// The token is stored before the event is posted, so a listener told of the login can read it at
// once.
void DesktopFacebook::pressContinue() {
    if (card_ != Card::Login) return;
    closeCard();
    token_ = "desktop-stand-in-token";
    engine_.log().line("Facebook (desktop stand-in): logged in");
    FacebookEvent e;
    e.type = "login";
    e.phase = "login";
    emit(e);
}

void DesktopFacebook::pressPost() {
    if (card_ != Card::Share) return;
    closeCard();
    FacebookEvent e;
    e.type = "dialog";
    e.didComplete = true;
    // What a phone's client reports for a published post.
    const auto post = ++posts_;  // one number for both halves (C++ evaluates the arguments in no fixed order)
    // The third post gives "post_id=10003_20003". The count belongs to this object and starts
    // again with a new one.
    e.response = fmt::format("fbconnect://success?post_id=1000{}_2000{}", post, post);
    emit(e);
}

// Answers with an error text instead of a post address and leaves posts_ alone, so a failed post
// uses up no number.
void DesktopFacebook::pressFail() {
    if (card_ != Card::Share) return;
    closeCard();
    FacebookEvent e;
    e.type = "dialog";
    e.isError = true;
    e.response = "The post could not be published.";
    emit(e);
}

void DesktopFacebook::pressCancel() {
    // Kept because closeCard() resets card_, and the event depends on which card was up.
    const Card was = card_;
    if (was == Card::None) return;
    closeCard();
    FacebookEvent e;
    if (was == Card::Login) {
        e.type = "login";
        e.phase = "loginCancelled";
    } else {
        // A cancelled share sets neither didComplete nor isError, and so differs from both a post
        // and a failure.
        e.type = "dialog";
    }
    emit(e);
}

}  // namespace eng
