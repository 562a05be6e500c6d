/*
 * Exercises local notifications at three levels: the fake service used as a test double, the
 * desktop service that keeps its records in a JSON file and shows due ones as a banner, and the
 * game code that turns Active missions into a schedule. The desktop tests move a fake clock and
 * open a second service over the same file, so they can tell what is on disk from what the first
 * service holds in memory. The game tests put rows in the missions table, call redoNotifications()
 * and then read the fake's records, badge count and cancel count together with the log. Time comes
 * from fake clocks throughout, so due times can be compared to the exact second.
 */
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app_fixture.hpp"
#include "engine/desktop/desktop_notifications.hpp"
#include "engine/desktop/headless.hpp"
#include "engine/fake/fake_notifications.hpp"
#include "game/core/rules/progress.hpp"
#include "game/hub/rules/notification_plan.hpp"

namespace {

using eng::DesktopNotificationService;
using eng::LocalNotification;
using eng::NotificationEvent;

// A fresh directory per test, gone afterwards.
class TempDir {
public:
    // The process id separates test processes running in parallel, and the counter separates tests
    // within one process. A finished process may have left a directory under a reused id, so the
    // path is cleared before it is created.
    TempDir() {
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                ("plumora_notifications_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        // The overload taking an error code is needed here: a throwing remove_all would leave a
        // destructor by exception and end the whole test run.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Builds a record with a fixed sound name, which the restart test expects to read back from the
// file unchanged. Without the last argument the record has no payload at all, which is different
// from an empty one.
LocalNotification notice(std::int64_t delay, std::string alert, int badge = 0,
                         std::optional<nlohmann::json> custom = std::nullopt) {
    return LocalNotification{delay, std::move(alert), badge, "harp_flourish_05.mp3", std::move(custom)};
}

// Uses the same two keys as the warnings the game schedules, so the service tests carry a payload
// of realistic shape.
const nlohmann::json warningPayload{{"mid", 7}, {"missionText", "Hug a tree"}};

// ---- The test notification centre ------------------------------------------

TEST(FakeNotifications, TapDeliversTheRecordWithItsPayloadAndRemoteEventsAreMarkedRemote) {
    eng::FakeClock clock;
    eng::FakeNotificationService fake(clock);
    std::vector<NotificationEvent> got;
    fake.listener = [&](const NotificationEvent& e) { got.push_back(e); };

    fake.schedule(notice(100, "daily", 0));
    // Time moves between the two schedule calls, so the second record must be stamped with the
    // later time; a service that kept its construction time would fail the scheduledAt check.
    clock.advance(5000);
    fake.schedule(notice(3601, "warning", 3, warningPayload));
    ASSERT_EQ(fake.scheduled().size(), 2u);
    EXPECT_EQ(fake.scheduled()[1].scheduledAt, clock.unixSeconds());
    EXPECT_EQ(fake.scheduled()[1].dueAt(), clock.unixSeconds() + 3601);

    ASSERT_EQ(fake.find("warning"), 1u);
    // Tapping takes the record out of the list, so "daily" is left alone at index 0 for the later
    // tap. Index 5 is out of range and must give false without an event, which is why two events
    // arrive from three calls.
    EXPECT_TRUE(fake.tap(1));
    EXPECT_FALSE(fake.tap(5));
    EXPECT_TRUE(fake.deliverRemote("pushed", {{"mid", 9}}));

    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, NotificationEvent::Kind::Local);
    EXPECT_EQ(got[0].alert, "warning");
    EXPECT_EQ(got[0].custom, warningPayload);
    EXPECT_EQ(got[1].kind, NotificationEvent::Kind::Remote);
    EXPECT_EQ(fake.scheduled().size(), 1u);  // the tapped one was delivered
    // Three is the badge of the tapped warning; the remote event that followed it has not changed
    // the number.
    EXPECT_EQ(fake.badge(), 3);

    // A record without a payload arrives with an empty object, never null.
    EXPECT_TRUE(fake.tap(0));
    EXPECT_TRUE(got.back().custom.is_object() && got.back().custom.empty());

    // With no listener a tap reports false and must not use the record up. The list was emptied by
    // the two earlier taps, so the one record counted below is the new one.
    fake.listener = nullptr;
    fake.schedule(notice(1, "nobody listens"));
    EXPECT_FALSE(fake.tap(0));
    EXPECT_EQ(fake.scheduled().size(), 1u);
}

// ---- The desktop stand-in ---------------------------------------------------

class DesktopNotificationsTest : public ::testing::Test {
protected:
    // Declared before the engine and therefore destroyed after it, so the directory outlives the
    // host.
    TempDir dir;
    eng::HeadlessEngine host{PLUMORA_TEST_RESOURCES};
    // The "data" directory does not exist at first. Tests that skip writeFile() rely on the
    // service to create it when it writes.
    std::filesystem::path file() const { return dir.path() / "data" / "notifications.json"; }
    eng::FakeClock& clock() { return host.clock(); }
    eng::ConsoleLogger& log() { return host.log(); }
    eng::Engine& engine() { return host.engine(); }
    // The constructor already loads the file, so pending() can be checked straight after opening.
    // Calling this while another service is alive shows what that one has written so far, not what
    // it still holds in memory.
    std::unique_ptr<DesktopNotificationService> open() {
        return std::make_unique<DesktopNotificationService>(file(), clock(), log());
    }
    void writeFile(const std::string& text) {
        std::filesystem::create_directories(file().parent_path());
        std::ofstream(file(), std::ios::binary) << text;
    }
    const std::vector<std::string>& logLines() { return host.log().lines(); }
    bool logged(const std::string& line) {
        for (const auto& l : logLines())
            if (l == line) return true;
        return false;
    }
    // The text shown on the banner, if a banner is up.
    static std::optional<std::string> bannerText(const DesktopNotificationService& s) {
        // Three outcomes are kept apart: no banner gives nullopt, a banner with a text child gives
        // the first such text, and a banner without one gives an empty string.
        eng::Group* b = s.banner();
        if (!b) return std::nullopt;
        for (const auto& c : b->children())
            if (auto* t = dynamic_cast<eng::Text*>(c.get())) return t->text();
        return std::string();
    }
    void tapBanner(const DesktopNotificationService& s) {
        // A failed ASSERT in a helper leaves the helper and not the calling test, so the caller's
        // own checks still run after it.
        ASSERT_NE(s.banner(), nullptr);
        const auto box = s.banner()->contentBounds();
        // Aims at the middle of the banner's bounds. The advance by zero afterwards lets no time
        // pass, so a banner that is gone was closed by the tap and not by its own time limit.
        engine().tap((box.xMin + box.xMax) / 2, (box.yMin + box.yMax) / 2);
        host.advance(0);
    }
};

// The inner block ends the first service before the second opens, so everything checked afterwards
// has gone through the file. Of the four records the ones with delays 0 and -82799 are not kept,
// which leaves two.
TEST_F(DesktopNotificationsTest, ScheduleSurvivesARestartWithAbsoluteDueTimes) {
    const std::int64_t start = clock().unixSeconds();
    {
        auto s = open();
        s->schedule(notice(3601, "Plumora: \"Hug a tree\" will expire in 1 hour!", 2, warningPayload));
        s->schedule(notice(86401, "Plumora has new missions for you!", 2));
        s->schedule(notice(0, "group notice now", 2));  // its time has come already
        s->schedule(notice(-82799, "group notice past", 2));
        s->setBadge(2);
        EXPECT_TRUE(logged("Notification scheduled in 3601 s: Plumora: \"Hug a tree\" will expire in 1 hour!"));
        EXPECT_TRUE(logged("Notification not scheduled, its time has passed (-82799 s): group notice past"));
    }
    // A day later the game starts again: the due times do not move.
    clock().setUnixSeconds(start + 3000);
    auto s = open();
    ASSERT_EQ(s->pending().size(), 2u);
    // 3000 seconds have gone by, so 601 remain of the 3601. The stored value is the absolute time;
    // if the delay were stored and counted again from the load, this would read start + 6601.
    EXPECT_EQ(s->pending()[0].dueAt, start + 3601);
    EXPECT_EQ(s->pending()[0].notification.alert, "Plumora: \"Hug a tree\" will expire in 1 hour!");
    EXPECT_EQ(s->pending()[0].notification.custom, warningPayload);
    EXPECT_EQ(s->pending()[0].notification.badge, 2);
    EXPECT_EQ(s->pending()[0].notification.sound, "harp_flourish_05.mp3");
    EXPECT_EQ(s->pending()[1].dueAt, start + 86401);
    EXPECT_FALSE(s->pending()[1].notification.custom);
    EXPECT_EQ(s->badge(), 2);
    // No temporary file may be left beside the real one after a write.
    EXPECT_FALSE(std::filesystem::exists(file().string() + ".tmp"));

    s->cancelAll();
    // The service is destroyed before the file is opened again, so the empty list must come from
    // disk.
    s.reset();
    EXPECT_TRUE(open()->pending().empty());
}

// Each case loads a prepared file, then schedules one more record and loads again. The second half
// proves that a bad file does not block later writes.
TEST_F(DesktopNotificationsTest, UnreadableFileStartsEmptyAndIsReplacedByTheNextWrite) {
    const std::string good = R"({"badge":1,"pending":[{"dueAt":1700000100,"alert":"kept"}]})";
    struct Case {
        const char* name;
        std::string text;
        std::size_t pendingAfterLoad;
        // Tells a file rejected as a whole from one whose single records were dropped: the latter
        // still loads and must not be logged as unreadable.
        bool loggedUnreadable;
    };
    const Case cases[] = {
        {"not json", "{\"pending\": [ {\"dueAt\": 17", 0, true},
        {"an array", "[1, 2, 3]", 0, true},
        {"no list", R"({"badge": 3})", 0, true},
        {"list of the wrong type", R"({"pending": {"dueAt": 1}})", 0, true},
        {"empty file", "", 0, true},
        {"good", good, 1, false},
        // Records without a due time or a text are dropped one by one.
        {"bad records",
         R"({"pending":[{"dueAt":"soon","alert":"x"},{"alert":"y"},7,{"dueAt":1700000100,"alert":"kept"}]})", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.text);
        // The log belongs to the fixture and grows over all cases. Searching from this position
        // keeps the message of an earlier case from counting for this one.
        const std::size_t before = logLines().size();
        auto s = open();
        EXPECT_EQ(s->pending().size(), c.pendingAfterLoad);
        bool unreadable = false;
        for (std::size_t i = before; i < logLines().size(); ++i)
            unreadable = unreadable || logLines()[i].find("is unreadable") != std::string::npos;
        EXPECT_EQ(unreadable, c.loggedUnreadable);

        s->schedule(notice(60, "fresh"));
        s.reset();
        auto reread = open();
        // What survived the load must be written back along with the new record. For "bad records"
        // that is 1 + 1 = 2, and for the unreadable files 0 + 1 = 1.
        ASSERT_EQ(reread->pending().size(), c.pendingAfterLoad + 1);
        EXPECT_EQ(reread->pending().back().notification.alert, "fresh");
    }
}

// Follows one record from schedule to tap: pending, written at a poll, shown as a banner and
// removed from the list and the file, then handed to the listener by the tap.
TEST_F(DesktopNotificationsTest, DueRecordBecomesABannerAtTheTopAndTappingItDeliversThePayload) {
    std::vector<NotificationEvent> got;
    auto s = open();
    s->listener = [&](const NotificationEvent& e) { got.push_back(e); };
    s->attach(engine());
    const std::string alert = "Plumora: \"Hug a tree\" will expire in 1 hour!";
    s->schedule(notice(90, alert, 1, warningPayload));
    s->schedule(notice(86401, "Plumora has new missions for you!", 1));

    // Stops one second before the record is due, so no banner may be up yet, while enough time has
    // passed for a poll to write both records.
    host.advance(89 * 1000);
    EXPECT_EQ(s->banner(), nullptr);
    EXPECT_EQ(open()->pending().size(), 2u) << "written at the first poll";

    // Now 91 seconds have passed, so the 90-second record is due and the 86401-second one is not.
    host.advance(2 * 1000);
    ASSERT_NE(s->banner(), nullptr);
    EXPECT_EQ(bannerText(*s), alert);
    EXPECT_EQ(s->pending().size(), 1u);
    EXPECT_EQ(open()->pending().size(), 1u) << "a delivered record leaves the file too";
    EXPECT_TRUE(logged("Notification delivered: " + alert));

    // In the native layer, across the top of the visible screen.
    const eng::Viewport& vp = engine().viewport();
    EXPECT_EQ(s->banner()->parent(), &engine().stage().nativeLayer());
    const auto box = s->banner()->contentBounds();
    // The banner may start at most 20 units below the safe top edge, must stay within the visible
    // width and must fill more than 80 percent of it.
    EXPECT_GE(box.yMin, vp.safeScreenOriginY());
    EXPECT_LT(box.yMin, vp.safeScreenOriginY() + 20);
    EXPECT_GE(box.xMin, vp.screenOriginX);
    EXPECT_LE(box.xMax, vp.screenOriginX + vp.actualContentWidth);
    EXPECT_GT(box.xMax - box.xMin, vp.actualContentWidth * 0.8);

    tapBanner(*s);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, NotificationEvent::Kind::Local);
    EXPECT_EQ(got[0].alert, alert);
    EXPECT_EQ(got[0].custom, warningPayload);
    EXPECT_EQ(s->banner(), nullptr);
    // An empty layer shows that the banner was really taken off the stage and that the service did
    // not merely drop its pointer.
    EXPECT_EQ(engine().stage().nativeLayer().numChildren(), 0u);
}

TEST_F(DesktopNotificationsTest, BannerGoesByItselfAfterFiveSecondsUntapped) {
    int delivered = 0;
    auto s = open();
    s->listener = [&](const NotificationEvent&) { ++delivered; };
    s->attach(engine());
    s->schedule(notice(1, "Come level up your life!", 0));
    // One poll interval is enough for the one-second record to fall due and be shown. The next two
    // steps end 100 ms before and 100 ms after the banner's time limit.
    host.advance(DesktopNotificationService::pollMillis);
    ASSERT_NE(s->banner(), nullptr);
    host.advance(DesktopNotificationService::bannerMillis - 100);
    EXPECT_NE(s->banner(), nullptr);
    host.advance(200);
    EXPECT_EQ(s->banner(), nullptr);
    EXPECT_EQ(engine().stage().nativeLayer().numChildren(), 0u);
    // The listener reacts to taps. A banner that runs out is removed without an event, so the
    // player is not sent anywhere by a notice that was ignored.
    EXPECT_EQ(delivered, 0);
}

TEST_F(DesktopNotificationsTest, AfterAnAbsenceOnlyTheNewestDueRecordIsShown) {
    std::int64_t start = clock().unixSeconds();
    {
        auto s = open();
        s->schedule(notice(86401, "day 1", 5));
        s->schedule(notice(2 * 86400 + 1, "day 2", 4));
        s->schedule(notice(30 * 86400 + 1, "month 1", 3));
    }
    // At 259200 seconds after the start, "day 1" (86401) and "day 2" (172801) are both due, while
    // "month 1" (2592001) is not.
    clock().setUnixSeconds(start + 3 * 86400);
    auto s = open();
    s->attach(engine());
    host.advance(1000);
    EXPECT_EQ(bannerText(*s), "day 2");
    // The badge comes from the record shown, 4, and not from the older 5 or the pending 3. "day 1"
    // gets no banner of its own but is logged as delivered and leaves the list.
    EXPECT_EQ(s->badge(), 4);
    ASSERT_EQ(s->pending().size(), 1u);
    EXPECT_EQ(s->pending()[0].notification.alert, "month 1");
    EXPECT_TRUE(logged("Notification delivered: day 1"));
}

TEST_F(DesktopNotificationsTest, EngineGoingFirstLeavesTheServiceUsable) {
    // The service has its own clock here because it keeps using one after the second engine is
    // gone.
    eng::FakeClock serviceClock;
    DesktopNotificationService s(file(), serviceClock, log());
    {
        eng::HeadlessEngine other{PLUMORA_TEST_RESOURCES};
        s.attach(other.engine());
        s.schedule(notice(1, "shown on the other engine"));
        // The two clocks are separate: this one makes the record due, and advancing the other
        // engine then runs the poll that notices it.
        serviceClock.advance(2000);
        other.advance(DesktopNotificationService::pollMillis);
        EXPECT_NE(s.banner(), nullptr);
    }
    // The banner belonged to the stage of the destroyed engine, so the service must have let go of
    // its pointer by now.
    EXPECT_EQ(s.banner(), nullptr);
    s.schedule(notice(60, "after the engine"));  // written at once again
    // Polling by hand must work with no engine attached. The record is 60 seconds away, so it
    // stays pending and is the one found in the file.
    s.poll();
    EXPECT_EQ(open()->pending().size(), 1u);
}

// A full reset cancels and then ends the process at once: no poll, no
// destructor. What is on disk at that moment is what the next start finds.
TEST_F(DesktopNotificationsTest, CancellingIsOnDiskBeforeTheNextPoll) {
    auto s = open();
    s->attach(engine());
    s->schedule(notice(86401, "Plumora: 24 hours left to \"Hug a tree\"!", 1, warningPayload));
    s->schedule(notice(3 * 86400, "Come level up your life!", 1));
    host.advance(DesktopNotificationService::pollMillis);
    ASSERT_EQ(open()->pending().size(), 2u);  // the rebuild's batch is written at the poll

    // No time passes between these calls and the reopening, and the first service is still alive,
    // so neither a poll nor its destructor can have written what afterKill reads.
    s->setBadge(0);
    s->cancelAll();
    auto afterKill = open();
    EXPECT_TRUE(afterKill->pending().empty());
    EXPECT_EQ(afterKill->badge(), 0);

    // Scheduling afresh still batches its writes.
    s->schedule(notice(60, "new game"));
    // While attached, a new record stays in memory until the next poll, so the file still shows
    // the cancelled, empty list.
    EXPECT_TRUE(open()->pending().empty());
    host.advance(DesktopNotificationService::pollMillis);
    EXPECT_EQ(open()->pending().size(), 1u);
    s->detach();
}
// ---- The game's schedule ----------------------------------------------------

constexpr std::int64_t hour = 3600;
constexpr std::int64_t day = 86400;
// Above every id the catalogue takes.
constexpr std::int64_t freeId = 100000;

// A started game whose alerts are recorded, with helpers to put Active
// missions in its database.
class MissionNotificationsTest : public AppFixture {
protected:
    // Device and alerts are chosen through the options, so they must be set before make(); the
    // device decides whether the game asks for permission first.
    void startOn(const std::string& device) {
        testing_support::HarnessOptions o;
        o.device = device;
        o.fakeAlerts = true;
        make(std::move(o));
        start();
    }
    void startAccepted() {
        // Setting the flag directly skips the soft ask, so redoNotifications() goes straight to
        // rebuilding the schedule.
        startOn("iphone");
        app().progress().prefs.qv_acceptedNotify = true;
    }
    eng::FakeNotificationService& fake() { return h->notifications(); }
    eng::FakeAlerts& alerts() { return *h->fakeAlerts(); }
    std::int64_t now() { return h->clock().unixSeconds(); }

