// The invite, best reports and about screens, through a headless game.
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "engine/desktop/desktop_web_view.hpp"
#include "engine/widget/button.hpp"
#include "engine/widget/scroll_view.hpp"
#include "game/community/rules/community_texts.hpp"
#include "game/community/scene_about.hpp"
#include "game/community/scene_social.hpp"
#include "game/core/navigation.hpp"
#include "game/core/platform.hpp"
#include "game/core/progress.hpp"
#include "game/core/session.hpp"
#include "game/core/styled_text.hpp"

using namespace testing_support;

namespace {
// These names serve twice in Screenshots: as the device preset given to begin() and as the ending
// of each picture's file name.
const std::vector<std::string> shotDevices = {"iphone", "ipad", "android"};
}

class CommunityTest : public AppFixture {
protected:
    void begin(const std::string& device = "iphone") {
        HarnessOptions o;
        o.device = device;
        o.settings.webServiceHost = "plumora.test";
        make(o);
        start();
        h->log().setKeep(true);
    }
    // Entered as the game enters it: discarded first, the standard transition.
    void enter(const char* scene) {
        // Removing the scene makes the transition build it anew. Without this, a scene shown
        // before would come back as the same object, as
        // InviteIsKeptAndEachShowingPlaysItsSoundWithOneTitle checks.
        app().nav().removeScene(scene);
        app().nav().sfTrans(scene);
        // sftime is the length of the transition. The 50 ms on top carry the clock past its end
        // before the name is checked.
        advance(app().nav().sftime + 50);
        ASSERT_EQ(app().nav().currentSceneName(), scene);
    }
    // Gives the scene object itself, so tests can compare it by address or cast it to its class to
    // reach its parts.
    eng::Scene* current() { return app().platform().engine().scenes().current(); }
};

// ---- Invite -------------------------------------------------------------------

