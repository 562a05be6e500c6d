/*
 * Plays the desktop Facebook client's login and share cards by calling its press methods directly
 * and reading the events it reports. The fixture registers one listener and uses up the start
 * event, so a test begins with an empty list. A test then puts up a card, presses a button,
 * advances 16 ms and looks at what arrived, because an answer comes on a later frame and not
 * inside the press. The last two tests read the card's texts out of the display tree instead.
 */
#include "engine/desktop/desktop_facebook.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/display/display_object.hpp"
#include "engine_fixture.hpp"

using namespace eng;

namespace {

class DesktopFacebookTest : public EngineFixture {
protected:
    DesktopFacebook fb{engine()};
    std::vector<FacebookEvent> events;
    // Declared last, so it is destroyed first: the listener's callback writes to `events`, which
    // must still exist while the request is held.
    Request listening;

    void SetUp() override {
        listening = fb.initialise([this](const FacebookEvent& e) { events.push_back(e); });
        advance(16);
        // An assertion that stops here, since the next line indexes the first event.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].type, "fbinit");
        events.clear();
    }
};

TEST_F(DesktopFacebookTest, LoginCardGivesATokenOrACancelledLogin) {
    EXPECT_TRUE(fb.isReady());
    EXPECT_FALSE(fb.accessToken());
    fb.login();
    EXPECT_EQ(fb.card(), DesktopFacebook::Card::Login);
    fb.pressCancel();
    EXPECT_TRUE(events.empty());  // delivered on the next frame, never inside the press
    advance(16);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, "login");
    EXPECT_EQ(events[0].phase, "loginCancelled");
    EXPECT_FALSE(fb.accessToken());

    // The events of the cancelled login are kept, so this second login must bring the count to two
    // and its answer sits at index 1.
    fb.login();
    fb.pressContinue();
    advance(16);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].phase, "login");
    EXPECT_TRUE(fb.accessToken());
    EXPECT_EQ(fb.card(), DesktopFacebook::Card::None);
}

TEST_F(DesktopFacebookTest, ShareCardOutcomes) {
    struct Case {
        const char* what;
        void (DesktopFacebook::*press)();
        bool didComplete, isError;
        bool hasResponse;
    };
    // A cancel is neither a completion nor an error and carries no response. A failure is an error
    // and does carry one, which is how a listener tells the two apart.
    const Case cases[] = {
        {"posted", &DesktopFacebook::pressPost, true, false, true},
        {"cancelled", &DesktopFacebook::pressCancel, false, false, false},
        {"failed", &DesktopFacebook::pressFail, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        events.clear();
        FacebookDialog d;
        d.link = "https://plumora.example/";
        d.title = "Plumora";
        d.description = "Hug a tree: done #Plumora";
        d.photos = {{"https://plumora.example/api/upload_drop/dev_mimage_3.jpg"}};
        fb.showDialog("photo", d);
        ASSERT_EQ(fb.card(), DesktopFacebook::Card::Share);
        EXPECT_EQ(fb.lastDialog().photos.size(), 1u);
        EXPECT_EQ(fb.lastDialogType(), "photo");
        (fb.*c.press)();
        advance(16);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].type, "dialog");
        EXPECT_EQ(events[0].didComplete, c.didComplete);
        EXPECT_EQ(events[0].isError, c.isError);
        EXPECT_EQ(!events[0].response.empty(), c.hasResponse);
        EXPECT_EQ(fb.card(), DesktopFacebook::Card::None);
    }
    // Presses with no card up do nothing.
    events.clear();
    fb.pressPost();
    fb.pressCancel();
    advance(16);
    EXPECT_TRUE(events.empty());
}

// The texts shown anywhere under `obj`.
void collectTexts(const DisplayObject& obj, std::vector<std::string>& out) {
    // The two casts are tried independently and the group case recurses, so texts at any depth are
    // collected, a parent before its children.
    if (auto* t = dynamic_cast<const Text*>(&obj)) out.push_back(t->text());
    if (auto* g = dynamic_cast<const Group*>(&obj))
        for (const auto& c : g->children()) collectTexts(*c, out);
}

// A player's share card offers Post and Cancel only; the way to make the
// post fail is there when the developer controls are on.
TEST_F(DesktopFacebookTest, TheFailButtonIsADeveloperControl) {
    // A second client on the same engine; `fb` was built without the extra argument and so shows
    // what the default gives.
    DesktopFacebook dev{engine(), DeveloperControls::Shown};
    Request devListening = dev.initialise([](const FacebookEvent&) {});
    advance(16);
    FacebookDialog d;
    d.description = "Hug a tree";
    for (DesktopFacebook* client : {&fb, &dev}) {
        client->showDialog("feed", d);
        std::vector<std::string> texts;
        collectTexts(engine().stage().nativeLayer(), texts);
        const bool shown = std::find(texts.begin(), texts.end(), "Make the post fail") != texts.end();
        // True is expected only on the second pass, when `client` is `dev`.
        EXPECT_EQ(shown, client == &dev);
        EXPECT_NE(std::find(texts.begin(), texts.end(), "Post"), texts.end());
        // The card must be gone before the next client shows its own, or the "Post" found on the
        // second pass could belong to the first card.
        client->pressCancel();
        advance(16);
    }
}

// The preview is cut before a character, never inside one: a broken tail
// would make every JSON dump of the screen throw.
TEST_F(DesktopFacebookTest, ThePreviewIsCutAtACharacterBoundary) {
    const std::string a278(278, 'a');
    // 140 letters of two bytes each make exactly 280 bytes, the most that is shown uncut.
    std::string e140;
    for (int i = 0; i < 140; ++i) e140 += "\xC3\xA9";
    struct Case {
        const char* what;
        std::string description;
        std::string preview;
    };
    // The limit counts bytes. With 278 letters and one more "a", the two-byte letter takes bytes
    // 280 and 281, so the cut falls back to 279. The four-byte emoji starts at byte 279, so only
    // 278 remain. The "b" is a literal of its own because a hex escape would otherwise swallow it
    // as another digit.
    const Case cases[] = {
        {"short", "Hug a tree", "Hug a tree"},
        {"ascii over the limit", std::string(300, 'a'), std::string(280, 'a') + "…"},
        {"two-byte letter across byte 280",
         a278 + "a\xC3\xA9"
                "b",
         a278 + "a…"},
        {"emoji across byte 280", a278 + "\xF0\x9F\x8C\xB3 tree", a278 + "…"},
        {"exactly 280 bytes of two-byte letters", e140, e140},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FacebookDialog d;
        d.link = "https://plumora.example/";
        d.description = c.description;
        fb.showDialog("feed", d);
        std::vector<std::string> texts;
        collectTexts(stage().root(), texts);
        bool found = false;
        for (const auto& t : texts) {
            // Every text on the stage is dumped, not just the preview; the library's default is to
            // throw on invalid UTF-8.
            EXPECT_NO_THROW((void)nlohmann::json(t).dump()) << t;
            found = found || t == c.preview;
        }
        EXPECT_TRUE(found);
        fb.pressCancel();
        advance(16);
    }
}

}  // namespace