    // An Active mission of `level` accepted so that `remaining` seconds are
    // left; `dateText` stores the time as text instead.
    void addActive(std::int64_t id, const std::string& text, std::int64_t remaining, std::int64_t level = 9,
                   bool dateText = false) {
        // Works back from the wanted time left: the mission must have used up its limit minus
        // `remaining`. With remaining = -5 it was assigned five seconds longer ago than its limit
        // allows.
        const std::int64_t assigned = now() - (game::missionTimeLimit(level, game::DoubleTime::Off) - remaining);
        auto db = h->db();
        ASSERT_TRUE(db);
        auto st = db->prepare("INSERT INTO missions (id, text, level, status, date_assigned) VALUES (?, ?, ?, 2, ?)");
        st.bind(1, id);
        st.bind(2, text);
        st.bind(3, level);
        // The text form ends in ".0", as a number stored as a real would print. The case using it
        // expects the same delays as its integer twin.
        if (dateText)
            st.bind(4, std::to_string(assigned) + ".0");
        else
            st.bind(4, assigned);
        ASSERT_EQ(st.step(), game::StepResult::Done) << st.errorMessage();
    }
    // Without this, missions of earlier cases would still count on the badge and add warnings of
    // their own.
    void clearActive() {
        auto db = h->db();
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->exec("DELETE FROM missions WHERE status=2"));
    }

