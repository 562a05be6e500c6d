#include "engine/desktop/desktop_facebook.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "engine_fixture.hpp"

using namespace eng;

namespace {

class DesktopFacebookTest : public EngineFixture {
protected:
    DesktopFacebook fb{engine()};
    std::vector<FacebookEvent> events;
    Request listening;

    void SetUp() override {
        listening = fb.initialise([this](const FacebookEvent& e) { events.push_back(e); });
        advance(16);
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

}  // namespace