TEST_F(CommunityTest, InviteFacebookShareNamesTheNewLevelOnlyAfterALevelUp) {
    // The two columns vary apart: the dialog type follows the device (feed on the iPhone, link on
    // Android), while the description follows the level-up flag.
    const struct {
        const char* device;
        bool levelUp;
        const char* description;
        const char* type;
    } cases[] = {
        {"iphone", true,
         "Congratulations on reaching the THE CITY level in Plumora! Can your FB friends get here too? :) #Plumora",
         "feed"},
        {"android", true,
         "Congratulations on reaching the THE CITY level in Plumora! Can your FB friends get here too? :) #Plumora",
         "link"},
        {"iphone", false,
         "Plumora: the free mobile game to help you live a more creative and entertaining real-life! Play for free: "
         "#Plumora",
         "feed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.device) + (c.levelUp ? " level-up" : " general"));
        begin(c.device);
        // Given in mixed case but expected as THE CITY, so the change to capitals is checked too.
        // The general case has the same level name and must not mention it.
        app().progress().levelName = "The City";
        app().session().setInviteLevelup(c.levelUp);
        enter(game::scenes::scene_invite);
        ASSERT_TRUE(run("tap \"SHARE ON FACEBOOK\""));
        auto& fb = h->extras().facebook;
        // Exactly one start of Facebook and one dialog for one tap; a second of either would mean
        // that the button acted twice.
        EXPECT_EQ(fb.initialiseCalls, 1);
        ASSERT_EQ(fb.dialogs.size(), 1u);
        EXPECT_EQ(fb.dialogs[0].type, c.type);
        EXPECT_EQ(fb.dialogs[0].fields.link, "https://plumora.test/");
        EXPECT_EQ(fb.dialogs[0].fields.title, "Plumora");
        EXPECT_EQ(fb.dialogs[0].fields.description, c.description);
        EXPECT_TRUE(h->log().contains(c.description));
        // The screen's handler only logs; the player stays.
        fb.emit({"fbinit", "", true, false, ""});
        // The test plays Facebook's part and sends the answers itself. The last field is the
        // response text, which has to turn up in the log.
        fb.emit({"dialog", "", true, false, "post 1"});
        EXPECT_TRUE(h->log().contains("Facebook initialized"));
        EXPECT_TRUE(h->log().contains("post 1"));
        EXPECT_EQ(app().nav().currentSceneName(), "scene_invite");
    }
}

// The flag is set just as in the level-up case above, but the way in is the button on scene_store.
// That road has to lead to the general text whatever the flag said before.
TEST_F(CommunityTest, InviteFromTheOptionsScreenUsesTheGeneralTextEvenRightAfterALevelUp) {
    begin();
    app().progress().levelName = "The City";
    app().session().setInviteLevelup(true);  // the level description just set it
    enter(game::scenes::scene_store);
    ASSERT_TRUE(run("tap \"Invite Your Friends to Play\""));
    advance(app().nav().sftime + 100);
    ASSERT_TRUE(run("tap \"SHARE ON FACEBOOK\""));
    ASSERT_EQ(h->extras().facebook.dialogs.size(), 1u);
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins with"
    // and anything else is npos.
    EXPECT_EQ(h->extras().facebook.dialogs[0].fields.description.rfind("Plumora: the free mobile game", 0), 0u);
}

TEST_F(CommunityTest, InviteTextAndMailFormsCarryTheirExactWords) {
    begin();
    enter(game::scenes::scene_invite);
    // A reference into the harness, so the counts below grow as the buttons are tapped and need no
    // fetching again.
    auto& forms = h->extras().compose;
    ASSERT_TRUE(run("tap \"TEXT YOUR FRIENDS\""));
    ASSERT_EQ(forms.messages.size(), 1u);
    EXPECT_TRUE(forms.messages[0].to.empty());
    // The text message ends in the bare address without a slash, while the link in the mail below
    // has one. The whole strings are compared, so either change shows.
    EXPECT_EQ(forms.messages[0].body, "I'm having a lot of fun playing Plumora! Come join me: https://plumora.test");
    ASSERT_TRUE(run("tap \"EMAIL YOUR FRIENDS\""));
    ASSERT_EQ(forms.mails.size(), 1u);
    EXPECT_TRUE(forms.mails[0].to.empty());
    EXPECT_EQ(forms.mails[0].subject, "Plumora game");
    EXPECT_TRUE(forms.mails[0].isBodyHtml);
    EXPECT_EQ(forms.mails[0].body,
              "I'm having a lot of fun playing the <a href=\"https://plumora.test/\"><b>Plumora</b></a> game! Come "
              "join me :)");
    // A device that cannot send them opens nothing, and nothing else happens.
    forms.messagesAvailable = forms.mailAvailable = false;
    // Both taps must still succeed, so the buttons stay in reach and no alert covers them. The
    // counts then stay at 1 from the first round instead of rising to 2.
    ASSERT_TRUE(run("tap \"TEXT YOUR FRIENDS\"\ntap \"EMAIL YOUR FRIENDS\""));
    EXPECT_EQ(forms.messages.size(), 1u);
    EXPECT_EQ(forms.mails.size(), 1u);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_invite");
    ASSERT_TRUE(run("tap \"MENU\""));
    advance(app().nav().sftime + 100);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_menu");
}

// Nothing of the invitation goes silently wrong: without an address the
// player hears that it goes without a link (and it has no dangling colon),
// and a mail that no program opens is said to be not opened.
TEST_F(CommunityTest, InviteSaysWhenItHasNoLinkAndWhenTheMailDidNotOpen) {
    make();  // no host set
    start();
    enter(game::scenes::scene_invite);
    auto& forms = h->extras().compose;
    auto& kit = app().kit();
    ASSERT_TRUE(run("tap \"TEXT YOUR FRIENDS\""));
    // Time for the alert to come up. The form is checked before OK and again after it, so the
    // count going from 0 to 1 shows that OK is what opens it.
    advance(600);
    EXPECT_TRUE(forms.messages.empty()) << "the form waits for the player to read why it has no link";
    EXPECT_EQ(kit.overlay_title, "No Link to Share");
    ASSERT_TRUE(run("tap \"OK\""));
    advance(600);
    ASSERT_EQ(forms.messages.size(), 1u);
    // Without a host the sentence ends in an exclamation mark in place of the colon and address.
    EXPECT_EQ(forms.messages[0].body, "I'm having a lot of fun playing Plumora! Come join me!");

    // This differs from mailAvailable = false in the test above: the form is still asked for and
    // recorded, but reports that it did not open, and the player is told.
    forms.mailOpens = false;
    ASSERT_TRUE(run("tap \"EMAIL YOUR FRIENDS\""));
    advance(600);
    // This OK answers the alert about the missing link, which comes before the mail as it did
    // before the text. The alert it leads to is "Mail Not Opened", closed by the OK further down.
    ASSERT_TRUE(run("tap \"OK\""));
    advance(600);
    EXPECT_EQ(forms.mails.size(), 1u);
    EXPECT_EQ(kit.overlay_title, "Mail Not Opened");
    EXPECT_TRUE(h->screenshot(shotPath("invite_mail_not_opened_iphone.png")));
    ASSERT_TRUE(run("tap \"OK\""));
    advance(600);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_invite");
}

TEST_F(CommunityTest, InviteIsKeptAndEachShowingPlaysItsSoundWithOneTitle) {
    begin();
    enter(game::scenes::scene_invite);
    // Kept as an address only, to be compared after the screen has been left and shown again.
    eng::Scene* first = current();
    app().nav().sfTrans(game::scenes::scene_menu);
    advance(1000);
    // The first showing is forgotten here, so the sound found at the end can only come from the
    // second one.
    h->audio().clearRecords();
    // Goes straight to sfTrans, because enter() would discard the scene and a new one would be
    // built.
    app().nav().sfTrans(game::scenes::scene_invite);
    advance(1000);
    EXPECT_EQ(current(), first);
    int titles = 0;
    // Each comparison adds 0 or 1. A showing that made a new title and left the old one visible
    // would give 2.
    for (auto& c : current()->view().children()) titles += c->name == "title" && c->isVisible;
    EXPECT_EQ(titles, 1);
    EXPECT_TRUE(run("expect text \"Have more Fun when your Friends play too\""));
    bool played = false;
    for (const auto& p : h->audio().plays()) played |= p.name == "SFX/awaken03.mp3";
    EXPECT_TRUE(played);
}

// ---- Best reports -----------------------------------------------------------------

TEST_F(CommunityTest, BestReportsWebViewSizeWithAndWithoutAdsAndOnASmallHeightDevice) {
    // Without ads the page gains 50 in height and its y grows by 25, half of that. Taking y as the
    // centre, the top edge stays put: on the iPhone 225 - 380 / 2 = 35 and 250 - 430 / 2 = 35, on
    // the iPad 75 both times.
    const struct {
        const char* device;
        bool adFree;
        double height, y;
    } cases[] = {
        {"iphone", false, 380, 225},
        {"iphone", true, 430, 250},
        {"ipad", false, 300, 225},
        {"ipad", true, 350, 250},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.device) + (c.adFree ? " ad-free" : " with ads"));
        begin(c.device);
        // Has to come before enter(), since the page is opened on entry and its frame is read from
        // that single opening.
        if (c.adFree) app().platform().unlockApp();
        enter(game::scenes::scene_social);
        auto& wv = h->extras().webView;
        ASSERT_EQ(wv.opened.size(), 1u);
        EXPECT_EQ(wv.opened[0].url, "https://plumora.test/social.php");
        EXPECT_DOUBLE_EQ(wv.opened[0].frame.width, app().platform().actualContentWidth());
        EXPECT_DOUBLE_EQ(wv.opened[0].frame.height, c.height);
        EXPECT_DOUBLE_EQ(wv.opened[0].frame.x, 160);
        EXPECT_DOUBLE_EQ(wv.opened[0].frame.y, c.y);
        EXPECT_TRUE(wv.isOpen());
    }
}