    // The payload is what marks a mission warning; the daily and monthly notices carry none, and
    // withoutPayload() counts those.
    std::vector<eng::LocalNotification> warnings() {
        std::vector<eng::LocalNotification> out;
        for (const auto& s : fake().scheduled())
            if (s.notification.custom) out.push_back(s.notification);
        return out;
    }
    std::size_t withoutPayload() {
        std::size_t n = 0;
        for (const auto& s : fake().scheduled()) n += s.notification.custom ? 0 : 1;
        return n;
    }
    std::optional<double> storedNumber(const char* key) {
        // A new store over the same directory reads what was saved, not the value the running app
        // holds. Booleans come back as 1 or 0 so that one return type serves both kinds.
        eng::FilePreferenceStore fresh(h->dataDir() / "prefs", h->log());
        auto v = fresh.get("app", key);
        if (!v) return std::nullopt;
        if (std::holds_alternative<bool>(*v)) return std::get<bool>(*v) ? 1 : 0;
        return std::get<double>(*v);
    }
};

// The mission text goes in as it is, so quotes inside it stay unescaped within the outer ones.
std::string oneHourText(const std::string& m) { return "Plumora: \"" + m + "\" will expire in 1 hour!"; }
std::string oneDayText(const std::string& m) { return "Plumora: 24 hours left to \"" + m + "\"!"; }

TEST_F(MissionNotificationsTest, NoActiveMissionSchedulesOnlyTheReengagementNotices) {
    startAccepted();
    app().missionNotifications().redoNotifications();
    EXPECT_TRUE(h->log().contains("QVE_Notifications soft ask accepted, set them up..."));
    EXPECT_TRUE(h->log().contains("QVE_Notifications setupNotifications()"));
    EXPECT_EQ(fake().cancelAllCalls(), 1);
    EXPECT_EQ(fake().badge(), 0);
    const auto& all = fake().scheduled();
    // 14 daily notices and 12 monthly ones.
    ASSERT_EQ(all.size(), 26u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& n = all[i].notification;
        SCOPED_TRACE(n.alert);
        const bool daily = i < 14;
        // Each delay is a whole number of days plus one second: index 0 gives 86401, index 13
        // gives 1209601, index 14 starts the months at 2592001 and index 25 ends them at 31104001.
        EXPECT_EQ(n.delaySeconds, daily ? day * static_cast<std::int64_t>(i + 1) + 1
                                        : 30 * day * static_cast<std::int64_t>(i - 13) + 1);
        EXPECT_EQ(n.alert, daily ? game::dailyNotificationTexts[i] : game::monthlyNotificationTexts[i - 14]);
        EXPECT_EQ(n.badge, 0);
        EXPECT_EQ(n.sound, "harp_flourish_05.mp3");
        EXPECT_FALSE(n.custom);
    }
}

TEST_F(MissionNotificationsTest, AMissionIsWarnedByItsTimeLeftWithItsIdAndText) {
    struct Case {
        const char* what;
        std::int64_t remaining;
        std::vector<std::int64_t> delays;  // the 1-hour warning first
        bool dateText = false;
    };
    // A warning falls one second after its mark, and exists where the time left is strictly
    // greater than that mark. Two hours left gives 7200 - 3600 + 1 = 3601. Exactly a day gives
    // 82801 and no 24-hour warning, while one second more gives 82802 and 2.
    const Case cases[] = {
        {"an hour left", hour, {}},
        {"ten minutes left", 600, {}},
        {"past its limit", -5, {}},
        {"an hour and a second", hour + 1, {2}},
        {"two hours", 2 * hour, {hour + 1}},
        {"exactly a day", day, {day - hour + 1}},
        {"a day and a second", day + 1, {day - hour + 2, 2}},
        {"ten days", 10 * day, {10 * day - hour + 1, 9 * day + 1}},
        {"ten days, stored as text", 10 * day, {10 * day - hour + 1, 9 * day + 1}, true},
    };
    startAccepted();
    std::int64_t id = freeId;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearActive();
        const std::string text = std::string("Hug a \"tree\" ") + c.what;
        // A new id for each case, so a payload left over from the previous one could not match.
        addActive(++id, text, c.remaining, 9, c.dateText);
        app().missionNotifications().redoNotifications();

        const int badge = 1;
        // The badge counts Active missions, whether or not they are warned: a mission past its
        // limit has no warning but still counts as one.
        EXPECT_EQ(fake().badge(), badge);
        const auto w = warnings();
        ASSERT_EQ(w.size(), c.delays.size());
        for (std::size_t i = 0; i < w.size(); ++i) {
            EXPECT_EQ(w[i].delaySeconds, c.delays[i]);
            EXPECT_EQ(w[i].alert, i == 0 ? oneHourText(text) : oneDayText(text));
            EXPECT_EQ(w[i].badge, badge);
            EXPECT_EQ(*w[i].custom, (nlohmann::json{{"mid", id}, {"missionText", text}}));
        }
        // The daily notices fill up to 14; the monthly ones always follow.
        EXPECT_EQ(withoutPayload(), 14 - w.size() + 12);
        EXPECT_TRUE(h->log().contains("timeLeft: " + std::to_string(c.remaining)));
    }
}

