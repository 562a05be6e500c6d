// Quiet hours, the comfort settings and the streak shields, as a player
// meets them: the Options rows, the schedule, the records screen.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "app_fixture.hpp"
#include "engine/display/emitter.hpp"
#include "engine/fake/fake_alerts.hpp"
#include "engine/widget/table_view.hpp"
#include "game/progression/scene_awards.hpp"
#include "game/services/mission_notifications.hpp"

using namespace testing_support;

namespace {

const char* const newKeys[] = {"qv_quietHours",    "qv_quietStart",      "qv_quietEnd",          "qv_reduceMotion",
                               "qv_largerText",    "qv_streakShield",    "qv_shieldsHeld",       "qv_shieldCheckedDay",
                               "qv_shieldRunDays", "qv_shieldVideoWeek", "qv_shieldCoveredCount"};

constexpr std::int64_t jan1 = 1767225600;  // 2026-01-01 00:00 UTC, a Thursday
constexpr std::int64_t day = 86400;

bool insideNight(std::int64_t t, int start, int end) {
    const auto tt = static_cast<std::time_t>(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    return start < end ? (tm.tm_hour >= start && tm.tm_hour < end) : (tm.tm_hour >= start || tm.tm_hour < end);
}

}  // namespace

class Comfort : public AppFixture {
protected:
    void begin(HarnessOptions o = {}) {
        make(std::move(o));
        start();
        leaveFirstRun();
        ASSERT_EQ(app().nav().currentSceneName(), "scene_menu");
    }
    void open(const std::string& name) {
        app().nav().removeScene(name);
        app().nav().gotoScene(name, eng::SceneEffect::None, 0);
        advance(1);
        ASSERT_EQ(app().nav().currentSceneName(), name);
    }
    eng::DisplayObject* named(const std::string& name) {
        return findByName(app().platform().engine().scenes().current()->view(), name);
    }
    void accomplishedAt(std::int64_t when) {
        auto db = h->db();
        auto st = db->prepare("INSERT INTO missions (text, level, status, date_complete) VALUES ('m', 1, ?, ?)");
        st.bind(1, game::toInt(game::MissionStatus::Accomplished));
        st.bind(2, when);
        ASSERT_EQ(st.step(), game::StepResult::Done);
    }
    void shieldsOn() {
        app().progress().comfort.qv_streakShield = true;
        app().progress().saveComfort();
    }
    int nightNotices(int start, int end) {
        int n = 0;
        for (const auto& s : h->notifications().scheduled())
            if (insideNight(s.dueAt(), start, end)) ++n;
        return n;
    }
};

// A player who never opens them has none of the keys; each row turns its
// setting on and off, the hours step on, and everything survives a restart.
TEST_F(Comfort, OptionsRowsTurnTheSettingsOnAndOffInKeysOfTheirOwn) {
    HarnessOptions o;
    o.device = "android";  // no soft ask: the schedule is made at once
    begin(o);
    for (const char* key : newKeys) EXPECT_FALSE(h->prefStore().get("app", key)) << key;
    app().missionNotifications().redoNotifications();
    ASSERT_GT(nightNotices(22, 7), 0) << "the designed schedule has notices at midnight";

    open("scene_store");
    advance(500);
    ASSERT_TRUE(run("scroll name=\"options list\" 100000"));
    advance(500);
    ASSERT_TRUE(run("tap \"Quiet hours: no notices at night\""));
    advance(100);
    EXPECT_TRUE(app().progress().comfort.quietHours());
    EXPECT_EQ(nightNotices(22, 7), 0);
    ASSERT_TRUE(run("tap \"Quiet until 07:00\""));
    advance(100);
    EXPECT_TRUE(run("expect text \"Quiet until 08:00\""));
    EXPECT_EQ(nightNotices(22, 8), 0);
    ASSERT_TRUE(run("tap \"Quiet hours: no notices at night\""));
    advance(100);
    EXPECT_GT(nightNotices(22, 8), 0) << "off again: the designed schedule";
    // Off, the hours stay as set but do not move.
    ASSERT_TRUE(run("tap \"Quiet from 22:00\""));
    advance(100);
    EXPECT_EQ(app().progress().comfort.quietStart(), 22);

    ASSERT_TRUE(run("tap \"Reduce motion\""));
    ASSERT_TRUE(run("tap \"Larger text\""));
    ASSERT_TRUE(run("tap \"Streak shields for missed days\""));
    advance(100);
    EXPECT_TRUE(app().platform().reducedMotion());
    EXPECT_TRUE(app().platform().qv_largerText);
    auto* table = dynamic_cast<eng::TableView*>(named("options list"));
    ASSERT_NE(table, nullptr);
    // The rows were drawn again at the larger size.
    bool larger = false;
    for (std::size_t i = 0; i < table->rowCount(); ++i)
        if (eng::Group* row = table->rowGroup(i))
            if (auto* t = dynamic_cast<eng::Text*>(findByName(*row, "row label")))
                larger = larger || t->textSpec().size == 16;
    EXPECT_TRUE(larger);

    h->restart();
    h->start();
    EXPECT_TRUE(app().platform().reducedMotion());
    EXPECT_TRUE(app().platform().qv_largerText);
    EXPECT_TRUE(app().progress().comfort.streakShield());
    EXPECT_FALSE(app().progress().comfort.quietHours());
    EXPECT_EQ(app().progress().comfort.quietEnd(), 8);
}

// Seven days earn a shield, the missed eighth is covered on the next visit,
// and with the option off the same games shows the designed records.
TEST_F(Comfort, ShieldsKeepTheDayStreakOnTheRecords) {
    begin();
    shieldsOn();
    h->clock().setUnixSeconds(jan1 + 12 * 3600);
    for (int d = -6; d <= 0; ++d) accomplishedAt(jan1 + d * day + 10 * 3600);
    open("scene_awards");
    auto& first = dynamic_cast<game::SceneAwards&>(*app().platform().engine().scenes().current());
    EXPECT_EQ(first.records().dayStreak, 7);
    ASSERT_TRUE(first.shields());
    EXPECT_EQ(first.shields()->state.held, 1);
    advance(3500);
    EXPECT_TRUE(run("expect text \"1 shield held\""));

    // January 2 missed; January 3 played.
    h->clock().setUnixSeconds(jan1 + 2 * day + 12 * 3600);
    accomplishedAt(jan1 + 2 * day + 10 * 3600);
    open("scene_awards");
    auto& second = dynamic_cast<game::SceneAwards&>(*app().platform().engine().scenes().current());
    EXPECT_EQ(second.records().dayStreak, 8);
    EXPECT_EQ(second.shields()->state.held, 0);
    EXPECT_EQ(second.shields()->state.coveredCount, 1);
    advance(3500);
    EXPECT_TRUE(run("expect text \"Days in a row: 8\""));
    EXPECT_TRUE(run("expect text \"0 shields held\""));
    EXPECT_TRUE(run("expect text \"covered Jan 2\""));
    const auto mostDay = h->prefStore().get("app", "qv_mostDayCount");
    const auto mostWeek = h->prefStore().get("app", "qv_mostWeekCount");

    app().progress().comfort.qv_streakShield = false;
    app().progress().saveComfort();
    open("scene_awards");
    advance(3500);
    EXPECT_TRUE(run("expect text \"Days in a row: 1\""));
    EXPECT_EQ(named("shield line"), nullptr);
    EXPECT_EQ(named("shield video"), nullptr);
    EXPECT_EQ(h->prefStore().get("app", "qv_mostDayCount"), mostDay);
    EXPECT_EQ(h->prefStore().get("app", "qv_mostWeekCount"), mostWeek);
}

// The week's video, paid by the ad package's reward: one shield, no second
// one for a stray reward or another video that week.
TEST_F(Comfort, TheWeeksVideoEarnsOneShield) {
    HarnessOptions o;
    o.simulator = false;
    o.fakeAlerts = true;
    begin(o);
    shieldsOn();
    accomplishedAt(h->clock().unixSeconds() - 60);
    open("scene_awards");
    advance(3500);
    ASSERT_NE(named("shield video"), nullptr);
    EXPECT_EQ(named("shield line"), nullptr) << "no shield yet: the records as designed";
    ASSERT_TRUE(run("tap name=\"shield video\""));
    advance(100);
    ASSERT_TRUE(h->fakeAlerts()->answer("Watch Video Ad"));
    advance(100);
    EXPECT_EQ(h->ads().rewardedRequests, 1);
    h->ads().finishVideoWithReward();
    advance(app().nav().sftime + 3500);
    EXPECT_EQ(app().progress().comfort.qv_shieldsHeld, 1);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_awards");
    EXPECT_TRUE(run("expect text \"1 shield held\""));
    EXPECT_EQ(named("shield video"), nullptr) << "once a week";
    h->ads().finishVideoWithReward();
    advance(100);
    EXPECT_EQ(app().progress().comfort.qv_shieldsHeld, 1);
    bool told = false;
    for (const auto& a : h->fakeAlerts()->shown()) told = told || a.title == "Shield Earned";
    EXPECT_TRUE(told);
}

namespace {
struct Pose {
    double xScale, yScale, rotation;
    // Which object it is: a new one may take the address of one that went.
    std::string what;
};
void poses(eng::DisplayObject& o, std::map<const eng::DisplayObject*, Pose>& out, std::size_t& particles) {
    if (auto* e = dynamic_cast<eng::Emitter*>(&o)) particles += e->particleCount();
    out[&o] = {o.xScale, o.yScale, o.rotation, std::string(o.typeName()) + " " + o.name};
    if (auto* g = dynamic_cast<eng::Group*>(&o))
        for (auto& c : g->children()) poses(*c, out, particles);
}
}  // namespace

// Less motion, from the menu through a draw and a report to its result:
// nothing on the screen changes its scale or turn once shown (no flip, zoom
// or spin), no star is born, and the result with its XP is there at once.
TEST_F(Comfort, LessMotionFromTheDrawToTheResult) {
    HarnessOptions o;
    o.device = "android";
    begin(o);
    app().progress().comfort.qv_reduceMotion = true;
    app().progress().saveComfort();
    std::map<const eng::DisplayObject*, Pose> first;
    std::size_t shown = 0;  // particles on the screen, the most at any time
    const auto watch = [&](std::int64_t ms) {
        for (std::int64_t t = 0; t < ms; t += 50) {
            advance(50);
            std::map<const eng::DisplayObject*, Pose> now;
            std::size_t particles = 0;
            poses(app().platform().engine().stage().root(), now, particles);
            shown = std::max(shown, particles);
            for (const auto& [obj, pose] : now) {
                auto seen = first.find(obj);
                if (seen == first.end() || seen->second.what != pose.what) {
                    first[obj] = pose;
                    continue;
                }
                EXPECT_EQ(pose.xScale, seen->second.xScale) << obj->typeName() << " " << obj->name;
                EXPECT_EQ(pose.rotation, seen->second.rotation) << obj->typeName() << " " << obj->name;
            }
        }
    };
    ASSERT_TRUE(run("tap \"NEW MISSION !\""));
    watch(4000);
    ASSERT_TRUE(run("tap name=\"mission slot 1\""));
    watch(3000);
    ASSERT_TRUE(run("expect scene scene_report"));
    ASSERT_TRUE(run("tap name=reportText"));
    ASSERT_TRUE(run("type \"Read it in the park with a flask of tea.\""));
    ASSERT_TRUE(run("tap \"MISSION ACCOMPLISHED\""));
    watch(600);
    EXPECT_TRUE(run("expect text \"XP awarded!\""));
    EXPECT_TRUE(run("expect text \"more to level up\""));
    watch(3000);
    EXPECT_EQ(shown, 0u);
}

// Pictures for a person to look at: the Options rows and the records with
// shields, and About, with larger text and less motion on.
TEST_F(Comfort, Screenshots) {
    for (const std::string device : {"iphone", "iphone-notch", "ipad", "android"}) {
        HarnessOptions o;
        o.device = device;
        begin(o);
        auto& c = app().progress().comfort;
        c.qv_largerText = c.qv_reduceMotion = c.qv_quietHours = c.qv_streakShield = true;
        app().progress().saveComfort();
        open("scene_store");
        advance(500);
        ASSERT_TRUE(run("scroll name=\"options list\" 100000"));
        advance(500);
        EXPECT_TRUE(h->screenshot(shotPath("options_comfort_" + device + ".png")));

        h->clock().setUnixSeconds(jan1 + 12 * 3600);
        for (int d = -13; d <= 0; ++d)
            if (d != -3) accomplishedAt(jan1 + d * day + 10 * 3600);
        c.qv_shieldsHeld = 2;
        c.qv_shieldRunDays = 8;
        c.qv_shieldCheckedDay = (jan1 - 5 * day) / day;
        c.qv_shieldEarnedDay = (jan1 - 5 * day) / day;
        app().progress().saveComfort();
        open("scene_awards");
        advance(3500);
        EXPECT_TRUE(h->screenshot(shotPath("records_shields_" + device + ".png")));
        open("scene_about");
        advance(1500);
        EXPECT_TRUE(h->screenshot(shotPath("about_larger_" + device + ".png")));
        h.reset();
    }
}
