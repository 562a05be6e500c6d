/*
 * Drives engine alerts by tapping their buttons on the stage, and FakeAlerts by calling answer()
 * with no stage at all. EngineAlerts shows one alert and queues the rest; a tap on a button runs
 * that alert's callback with the button's number, counted from 1, and brings up the next. The
 * callbacks append to an answers vector, so its order is the order in which the alerts were
 * answered. The last test covers findByLabel, which the helpers here depend on.
 */
#include <gtest/gtest.h>

#include "engine/fake/fake_alerts.hpp"
#include "engine/widget/automation.hpp"
#include "engine/widget/button.hpp"
#include "engine/widget/engine_alerts.hpp"
#include "engine_fixture.hpp"

using namespace eng;

namespace {

class EngineAlertsTest : public EngineFixture {
protected:
    EngineAlerts alerts{engine()};
    std::vector<std::string> answers;
    // The tag is copied into the callback, which outlives this call, while answers is reached
    // through this.
    std::function<void(int)> record(const std::string& tag) {
        return [this, tag](int i) { answers.push_back(tag + " " + std::to_string(i)); };
    }
    // False when no object carries the label or the tap is not taken, so an ASSERT_TRUE around it
    // stops the test before it checks an answer that cannot have come.
    bool tapLabel(const std::string& label) {
        DisplayObject* o = findByLabel(stage().root(), label);
        return o && tapObject(engine(), *o);
    }
    bool shows(const std::string& text) { return findByLabel(stage().root(), text) != nullptr; }
};

}  // namespace

TEST_F(EngineAlertsTest, TappingAButtonAnswersWithItsNumber) {
    alerts.show("Time Limit Expired",
                "This mission has expired.\n\nWould you like to watch a reward video ad to re-activate this mission?",
                {"No Thanks", "Watch Video Ad"}, record("expired"));
    advance(200);
    EXPECT_TRUE(alerts.visible());
    EXPECT_TRUE(shows("Time Limit Expired"));
    ASSERT_TRUE(tapLabel("Watch Video Ad"));
    // The callback has run by the time the tap returns, with 2 for the second button. The alert's
    // display objects are checked only after a further 16 ms.
    EXPECT_EQ(answers, std::vector<std::string>{"expired 2"});
    EXPECT_FALSE(alerts.visible());
    advance(16);
    EXPECT_FALSE(shows("No Thanks"));
    EXPECT_EQ(stage().nativeLayer().numChildren(), 0u);
}

TEST_F(EngineAlertsTest, AlertsQueueAndShowOneAtATime) {
    alerts.show("First", "", {"OK"}, record("first"));
    alerts.show("Second", "", {"Cancel", "FULL RESET"}, record("second"));
    EXPECT_TRUE(shows("First"));
    EXPECT_FALSE(shows("Second"));
    // The alert on screen is not counted: two were shown, one waits.
    EXPECT_EQ(alerts.waiting(), 1u);
    ASSERT_TRUE(tapLabel("OK"));
    // The next alert is up as soon as the tap returns, with no advance between.
    EXPECT_TRUE(shows("Second"));
    EXPECT_FALSE(shows("First"));
    ASSERT_TRUE(tapLabel("Cancel"));
    EXPECT_EQ(answers, (std::vector<std::string>{"first 1", "second 1"}));
    EXPECT_FALSE(alerts.visible());
}

TEST_F(EngineAlertsTest, AnAlertShownFromAnAnswerWaitsBehindTheQueuedOnes) {
    alerts.show("Time Limit Expired", "", {"No Thanks", "Watch Video Ad"}, [&](int i) {
        answers.push_back("expired " + std::to_string(i));
        // Runs while the review alert is already queued, so this one goes behind it and the order
        // becomes expired, review, video.
        if (i == 2) alerts.show("Video Incoming", "", {"OK"}, record("video"));
    });
    alerts.show("Review Plumora?", "", {"Review App", "No Thanks", "Maybe Later"}, record("review"));
    ASSERT_TRUE(tapLabel("Watch Video Ad"));
    EXPECT_TRUE(shows("Review Plumora?"));
    ASSERT_TRUE(tapLabel("Maybe Later"));
    EXPECT_TRUE(shows("Video Incoming"));
    ASSERT_TRUE(tapLabel("OK"));
    EXPECT_EQ(answers, (std::vector<std::string>{"expired 2", "review 3", "video 1"}));
}