TEST_F(MissionNotificationsTest, OnlyTheFourteenNewestActiveMissionsAreWalkedButAllCountOnTheBadge) {
    startAccepted();
    // Accepted an hour apart, newest first: far enough apart to be warned
    // one by one, and all with more than a day left.
    for (std::int64_t i = 0; i < 16; ++i) addActive(freeId + i, "Mission " + std::to_string(i), 20 * day - i * hour);
    app().missionNotifications().redoNotifications();

    EXPECT_EQ(fake().badge(), 16);
    std::vector<std::int64_t> warned;
    for (const auto& n : warnings()) {
        EXPECT_EQ(n.badge, 16);
        // Both warnings of a mission follow each other in the schedule, so comparing with the last
        // id is enough to list each mission once.
        if (warned.empty() || warned.back() != (*n.custom)["mid"].get<std::int64_t>())
            warned.push_back((*n.custom)["mid"].get<std::int64_t>());
    }
    std::vector<std::int64_t> newest;
    for (std::int64_t i = 0; i < 14; ++i) newest.push_back(freeId + i);
    EXPECT_EQ(warned, newest);
    // Two warnings for each of 14 missions. That is more than the 14 daily places, so the number
    // of daily notices must stop at zero and not go below it.
    EXPECT_EQ(warnings().size(), 28u);
    EXPECT_EQ(withoutPayload(), 12u) << "the warnings used up every daily place";
}

