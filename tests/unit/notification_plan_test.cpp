/*
 * Pins down which notifications a player gets and when: warnings per mission, group notices,
 * re-engagement notices, the badge on each, the soft ask, what a deep link may open, and the shift
 * out of quiet hours. The plan tests build missions with a chosen time left, pass them to
 * planNotifications with a fixed clock, then pick out the warnings by payload and check the
 * re-engagement records at the end of the list. The order of the missions matters, since grouping,
 * badges and group timing depend on what was walked before. The quiet-hours tests also depend on
 * the time zone.
 */
#include "game/hub/rules/notification_plan.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scoped_zone.hpp"

#include "game/core/rules/database.hpp"

namespace game {
namespace {

// The soft-ask test spells this value out in an expected log line, so changing it means changing
// that text too.
constexpr std::int64_t now = 1700000000;
constexpr std::int64_t hour = 3600;
constexpr std::int64_t day = 86400;
// Must equal the limit the rules apply to level 9 with DoubleTime::Off, because
// missionWithRemaining counts back from it; if the two drift apart, every time left built here
// shifts by the difference.
constexpr std::int64_t level9Limit = 2595600;

// A level-9 mission with `remaining` seconds left (up to 30 days and 1 hour).
ActiveMission missionWithRemaining(std::int64_t id, std::int64_t remaining, std::string text = "") {
    if (text.empty()) text = "Mission " + std::to_string(id);
    // Solves start + limit - now = remaining for the start. With remaining = 3601 the mission
    // began 2591999 seconds ago, so 3601 of its 2595600 are left.
    return ActiveMission{id, text, now - (level9Limit - remaining), 9};
}

std::string oneHourText(const std::string& mission) { return "Plumora: \"" + mission + "\" will expire in 1 hour!"; }
std::string oneDayText(const std::string& mission) { return "Plumora: 24 hours left to \"" + mission + "\"!"; }

// Copies, so that a result may outlive the plan it came from.
std::vector<NotificationRecord> withPayload(const NotificationPlan& plan) {
    std::vector<NotificationRecord> out;
    // A payload marks a warning for one mission; group and re-engagement notices carry none. The
    // order of the plan is kept, so callers can index the result.
    for (const auto& r : plan.records)
        if (r.payload) out.push_back(r);
    return out;
}

std::vector<NotificationRecord> withText(const NotificationPlan& plan, std::string_view text) {
    std::vector<NotificationRecord> out;
    for (const auto& r : plan.records)
        if (r.alert == text) out.push_back(r);
    return out;
}

// The daily notices come right after the warnings (and any group pair), then
// the twelve monthly ones; check both runs and return how many daily there were.
std::size_t expectReengagementTail(const NotificationPlan& plan, int badge) {
    const auto& rs = plan.records;
    EXPECT_GE(rs.size(), 12u);
    // EXPECT_GE records a failure and goes on, so this return keeps the unsigned rs.size() - 12
    // below from wrapping round to a huge index.
    if (rs.size() < 12) return 0;
    const std::size_t monthlyStart = rs.size() - 12;
    for (std::size_t i = 0; i < 12; ++i) {
        const auto& r = rs[monthlyStart + i];
        // A month counts as 30 days, plus one second: the first notice falls at 2592001, the
        // twelfth at 31104001.
        EXPECT_EQ(r.delaySeconds, day * 30 * static_cast<std::int64_t>(i + 1) + 1);
        EXPECT_EQ(r.alert, monthlyNotificationTexts[i]);
        EXPECT_EQ(r.badge, badge);
        EXPECT_FALSE(r.payload);
    }
    std::size_t daily = 0;
    // Walks backwards from the monthly run, because the number of daily notices varies and is what
    // the caller wants to know. Fourteen is the most there can be.
    while (daily < monthlyStart && daily < 14) {
        const auto& r = rs[monthlyStart - 1 - daily];
        // The remainder alone does not identify a daily notice: the 24-hour warning of a mission
        // with 10 days left has the delay 9 * day + 1, which also leaves 1, and its payload is
        // what ends the run.
        if (r.payload || r.delaySeconds % day != 1 || r.alert.rfind("You have ", 0) == 0) break;
        ++daily;
    }
    // With the length known, check forwards: a shorter run loses notices from its end, so it still
    // has to start at day 1 with the first text.
    for (std::size_t i = 0; i < daily; ++i) {
        const auto& r = rs[monthlyStart - daily + i];
        EXPECT_EQ(r.delaySeconds, day * static_cast<std::int64_t>(i + 1) + 1);
        EXPECT_EQ(r.alert, dailyNotificationTexts[i]);
        EXPECT_EQ(r.badge, badge);
    }
    return daily;
}

TEST(NotificationPlan, NoActiveMissionGivesOnlyReengagement) {
    const NotificationPlan plan = planNotifications({}, 0, now, DoubleTime::Off);
    EXPECT_EQ(plan.badge, 0);
    EXPECT_EQ(plan.finalBadge, 0);
    // 14 daily and 12 monthly notices; the log below has one opening line more, 27.
    ASSERT_EQ(plan.records.size(), 26u);
    EXPECT_EQ(expectReengagementTail(plan, 0), 14u);
    for (const auto& r : plan.records) EXPECT_EQ(r.sound, "harp_flourish_05.mp3");
    ASSERT_EQ(plan.logLines.size(), 27u);
    EXPECT_EQ(plan.logLines.front(), "QVE_Notifications setupNotifications()");
    EXPECT_EQ(plan.logLines[1], "scheduleNotification QV in 86401: Plumora has new missions for you!");
    EXPECT_EQ(plan.logLines.back(),
              "scheduleNotification QV in 31104001: Life isn't about finding yourself. Life is about creating "
              "yourself!");
}

// The delays are remaining - 3600 + 1 and remaining - 86400 + 1, each given only when the time
// left is strictly above that hour or day. With 3601 seconds left the delay is 3601 - 3600 + 1 =
// 2, the smallest there is.
TEST(NotificationPlan, WarnsASingleMissionByItsTimeLeft) {
    struct Case {
        std::int64_t remaining;
        std::vector<std::int64_t> warningDelays;  // 1-hour warning first
    };
    const Case cases[] = {
        {0, {}},
        {1, {}},
        {hour, {}},  // 1 hour or less: no warning
        {hour + 1, {2}},
        {2 * hour, {hour + 1}},
        {day, {day - hour + 1}},  // exactly 24 hours: only the 1-hour warning
        {day + 1, {day - hour + 2, 2}},
        {10 * day, {10 * day - hour + 1, 9 * day + 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remaining);
        const ActiveMission m = missionWithRemaining(7, c.remaining, "Hug a tree");
        const NotificationPlan plan = planNotifications({&m, 1}, 1, now, DoubleTime::Off);
        const auto warnings = withPayload(plan);
        ASSERT_EQ(warnings.size(), c.warningDelays.size());
        for (std::size_t i = 0; i < warnings.size(); ++i) {
            EXPECT_EQ(warnings[i].delaySeconds, c.warningDelays[i]);
            EXPECT_EQ(warnings[i].alert, i == 0 ? oneHourText("Hug a tree") : oneDayText("Hug a tree"));
            EXPECT_EQ(warnings[i].badge, 1);
            EXPECT_EQ(*warnings[i].payload, (NotificationPayload{7, "Hug a tree"}));
        }
        // At 0 seconds left the mission has run out and leaves the badge; at 1 second it still
        // counts, though it is too late to warn.
        const int finalBadge = c.remaining <= 0 ? 0 : 1;
        EXPECT_EQ(plan.finalBadge, finalBadge);
        // Each warning takes one of the fourteen places the daily notices would fill, so two
        // warnings leave 12.
        EXPECT_EQ(expectReengagementTail(plan, finalBadge), 14 - warnings.size());
        EXPECT_EQ(plan.logLines.at(1), "timeLeft: " + std::to_string(c.remaining));
    }
}

TEST(NotificationPlan, LogsEachMissionAndEachScheduling) {
    const ActiveMission m = missionWithRemaining(3, day + 100, "Sing");
    const NotificationPlan plan = planNotifications({&m, 1}, 1, now, DoubleTime::Off);
    ASSERT_GE(plan.logLines.size(), 4u);
    EXPECT_EQ(plan.logLines[0], "QVE_Notifications setupNotifications()");
    // 86500 seconds left gives 86500 - 3600 + 1 = 82901 and 86500 - 86400 + 1 = 101 in the two
    // lines that follow.
    EXPECT_EQ(plan.logLines[1], "timeLeft: 86500");
    EXPECT_EQ(plan.logLines[2], "scheduleNotification QV in 82901: Plumora: \"Sing\" will expire in 1 hour!");
    EXPECT_EQ(plan.logLines[3], "scheduleNotification QV in 101: Plumora: 24 hours left to \"Sing\"!");
    // One opening line and one timeLeft line, then a line for each record, re-engagement included.
    EXPECT_EQ(plan.logLines.size(), 2 + plan.records.size());
}

TEST(NotificationPlan, AbsentStartAndDoubledLimitsFollowTheRemainingTime) {
    const ActiveMission fresh{1, "Now", std::nullopt, 1};  // counts as accepted this second
    const auto plain = withPayload(planNotifications({&fresh, 1}, 1, now, DoubleTime::Off));
    ASSERT_EQ(plain.size(), 2u);
    // 176400 seconds, or 49 hours, is the level 1 limit, and all of it is still left: the delays
    // are 172801 and 90001.
    EXPECT_EQ(plain[0].delaySeconds, 176400 - hour + 1);
    EXPECT_EQ(plain[1].delaySeconds, 176400 - day + 1);
    // Doubling applies to the limit, not to the delay: 352800 - 3600 + 1 = 349201, not twice
    // 172801.
    const auto doubled = withPayload(planNotifications({&fresh, 1}, 1, now, DoubleTime::On));
    ASSERT_EQ(doubled.size(), 2u);
    EXPECT_EQ(doubled[0].delaySeconds, 2 * 176400 - hour + 1);
}

TEST(NotificationPlan, WalksOnlyTheFourteenNewestButBadgesTheFullCount) {
    std::vector<ActiveMission> missions;
    // Neighbours are 2000 seconds apart, more than the 900 that would group them, so each walked
    // mission gets both warnings: 14 * 2 = 28. Ids 15 and 16 fall past the cut.
    for (int i = 0; i < 16; ++i) missions.push_back(missionWithRemaining(i + 1, 20 * day - i * 2000));
    const NotificationPlan plan = planNotifications(missions, 16, now, DoubleTime::Off);
    // The badge still counts the two missions that are not walked.
    EXPECT_EQ(plan.badge, 16);
    const auto timeLefts = std::count_if(plan.logLines.begin(), plan.logLines.end(),
                                         [](const std::string& l) { return l.rfind("timeLeft: ", 0) == 0; });
    EXPECT_EQ(timeLefts, 14);
    const auto warnings = withPayload(plan);
    EXPECT_EQ(warnings.size(), 28u);
    for (const auto& w : warnings) {
        EXPECT_LE(w.payload->mid, 14);
        EXPECT_EQ(w.badge, 16);
    }
    EXPECT_EQ(expectReengagementTail(plan, 16), 0u);  // the warnings alone reach 14
}

TEST(NotificationPlan, DailyNoticesFillUpToFourteen) {
    // Six missions with both warnings and one with the 1-hour warning only: 13.
    std::vector<ActiveMission> missions;
    // Steps of 5000 seconds keep these missions from being grouped. The seventh has 18000 seconds
    // left, less than a day, hence its single warning; 14 - 13 then leaves room for one daily
    // notice.
    for (int i = 0; i < 6; ++i) missions.push_back(missionWithRemaining(i + 1, 20 * day - i * 5000));
    missions.push_back(missionWithRemaining(7, 5 * hour));
    const NotificationPlan plan = planNotifications(missions, 7, now, DoubleTime::Off);
    EXPECT_EQ(withPayload(plan).size(), 13u);
    EXPECT_EQ(expectReengagementTail(plan, 7), 1u);
}

TEST(NotificationPlan, AMissionPastItsLimitLowersTheBadgeOfLaterRecords) {
    // Walked first: a newer mission of a short level, already past its limit.
    const ActiveMission overdue{1, "Late", now - 3 * day, 1};
    const ActiveMission longOne = missionWithRemaining(2, 20 * day, "Long");
    {
        // The overdue mission is 259200 - 176400 = 82800 seconds past its limit. Walked first, it
        // lowers the running badge from 2 to 1 before any record is built, while plan.badge keeps
        // the starting count.
        const std::vector<ActiveMission> walk{overdue, longOne};
        const NotificationPlan plan = planNotifications(walk, 2, now, DoubleTime::Off);
        EXPECT_EQ(plan.badge, 2);
        EXPECT_EQ(plan.finalBadge, 1);
        for (const auto& r : plan.records) EXPECT_EQ(r.badge, 1);
    }
    {
        const std::vector<ActiveMission> walk{longOne, overdue};
        const NotificationPlan plan = planNotifications(walk, 2, now, DoubleTime::Off);
        const auto warnings = withPayload(plan);
        ASSERT_EQ(warnings.size(), 2u);
        for (const auto& w : warnings) EXPECT_EQ(w.badge, 2);  // built before the overdue one was walked
        // Notices built after the walk carry the lowered badge, and the two warnings leave 12
        // daily places.
        EXPECT_EQ(expectReengagementTail(plan, 1), 12u);
    }
}

TEST(NotificationPlan, MissionsAcceptedTogetherAreGroupedAfterTheFirst) {
    struct Case {
        int missions;
        bool groupNotice;
    };
    for (const Case c : {Case{4, false}, Case{5, true}, Case{8, true}}) {
        SCOPED_TRACE(c.missions);
        std::vector<ActiveMission> walk;
        // Accepted seconds apart, newest first.
        for (int i = 0; i < c.missions; ++i) walk.push_back(missionWithRemaining(i + 1, 20 * day - 5 * i));
        // Neighbours are 5 seconds apart, well within 900, so every mission after the first is
        // grouped instead of warned.
        const NotificationPlan plan = planNotifications(walk, c.missions, now, DoubleTime::Off);

        const auto warnings = withPayload(plan);
        ASSERT_EQ(warnings.size(), 2u);  // only the first mission is warned on its own
        EXPECT_EQ(warnings[0].payload->mid, 1);

        // The first mission is left out of the number, as it has its own warnings. Three grouped
        // missions give no notice and four do, which is the edge between the cases of 4 and 5.
        const std::int64_t grouped = c.missions - 1;
        const std::string notice = "You have " + std::to_string(grouped) + " Missions close to expiring...";
        const auto pair = withText(plan, notice);
        // The time left of the last mission walked sets the timing of the pair. For five missions
        // it is 1728000 - 20 = 1727980, so the delays are 1724381 and 1641581.
        const std::int64_t previous = 20 * day - 5 * (c.missions - 1);
        if (c.groupNotice) {
            ASSERT_EQ(pair.size(), 2u);
            EXPECT_EQ(pair[0].delaySeconds, previous - hour + 1);
            EXPECT_EQ(pair[1].delaySeconds, previous - day + 1);
            EXPECT_FALSE(pair[0].payload);
            EXPECT_EQ(pair[0].badge, c.missions);
            EXPECT_EQ(expectReengagementTail(plan, c.missions), 11u);  // 2 warnings + the pair once
        } else {
            EXPECT_TRUE(pair.empty());
            EXPECT_EQ(expectReengagementTail(plan, c.missions), 12u);
        }
    }
}

TEST(NotificationPlan, GroupingComparesWithTheMissionWalkedJustBefore) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> remaining;
        // Ids are positions in `remaining` counted from 1.
        std::vector<std::int64_t> warnedIds;
    };
    // The chained case ends 2400 seconds away from its first mission and still warns only id 1,
    // because each gap is measured from the neighbour, 800 seconds off, and not from the start of
    // the bunch.
    const Case cases[] = {
        {"900 s apart is grouped", {10 * day, 10 * day - 900}, {1}},
        {"901 s apart is warned", {10 * day, 10 * day - 901}, {1, 2}},
        {"the gap counts either way", {10 * day, 10 * day + 900}, {1}},
        // A mission with an hour or less left still becomes `previous`.
        {"a short one in between breaks the bunch", {10 * day, 2000, 10 * day + 5}, {1, 3}},
        {"the first is never grouped, however close to 0", {hour + 1}, {1}},
        {"chained gaps each within 900 s", {10 * day, 10 * day - 800, 10 * day - 1600, 10 * day - 2400}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ActiveMission> walk;
        for (std::size_t i = 0; i < c.remaining.size(); ++i)
            walk.push_back(missionWithRemaining(static_cast<std::int64_t>(i + 1), c.remaining[i]));
        const NotificationPlan plan =
            planNotifications(walk, static_cast<std::int64_t>(walk.size()), now, DoubleTime::Off);
        std::vector<std::int64_t> warned;
        // A mission with both warnings appears twice in a row, so equal neighbours are folded into
        // one id.
        for (const auto& w : withPayload(plan))
            if (warned.empty() || warned.back() != w.payload->mid) warned.push_back(w.payload->mid);
        EXPECT_EQ(warned, c.warnedIds);
    }
}

TEST(NotificationPlan, GroupNoticeDelaysFollowTheLastMissionWalked) {
    // Five accepted together, then an older mission nearly out of time: the
    // pair is timed from that last one, before now.
    std::vector<ActiveMission> walk;
    for (int i = 0; i < 5; ++i) walk.push_back(missionWithRemaining(i + 1, 20 * day - 5 * i));
    walk.push_back(missionWithRemaining(6, 1000));
    // Mission 6 is too far from the fifth to be grouped and too short to be warned, so the count
    // stays at 4. Its 1000 seconds still become the base of the pair: 1000 - 3600 + 1 = -2599 and
    // 1000 - 86400 + 1 = -85399.
    const NotificationPlan plan = planNotifications(walk, 6, now, DoubleTime::Off);
    const auto pair = withText(plan, "You have 4 Missions close to expiring...");
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_EQ(pair[0].delaySeconds, 1000 - hour + 1);
    EXPECT_EQ(pair[1].delaySeconds, 1000 - day + 1);
}

TEST(NotificationPlan, SurvivesAbsurdStartTimes) {
    // A damaged date_assigned: one "accepted" at the end of time, one at its start.
    constexpr auto maxT = std::numeric_limits<std::int64_t>::max();
    constexpr auto minT = std::numeric_limits<std::int64_t>::min();
    // Adding a limit to maxT, or taking now from minT, does not fit in 64 bits, and signed
    // overflow is undefined in C++. The plan is expected to come out sensible all the same.
    const ActiveMission endless{1, "Endless", maxT, 9};
    const ActiveMission ancient{2, "Ancient", minT, 9};
    // The two times left lie at opposite extremes, so both orders are tried to run the comparison
    // with the previous mission in either direction.
    for (const auto& walk :
         {std::vector<ActiveMission>{endless, ancient}, std::vector<ActiveMission>{ancient, endless}}) {
        const NotificationPlan plan = planNotifications(walk, 2, now, DoubleTime::Off);
        EXPECT_EQ(plan.finalBadge, 1);  // the ancient one is long past its limit
        const auto warnings = withPayload(plan);
        ASSERT_EQ(warnings.size(), 2u);
        EXPECT_EQ(warnings[0].payload->mid, 1);
    }
}

TEST(SoftAsk, DecidesBetweenSetUpAskAndWait) {
    struct Case {
        bool accepted;
        std::int64_t askAfter;
        SoftAskAction action;
        std::int64_t minutes;
    };
    // Acceptance wins over the time: the first case is set up at once although its date lies a day
    // ahead. Minutes are rounded up, so 60 seconds is 1 and 61 is 2.
    const Case cases[] = {
        {true, now + day, SoftAskAction::SetUp, 0}, {false, 0, SoftAskAction::Ask, 0},     // never answered
        {false, now - 1, SoftAskAction::Ask, 0},    {false, now, SoftAskAction::Wait, 0},  // "later than", not "at"
        {false, now + 60, SoftAskAction::Wait, 1},  {false, now + 61, SoftAskAction::Wait, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.askAfter - now);
        const SoftAskDecision d = softAskDecision(c.accepted, now, c.askAfter);
        EXPECT_EQ(d.action, c.action);
        EXPECT_EQ(d.minutesToWait, c.minutes);
    }
    EXPECT_EQ(softAskDecision(false, now, now + 61).logLine,
              "QVE_Notifications Waiting for timing, now: 1700000000 askAt: 1700000061 minutes to wait: 2");
    EXPECT_EQ(softAskDecision(true, now, 0).logLine, "QVE_Notifications soft ask accepted, set them up...");
    EXPECT_EQ(softAskDecision(false, now, 0).logLine, "QVE_Notifications soft asking...");
}

TEST(SoftAsk, EachNotNowWaitsLonger) {
    // The wait grows with the square of the count: 1, 4 and 9 days. The largest count cannot be
    // squared in 64 bits, and the result is expected to stop at the maximum instead of wrapping
    // into the past.
    EXPECT_EQ(nextAskAfter(now, 1), now + day);
    EXPECT_EQ(nextAskAfter(now, 2), now + 4 * day);
    EXPECT_EQ(nextAskAfter(now, 3), now + 9 * day);
    EXPECT_EQ(nextAskAfter(now, std::numeric_limits<std::int64_t>::max()), std::numeric_limits<std::int64_t>::max());

    // Two "Not Now" answers: the ask comes back four days after the second.
    std::int64_t extended = 0;
    std::int64_t askAfter = 0;
    std::int64_t t = now;
    ASSERT_EQ(softAskDecision(false, t, askAfter).action, SoftAskAction::Ask);
    // The count is raised before the call, so it includes the answer just given: 1 here, 2 the
    // next time.
    askAfter = nextAskAfter(t, ++extended);
    // One second beyond the day, since asking needs a time strictly later than askAfter.
    t += day + 1;
    ASSERT_EQ(softAskDecision(false, t, askAfter).action, SoftAskAction::Ask);
    askAfter = nextAskAfter(t, ++extended);
    EXPECT_EQ(softAskDecision(false, t + 4 * day - 1, askAfter).action, SoftAskAction::Wait);
    EXPECT_EQ(softAskDecision(false, t + 4 * day + 1, askAfter).action, SoftAskAction::Ask);
}

TEST(DeepLink, OnlyAWholeNumberNamesAMission) {
    struct Case {
        const char* payload;
        std::optional<std::int64_t> mid;
    };
    // The JSON type and the value both count: 3.0 passes because it has no fraction, while a
    // string, a boolean or an array holding a number does not. 1e300 and 18446744073709551615
    // (2^64 - 1) are numbers, but neither fits a signed 64-bit id; a plain cast would be undefined
    // for the first and make the second -1.
    const Case cases[] = {
        {R"({"mid": 319, "missionText": "Hug a tree"})", 319},
        {R"({"mid": 0})", 0},
        {R"({"mid": -4})", -4},
        {R"({"mid": 3.0})", 3},  // a platform handing numbers over as doubles
        {R"({"mid": 9223372036854775807})", std::numeric_limits<std::int64_t>::max()},
        {R"({"mid": "319"})", std::nullopt},
        {R"({"mid": 3.5})", std::nullopt},
        {R"({"mid": 1e300})", std::nullopt},
        {R"({"mid": 18446744073709551615})", std::nullopt},
        {R"({"mid": true})", std::nullopt},
        {R"({"mid": null})", std::nullopt},
        {R"({"mid": [3]})", std::nullopt},
        {R"({"missionText": "no id"})", std::nullopt},
        {R"([3])", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        EXPECT_EQ(payloadMissionId(nlohmann::json::parse(c.payload)), c.mid);
    }
}

TEST(DeepLink, OpensOnlyAMissionThePlayerAcceptedAndHasNotReported) {
    struct Case {
        std::optional<std::int64_t> status;
        bool opens;
        const char* why;
    };
    // An expired mission opens just like an active one. A missing status means the mission does
    // not exist, and it gets its own message, apart from that for a number with no known meaning
    // such as 4.
    const Case cases[] = {
        {toInt(MissionStatus::Active), true, ""},
        {toInt(MissionStatus::Expired), true, ""},
        {toInt(MissionStatus::Locked), false, "Deep link to mission 12 refused: it is Locked"},
        {toInt(MissionStatus::Available), false, "Deep link to mission 12 refused: it was never accepted"},
        {toInt(MissionStatus::Accomplished), false, "Deep link to mission 12 refused: it is already accomplished"},
        {4, false, "Deep link to mission 12 refused: unknown status 4"},
        {std::nullopt, false, "Deep link to mission 12 refused: no such mission"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // An empty result means the link may open; otherwise it holds the reason.
        const auto refusal = deepLinkRefusal(12, c.status);
        EXPECT_EQ(!refusal, c.opens);
        EXPECT_EQ(refusal.value_or(""), c.why);
    }
}

}  // namespace
}  // namespace game

// ---- Quiet hours ----------------------------------------------------------------

namespace game {
namespace {

// A moment given in UTC, so that the expectations do not lean on the zone
// maths under test.
std::int64_t utc(int y, int mo, int d, int h, int mi = 0) {
    // tm counts years from 1900 and months from 0. timegm reads the fields as UTC whatever the
    // local zone is, where mktime would apply Berlin time.
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    return static_cast<std::int64_t>(timegm(&tm));
}

// Berlin: UTC+1 in winter, UTC+2 from 2026-03-29 02:00 to 2026-10-25 03:00.
TEST(QuietHours, DeliveryTimeTable) {
    ScopedZone zone("Europe/Berlin");
    // The hours are local and the night crosses midnight. In winter it runs from 21:00 to 06:00
    // UTC, in summer from 20:00 to 05:00 UTC.
    const QuietHours night{22, 7};
    const std::int64_t noon = utc(2026, 1, 10, 11);  // 12:00 local
    // The end of the night is found on the local clock, not by adding a fixed length: from 23:30
    // to 07:00 is 6.5 hours on 28 March and 8.5 on 24 October. For {2, 6}, 01:30 UTC is already
    // 03:30 summer time, in a window whose 02:00 never came, and the notice moves to 06:00, which
    // is 04:00 UTC.
    const struct {
        const char* what;
        QuietHours quiet;
        std::int64_t t, now;
        std::optional<std::int64_t> limit;
        std::int64_t expected;
    } cases[] = {
        {"daytime stays", night, utc(2026, 1, 10, 11), noon, std::nullopt, utc(2026, 1, 10, 11)},
        {"late evening to the morning", night, utc(2026, 1, 10, 22, 30), noon, std::nullopt, utc(2026, 1, 11, 6)},
        {"after midnight to the same morning", night, utc(2026, 1, 11, 2), noon, std::nullopt, utc(2026, 1, 11, 6)},
        {"the start is quiet", night, utc(2026, 1, 10, 21), noon, std::nullopt, utc(2026, 1, 11, 6)},
        {"the end is not", night, utc(2026, 1, 11, 6), noon, std::nullopt, utc(2026, 1, 11, 6)},
        {"a second before the end", night, utc(2026, 1, 11, 6) - 1, noon, std::nullopt, utc(2026, 1, 11, 6)},
        {"spring change: an hour shorter night", night, utc(2026, 3, 28, 22, 30), noon, std::nullopt,
         utc(2026, 3, 29, 5)},
        {"autumn change: an hour longer night", night, utc(2026, 10, 24, 21, 30), noon, std::nullopt,
         utc(2026, 10, 25, 6)},
        {"a night whose start the spring change skips",
         {2, 6},
         utc(2026, 3, 29, 1, 30),
         noon,
         std::nullopt,
         utc(2026, 3, 29, 4)},
        {"a limit inside: to the start", night, utc(2026, 1, 10, 22), noon, utc(2026, 1, 10, 23), utc(2026, 1, 10, 21)},
        {"a limit inside, night begun: at once", night, utc(2026, 1, 10, 22), utc(2026, 1, 10, 21, 30),
         utc(2026, 1, 10, 23), utc(2026, 1, 10, 21, 30)},
        {"a limit at the very end: to the start", night, utc(2026, 1, 11, 1), noon, utc(2026, 1, 11, 6),
         utc(2026, 1, 10, 21)},
        {"a limit after the end: to the end", night, utc(2026, 1, 11, 1), noon, utc(2026, 1, 11, 7),
         utc(2026, 1, 11, 6)},
        {"zero length: nothing is quiet", {7, 7}, utc(2026, 1, 11, 2), noon, std::nullopt, utc(2026, 1, 11, 2)},
        {"a quiet afternoon", {13, 15}, utc(2026, 1, 10, 13), noon, std::nullopt, utc(2026, 1, 10, 14)},
        {"after a quiet afternoon", {13, 15}, utc(2026, 1, 10, 15), noon, std::nullopt, utc(2026, 1, 10, 15)},
        {"an hour out of range is no night", {25, 7}, utc(2026, 1, 11, 2), noon, std::nullopt, utc(2026, 1, 11, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A quiet notice moves to the end of the night unless its limit is at or before that end.
        // It then goes back to the night's start, or to `now` if the start has passed: with the
        // start at 21:00 UTC and `now` at 21:30, the answer is 21:30.
        EXPECT_EQ(deliveryTime(c.t, c.now, c.limit, c.quiet), c.expected);
    }
}

bool localHourInside(std::int64_t t, const QuietHours& q) {
    const auto tt = static_cast<std::time_t>(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    const int h = tm.tm_hour;
    // A window within one day needs both bounds to hold, one across midnight needs either: for 22
    // to 7, hour 23 passes the first test and hour 3 the second. The two hours must differ, since
    // equal ones would make every hour count as inside.
    return q.startHour < q.endHour ? (h >= q.startHour && h < q.endHour) : (h >= q.startHour || h < q.endHour);
}

// A whole schedule made at 23:00, a night before three missions' ends: every
// notice comes outside the night but the warnings whose mission ends inside
// it, which come at once or at its start, before the mission's end.
TEST(QuietHours, ThePlanMovesEveryNoticeOutOfTheNight) {
    ScopedZone zone("Europe/Berlin");
    const QuietHours night{22, 7};
    const std::int64_t at = utc(2026, 1, 10, 22);  // 23:00 local
    // Counts from `at`, the moment this plan is made, where missionWithRemaining counts from
    // `now`.
    auto mission = [at](std::int64_t id, std::int64_t remaining) {
        return ActiveMission{id, "Mission " + std::to_string(id), at - (level9Limit - remaining), 9};
    };
    // In local time these end at 01:30, at 09:00 and at 05:00 the morning after. They lie far more
    // than 900 seconds apart, so each is warned on its own.
    const std::vector<ActiveMission> ms{mission(1, 9000), mission(2, 10 * hour), mission(3, 30 * hour)};
    const NotificationPlan designed = planNotifications(ms, 3, at, DoubleTime::Off);
    const NotificationPlan quiet = planNotifications(ms, 3, at, DoubleTime::Off, night);
    ASSERT_EQ(quiet.records.size(), designed.records.size());

    // Looked up by mid - 1, so the ids have to run from 1 in the order of `ms`.
    const std::int64_t limits[] = {at + 9000, at + 10 * hour, at + 30 * hour};
    for (std::size_t i = 0; i < quiet.records.size(); ++i) {
        const auto& r = quiet.records[i];
        SCOPED_TRACE(r.alert);
        // Quiet hours change delays but neither order nor texts, which is what lets the two plans
        // be compared record by record.
        EXPECT_EQ(r.alert, designed.records[i].alert);
        const std::int64_t when = at + r.delaySeconds;
        if (r.payload) {
            const std::int64_t limit = limits[r.payload->mid - 1];
            EXPECT_LT(when, limit);
            if (localHourInside(when, night)) {
                EXPECT_TRUE(when == at || when == utc(2026, 1, 11, 21)) << when;
            }
        } else {
            EXPECT_FALSE(localHourInside(when, night)) << when;
            // A notice without a limit can only be put off. Warnings are left out of this check,
            // as theirs may also move earlier.
            EXPECT_GE(r.delaySeconds, designed.records[i].delaySeconds);
        }
    }
    const auto warnings = withPayload(quiet);
    ASSERT_EQ(warnings.size(), 4u);
    // Designed for 9000 - 3600 + 1 = 5401 seconds, or 00:30:01. Waiting for 07:00 would miss the
    // mission's end, and the night's start is already an hour past.
    EXPECT_EQ(warnings[0].delaySeconds, 0);                          // ends 01:30: at once
    EXPECT_EQ(warnings[1].delaySeconds, 10 * hour - hour + 1);       // 08:00: left alone
    EXPECT_EQ(at + warnings[2].delaySeconds, utc(2026, 1, 11, 21));  // ends 05:00: the night's start
    EXPECT_EQ(at + warnings[3].delaySeconds, utc(2026, 1, 11, 6));   // 24 hours before: 07:00
    // Designed for day + 1, which is 23:00:01 the next evening. It moves to 07:00 sharp, eight
    // hours after 23:00, so the extra second is gone.
    EXPECT_EQ(withText(quiet, dailyNotificationTexts[0])[0].delaySeconds, day + 8 * hour);
    // The log tells the delays the service was given.
    EXPECT_NE(std::find(quiet.logLines.begin(), quiet.logLines.end(),
                        "scheduleNotification QV in 0: " + oneHourText("Mission 1")),
              quiet.logLines.end());
    // Zero-length quiet hours are the designed plan.
    const NotificationPlan none = planNotifications(ms, 3, at, DoubleTime::Off, QuietHours{5, 5});
    // Each scheduling line holds its delay and text, so equal logs mean equal schedules.
    EXPECT_EQ(none.logLines, designed.logLines);
}

}  // namespace
}  // namespace game