TEST_F(CommunityTest, BestReportsMenuAndBackKeyCloseTheWebView) {
    // Both ways out are held to the same result: the page closed, the menu shown and no second
    // opening.
    for (const bool backKey : {false, true}) {
        SCOPED_TRACE(backKey ? "back key" : "MENU");
        begin();
        enter(game::scenes::scene_menu);  // where the back key is taken over
        enter(game::scenes::scene_social);
        auto* s = dynamic_cast<game::SceneSocial*>(current());
        ASSERT_NE(s, nullptr);
        advance(1100);  // MENU fades in after 500 ms
        ASSERT_NE(s->menuButton(), nullptr);
        EXPECT_NEAR(s->menuButton()->alpha, 1.0, 1e-9);
        EXPECT_TRUE(run("expect text \"Best Reports\""));
        EXPECT_TRUE(run("expect text \"Share to Twitter to enter...\""));
        if (backKey) {
            // key() returning true means that the game took the key for itself. Only the release
            // is sent, so the release alone has to be enough.
            EXPECT_TRUE(app().platform().engine().key({eng::KeyPhase::Up, "back"}));
        } else {
            ASSERT_TRUE(run("tap \"MENU\""));
        }
        // Checked before the clock moves on: the page has to close with the tap or key itself, not
        // at the end of the transition.
        EXPECT_FALSE(h->extras().webView.isOpen());
        advance(app().nav().sftime + 100);
        EXPECT_EQ(app().nav().currentSceneName(), "scene_menu");
        EXPECT_EQ(h->extras().webView.opened.size(), 1u);
    }
}

// ---- About ----------------------------------------------------------------------