TEST_F(MissionNotificationsTest, IosAsksFirstAndNotNowPostponesByTheSquareOfTheRefusals) {
    startOn("iphone");
    // Something scheduled by an earlier answer stays while the player is asked.
    fake().schedule(eng::LocalNotification{500, "from before", 0, "", std::nullopt});
    // The old schedule has to survive until the player accepts, so cancelAll() may not be called
    // on any path that asks, waits or is refused.
    auto nothingTouched = [&] {
        EXPECT_EQ(fake().cancelAllCalls(), 0);
        ASSERT_EQ(fake().scheduled().size(), 1u);
        EXPECT_EQ(fake().scheduled()[0].notification.alert, "from before");
    };

    app().missionNotifications().redoNotifications();
    EXPECT_TRUE(h->log().contains("QVE_Notifications soft asking..."));
    ASSERT_EQ(alerts().pendingCount(), 1u);
    const auto shown = *alerts().current();
    EXPECT_EQ(shown.title, "Level up your Life");
    EXPECT_EQ(shown.message,
              "Plumora is designed to enhance your life on an ongoing basis. \n\nCan we send you app notifications "
              "about your missions?");
    EXPECT_EQ(shown.buttons, (std::vector<std::string>{"Not Now", "Yes Please"}));
    // A second rebuild while the player thinks does not stack a second ask.
    app().missionNotifications().redoNotifications();
    EXPECT_EQ(alerts().shown().size(), 1u);
    nothingTouched();

    ASSERT_TRUE(alerts().answer("Not Now"));
    // The logged number is the button's position counted from one: "Not Now" is 1 and "Yes Please"
    // is 2.
    EXPECT_TRUE(h->log().contains("QVE_Notifications onNotificationAskComplete: 1"));
    EXPECT_EQ(app().progress().prefs.qv_askNotifyExtended, 1);
    EXPECT_EQ(app().progress().prefs.qv_askNotifyAfter, now() + day);
    EXPECT_EQ(storedNumber("qv_askNotifyAfter"), static_cast<double>(now() + day));
    nothingTouched();

    // One second past the first delay of 1 x 1 day, so the question may be asked again. The second
    // refusal then postpones by 2 x 2 = 4 days.
    h->clock().setUnixSeconds(now() + day + 1);
    app().missionNotifications().redoNotifications();
    ASSERT_TRUE(alerts().answer(game::softAskNotNowButton));
    // Kept because now() moves on below, while the waiting time is counted from this answer.
    const std::int64_t secondAnswer = now();
    EXPECT_EQ(app().progress().prefs.qv_askNotifyExtended, 2);
    EXPECT_EQ(app().progress().prefs.qv_askNotifyAfter, secondAnswer + 4 * day);
    EXPECT_EQ(storedNumber("qv_askNotifyExtended"), 2);

    // Postponed: a minute before the time, the call only logs.
    h->clock().setUnixSeconds(secondAnswer + 4 * day - 60);
    app().missionNotifications().redoNotifications();
    EXPECT_EQ(alerts().shown().size(), 2u);
    EXPECT_TRUE(h->log().contains(
        fmt::format("QVE_Notifications Waiting for timing, now: {} askAt: {}", now(), secondAnswer + 4 * day)));
    nothingTouched();
    EXPECT_FALSE(app().progress().prefs.qv_acceptedNotify.value_or(false));

    h->clock().setUnixSeconds(secondAnswer + 4 * day + 1);
    app().missionNotifications().redoNotifications();
    ASSERT_EQ(alerts().shown().size(), 3u);
    ASSERT_TRUE(alerts().answer("Yes Please"));
    EXPECT_TRUE(h->log().contains("QVE_Notifications onNotificationAskComplete: 2"));
    EXPECT_EQ(app().progress().prefs.qv_acceptedNotify, true);
    EXPECT_EQ(storedNumber("qv_acceptedNotify"), 1);
    // The first cancel comes with the acceptance. It also removes "from before", which is why 26
    // records are left and not 27.
    EXPECT_EQ(fake().cancelAllCalls(), 1);
    EXPECT_EQ(fake().scheduled().size(), 26u);

    // Accepted for good: every later call rebuilds without asking.
    app().missionNotifications().redoNotifications();
    EXPECT_EQ(alerts().shown().size(), 3u);
    EXPECT_EQ(fake().cancelAllCalls(), 2);
    EXPECT_EQ(fake().scheduled().size(), 26u) << "a rebuild replaces the schedule, it does not add to it";
}

