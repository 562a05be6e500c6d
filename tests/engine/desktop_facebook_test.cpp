#include "engine/desktop/desktop_facebook.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "engine_fixture.hpp"

using namespace eng;

namespace {

class DesktopFacebookTest : public EngineFixture {
protected:
    DesktopFacebookClient fb{engine()};
    std::vector<FacebookEvent> events;

    void SetUp() override {
        fb.init([this](const FacebookEvent& e) { events.push_back(e); });
        advance(16);
    }
};

TEST_F(DesktopFacebookTest, LoginCardGivesATokenOrACancelledLogin) {
    EXPECT_TRUE(fb.isReady());
    EXPECT_FALSE(fb.currentAccessToken());
    fb.login();
    EXPECT_EQ(fb.card(), DesktopFacebookClient::Card::Login);
    fb.pressCancel();
    EXPECT_TRUE(events.empty());  // delivered on the next frame, never inside the press
    advance(16);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, "login");
    EXPECT_EQ(events[0].phase, "loginCancelled");
    EXPECT_FALSE(fb.currentAccessToken());

    fb.login();
    fb.pressContinue();
    advance(16);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].phase, "login");
    EXPECT_TRUE(fb.currentAccessToken());
    EXPECT_EQ(fb.card(), DesktopFacebookClient::Card::None);
}

TEST_F(DesktopFacebookTest, ShareCardOutcomes) {
    struct Case {
        const char* what;
        void (DesktopFacebookClient::*press)();
        bool didComplete, isError;
        bool hasResponse;
    };
    const Case cases[] = {
        {"posted", &DesktopFacebookClient::pressPost, true, false, true},
        {"cancelled", &DesktopFacebookClient::pressCancel, false, false, false},
        {"failed", &DesktopFacebookClient::pressFail, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        events.clear();
        fb.showDialog(FacebookDialog{"photo",
                                     "https://plumora.example/",
                                     "Plumora",
                                     "Hug a tree: done #Plumora",
                                     {"https://plumora.example/api/upload_drop/dev_mimage_3.jpg"}});
        ASSERT_EQ(fb.card(), DesktopFacebookClient::Card::Share);
        EXPECT_EQ(fb.lastDialog().photoUrls.size(), 1u);
        (fb.*c.press)();
        advance(16);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].type, "dialog");
        EXPECT_EQ(events[0].didComplete, c.didComplete);
        EXPECT_EQ(events[0].isError, c.isError);
        EXPECT_EQ(!events[0].response.empty(), c.hasResponse);
        EXPECT_EQ(fb.card(), DesktopFacebookClient::Card::None);
    }
    // Presses with no card up do nothing.
    events.clear();
    fb.pressPost();
    fb.pressCancel();
    advance(16);
    EXPECT_TRUE(events.empty());
}

}  // namespace
