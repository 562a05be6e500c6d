/*
 * Starts the whole game in a test harness and checks which scene a start leads to and what it
 * leaves in the log, the preference file and the SQLite database. A test that needs special
 * conditions calls make() first, puts files or options in place, and only then calls start().
 * Later starts go through restart(), or through a second AppHarness on the same data directory, so
 * state passes from one run to the next through the files on disk. Preferences decide between the
 * first-run route and the menu, which is why many tests quit, or write app.json by hand, before
 * the start they are about. Time moves only when a test advances it, so scene changes are checked
 * after waiting longer than nav().sftime. Later tests overwrite database pages, or leave stray
 * files behind, and follow what the next start does about them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>

#include <fmt/format.h>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_fixture.hpp"
#include "game/community/scene_about.hpp"
#include "game/core/navigation.hpp"
#include "game/core/rules/db_setup.hpp"
#include "game/core/rules/text_rules.hpp"
#include "game/core/status_bar.hpp"
#include "game/hub/scene_menu.hpp"
#include "game/missions/scene_mission.hpp"
#include "game/progression/scene_levelup_select.hpp"
#include "photo_files.hpp"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Overwrites page `page` (from 1) of a database file with garbage.
void damagePage(const fs::path& file, std::int64_t page, std::int64_t pageSize) {
    // Opening with both in and out keeps the existing bytes; out alone would truncate the file and
    // leave no database to damage.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    // SQLite numbers pages from 1, so page 3 of a file with 4096-byte pages starts at byte (3 - 1)
    // * 4096 = 8192. The write then covers exactly that page, up to byte 12287, and the file keeps
    // its length.
    f.seekp((page - 1) * pageSize);
    const std::string garbage(static_cast<std::size_t>(pageSize), '\xA5');
    f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

// Runs a query and gives the first column of its first row. A failed step or an empty result gives
// -1, a number no count(*) can return, so a broken query cannot pass for a count of 0.
std::int64_t scalar(game::Database& db, const char* sql) {
    auto st = db.prepare(sql);
    return st.step() == game::StepResult::Row ? st.columnInt(0) : -1;
}

// Reads a preference through a new store opened on the same directory, so the answer comes from
// the disk and not from values the running game still holds in memory. A missing key and a value
// that is not a number both give nullopt, which compares unequal to any expected number, 0
// included.
std::optional<double> storedNumber(AppHarness& h, const char* key) {
    eng::FilePreferenceStore fresh(h.dataDir() / "prefs", h.log());
    auto v = fresh.get("app", key);
    if (!v || !std::holds_alternative<double>(*v)) return std::nullopt;
    return std::get<double>(*v);
}

// Mission `id` accepted now: only such a mission opens from a notification.
void accept(AppHarness& h, std::int64_t id) {
    // Needs a database that a start has already filled, because the UPDATE changes an existing row
    // and reports Done even when the id matches none. The ASSERT below ends only this helper; the
    // calling test runs on after a failure.
    auto db = h.db();
    auto st = db->prepare("UPDATE missions SET status=2, date_assigned=? WHERE id=?");
    // The date comes from the harness clock, the same time the game under test sees, so the
    // mission counts as assigned now and not at the machine's real date.
    st.bind(1, h.clock().unixSeconds());
    st.bind(2, id);
    ASSERT_EQ(st.step(), game::StepResult::Done);
}

}  // namespace

using StartupTest = AppFixture;

// Pins down the state a start without any saved data must produce: nine levels with one unlocked,
// level 1 missions at status 1 and the missions of higher levels at status 0.
TEST_F(StartupTest, FirstStartBuildsTheDatabaseAndRoutesToTheFirstLevel) {
    start();
    auto& a = app();
    EXPECT_EQ(a.nav().currentSceneName(), "scene_levelup_describe");
    EXPECT_EQ(a.progress().prefs.qv_lvl, 1);
    EXPECT_EQ(a.progress().prefs.qv_lvl_xp, 1);
    EXPECT_EQ(a.progress().prefs.qv_xp, 1);
    EXPECT_EQ(a.progress().levelName, "Self");
    auto db = h->db();
    ASSERT_TRUE(db);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM levels"), 9);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM levels WHERE status=1"), 1);
    EXPECT_GE(scalar(*db, "SELECT count(*) FROM missions"), 450);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM missions WHERE level=1 AND status!=1"), 0);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM missions WHERE level>1 AND status!=0"), 0);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='suggestions'"), 1);
    // The first run's values are not saved until something saves.
    EXPECT_EQ(storedNumber(*h, "qv_lvl"), 0);
    // These two lines mark that the database work and the whole start sequence ran to their end,
    // and did not merely reach the expected scene.
    EXPECT_TRUE(h->log().contains("t-> done initial DB work"));
    EXPECT_TRUE(h->log().contains("t-> end of main_full"));
    EXPECT_EQ(app().statusBar().text(), " Level 1:  Self   ★   MA: 0   ★   XP: 1");
}

// A page fetches most resources while the loading screen shows: the start
// waits there, telling how far they are, and goes on once they are in.
TEST_F(StartupTest, TheStartWaitsOnTheLoadingScreenForResourcesStillArriving) {
    // The share of arrived resources is a fraction from 0 to 1, shown as a whole percentage: 0.4
    // must read as 40%. Setting it before launch() makes the start meet missing resources from its
    // first moment.
    harness().files().setResourcesArrived(0.4);
    app().launch();
    advance(app().nav().sftime + 100);
    // Three more seconds than the scene change needs: the start must be held by the resources
    // themselves and not by a timer that would run out.
    advance(3000);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_loading");
    EXPECT_TRUE(run("expect text \"loading... 40%\""));
    EXPECT_FALSE(h->log().contains("t-> end of main_full"));
    harness().files().setResourcesArrived(0.9);
    advance(200);
    EXPECT_TRUE(run("expect text \"loading... 90%\""));
    harness().files().setResourcesArrived(1);
    advance(200);
    // The first advance lets the start notice that everything is in; this second one covers the
    // change to the next scene, which takes time of its own.
    advance(app().nav().sftime + 100);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_levelup_describe");
    EXPECT_TRUE(h->log().contains("t-> end of main_full"));
}

// Contrast with the test below: the quit command is what saves, and the saved level and XP are
// what send the next start to the menu.
TEST_F(StartupTest, ACleanExitSavesAndTheNextStartGoesToTheMenu) {
    start();
    ASSERT_TRUE(run("quit"));
    EXPECT_EQ(storedNumber(*h, "qv_lvl"), 1);
    EXPECT_EQ(storedNumber(*h, "qv_xp"), 1);
    h->restart();
    h->start();
    EXPECT_EQ(app().nav().currentSceneName(), "scene_menu");
    EXPECT_EQ(app().progress().prefs.qv_xp, 1);
}

// The first run wrote the database but no preferences, so the second start takes the first-run
// route over tables that are already filled. It must neither unlock a second level nor count the
// first XP twice.
TEST_F(StartupTest, AKillBeforeAnySaveRunsTheFirstRunAgainWithTheSameResult) {
    start();
    h->restart();  // no exit event: nothing saved
    h->start();
    EXPECT_EQ(app().nav().currentSceneName(), "scene_levelup_describe");
    EXPECT_EQ(app().progress().prefs.qv_xp, 1);
    EXPECT_EQ(app().progress().prefs.qv_lvl, 1);
    auto db = h->db();
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM levels WHERE status=1"), 1);
    // The catalogue is not imported twice.
    const auto missions = scalar(*db, "SELECT count(*) FROM missions");
    // The catalogue holds at least 450 missions, as the first test checks, and a second import
    // would add as many again; the bound of 1000 catches the doubling once the list has 500 or
    // more.
    EXPECT_LT(missions, 1000);
}

// Starts the game from a notification and checks where it lands. Only a local payload with a
// whole-number mid of an accepted mission may open the report; the other cases differ from it in
// one respect each and must end on the menu.
TEST_F(StartupTest, LaunchNotificationRoutes) {
    struct Case {
        const char* what;
        eng::NotificationEvent event;
        const char* expectedScene;
    };
    eng::NotificationEvent withMid;
    withMid.custom = {{"mid", 7}, {"missionText", "Smile at yourself"}};
    eng::NotificationEvent withoutMid;
    withoutMid.custom = {{"missionText", "nothing to open"}};
    eng::NotificationEvent remote;
    remote.kind = eng::NotificationEvent::Kind::Remote;
    remote.custom = {{"mid", 7}};
    eng::NotificationEvent neverAccepted;
    neverAccepted.custom = {{"mid", 8}, {"missionText", "Available, never accepted"}};
    eng::NotificationEvent midAsText;
    midAsText.custom = {{"mid", "7"}, {"missionText", "Smile at yourself"}};
    const Case cases[] = {{"payload with mid", withMid, "scene_report"},
                          {"payload without mid", withoutMid, "scene_menu"},
                          {"remote notification", remote, "scene_menu"},
                          {"a mission never accepted", neverAccepted, "scene_menu"},
                          {"mid as a text", midAsText, "scene_menu"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new harness for each case, so a mission opened or accepted in one case cannot
        // influence the next.
        make();
        start();
        // Mission 7 is accepted in every case and mission 8 in none, so the case with mid 8 fails
        // on the mission's status alone.
        accept(*h, 7);
        // The quit saves the preferences. Without them the second start would be a first run
        // again, and that route wins over any notification, as the next test shows.
        run("quit");
        auto dir = h->dataDir();
        HarnessOptions o;
        o.dataDir = dir;
        o.launchNotification = c.event;
        // A second harness on the same data directory stands for the process that the tapped
        // notification launches; the event reaches it through its options and not through a
        // running game.
        AppHarness second(o);
        second.start();
        EXPECT_EQ(second.app().nav().currentSceneName(), c.expectedScene);
        // Wrapped in std::string because comparing two const char* would compare addresses and not
        // the text.
        if (std::string(c.expectedScene) == "scene_report") {
            EXPECT_EQ(second.app().session().current_mission_id(), 7);
            EXPECT_EQ(second.app().session().current_mission(), "Smile at yourself");
            EXPECT_TRUE(second.log().contains("Deep linking to report page: 7"));
        } else {
            EXPECT_TRUE(second.log().contains("notificationListener... return false"));
        }
    }
}

// Nothing is saved yet, so the player has to go through the first level's introduction before a
// report can make sense; the payload is dropped in favour of that route.
TEST_F(StartupTest, TheFirstRunRouteWinsOverALaunchNotification) {
    HarnessOptions o;
    eng::NotificationEvent e;
    e.custom = {{"mid", 3}, {"missionText", "x"}};
    o.launchNotification = e;
    make(o);
    start();
    EXPECT_EQ(app().nav().currentSceneName(), "scene_levelup_describe");
}

TEST_F(StartupTest, ANotificationTappedWhileRunningOpensTheReport) {
    start();
    std::int64_t locked = 0;
    {
        auto db = h->db();
        // After a first start only level 1 is unlocked, so level 5 is sure to have missions at
        // status 0. The id is looked up because it depends on the catalogue.
        locked = scalar(*db, "SELECT min(id) FROM missions WHERE status=0 AND level=5");
    }
    // An id no mission can have, a fraction, a text and a mission of a locked
    // level open nothing: the player stays where they are.
    for (const std::string& payload : std::vector<std::string>{
             R"({"mid": 1e300, "missionText": "Nowhere"})", R"({"mid": 12.5, "missionText": "Walk a new street"})",
             R"({"mid": "12", "missionText": "Walk a new street"})",
             R"({"mid": )" + std::to_string(locked) + R"(, "missionText": "Locked"})"}) {
        SCOPED_TRACE(payload);
        ASSERT_TRUE(run("notify " + payload));
        // Waits longer than a scene change lasts; checked at once, a wrongly opened report could
        // still be on its way and go unseen.
        advance(app().nav().sftime + 50);
        EXPECT_EQ(app().nav().currentSceneName(), "scene_levelup_describe");
        // The session must stay empty too: a refused payload that left its id behind could surface
        // in a later report.
        EXPECT_FALSE(app().session().current_mission_id());
    }
    EXPECT_TRUE(h->log().contains("Deep link to mission " + std::to_string(locked) + " refused: it is Locked"));
    {
        auto db = h->db();
        // Refusing the link must not touch the mission either; it is still locked in the database
        // afterwards.
        EXPECT_EQ(scalar(*db, ("SELECT status FROM missions WHERE id=" + std::to_string(locked)).c_str()), 0);
    }
    // The same way in now works, which shows that the refusals above came from the payloads and
    // the mission's status and not from notifications being ignored altogether.
    accept(*h, 12);
    ASSERT_TRUE(run("notify {\"mid\": 12, \"missionText\": \"Walk a new street\"}"));
    advance(app().nav().sftime + 50);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_report");
    EXPECT_EQ(app().session().current_mission_id(), 12);
}

// Suspend and resume are checked by their log lines, the exit by the bytes it leaves in app.json.
TEST_F(StartupTest, SystemEventsLogAndExitSaves) {
    start();
    ASSERT_TRUE(run("suspend"));
    ASSERT_TRUE(run("resume"));
    EXPECT_TRUE(h->log().contains("QVE SUSPENDED"));
    EXPECT_TRUE(h->log().contains("QVE RESUMED"));
    EXPECT_TRUE(h->log().contains("END of System event name and type: system applicationSuspend"));
    EXPECT_TRUE(h->log().contains("END of System event name and type: system applicationResume"));
    // What the exit saves is on disk, not only said in the log: a value
    // changed since the last save is in the store's file after the quit.
    app().progress().prefs.qv_xp = 4321;
    const fs::path file = h->dataDir() / "prefs" / "app.json";
    ASSERT_TRUE(run("quit"));
    std::ifstream in(file);
    ASSERT_TRUE(in) << file;
    // Parsed without exceptions: a half-written file gives a discarded value, which the is_object
    // check turns into an ordinary test failure.
    const auto saved = nlohmann::json::parse(in, nullptr, false);
    ASSERT_TRUE(saved.is_object());
    EXPECT_EQ(saved.value("qv_xp", 0), 4321);
}

// With a draw budget set, savePrefs() hands the write over to run beside the game. Exit and
// suspend are the last moments at which the process can be counted on to run, so both must finish
// the pending write before they return.
TEST_F(StartupTest, InAWindowTheLastSaveIsOnTheDiskAfterAnExitOrASuspend) {
    for (const auto event : {eng::SystemEventType::ApplicationExit, eng::SystemEventType::ApplicationSuspend}) {
        SCOPED_TRACE(eng::systemEventName(event));
        HarnessOptions o;
        // The saves beside the game wait for a pump that never comes.
        o.workThreads = 0;
        make(o);
        start();
        // Set after the start, so the start itself runs without a budget and only the save under
        // test is deferred.
        h->engine().setDrawBudget(eng::windowDrawBudget);
        app().progress().prefs.qv_xp = 4321;
        app().progress().savePrefs();
        // Shows that the save really is still pending; otherwise the check after the event would
        // pass without the event having done anything.
        EXPECT_NE(storedNumber(*h, "qv_xp"), 4321) << "written beside the game, not at once";
        h->engine().systemEvent(event);
        EXPECT_EQ(storedNumber(*h, "qv_xp"), 4321);
    }
}

// The first run is finished and left behind so that suspend and resume happen on the menu, as they
// would for a returning player.
TEST_F(StartupTest, AndroidResumeRunsResumeFixAndTheStatusBar) {
    HarnessOptions o;
    o.device = "android";
    make(o);
    start();
    run("quit");
    h->restart();
    h->start();
    ASSERT_EQ(app().nav().currentSceneName(), "scene_menu");
    run("suspend");
    run("resume");
    // Counted after the resume has returned, so status bar updates made during it are already in
    // this number. The test then sees only the update that comes later, within the next 520 ms,
    // and it must be exactly one.
    const auto before = std::count_if(h->log().lines().begin(), h->log().lines().end(),
                                      [](const std::string& l) { return l == "updateHUD called"; });
    advance(520);
    const auto after = std::count_if(h->log().lines().begin(), h->log().lines().end(),
                                     [](const std::string& l) { return l == "updateHUD called"; });
    EXPECT_EQ(after - before, 1);
}

// One row for each device preset, with the layout and profile it must lead to. The tablet and
// small-device flags are independent: the ipad preset has both set, android-nodpi only the first
// and android-43 only the second.
TEST_F(StartupTest, LayoutValuesForEveryDevicePreset) {
    struct Case {
        const char* device;
        double lastButtonY;
        bool tablet, smallDevice, iPhoneX;
    } cases[] = {
        {"iphone", 450, false, false, false},      {"ipad", 400, true, true, false},
        {"android", 440, false, false, false},     {"android-nodpi", 430, true, false, false},
        {"iphone-notch", 450, false, false, true}, {"android-43", 400, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        HarnessOptions o;
        o.device = c.device;
        make(o);
        start();
        EXPECT_EQ(app().platform().layout.lastButtonY, c.lastButtonY);
        EXPECT_EQ(app().platform().profile.tablet, c.tablet);
        EXPECT_EQ(app().platform().profile.smallDevice, c.smallDevice);
        EXPECT_EQ(app().platform().profile.iPhoneX, c.iPhoneX);
        app().platform().unlockApp();
        // Unlocking moves the last button down by the 50 units it gains in unlockHeight, whatever
        // the preset: 450 becomes 500 on iphone, 400 becomes 450 on ipad.
        EXPECT_EQ(app().platform().layout.lastButtonY, c.lastButtonY + 50);
        EXPECT_EQ(app().platform().layout.unlockHeight, 50);
    }
}

// The bad file is written after make() has prepared the directories and before start() opens the
// database. The inner block closes the stream, so the whole text is on disk by then.
TEST_F(StartupTest, ACorruptDatabaseStillStartsAndKeepsThePreferences) {
    make();
    { std::ofstream(h->dataDir() / "documents" / "QV_data.db") << "this is not a database at all, but text"; }
    start();
    EXPECT_TRUE(h->log().contains("QVE database could not be opened; kept it as"));
    EXPECT_EQ(app().nav().currentSceneName(), "scene_levelup_describe");
    // The damaged file is kept, and the game has a working database again.
    bool keptAside = false;
    // The name ends in a part that differs from run to run, so only its beginning is compared;
    // rfind with position 0 matches at the start of the name and nowhere else.
    for (auto& e : fs::directory_iterator(h->dataDir() / "documents"))
        keptAside |= e.path().filename().string().rfind("QV_data.db.unreadable-", 0) == 0;
    EXPECT_TRUE(keptAside);
    auto db = h->db();
    ASSERT_TRUE(db);
    EXPECT_GE(scalar(*db, "SELECT count(*) FROM missions"), 450);
}

// A locked file and a damaged one both fail to open normally, but only the damaged one may be
// replaced. Setting a locked database aside would hide the player's missions behind a new, empty
// history.
TEST_F(StartupTest, ADatabaseLockedByAnotherCopyOfTheGameIsNotSetAside) {
    start();
    ASSERT_TRUE(run("quit"));
    {
        auto db = h->db();
        ASSERT_TRUE(db);
        // A report only this player could have written. Were the file replaced by a fresh import,
        // the mission would exist again but this text would not, so the last check can tell the
        // two apart.
        ASSERT_TRUE(db->exec("UPDATE missions SET status=3, report_text='my first report' WHERE id=1"));
    }
    const fs::path file = h->dataDir() / "documents" / "QV_data.db";
    {
        // Another copy of the game holds the file while this one starts.
        eng::FakeClock clock(0);
        // The clock and the logger are declared before the connection, so they are destroyed after
        // it and stay valid for as long as it is open.
        eng::ConsoleLogger quiet(false);
        auto other = game::Database::open(file, clock, quiet);
        ASSERT_TRUE(other);
        // An exclusive transaction keeps other connections from reading as well as writing. It is
        // never committed: it ends when the connection closes at the end of this block, which also
        // frees the file for the last start.
        ASSERT_TRUE(other->exec("BEGIN EXCLUSIVE"));
        h->restart();
        h->start();
        // The route comes from the preferences saved by the quit, so the game still reaches the
        // menu while its database cannot be used.
        EXPECT_EQ(app().nav().currentSceneName(), "scene_menu");
        EXPECT_FALSE(h->log().contains("kept it as"));
        for (auto& e : fs::directory_iterator(h->dataDir() / "documents"))
            EXPECT_EQ(e.path().filename().string().find("unreadable"), std::string::npos) << e.path();
    }
    // Once the other copy lets go, the player's missions are all still there.
    h->restart();
    // This start must come after the block above, once the lock is gone; it finds the file as it
    // was before the other connection took it.
    h->start();
    auto db = h->db();
    ASSERT_TRUE(db);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM missions WHERE status=3 AND report_text='my first report'"), 1);
}

// One value has the wrong type and the others are sound. The sound ones must survive, and the
// level of 3 must keep the player off the first-run route.
TEST_F(StartupTest, APreferenceFileWithWrongTypesKeepsWhatCanBeRead) {
    make();
    {
        std::ofstream(h->dataDir() / "prefs" / "app.json")
            << R"({"qv_xp": "many", "qv_lvl": 3, "qv_lvl_xp": 3, "qv_coins": 7, "qv_musicVolume": 0.2})";
    }
    start();
    // qv_xp could not be read: the first-start defaults fill only what is missing.
    EXPECT_EQ(app().progress().prefs.qv_lvl, 3);
    EXPECT_EQ(app().progress().prefs.qv_coins, 7);
    EXPECT_DOUBLE_EQ(*app().progress().prefs.qv_musicVolume, 0.2);
    // The unreadable XP counts as 0 and not as the 1 that a first run grants, because this is not
    // a first run.
    EXPECT_EQ(app().progress().prefs.qv_xp, 0);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_menu");
}

// Here the file as a whole cannot be parsed, unlike in the test above, so no single value can be
// rescued and the start is a first run.
TEST_F(StartupTest, AnUnreadablePreferenceFileIsKeptAsideAndTheGameStartsFresh) {
    make();
    { std::ofstream(h->dataDir() / "prefs" / "app.json") << "{{{ definitely not json"; }
    start();
    std::vector<std::string> kept;
    for (const auto& e : fs::directory_iterator(h->dataDir() / "prefs"))
        if (e.path().filename().string().rfind("app.json.unreadable-", 0) == 0) kept.push_back(e.path());
    // An ASSERT, because the next lines open kept[0] and need it to exist. Exactly one copy also
    // means the file was not set aside twice during the start.
    ASSERT_EQ(kept.size(), 1u);
    std::ifstream in(kept[0]);
    // The copy must hold the original bytes unchanged, so that whatever the player had could still
    // be recovered by hand.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{{{ definitely not json");
    EXPECT_EQ(app().nav().currentSceneName(), "scene_levelup_describe");
}

// Two starts on one data directory: the first with a resource root lacking MissionList.txt, the
// second with the usual resources. The empty missions table must not be taken for an import that
// is already done.
TEST_F(StartupTest, AMissingCatalogueStartsEmptyAndIsRetriedNextStart) {
    // A resource root like the real one, without the catalogue.
    const auto res = freshTempDir() / "resources";
    fs::create_directories(res);
    // Links stand in for the resources, so leaving one file out needs neither a full copy nor a
    // change to the shared directory.
    for (auto& e : fs::directory_iterator(PLUMORA_TEST_RESOURCES))
        if (e.path().filename() != "MissionList.txt") fs::create_symlink(e.path(), res / e.path().filename());
    HarnessOptions o;
    o.resources = res;
    make(o);
    start();
    EXPECT_TRUE(h->log().contains("Mission List File error: "));
    EXPECT_EQ(app().nav().currentSceneName(), "scene_levelup_describe");
    {
        auto db = h->db();
        EXPECT_EQ(scalar(*db, "SELECT count(*) FROM missions"), 0);
        // The levels do not depend on the missing list, so all nine are there even though no
        // mission is.
        EXPECT_EQ(scalar(*db, "SELECT count(*) FROM levels"), 9);
    }
    run("quit");
    HarnessOptions again;
    // Only the data directory is carried over; the resources option stays at its default, which
    // brings the catalogue back.
    again.dataDir = h->dataDir();
    AppHarness second(again);
    second.start();
    auto db = second.db();
    EXPECT_GE(scalar(*db, "SELECT count(*) FROM missions"), 450);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM missions WHERE level=1 AND status=0"), 0)
        << "level 1 is unlocked, so its new missions are Available at once";
    // Removes the temporary directory above "resources". remove_all deletes symbolic links without
    // following them, so the real resources they point to are left alone.
    fs::remove_all(res.parent_path());
}

TEST_F(StartupTest, FailedDriverLinesSayWhatWasExpected) {
    start();
    struct Case {
        const char* line;
        const char* message;
    } cases[] = {
        {"expect scene scene_list", "line 1: expected scene scene_list but scene_levelup_describe is shown"},
        {"expect text \"No such words\"", "line 1: expected text \"No such words\" is not visible"},
        {"tap \"No such button\"", "line 1: nothing visible to tap labelled \"No such button\""},
        {"type \"hello\"", "line 1: no text box has the keyboard"},
    };
    for (const auto& c : cases) {
        // Calls the harness directly, since its result carries both the ok flag and the message,
        // while the fixture's own run() is used elsewhere as a plain yes or no.
        auto r = h->run(c.line);
        EXPECT_FALSE(r.ok) << c.line;
        EXPECT_EQ(r.message, c.message);
    }
    // The text needs some time to appear on this scene. Finding it afterwards also shows that four
    // failed commands left the game running normally.
    h->advance(4600);
    EXPECT_TRUE(h->run("expect text \"Everything starts with you\"").ok);
}

// A report opened by a launch has no earlier screen of this run to go back to, so the back key
// must lead to the menu.
TEST_F(StartupTest, BackFromAReportOpenedByALaunchNotificationGoesToTheMenu) {
    start();
    accept(*h, 5);
    run("quit");
    HarnessOptions o;
    o.dataDir = h->dataDir();
    eng::NotificationEvent e;
    e.custom = {{"mid", 5}, {"missionText", "Stretch for five minutes"}};
    o.launchNotification = e;
    AppHarness second(o);
    second.start();
    ASSERT_EQ(second.app().nav().currentSceneName(), "scene_report");
    ASSERT_TRUE(second.run("key back").ok);
    // The key press only begins the scene change; the scene name is checked once the change has
    // had time to end.
    second.advance(second.app().nav().sftime + 100);
    EXPECT_EQ(second.app().nav().currentSceneName(), "scene_menu");
}

// Both notifications lead to the same scene name, so the name alone could not show a change. The
// texts do: the second must be visible and the first gone, which rules out a report that stayed on
// the old mission.
TEST_F(StartupTest, ANotificationForAnotherMissionWhileAReportIsShownOpensThatOne) {
    start();
    accept(*h, 12);
    accept(*h, 13);
    ASSERT_TRUE(run("notify {\"mid\": 12, \"missionText\": \"Walk a new street\"}"));
    advance(app().nav().sftime + 50);
    ASSERT_TRUE(run("expect text \"Walk a new street\""));
    ASSERT_TRUE(run("notify {\"mid\": 13, \"missionText\": \"Cook something green\"}"));
    advance(app().nav().sftime + 50);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_report");
    EXPECT_TRUE(run("expect text \"Cook something green\""));
    EXPECT_FALSE(run("expect text \"Walk a new street\""));
}

// A signed 64-bit number ends near 9.22e18, and 4e18 stored coins plus two grants of 4.5e18 would
// be 1.3e19. Such values are dropped when read, not cut down to a limit, so the grant works from 0
// coins and the default amount: 0 + 1 = 1.
TEST_F(StartupTest, StoredNumbersBeyondReasonCannotOverflowTheCoinGrant) {
    make();
    {
        // 4.5e18 coins a period once made the grant overflow at every start.
        std::ofstream(h->dataDir() / "prefs" / "app.json")
            << R"({"qv_xp": 5, "qv_lvl": 1, "qv_lvl_xp": 1, "qv_coins": 4e18, "qv_perperiod": 4.5e18,
                  "qv_periodtime": 86400, "qv_lastAssigned": 0, "qv_missionListVersion": 3})";
    }
    start();
    EXPECT_EQ(app().nav().currentSceneName(), "scene_menu");
    EXPECT_EQ(app().progress().prefs.qv_perperiod, std::nullopt);
    EXPECT_EQ(app().progress().prefs.qv_coins, 1) << "no stored coins, one period's grant of the default 1";
    EXPECT_TRUE(h->log().contains("qv_perperiod holds"));
}

// An idle menu has to skip time between events and not draw it frame by frame. The preferences are
// written by hand so the first start already lands on the menu.
TEST_F(StartupTest, AMonthOfIdleTimeOnTheMenuCostsFewFrames) {
    make();
    {
        std::ofstream(h->dataDir() / "prefs" / "app.json")
            << R"({"qv_xp": 5, "qv_lvl": 1, "qv_lvl_xp": 1, "qv_missionListVersion": 3})";
    }
    start();
    ASSERT_EQ(app().nav().currentSceneName(), "scene_menu");
    const auto before = h->engine().frameCount();
    // 30 days * 86400 s * 1000 ms. The number is above 2147483647, so it also needs 64-bit time on
    // its way through the driver and the clock.
    EXPECT_TRUE(run("wait 2592000000"));  // 30 days
    // Whole-number division drops the few seconds the start itself took, so the result is still
    // exactly 30.
    EXPECT_EQ(h->clock().millisSinceLaunch() / 1000 / 86400, 30);
    // At 16 ms a frame the wait would take 2592000000 / 16 = 162000000 frames. The limit of 20000
    // allows one about every 130 seconds on average.
    EXPECT_LT(h->engine().frameCount() - before, 20000u) << "a frame every 16 ms would be 162 million";
    EXPECT_TRUE(run("expect scene scene_menu"));
}

TEST_F(StartupTest, ADatabaseWithADamagedPageIsSalvagedAtTheNextStart) {
    start();
    const auto file = h->dataDir() / "documents" / "QV_data.db";
    std::int64_t page = 0, pageSize = 0, before = 0;
    {
        auto db = h->db();
        ASSERT_TRUE(db);
        before = scalar(*db, "SELECT count(*) FROM missions");
        pageSize = scalar(*db, "PRAGMA page_size");
        // dbstat is SQLite's own table of page use, one row per page. Only leaf pages hold the
        // rows themselves, so damaging one loses missions but leaves the upper part of the tree
        // readable.
        auto s = db->prepare("SELECT pageno FROM dbstat WHERE name = 'missions' AND pagetype = 'leaf' ORDER BY pageno");
        std::vector<std::int64_t> leaves;
        while (s.step() == game::StepResult::Row) leaves.push_back(s.columnInt(0));
        ASSERT_GT(leaves.size(), 2u);
        // With at least three leaves the middle one has neighbours on both sides, for example
        // index 2 of 5. The salvage thus has to get past the damage to reach the rows after it.
        page = leaves[leaves.size() / 2];
    }
    // Ends the running game cleanly, and so saves its preferences, before the file is changed from
    // outside. The garbage is then met by the next start and not by a connection that is still
    // open.
    h->restart(true);
    damagePage(file, page, pageSize);
    h->restart();
    start();
    EXPECT_TRUE(h->log().contains("QVE database is damaged; kept it as " + file.string() + ".damaged-"));
    EXPECT_TRUE(h->log().contains("QVE database salvage: table levels: 9 rows saved, 0 lost"));
    auto db = h->db();
    ASSERT_TRUE(db);
    EXPECT_TRUE(db->isIntact());
    // The page's rows were lost, and the catalogue gave them back.
    EXPECT_TRUE(h->log().contains("QVE database salvage: table missions: "));
    // The number of rows lost depends on the page, so the test only rules out a loss of 0;
    // otherwise the restored count below would prove nothing.
    EXPECT_FALSE(h->log().contains("table missions: " + std::to_string(before) + " rows saved, 0 lost"));
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM missions"), before);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_menu");
}

namespace {
// Fills one leaf page of missions (from the middle of the table) with
// garbage; gives the number of missions before.
std::int64_t damageAMissionsPage(AppHarness& h) {
    const auto file = h.dataDir() / "documents" / "QV_data.db";
    std::int64_t page = 0, pageSize = 0, before = 0;
    {
        auto db = h.db();
        // The query has to run while the table is still whole. The inner block then releases the
        // statement and the connection before the file is written over.
        before = scalar(*db, "SELECT count(*) FROM missions");
        pageSize = scalar(*db, "PRAGMA page_size");
        auto s = db->prepare("SELECT pageno FROM dbstat WHERE name = 'missions' AND pagetype = 'leaf' ORDER BY pageno");
        std::vector<std::int64_t> leaves;
        while (s.step() == game::StepResult::Row) leaves.push_back(s.columnInt(0));
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that gives back a number.
        EXPECT_GT(leaves.size(), 2u);
        page = leaves[leaves.size() / 2];
    }
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp((page - 1) * pageSize);
    const std::string garbage(static_cast<std::size_t>(pageSize), '\xA5');
    f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    return before;
}
}  // namespace

// How the damage is found depends on how the last run ended; it is found
// and salvaged either way before the game writes on.
TEST_F(StartupTest, ADamagedPageIsSalvagedHoweverTheLastRunEnded) {
    struct Case {
        const char* name;
        bool cleanEnd;
        bool window;  // frames with a deadline: the rows are read beside the game
    };
    for (const Case c :
         {Case{"killed: the whole file checked at the start", false, false}, Case{"killed, in a window", false, true},
          Case{"ended cleanly: the rows read at once without a window", true, false},
          Case{"ended cleanly, in a window: the rows read beside the game", true, true}}) {
        SCOPED_TRACE(c.name);
        make();
        start();
        app().progress().savePrefs();  // past the first start, however it ends
        h->restart(c.cleanEnd);
        // Damaged between two restarts, when the earlier run has ended and the run under test has
        // not begun.
        const std::int64_t before = damageAMissionsPage(*h);
        h->restart();
        // Set before start(), since the budget decides whether the check of the rows may run
        // beside the game.
        if (c.window) h->engine().setDrawBudget(eng::windowDrawBudget);
        start();
        // With a budget the start may return while the rows are still being read; four seconds let
        // the check, and the salvage it leads to, come to an end.
        if (c.window) advance(4000);
        EXPECT_TRUE(h->log().contains("QVE database is damaged; kept it as "));
        // The check must be over by now; while it is still running the database could yet be
        // exchanged under the connection opened next.
        EXPECT_FALSE(app().progress().checkingBeside());
        auto db = h->db();
        ASSERT_TRUE(db);
        EXPECT_TRUE(db->isIntact());
        EXPECT_EQ(scalar(*db, "SELECT count(*) FROM missions"), before);
        EXPECT_EQ(app().nav().currentSceneName(), "scene_menu");
    }
}

// A damaged page that a statement of the game meets while it runs: the
// next connection the game is given is the salvaged file.
TEST_F(StartupTest, ADamagedPageAStatementMeetsIsSalvagedBeforeTheNextConnection) {
    start();
    const std::int64_t before = damageAMissionsPage(*h);
    {
        auto db = h->db();
        // Counting a column makes SQLite look at that value in the rows themselves, so the step
        // reaches the damaged leaf; a plain count(*) may be answered from an index that is still
        // whole.
        auto read = db->prepare("SELECT count(report_text) FROM missions");
        EXPECT_EQ(read.step(), game::StepResult::Error);
    }
    // Asked for only after the block above has released the failed statement and its connection,
    // so the file can be exchanged before this one is opened.
    auto db = h->db();
    ASSERT_TRUE(db);
    EXPECT_TRUE(h->log().contains("QVE database is damaged; kept it as "));
    EXPECT_TRUE(db->isIntact());
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM missions"), before);
    // And a clean end after it no longer claims a sound file.
    ASSERT_TRUE(run("quit"));
    EXPECT_TRUE(fs::exists(app().progress().cleanEndFile()));
}

// What a run or a crash left and nothing will read again goes at the next
// start; every photo of a report, and the copies of photos still there as
// they were, stay.
TEST_F(StartupTest, AStartSweepsWhatAnEarlierRunLeftAndKeepsEveryReportPhoto) {
    start();
    const auto docs = h->dataDir() / "documents", tmp = h->dataDir() / "tmp", prefs = h->dataDir() / "prefs";
    auto& g = h->graphics();
    // Writes a photo and loads it once at a reduced size, with tmp as the place for the reduced
    // copy, so each call leaves one copy there. The ASSERTs end only the lambda; the count of
    // copies below catches a call that failed.
    auto showOnce = [&](const char* name, int w, int hgt) {
        ASSERT_TRUE(writeTestJpeg(g, docs / name, w, hgt));
        ASSERT_TRUE(g.loadPhotoFile((docs / name).string(), 200, 150, tmp.string()));
    };
    showOnce("mimage_4.jpg", 1600, 1200);  // kept, and its copy
    showOnce("mimage_5.jpg", 1600, 1200);  // removed since
    fs::remove(docs / "mimage_5.jpg");
    showOnce("mimage_6.jpg", 1600, 1200);  // changed since
    ASSERT_TRUE(writeTestJpeg(g, docs / "mimage_6.jpg", 1200, 1600));
    // The new photo may be written within the same clock tick as the old one. Moving its time five
    // seconds on makes the change show on file systems that store coarse times.
    fs::last_write_time(docs / "mimage_6.jpg", fs::last_write_time(docs / "mimage_6.jpg") + std::chrono::seconds(5));
    std::set<std::string> copiesBefore;
    for (const auto& e : fs::directory_iterator(tmp)) copiesBefore.insert(e.path().filename().string());
    // One copy for each of the three photos, and nothing else in tmp yet. The copies for photos 5
    // and 6 have lost their source by now, so only one of the three is still good.
    ASSERT_EQ(copiesBefore.size(), 3u);

    const std::vector<fs::path> leftovers = {
        tmp / "mimage_temp_7_1.jpg",                                // a report never sent
        tmp / "mimage_temp_4_3.jpg",                                // a newer photo of a sent report, never sent
        tmp / "mimage_3.jpg_smaller.jpg",                           // the reduced copy for Twitter
        tmp / "mimage_3_upload.jpg",                                // the copy uploaded for Facebook
        tmp / "mimage_3_upload.jpg.tmp-0011223344556677",           // one cut short
        tmp / "photo_cache_0123456789abcdef_0123456789abcdef.jpg",  // a copy named the old way
        docs / "mimage_4.jpg.tmp-a1b2c3d4e5f60718",                 // a photo copy cut short
        docs / "full_reset.pending.tmp-ffffffff00000000",           // a marker cut short
        prefs / "app.json.tmp-00000000deadbeef",                    // a save cut short
    };
    // What must survive: the photos of reports, the current preferences and two files the game did
    // not make. letter.tmp looks like an unfinished write but lacks the dash and hex digits that
    // end the game's own temporary names.
    const std::vector<fs::path> kept = {tmp / "notes.txt", docs / "mimage_4.jpg", docs / "mimage_6.jpg",
                                        docs / "letter.tmp", prefs / "app.json"};
    for (const auto& p : leftovers) std::ofstream(p) << "left";
    std::ofstream(tmp / "notes.txt") << "not ours";
    std::ofstream(docs / "letter.tmp") << "not ours";
    // The quit comes after the stray files are in place and saves the preferences, so the next
    // start sweeps as a normal start and leads to the menu.
    ASSERT_TRUE(run("quit"));

    h->restart();
    start();
    for (const auto& p : leftovers) EXPECT_FALSE(fs::exists(p)) << p;
    for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
    std::set<std::string> copiesAfter;
    // notes.txt is in the same directory and must stay, so only names with the cache prefix are
    // counted.
    for (const auto& e : fs::directory_iterator(tmp))
        if (e.path().filename().string().starts_with("photo_cache_")) copiesAfter.insert(e.path().filename().string());
    ASSERT_EQ(copiesAfter.size(), 1u) << "the copy of the photo still there as it was";
    // The copy left must be one of the earlier ones. A sweep that deleted them all, with a copy
    // made afresh under another name, would not pass.
    EXPECT_TRUE(copiesBefore.count(*copiesAfter.begin()));
    // The counts follow from the lists above: 2 photos with "temp" in the name, 2 share copies, 3
    // writes cut short in tmp and documents, and 3 stale copies, namely the one with the old name
    // and those of photos 5 and 6. The cut-off preference save is counted apart, by the store
    // itself.
    EXPECT_TRUE(
        h->log().contains("QVE removed files left from an earlier run: 2 unsent report photos, 2 share "
                          "copies, 3 unfinished writes, 3 stale photo copies"))
        << ::testing::PrintToString(h->log().lines());
    EXPECT_TRUE(h->log().contains("Preferences: removed 1 unfinished save(s) an earlier run left"));
    EXPECT_EQ(app().nav().currentSceneName(), "scene_menu");

    // Nothing left: nothing to say.
    h->restart();
    start();
    EXPECT_FALSE(h->log().contains("QVE removed files left from an earlier run"));
}

// A damaged page of a fresh file takes a whole level's missions with it
// (the first leaf page holds every mission of level 1). The salvage keeps
// every row it can read; the catalogue gives back the rest, once each, so
// every level still has its missions to draw.
TEST_F(StartupTest, MissionsADamagedPageTookComeBackFromTheCatalogueOnce) {
    struct Case {
        const char* name;
        // The leaf page of missions holding this rowid is damaged.
        const char* rowOnPage;
        bool allOfLevel1;
    };
    const Case cases[] = {
        {"the page holding all of level 1", "SELECT min(id) FROM missions", true},
        {"a page of two locked levels", "SELECT min(id) FROM missions WHERE level = 4", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        start();
        ASSERT_TRUE(run("quit"));
        const auto file = h->dataDir() / "documents" / "QV_data.db";
        // Taken from the undamaged file before any change. The updates below alter status and
        // report but no level, so these counts still hold after the salvage.
        std::map<std::int64_t, std::int64_t> perLevel;  // the catalogue's count of each level
        std::int64_t page = 0, pageSize = 0, onPage = 0, accomplishedKept = 0;
        {
            auto db = h->db();
            ASSERT_TRUE(db);
            auto levels = db->prepare("SELECT level, count(*) FROM missions GROUP BY level");
            while (levels.step() == game::StepResult::Row) perLevel[levels.columnInt(0)] = levels.columnInt(1);
            // Level 2 unlocked, two of its missions reported: rows to keep.
            ASSERT_TRUE(
                db->exec("UPDATE levels SET status = 1 WHERE id = 2; "
                         "UPDATE missions SET status = 1 WHERE level = 2; "
                         "UPDATE missions SET status = 3, report_text = 'done it', report_xp = 30 "
                         "WHERE id IN (SELECT id FROM missions WHERE level = 2 ORDER BY id DESC LIMIT 2)"));
            // The leaves are looked up only after the updates above, because longer rows can make
            // SQLite split a page and move rows to another one.
            pageSize = scalar(*db, "PRAGMA page_size");
            // The leaves in key order; the one whose keys reach the row.
            const std::int64_t row = scalar(*db, c.rowOnPage);
            // Ordered by path, which follows the tree from its lowest keys to its highest; page
            // numbers only tell where a page lies in the file.
            auto leaves = db->prepare(
                "SELECT pageno, ncell FROM dbstat WHERE name = 'missions' AND pagetype = 'leaf' ORDER BY path");
            // Adds up the cells of each leaf until the sum reaches the wanted row. With leaves of
            // 60, 55 and 50 rows, row 100 is passed at 60 + 55 = 115, so the second leaf is the
            // one.
            std::int64_t seen = 0;
            while (leaves.step() == game::StepResult::Row) {
                page = leaves.columnInt(0);
                onPage = leaves.columnInt(1);
                // Catalogue ids run from 1 without a gap in a fresh file.
                if ((seen += onPage) >= row) break;
            }
            ASSERT_GT(page, 0);
            accomplishedKept = scalar(*db, "SELECT count(*) FROM missions WHERE status = 3");
            // Both reports are on the highest ids of level 2, away from the page to be damaged in
            // either case, so the salvage has to bring them back from the file.
            ASSERT_EQ(accomplishedKept, 2);
        }
        if (c.allOfLevel1) {
            // If the layout of a fresh file changes, this stops the test here, before it goes on
            // with a page that no longer matches the name of the case.
            ASSERT_EQ(page, 8) << "as found in a fresh game file";
            ASSERT_EQ(onPage, perLevel[1]) << "the page holds every mission of level 1";
        }
        h->restart();
        damagePage(file, page, pageSize);
        h->restart();
        start();
        EXPECT_TRUE(h->log().contains(fmt::format("rows saved, {} lost", onPage)))
            << ::testing::PrintToString(h->log().lines());
        // The same number as the rows lost: what the page held were all catalogue missions, and
        // each must return exactly once.
        EXPECT_TRUE(h->log().contains(
            fmt::format("Mission List: {} catalogue missions the damage took were put back", onPage)));
        auto db = h->db();
        ASSERT_TRUE(db);
        for (const auto& [level, n] : perLevel) {
            SCOPED_TRACE(level);
            EXPECT_EQ(scalar(*db, fmt::format("SELECT count(*) FROM missions WHERE level = {}", level).c_str()), n);
            // Levels 1 and 2 are unlocked, so their missions must be at 1; the others stay at 0.
            // Status 3 is allowed in the query as well because of the two reports, so level 2 is
            // checked against (1, 3) and level 4 against (0, 3).
            const int drawable = level <= 2 ? 1 : 0;
            EXPECT_EQ(
                scalar(*db, fmt::format("SELECT count(*) FROM missions WHERE level = {} AND status NOT IN ({}, 3)",
                                        level, drawable)
                                .c_str()),
                0)
                << "restored Available in an unlocked level, Locked in a locked one";
        }
        // Looks for the same text twice within one level, which a right total could hide if one
        // mission were doubled and another still absent.
        EXPECT_EQ(scalar(*db, "SELECT count(*) FROM (SELECT 1 FROM missions GROUP BY text, level HAVING count(*) > 1)"),
                  0)
            << "nothing twice";
        // The catalogue knows nothing of reports, so finding the text and XP together shows that
        // these rows were salvaged and not imported again.
        EXPECT_EQ(scalar(*db,
                         "SELECT count(*) FROM missions WHERE status = 3 AND report_text = 'done it' AND "
                         "report_xp = 30"),
                  accomplishedKept);
        // The purpose of it all from the player's side: level 1, whose missions were all on the
        // damaged page in the first case, has some to offer again.
        EXPECT_GT(scalar(*db, "SELECT count(*) FROM missions WHERE level = 1 AND status = 1"), 0) << "level 1 draws";
        EXPECT_EQ(app().nav().currentSceneName(), "scene_menu");

        // The next start finds an intact file and adds nothing.
        h->restart();
        start();
        // The repair must run once and leave nothing that would set it off again; a repeat would
        // add missions at each start.
        EXPECT_FALSE(h->log().contains("catalogue missions the damage took"));
        auto again = h->db();
        EXPECT_EQ(scalar(*again, "SELECT count(*) FROM missions"), scalar(*db, "SELECT count(*) FROM missions"));
    }
}

TEST_F(StartupTest, ANotificationWithAMegabyteOfMissionTextIsShortenedBeforeItIsShown) {
    start();
    accept(*h, 3);
    // 1 << 20 is 1048576, and each 'x' is a single byte, so the length of the string is also the
    // number of bytes named in the log.
    nlohmann::json payload{{"mid", 3}, {"missionText", std::string(1 << 20, 'x')}};
    // Handed over as an object, without passing a megabyte of text through a driver line.
    h->notify(payload);
    advance(2000);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_report");
    // The session must hold the short text too, because the report takes the mission from there;
    // shortening it for display alone would not be enough.
    EXPECT_EQ(app().session().current_mission().size(), game::maxMissionTextBytes);
    EXPECT_TRUE(h->log().contains("Notification: mission text of 1048576 bytes shortened to 1000"));
}

// Whoever knows which screen comes next asks that screen what it shows:
// the prefetch follows the screen's own declaration, not a list the caller
// keeps. Each next screen here declares two pictures no screen has loaded.
TEST_F(StartupTest, TheNextScreensPicturesAreTheOnesItDeclares) {
    struct Case {
        const char* next;                    // the screen that comes next
        std::function<void()> prepare;       // after start-up, before the declaration is put in
        std::function<void()> showTheAsker;  // shows the screen that knows it comes next
    };
    // Moves to the store first, a screen that is neither the asker nor the next one in these
    // cases, so that the asker is entered anew once the declaration has been replaced.
    const auto fromTheStore = [this] {
        app().nav().gotoScene(game::scenes::scene_store, eng::SceneEffect::None, 0);
        advance(100);
    };
    const auto gotoFresh = [this](const char* name) {
        return [this, name] {
            // Removing the scene first forces it to be built again. One kept from earlier could
            // have asked already, before the test's declaration was in place.
            app().nav().removeScene(name);
            app().nav().gotoScene(name, eng::SceneEffect::None, 0);
        };
    };
    // The menu is prefetched by the loading screen, so that case restarts and only launches; the
    // others start from the store. In the last case the screen that asks is the screen that comes
    // next, scene_about itself.
    const Case cases[] = {
        {game::scenes::scene_menu, [this] { h->restart(); }, [this] { app().launch(); }},
        {game::scenes::scene_mission, fromTheStore, gotoFresh(game::scenes::scene_menu)},
        {game::scenes::scene_levelup_select, fromTheStore, gotoFresh(game::scenes::scene_levelup_yay)},
        {game::scenes::scene_about, fromTheStore, gotoFresh(game::scenes::scene_about)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.next);
        start();
        c.prepare();
        int asked = 0;
        const std::string next = c.next;
        // The real screen under its own name, with a declaration of the test's.
        auto real = h->engine().scenes().showsOf(next);
        // Checked before the replacement, so the test also covers that the game's own screens
        // declare their pictures.
        ASSERT_FALSE(real.empty()) << "the screen declares what it shows";
        app().registerScene(
            next,
            [next](game::SceneContext& ctx) -> std::unique_ptr<eng::Scene> {
                // The real screen is built, so moving on to it still works; only the declaration
                // is the test's. The last return serves scene_about, the one name left in the
                // table.
                if (next == game::scenes::scene_menu) return std::make_unique<game::SceneMenu>(ctx);
                if (next == game::scenes::scene_mission) return std::make_unique<game::SceneMission>(ctx);
                if (next == game::scenes::scene_levelup_select) return std::make_unique<game::SceneLevelupSelect>(ctx);
                return std::make_unique<game::SceneAbout>(ctx);
            },
            [&asked, next](game::SceneContext&) {
                // Counts through a reference to a local of this pass, so the declaration must not
                // be called once the pass is over.
                ++asked;
                return std::vector<std::string>{"declared_" + next + "_1.png", "declared_" + next + "_2.png"};
            });
        // Read after prepare(), so pictures requested during the start or by the store are not
        // counted.
        const int before = h->graphics().prefetchStats().requested;
        c.showTheAsker();
        advance(app().nav().sftime + 100);
        EXPECT_EQ(asked, 1);
        // Exactly the two declared names. More would mean that the asker also kept a list of its
        // own, fewer that it did not pass on what it was told.
        EXPECT_EQ(h->graphics().prefetchStats().requested - before, 2);
        // Lets the background work finish before the restart takes down the run it belongs to.
        h->graphics().waitForPrefetch();
        h->restart();
    }
}

// The loading screen's fade is the time the menu's pictures decode in: the
// menu's first build then decodes none itself, on the level the player is
// on, and what it did not use is let go once it stands.
TEST_F(StartupTest, TheFirstMenuFindsEveryPictureDecodedAheadOfIt) {
    for (const double level : {1.0, 3.0}) {
        SCOPED_TRACE(level);
        start();
        ASSERT_TRUE(run("quit"));
        // Written after the quit, whose own save would otherwise put the old level back, and
        // before the restart that reads it. The level is a double because that is how the store
        // holds numbers.
        ASSERT_TRUE(h->prefStore().setBatch("app", {{"qv_lvl", level}}));
        h->restart();
        app().launch();
        // Waiting here stands for a fade long enough for the decoding. The counter read next then
        // tells apart what was decoded ahead and what the menu would decode while it is being
        // built.
        h->graphics().waitForPrefetch();
        const int before = h->graphics().imagesDecodedInPlace;
        // Two waits, because two scene changes may follow each other here: the one into the
        // loading screen and the one from there to the menu.
        h->advance(app().nav().sftime + 100);
        h->advance(app().nav().sftime + 100);
        ASSERT_EQ(app().nav().currentSceneName(), "scene_menu");
        // No increase at all: a picture missing from the menu's declaration would be decoded
        // during the build and show up here.
        EXPECT_EQ(h->graphics().imagesDecodedInPlace, before);
        // A lower bound that keeps the check above meaningful: the menu really took pictures from
        // the prefetch and did not simply show none.
        EXPECT_GE(h->graphics().prefetchStats().taken, 15);
        // The other look of each of the nine level icons is let go once the
        // menu stands (it asks for the draw's pictures instead).
        EXPECT_GE(h->graphics().prefetchStats().unused, 9);
        h->restart();
    }
}