TEST_F(MissionNotificationsTest, AndroidNeverAsksAndLeavesTheAcceptFlagAlone) {
    startOn("android");
    // Stored value and in-memory value are both noted first, so the test can show that two
    // rebuilds changed neither, whatever they were at the start.
    const auto storedBefore = storedNumber("qv_acceptedNotify");
    const auto mirrorBefore = app().progress().prefs.qv_acceptedNotify;
    app().progress().prefs.qv_askNotifyAfter = now() + 100 * day;  // would make iOS wait
    addActive(freeId, "Call grandma", 2 * day);
    for (int i = 0; i < 2; ++i) app().missionNotifications().redoNotifications();

    EXPECT_TRUE(alerts().shown().empty());
    EXPECT_EQ(fake().cancelAllCalls(), 2);
    EXPECT_EQ(warnings().size(), 2u);
    // The two warnings take two of the 14 daily places, leaving 12 daily and 12 monthly notices.
    EXPECT_EQ(fake().scheduled().size(), 2u + 12u + 12u);
    EXPECT_EQ(app().progress().prefs.qv_acceptedNotify, mirrorBefore);
    EXPECT_NE(app().progress().prefs.qv_acceptedNotify, std::optional<bool>(true));
    EXPECT_EQ(storedNumber("qv_acceptedNotify"), storedBefore);
}