TEST_F(EngineAlertsTest, NothingUnderAnAlertCanBePressed) {
    int released = 0;
    ButtonOptions o;
    o.label = "MENU";
    o.onRelease = [&](const ButtonEvent&) { ++released; };
    auto& b = stage().sceneLayer().add<Button>(engine(), std::move(o));
    b.x = 160;
    b.y = 460;
    alerts.show("Another Chance", "All your expired missions have been re-activated.", {"YAY"}, record("yay"));
    // The point is the centre of MENU, yet the alert keeps the touch from it. The same tap after
    // YAY raises the count to 1, which shows that the position was right.
    engine().tap(160, 460);
    EXPECT_EQ(released, 0);
    EXPECT_TRUE(alerts.visible());
    ASSERT_TRUE(tapLabel("YAY"));
    engine().tap(160, 460);
    EXPECT_EQ(released, 1);
}

TEST(FakeAlerts, RecordsEveryAlertAndAnswersTheOldestFirst) {
    FakeAlerts alerts;
    std::vector<std::string> answers;
    EXPECT_FALSE(alerts.answer(1)) << "nothing to answer";
    alerts.show("Paste For Text", "Use the PASTE function...", {"OK"}, [&](int i) {
        answers.push_back("paste " + std::to_string(i));
        // Shown from inside answer(1) with No Camera already waiting, so Follow-up is answered
        // third.
        alerts.show("Follow-up", "", {"OK"}, [&](int j) { answers.push_back("follow " + std::to_string(j)); });
    });
    alerts.show("No Camera", "Camera not found.", {"OK"},
                [&](int i) { answers.push_back("camera " + std::to_string(i)); });
    EXPECT_TRUE(alerts.visible());
    ASSERT_TRUE(alerts.current());
    EXPECT_EQ(alerts.current()->title, "Paste For Text");
    // A refused answer leaves the alert in place: the next call still answers Paste For Text.
    EXPECT_FALSE(alerts.answer(2)) << "no second button";
    EXPECT_TRUE(alerts.answer(1));
    EXPECT_EQ(alerts.current()->title, "No Camera");
    EXPECT_FALSE(alerts.answer("Cancel"));
    EXPECT_TRUE(alerts.answer("OK"));
    EXPECT_TRUE(alerts.answer(1));
    EXPECT_FALSE(alerts.visible());
    EXPECT_EQ(answers, (std::vector<std::string>{"paste 1", "camera 1", "follow 1"}));
    // Answered alerts stay in shown(), in the order they were shown, so index 1 is No Camera.
    ASSERT_EQ(alerts.shown().size(), 3u);
    EXPECT_EQ(alerts.shown()[1].message, "Camera not found.");
}

TEST_F(EngineFixture, FindByLabelPrefersTheTopMostVisibleMatch) {
    ButtonOptions ok;
    ok.label = "OK";
    auto& below = stage().sceneLayer().add<Button>(engine(), ok);
    auto& above = stage().hudLayer().add<Button>(engine(), ok);
    // The HUD layer lies over the scene layer, so its button wins until it is hidden; the search
    // then falls through to the one below.
    EXPECT_EQ(findByLabel(stage().root(), "OK"), &above);
    above.isVisible = false;
    EXPECT_EQ(findByLabel(stage().root(), "OK"), &below);
    TextSpec textSpec;
    textSpec.text = "Mission List";
    auto& t = stage().sceneLayer().add<Text>(engine().graphics(), textSpec);
    EXPECT_EQ(findByLabel(stage().root(), "Mission List"), &t);
    EXPECT_EQ(findByLabel(stage().root(), "Nope"), nullptr);
}