TEST_F(CommunityTest, AboutScrollsItsWholeLengthWithBlocksStackedOnEveryPreset) {
    for (const char* device : {"iphone", "iphone-notch", "ipad", "android", "android-nodpi", "android-tablet-small",
                               "android-tablet-large", "android-43"}) {
        SCOPED_TRACE(device);
        begin(device);
        enter(game::scenes::scene_about);
        advance(50);  // the later blocks are made on the frames after the first
        auto* s = dynamic_cast<game::SceneAbout*>(current());
        ASSERT_NE(s, nullptr);
        ASSERT_NE(s->scrollView(), nullptr);
        EXPECT_DOUBLE_EQ(s->scrollView()->scrollHeight(), 1455);
        EXPECT_DOUBLE_EQ(s->scrollView()->height(), app().platform().layout.lastButtonY);
        EXPECT_DOUBLE_EQ(s->scrollView()->width(), app().platform().actualContentWidth());
        // Top to bottom, nothing runs under the next, and all of it within the
        // 1455 units that scroll.
        double bottom = 0;
        // The order of the list is the order on the screen, with the photo between the second and
        // third blocks. Each turn compares one item's top with the bottom left by the one before.
        for (eng::DisplayObject* o : {s->block(0), s->block(1), s->photo(), s->block(2)}) {
            ASSERT_NE(o, nullptr);
            // A block's own height is its text's; the glow may spill over.
            double height = o->height();
            if (auto* st = dynamic_cast<game::StyledText*>(o))
                if (eng::Text* t = st->mainText().get()) height = t->height();
            // y is the centre of the block, so one that is 100 high at y 80 reaches from 30 to
            // 130.
            const double top = o->y - height / 2;
            // Half a unit of overlap is let through for rounding.
            EXPECT_GE(top + 0.5, bottom);
            bottom = o->y + height / 2;
        }
        EXPECT_LE(bottom, 1455);
        EXPECT_DOUBLE_EQ(s->photo()->width(), 298);
        // Asks for more than there is to scroll. The view has to stop where its lower edge meets
        // the end of the content, so a view 400 high would stop at 1455 - 400 = 1055.
        s->scrollView()->scrollToY(1455);
        advance(100);
        EXPECT_NEAR(s->scrollView()->scrollY(), 1455 - s->scrollView()->height(), 1);
    }
}

TEST_F(CommunityTest, AboutBlocksOnATabletAreNarrowerAndStartHigher) {
    // The iPad and the 4:3 Android phone share a content width of 360.
    const auto place = [&](const char* device) {
        // Each call builds its own game, so only plain numbers leave this helper and no pointer
        // into a scene is carried over to the next device.
        begin(device);
        enter(game::scenes::scene_about);
        auto* s = dynamic_cast<game::SceneAbout*>(current());
        auto* b = dynamic_cast<eng::Group*>(s->block(0));
        auto* text = b ? dynamic_cast<eng::Text*>(findByName(*b, "")) : nullptr;
        double wrap = 0;
        // The wrap width is read from the block's text children; where several exist the last one
        // counts, and a text without a wrap width gives 0.
        if (b)
            for (auto& c : b->children())
                if (auto* t = dynamic_cast<eng::Text*>(c.get())) wrap = t->textSpec().wrapWidth.value_or(0);
        (void)text;
        // Measured from the top of the safe area, so that a different screen origin on the two
        // devices does not enter into the comparison.
        return std::make_pair(wrap, s->block(0)->y - app().platform().safeScreenOriginY());
    };
    const auto tablet = place("ipad");
    const auto phone = place("android-43");
    // With equal content widths, a difference of 40 here can only come from the kind of device.
    EXPECT_DOUBLE_EQ(phone.first - tablet.first, 40);
    EXPECT_DOUBLE_EQ(phone.second - tablet.second, 40);
}

TEST_F(CommunityTest, AboutMenuIsInvisibleForTheFirst500Milliseconds) {
    begin();
    app().nav().removeScene(game::scenes::scene_about);
    app().nav().sfTrans(game::scenes::scene_about);
    // enter() is not used because it runs 50 ms past the transition, and the count of 500 ms
    // should be followed from closer to its start.
    advance(app().nav().sftime + 20);  // appeared
    auto* s = dynamic_cast<game::SceneAbout*>(current());
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->menuButton(), nullptr);
    // The checks fall at 20, 100 and so on up to 420 ms after the transition, all short of 500.
    // The loop leaves the clock at 500, and the 600 ms after it cover the fade.
    for (int t = 0; t < 480; t += 80) {
        EXPECT_EQ(s->menuButton()->alpha, 0) << t;
        // An invisible button must not react either, so the script's tap has to fail for as long
        // as alpha is 0.
        EXPECT_FALSE(run("tap \"MENU\"")) << t;
        advance(80);
    }
    advance(600);
    EXPECT_NEAR(s->menuButton()->alpha, 1.0, 1e-9);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(s->block(i)->alpha, 1.0, 1e-9);
    ASSERT_TRUE(run("tap \"MENU\""));
    advance(app().nav().sftime + 100);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_menu");
}