TEST_F(MissionNotificationsTest, WithoutItsDatabaseTheRebuildKeepsTheOldSchedule) {
    startAccepted();
    addActive(freeId, "Call grandma", 2 * day);
    app().missionNotifications().redoNotifications();
    ASSERT_EQ(warnings().size(), 2u);
    // A directory under the database's name makes opening fail. The cancel count must then stay at
    // 1, so the rebuild has to read the missions before it cancels anything; otherwise a failed
    // read would leave the player with no notices.
    std::filesystem::remove(app().progress().databaseFile());
    std::filesystem::create_directories(app().progress().databaseFile());  // cannot be opened now
    app().missionNotifications().redoNotifications();
    EXPECT_EQ(fake().cancelAllCalls(), 1);
    EXPECT_EQ(warnings().size(), 2u);
    EXPECT_EQ(fake().badge(), 1);
}

TEST_F(MissionNotificationsTest, TappingAWarningOpensThatMissionsReport) {
    startAccepted();
    const std::string text = "Dance in the rain";
    // Three hours left is below a day, so the one-hour warning is the one to look for.
    addActive(freeId + 77, text, 3 * hour);
    app().missionNotifications().redoNotifications();
    const auto idx = fake().find(oneHourText(text));
    ASSERT_TRUE(idx);

    // True here means that a listener was there to receive the event, not that the game acted on
    // it; the mission id in its payload must not open anything.
    EXPECT_TRUE(fake().deliverRemote("a push", {{"mid", 5}}));  // not a local one: ignored
    EXPECT_TRUE(h->log().contains("notificationListener... return false"));
    EXPECT_FALSE(app().session().current_mission_id());

    ASSERT_TRUE(fake().tap(*idx));
    EXPECT_TRUE(h->log().contains("Deep linking to report page: " + std::to_string(freeId + 77)));
    EXPECT_EQ(app().session().current_mission_id(), freeId + 77);
    EXPECT_EQ(app().session().current_mission(), text);
    // The session already holds the mission right after the tap, but the scene change needs its
    // transition time before the new name can be checked.
    advance(app().nav().sftime + 100);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_report");
}

}  // namespace
