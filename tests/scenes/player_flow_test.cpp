// The road of one mission as a player walks it, through the automation
// driver only: start, draw, accept, list, expiry, re-activation.
#include <gtest/gtest.h>

#include "app_fixture.hpp"

using namespace testing_support;

namespace {

// The default status of -1 marks a mission that was not found, since no stored status used here is
// negative.
struct MissionRow {
    std::int64_t status = -1;
    std::int64_t date_assigned = 0;
};

// Reads the row from the database instead of asking the session, so a test sees what was really
// stored.
MissionRow missionRow(AppHarness& h, std::int64_t id) {
    auto db = h.db();
    auto st = db->prepare("SELECT status, date_assigned FROM missions WHERE id=?");
    st.bind(1, id);
    MissionRow r;
    if (st.step() == game::StepResult::Row) r = {st.columnInt(0), st.columnInt(1)};
    return r;
}

// A text as a quoted driver argument (some missions hold double quotes).
std::string quoted(const std::string& text) {
    // Quotes and backslashes get a backslash in front: a "b" c becomes "a \"b\" c" with the outer
    // quotes added.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

// Steps shared by both missions below. acceptFirstOffer ends on the report screen, and toTheList
// needs a screen with a MENU button, which the report and the list both have.
class PlayerFlow : public AppFixture {
protected:
    // Start, leave the first level's screen, draw and accept the first offer.
    std::int64_t acceptFirstOffer() {
        start();
        EXPECT_TRUE(run("expect scene scene_levelup_describe"));
        leaveFirstRun();
        EXPECT_TRUE(run("expect scene scene_menu"));
        EXPECT_TRUE(run("tap \"NEW MISSION !\""));
        advance(6000);
        EXPECT_TRUE(run("expect scene scene_mission"));
        EXPECT_TRUE(run("tap name=\"mission slot 1\""));
        advance(2500);
        EXPECT_TRUE(run("expect scene scene_report"));
        EXPECT_TRUE(app().session().current_mission_id().has_value());
        // The EXPECT above does not stop the run, so -1 stands in for a missing id instead of an
        // exception.
        return app().session().current_mission_id().value_or(-1);
    }
    void toTheList() {
        EXPECT_TRUE(run("tap \"MENU\""));
        advance(1500);
        EXPECT_TRUE(run("tap \"MISSION LIST\""));
        advance(1500);
        EXPECT_TRUE(run("expect scene scene_list"));
    }
};

TEST_F(PlayerFlow, DrawAcceptExpireAndReactivateInTheSimulator) {
    const std::int64_t id = acceptFirstOffer();
    // Kept now because the list row is later found and tapped by this text.
    const std::string text = app().session().current_mission();
    // The notification rebuild 3000 ms after accepting asks first on iOS.
    advance(1000);
    // 2500 ms passed while accepting and 1000 more here, so the question due at 3000 ms is up and
    // has to be answered first.
    ASSERT_TRUE(run("tap \"Yes Please\""));
    EXPECT_FALSE(h->notifications().scheduled().empty());
    EXPECT_EQ(missionRow(*h, id).status, 2);

    toTheList();
    EXPECT_TRUE(run("expect text " + quoted(text)));
    EXPECT_TRUE(run("expect text \"49H\"") || run("expect text \"48H\""));

    // Two days and an hour later the list finds it expired.
    h->clock().setUnixSeconds(h->clock().unixSeconds() + 176401);
    toTheList();
    EXPECT_TRUE(run("expect text \"✘\""));
    // The expiry must be in the database too, not only drawn in the list.
    EXPECT_EQ(missionRow(*h, id).status, 5);

    ASSERT_TRUE(run("tap " + quoted(text)));
    ASSERT_TRUE(run("tap \"Watch Video Ad\""));
    // Read before the tap on OK, because the advance that follows moves the time and the new date
    // must equal the moment of re-activation.
    const auto reactivatedAt = h->clock().unixSeconds();
    ASSERT_TRUE(run("tap \"OK\""));  // the simulator re-activates at once
    advance(1500);
    EXPECT_TRUE(run("expect text \"Mission Re-Activated\""));
    ASSERT_TRUE(run("tap \"YAY\""));
    const auto row = missionRow(*h, id);
    EXPECT_EQ(row.status, 2);
    EXPECT_EQ(row.date_assigned, reactivatedAt);
    EXPECT_TRUE(run("expect scene scene_list"));
    EXPECT_TRUE(run("expect text \"49H\"") || run("expect text \"48H\""));
}

// With the simulator off, the mission comes back only after the reward arrives, so the ad fake
// decides each step.
TEST_F(PlayerFlow, OnAPhoneTheRewardedVideoPaysForTheReactivation) {
    HarnessOptions o;
    o.device = "android";
    o.simulator = false;
    make(o);
    const std::int64_t id = acceptFirstOffer();
    const std::string text = app().session().current_mission();
    // Goes past the notification rebuild at 3000 ms; this device needs no answer there.
    advance(3500);
    h->clock().setUnixSeconds(h->clock().unixSeconds() + 176401);
    toTheList();
    ASSERT_TRUE(run("tap " + quoted(text)));
    ASSERT_TRUE(run("tap \"No Thanks\""));
    EXPECT_EQ(h->ads().rewardedRequests, 0);
    // Declining leaves the row in place, so the same mission can be tapped again.
    ASSERT_TRUE(run("tap " + quoted(text)));
    ASSERT_TRUE(run("tap \"Watch Video Ad\""));
    ASSERT_TRUE(run("tap \"OK\""));
    EXPECT_EQ(h->ads().rewardedRequests, 1);
    // A video closed early earns nothing: the mission must still be expired before the reward is
    // delivered.
    h->ads().closeVideoEarly();
    advance(100);
    EXPECT_EQ(missionRow(*h, id).status, 5);
    h->ads().finishVideoWithReward();
    advance(1500);
    EXPECT_EQ(missionRow(*h, id).status, 2);
    EXPECT_TRUE(run("expect text \"Mission Re-Activated\""));
}