// ---- Pictures for a person to look at ---------------------------------------------

TEST_F(CommunityTest, Screenshots) {
    for (const auto& device : shotDevices) {
        begin(device);
        enter(game::scenes::scene_invite);
        // Long enough for the delayed fades to finish, so the picture shows the screen at rest.
        advance(1500);
        EXPECT_TRUE(h->screenshot(shotPath("invite_" + device + ".png")));
        enter(game::scenes::scene_social);
        advance(1500);
        {
            // What the desktop build puts where the page goes.
            eng::DesktopWebView desktop(app().platform().engine(), h->extras().urls);
            // Takes the address and frame that the game gave to the recording web view, so the
            // picture shows the page area where the game put it. The surrounding block ends the
            // desktop view before the About screen is entered.
            const auto& opened = h->extras().webView.opened.back();
            desktop.open(opened.url, opened.frame);
            advance(20);
            EXPECT_TRUE(h->screenshot(shotPath("best_reports_" + device + ".png")));
        }
        enter(game::scenes::scene_about);
        advance(1500);
        EXPECT_TRUE(h->screenshot(shotPath("about_" + device + ".png")));
        auto* s = dynamic_cast<game::SceneAbout*>(current());
        s->scrollView()->scrollToY(700);
        advance(200);
        EXPECT_TRUE(h->screenshot(shotPath("about_scrolled_" + device + ".png")));
    }
}

// After an Android resume each screen builds its styled texts again, once.
TEST_F(CommunityTest, AndroidResumeRebuildsTheTitles) {
    for (const char* scene : {game::scenes::scene_store, game::scenes::scene_invite, game::scenes::scene_social,
                              game::scenes::scene_about}) {
        SCOPED_TRACE(scene);
        begin("android");
        enter(scene);
        advance(1500);
        // Finds the visible title and checks on each call that there is exactly one. It runs
        // before and after the resume, so both a missing title and a doubled one are caught.
        const auto titleOf = [&]() -> eng::DisplayObject* {
            eng::DisplayObject* found = nullptr;
            int visible = 0;
            for (auto& c : current()->view().children())
                if (c->name == "title" && c->isVisible) {
                    found = c.get();
                    ++visible;
                }
            EXPECT_EQ(visible, 1);
            return found;
        };
        eng::DisplayObject* before = titleOf();
        ASSERT_NE(before, nullptr);
        const std::string label = before->label();
        // The label is copied and a handle is taken because the title object is to be destroyed. A
        // handle turns false when its object is gone, while the plain pointer could no longer be
        // used.
        const auto old = before->handle();
        app().platform().engine().systemEvent(eng::SystemEventType::ApplicationSuspend);
        app().platform().engine().systemEvent(eng::SystemEventType::ApplicationResume);
        // The rebuilding need not happen inside the resume event; it has 700 ms to show.
        advance(700);
        const eng::DisplayObject* after = titleOf();
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(after->label(), label);
        EXPECT_FALSE(old) << "the old title is still there";
        EXPECT_NE(dynamic_cast<const game::StyledText*>(after), nullptr);
    }
}

TEST_F(CommunityTest, BestReportsWithoutAWebServiceHostOpensNoPageAndSaysWhy) {
    make();  // no host set: offline
    start();
    // begin() is not used here, so the log has to be told to keep its lines, and before entering,
    // because the line looked for is written on entry.
    h->log().setKeep(true);
    enter(game::scenes::scene_social);
    EXPECT_TRUE(h->extras().webView.opened.empty());
    EXPECT_TRUE(h->log().contains("no web service host is set"));
    advance(1100);
    auto* s = dynamic_cast<game::SceneSocial*>(current());
    // The message takes the place of the page and is checked by a part of its words only, so the
    // rest may be reworded.
    ASSERT_NE(s->noPageMessage(), nullptr);
    EXPECT_NE(s->noPageMessage()->label().find("no address"), std::string::npos);
    EXPECT_TRUE(h->screenshot(shotPath("best_reports_no_host.png")));
    // The way out must work even though there is no page to close.
    ASSERT_TRUE(run("tap \"MENU\""));
    advance(app().nav().sftime + 100);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_menu");
}
