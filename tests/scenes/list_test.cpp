/*
 * Drives the mission list scene through the whole game on a headless engine, and also the desktop
 * ad service on its own. A list test starts the app with begin(), writes missions straight into
 * the database, then has showList() discard and rebuild the scene, so rows must be inserted before
 * that call to be seen. What follows is checked in the row objects, in the database, in the log,
 * and through recorded sounds and alerts. Re-activation tests add the path from a tapped expired
 * row, through two alerts and a video, back to a rebuilt list. Time moves by advance() in
 * milliseconds, so countdowns and transitions do not wait on a real clock. The desktop ad tests
 * use a bare engine host and collect the events the service posts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.hpp"
#include "engine/desktop/desktop_ads.hpp"
#include "engine/desktop/headless.hpp"
#include "engine/driver/driver.hpp"
#include "engine/widget/button.hpp"
#include "engine/widget/switch.hpp"
#include "engine/widget/table_view.hpp"
#include "game/core/rules/colors.hpp"
#include "game/core/rules/progress.hpp"
#include "game/missions/rules/mission_list.hpp"
#include "game/missions/scene_list.hpp"
#include "game/services/advertising.hpp"
#include "photo_files.hpp"

using namespace testing_support;

namespace {

constexpr std::int64_t level1Limit = 176400;  // 2 days + 1 hour
constexpr const char* kAccepted = "SFX/Report Screen SFX_8_7.mp3";
constexpr const char* kNope = "SFX/DingNot.mp3";
constexpr const char* kButton = "SFX/button_click.wav";
const std::string cross{game::expiredText};
const std::string expiredMessage =
    "This mission has expired.\n\nWould you like to watch a reward video ad to re-activate this mission?";

// Compares red, green and blue only, so a fade or a different alpha does not make it fail. The
// tolerance of 1e-6 is there because the channels are floating-point values.
bool sameColor(const eng::Color& c, const game::Rgba& want) {
    return std::abs(c.r - want.r) < 1e-6 && std::abs(c.g - want.g) < 1e-6 && std::abs(c.b - want.b) < 1e-6;
}

// Repeats a sentence until it is long enough and then cuts it to exactly the given number of
// bytes, possibly in mid-word. The sentence is plain ASCII, so the cut cannot split a multi-byte
// character. Zero bytes gives an empty report.
std::string reportOf(std::size_t bytes) {
    std::string s;
    while (s.size() < bytes) s += "Walked the long way round and talked to the baker about bread. ";
    s.resize(bytes);
    return s;
}

// Shared set-up for the list tests: database rows in, row objects out. Several helpers look the
// scene up anew through list() on each call, because showList() replaces it and an older reference
// would no longer point to the list on show.
class ListTest : public AppFixture {
protected:
    // Alerts are forced to the fake kind whatever options a test passes, since the tests read and
    // answer them through alerts(). It must come before insertMission() and the other helpers,
    // which need the running app.
    void begin(HarnessOptions o = {}) {
        o.fakeAlerts = true;
        make(o);
        start();
    }

    // Writes the row directly, bypassing the game's own rules for taking a mission, so a test can
    // create states such as an Active mission already past its limit. Returns the new row id,
    // which also names the photo file in writePhoto().
    std::int64_t insertMission(const std::string& text, std::int64_t level, game::MissionStatus status,
                               std::int64_t date_assigned, const std::string& report = "") {
        auto db = h->db();
        EXPECT_TRUE(db);
        auto st = db->prepare(
            "INSERT INTO missions (text, level, status, date_assigned, report_text) "
            "VALUES (?, ?, ?, ?, ?)");
        st.bind(1, text);
        st.bind(2, level);
        st.bind(3, game::toInt(status));
        st.bind(4, date_assigned);
        st.bind(5, report);
        // EXPECT is used here because the ASSERT macros return without a value and so cannot stand
        // in a function that returns one. A failed insert is reported, but the test carries on.
        EXPECT_EQ(st.step(), game::StepResult::Done);
        return db->lastInsertRowId();
    }
    // A level-1 Active mission with `left` seconds to go at the current second.
    std::int64_t insertActive(const std::string& text, std::int64_t left) {
        // Works backwards from the limit: with 3600 seconds left, the mission was assigned 176400
        // - 3600 = 172800 seconds ago. The result is exact only while the clock stays in the same
        // second, hence alignToSecond() in the countdown tests.
        return insertMission(text, 1, game::MissionStatus::Active, app().platform().now() - (level1Limit - left));
    }
    // Reads one integer column back from the database, which can differ from what the list shows:
    // a mission that runs out on screen stays Active here until the next build. SQL cannot bind a
    // column name as a parameter, so the name is joined into the query and only the id is bound.
    std::int64_t column(std::int64_t id, const std::string& col) {
        auto db = h->db();
        auto st = db->prepare("SELECT " + col + " FROM missions WHERE id=?");
        st.bind(1, id);
        EXPECT_EQ(st.step(), game::StepResult::Row);
        return st.columnInt(0);
    }
    // Writes a flat grey JPEG under the name the game gives to the photo of this mission, so the
    // list finds it as if the player had taken it. A failed write returns from this helper only,
    // and the calling test goes on.
    void writePhoto(std::int64_t id, int w, int h_) {
        eng::PixelBuffer px;
        px.width = w;
        px.height = h_;
        // Four bytes a pixel: 400 by 300 needs 480000. The cast comes first so that the whole
        // product is computed in std::size_t and not in int.
        px.rgba.assign(static_cast<std::size_t>(w) * h_ * 4, 200);
        ASSERT_TRUE(app().platform().graphics().writeJpeg(
            px, app().platform().files().document(game::missionPhotoName(id)).string(), 80));
    }

    // Lets the clock reach the start of a second, so that what a test sets
    // up and what the list shows fall in the same second.
    void alignToSecond() { advance(1000 - app().platform().millis() % 1000); }
    // Discards the list and goes to it, as every caller does. The list is
    // built at once (same second); the transition then runs to its end.
    game::SceneList& showList() {
        // The old scene has to go first. A scene stays alive after the player leaves it, so
        // without this the rows inserted since the last build might not be read.
        app().nav().removeScene("scene_list");
        app().nav().sfTrans("scene_list");
        // A frame of zero milliseconds builds the scene without moving the clock, so times left
        // are worked out in the very second the test prepared.
        advance(0);
        auto* s = list();
        // Throws because an ASSERT cannot be used in a function returning a reference, and going
        // on with a null scene would crash the whole test run instead of failing one test.
        if (!s) throw std::runtime_error("scene_list was not built");
        advance(app().nav().sftime + 50);
        return *s;
    }
    // Null when there is no such scene, which tests check after going to the list by hand instead
    // of through showList().
    game::SceneList* list() { return dynamic_cast<game::SceneList*>(h->engine().scenes().find("scene_list")); }
    eng::TableView& table() { return *list()->table(); }
    // Only rows in or near the window have a group; one scrolled far away has none and throws
    // here. Scroll to a row before asking for its contents.
    eng::Group& row(std::size_t i) {
        eng::Group* g = table().rowGroup(i);
        if (!g) throw std::runtime_error("row not built");
        return *g;
    }
    eng::Text* textIn(std::size_t i, const std::string& name) {
        return dynamic_cast<eng::Text*>(findByName(row(i), name));
    }
    std::string rowText(std::size_t i, const std::string& name) {
        auto* t = textIn(i, name);
        return t ? t->text() : std::string("<none>");
    }
    // The record behind a row, as the list keeps it.
    game::MissionListRow record(std::size_t i) {
        const game::MissionListRow* found = list()->record(i);
        if (!found) throw std::runtime_error("no such row");
        return *found;
    }
    eng::DisplayObject* inList(const std::string& name) { return findByName(list()->view(), name); }
    // Measures the background as drawn, which lies in the parent of the row's group, and not the
    // height the table keeps. The long-list test compares the two. A row without a background
    // gives -1, which cannot match a real height.
    double rowHeight(std::size_t i) {
        auto* bg = dynamic_cast<eng::Rect*>(findByName(*row(i).parent(), "row background"));
        return bg ? bg->height() : -1;
    }
    eng::FakeAlerts& alerts() { return *h->fakeAlerts(); }
    // Names of the sounds played on channel 5 and above, in the order played. Lower channels are
    // left out, so what they play does not disturb tests that compare the whole vector. Call
    // clearRecords() first when only the sounds of one tap matter.
    std::vector<std::string> effects() {
        std::vector<std::string> out;
        for (const auto& p : h->audio().plays())
            if (p.channel >= 5) out.push_back(p.name);
        return out;
    }
    bool logged(const std::string& needle) { return h->log().contains(needle); }
};

// ---- Building the list -----------------------------------------------------------

TEST_F(ListTest, NewestFirstAndAnOverdueMissionIsWrittenAsExpired) {
    begin();
    const auto now = app().platform().now();
    // Inserted out of date order, so the order shown can only come from date_assigned. The ages
    // are 300000, 176410, 10 and 176405 seconds, which puts "middle" five seconds ahead of
    // "overdue". The Available mission is dated now and would come first if it were listed, so
    // four rows prove it is left out.
    insertMission("oldest", 1, game::MissionStatus::Accomplished, now - 300000, "done");
    const auto overdue = insertMission("overdue", 1, game::MissionStatus::Active, now - level1Limit - 10);
    insertMission("newest", 2, game::MissionStatus::Active, now - 10);
    insertMission("middle", 1, game::MissionStatus::Expired, now - level1Limit - 5);
    insertMission("never taken", 1, game::MissionStatus::Available, now);

    auto& l = showList();
    ASSERT_EQ(table().rowCount(), 4u);
    EXPECT_EQ(rowText(0, "mission text"), "newest");
    EXPECT_EQ(rowText(1, "mission text"), "middle");
    EXPECT_EQ(rowText(2, "mission text"), "overdue");
    EXPECT_EQ(rowText(3, "mission text"), "oldest");

    // The overdue mission: a cross in dark red, Expired in the database, badge updated.
    EXPECT_EQ(rowText(2, "time left"), cross);
    EXPECT_TRUE(sameColor(textIn(2, "time left")->color, game::expiredColor));
    EXPECT_TRUE(sameColor(textIn(2, "mission text")->color, game::expiredColor));
    EXPECT_EQ(column(overdue, "status"), 5);
    EXPECT_EQ(game::toInt(record(2).status), 5);
    EXPECT_TRUE(logged("updateBadge()"));

    // A running level-2 mission: 5 days and 1 hour is 5D, in the running colour.
    EXPECT_EQ(rowText(0, "time left"), "5D");
    EXPECT_TRUE(sameColor(textIn(0, "time left")->color, game::defaultColor));
    // Accomplished: the check mark in the face that has it, in green, no time.
    ASSERT_EQ(rowText(3, "checkmark"), app().platform().checkmark);
    EXPECT_EQ(textIn(3, "checkmark")->textSpec().font, "Lato-Regular");
    EXPECT_TRUE(sameColor(textIn(3, "checkmark")->color, game::completeColor));
    EXPECT_EQ(textIn(3, "time left"), nullptr);
    EXPECT_FALSE(l.closeToExpiryFlag());
    EXPECT_FALSE(eng::visibleTextContains(h->engine().stage().root(), "Accept a new mission"));
}

// Marking a mission as Expired may be put off to a later frame. This stops the game between the
// build and that frame, and expects the write and the badge update to be done on the way down and
// not lost.
TEST_F(ListTest, AMissionFoundRunOutIsWrittenAsExpiredEvenIfTheGameEndsAtOnce) {
    begin();
    const auto overdue =
        insertMission("overdue", 1, game::MissionStatus::Active, app().platform().now() - level1Limit - 10);
    app().nav().removeScene("scene_list");
    app().nav().sfTrans("scene_list");
    // Stops at the build frame on purpose. showList() would run on through the transition and let
    // the write happen in the ordinary way.
    advance(0);
    ASSERT_TRUE(list());
    EXPECT_EQ(rowText(0, "time left"), cross);
    // The game ending takes its scenes down first (before the write's own frame).
    h->engine().scenes().reset();
    EXPECT_EQ(column(overdue, "status"), 5);
    EXPECT_TRUE(logged("updateBadge()"));
}

TEST_F(ListTest, NothingToExpireLeavesTheBadgeAlone) {
    begin();
    insertActive("fresh", 5000);
    showList();
    EXPECT_FALSE(logged("updateBadge()"));
}

// With no rows there is nothing to count down, yet the tick still runs. The flag has to stay false
// over three seconds of ticks.
TEST_F(ListTest, EmptyListShowsTheHintAndTheTickNeverRedraws) {
    begin();
    auto& l = showList();
    EXPECT_EQ(table().rowCount(), 0u);
    EXPECT_TRUE(eng::visibleTextContains(h->engine().stage().root(),
                                         "Accept a new mission from the main menu to start building your mission "
                                         "list here..."));
    // The tick does not depend on there being rows; what decides whether it redraws is the
    // close-to-expiry flag.
    EXPECT_TRUE(l.tickRunning());
    advance(3000);
    EXPECT_FALSE(l.closeToExpiryFlag());
}

TEST_F(ListTest, GeometryOfTheTableAndTheButtonRow) {
    for (const char* device : {"iphone", "iphone-notch", "ipad", "android", "android-43"}) {
        SCOPED_TRACE(device);
        HarnessOptions o;
        o.device = device;
        begin(o);
        insertActive("a mission", 9000);
        showList();
        auto& t = table();
        EXPECT_DOUBLE_EQ(t.x, app().platform().screenOriginX());
        EXPECT_DOUBLE_EQ(t.width(), app().platform().actualContentWidth());
        // The top edge follows the safe area, so a notch pushes the table down, while the left
        // edge and width take the whole screen. The bottom is the smaller of two limits, so
        // whichever is higher on the screen wins.
        EXPECT_DOUBLE_EQ(t.y, app().platform().safeScreenOriginY() + 80);
        // Down to 88 above the screen's bottom, but never under the buttons:
        // the last row scrolls clear of them.
        EXPECT_DOUBLE_EQ(t.y + t.height(),
                         std::min(app().platform().screenOriginY() + app().platform().actualContentHeight() - 88 +
                                      app().platform().layout.unlockHeight,
                                  app().platform().layout.lastButtonY - 24));
        auto* menu = inList("MENU");
        // Checked with ASSERT at once because the next line reads through the pointer; the later
        // check that covers all four objects would come too late for that.
        ASSERT_NE(menu, nullptr);
        EXPECT_LT(t.y + t.height(), menu->contentBounds().yMin);
        auto* button = inList("viewSwitch");
        auto* compact = inList("compactView");
        auto* expanded = inList("expandedView");
        ASSERT_TRUE(menu && button && compact && expanded);
        EXPECT_DOUBLE_EQ(menu->x, 240);
        EXPECT_DOUBLE_EQ(button->x, 80);
        EXPECT_DOUBLE_EQ(menu->y, app().platform().layout.lastButtonY);
        // The two radios sit 18 to either side of the button's centre at 80, which gives 62 and
        // 98. The button has no label, so tests tap it by name.
        EXPECT_DOUBLE_EQ(compact->x, 62);
        EXPECT_DOUBLE_EQ(expanded->x, 98);
        EXPECT_TRUE(dynamic_cast<eng::Button*>(button)->label().empty());
        // Expanded is the default view.
        EXPECT_FALSE(dynamic_cast<eng::Switch*>(compact)->isOn());
        EXPECT_TRUE(dynamic_cast<eng::Switch*>(expanded)->isOn());
        h.reset();
    }
}

TEST_F(ListTest, RemovedAdsGiveTheListTheBannerRoom) {
    begin();
    // The lambda is called on the spot, so the height is taken from a list built while the banner
    // still had its room. The unlock shows only in a list built after it, hence the second
    // showList().
    const double before = [&] {
        showList();
        return table().height();
    }();
    // The table grows by 50, the room the banner had. The geometry test above reaches the same
    // amount through unlockHeight.
    app().platform().unlockApp();
    showList();
    EXPECT_DOUBLE_EQ(table().height(), before + 50);
}

// ---- Heights and the expanded view ------------------------------------------------

TEST_F(ListTest, ExpandedViewMakesOnlyAccomplishedRowsTaller) {
    begin();
    const auto now = app().platform().now();
    const std::string report = reportOf(300);
    const auto done =
        insertMission("Write a letter to yourself", 1, game::MissionStatus::Accomplished, now - 10, report);
    // An Active mission with both a report and a photo, which play would not normally give. It
    // shows that the status decides whether they appear, not whether the data exists.
    const auto active = insertMission("Cook a meal you have never cooked before for someone you love", 1,
                                      game::MissionStatus::Active, now - 20, "a stray report");
    writePhoto(done, 400, 300);    // fits 260 × 200 as 260 × 195
    writePhoto(active, 400, 300);  // not an Accomplished mission: never shown
    // Accomplished with a report but no photo file, so its row must not keep an empty space for
    // one.
    insertMission("No photo", 1, game::MissionStatus::Accomplished, now - 30, "short one");

    showList();
    ASSERT_EQ(table().rowCount(), 3u);
    ASSERT_EQ(list()->listView(), game::ListView::Expanded);
    {
        auto* mission = textIn(0, "mission text");
        auto* reportText = textIn(0, "report text");
        auto* photo = dynamic_cast<eng::Image*>(findByName(row(0), "report photo"));
        ASSERT_TRUE(mission && reportText && photo);
        // The part that every row has: the text plus 7, but at least 32, so a one-line mission
        // keeps the standard height. Report and photo are added below it.
        const double base = std::max(32.0, mission->height() + 7);
        EXPECT_NEAR(photo->height(), 195, 1e-6);
        EXPECT_NEAR(photo->width(), 260, 1e-6);
        // The photo adds its own height plus 6. As its bottom lies 4 above the row's bottom, the
        // other 2 are above it. A base of 32 with a report of height R gives a row of R + 233, and
        // the photo runs from R + 34 to R + 229.
        EXPECT_NEAR(rowHeight(0), base + reportText->height() + 195 + 6, 1e-6);
        EXPECT_GT(reportText->lineCount(), 3);
        EXPECT_DOUBLE_EQ(reportText->textSpec().wrapWidth.value(), app().platform().actualContentWidth() - 10);
        EXPECT_DOUBLE_EQ(reportText->y, std::max(26.0, mission->height() + 2));
        // Centred, its bottom 4 above the row's bottom.
        EXPECT_DOUBLE_EQ(photo->x, app().platform().actualContentWidth() / 2);
        EXPECT_NEAR(photo->y + photo->height() / 2, rowHeight(0) - 4, 1e-6);
    }
    // The wrapped Active text moves up, and its row keeps the one-line part only.
    auto* wrapped = textIn(1, "mission text");
    ASSERT_TRUE(wrapped);
    EXPECT_GT(wrapped->lineCount(), 1);
    // A wrapped text starts at 2 where a single line starts at 4, as the last row of this block
    // shows.
    EXPECT_DOUBLE_EQ(wrapped->y, 2);
    const double wrappedHeight = wrapped->height();
    EXPECT_NEAR(rowHeight(1), wrappedHeight + 7, 1e-6);
    EXPECT_EQ(textIn(1, "report text"), nullptr);
    EXPECT_EQ(findByName(row(1), "report photo"), nullptr);
    // A missing photo: no photo and no photo share.
    ASSERT_TRUE(textIn(2, "report text"));
    EXPECT_EQ(findByName(row(2), "report photo"), nullptr);
    EXPECT_NEAR(rowHeight(2), 32 + textIn(2, "report text")->height(), 1e-6);
    EXPECT_DOUBLE_EQ(textIn(2, "mission text")->y, 4);

    // Compact: every row is its one-line part, with neither report nor photo.
    app().progress().prefs.qv_expandedList = false;
    showList();
    ASSERT_EQ(list()->listView(), game::ListView::Compact);
    EXPECT_NEAR(rowHeight(0), std::max(32.0, textIn(0, "mission text")->height() + 7), 1e-6);
    EXPECT_EQ(textIn(0, "report text"), nullptr);
    EXPECT_EQ(findByName(row(0), "report photo"), nullptr);
    EXPECT_NEAR(rowHeight(1), wrappedHeight + 7, 1e-6);
}

// With a draw budget set, photos are decoded outside the frame and appear some frames later. Rows
// must be given their final height from the start, or the list would jump under the player's
// finger as each photo arrived.
TEST_F(ListTest, InAWindowPhotosAreDecodedBesideTheGameIntoRowsAlreadyTheirSize) {
    begin();
    // Far longer than a frame will take, so running out of budget does not hold anything back.
    // What remains to be seen is that the decoding itself happens beside the game.
    h->engine().setDrawBudget(std::chrono::seconds(10));
    const auto now = app().platform().now();
    const auto portrait = insertMission("Portrait", 1, game::MissionStatus::Accomplished, now - 10, "turned");
    const auto landscape = insertMission("Landscape", 1, game::MissionStatus::Accomplished, now - 20, "flat");
    // A camera's portrait: stored on its side with an EXIF turn.
    ASSERT_TRUE(writeTestJpeg(app().platform().graphics(),
                              app().platform().files().document(game::missionPhotoName(portrait)), 2000, 1500, 6));
    writePhoto(landscape, 400, 300);
    // Clears the counters so that the checks at the end count only the decodes caused by this
    // list.
    h->graphics().photoStats = {};
    app().nav().removeScene("scene_list");
    app().nav().sfTrans("scene_list");
    advance(0);
    ASSERT_TRUE(list());
    ASSERT_EQ(table().rowCount(), 2u);
    // The rows have their photos' heights before any pixel is decoded.
    const double portraitRow = rowHeight(0), landscapeRow = rowHeight(1);
    EXPECT_EQ(findByName(row(0), "report photo"), nullptr);
    // A limit in real time, since the decoding does not follow the game's clock. If a photo never
    // comes, the test fails after 30 seconds instead of hanging.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto shown = [&](std::size_t i) { return findByName(row(i), "report photo") != nullptr; };
    while (!(shown(0) && shown(1)) && std::chrono::steady_clock::now() < giveUp) {
        advance(16);
        // advance() moves only the game's time. The short real sleep gives the decoding a chance
        // to get on between frames.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(shown(0) && shown(1));
    EXPECT_DOUBLE_EQ(rowHeight(0), portraitRow);
    EXPECT_DOUBLE_EQ(rowHeight(1), landscapeRow);
    auto* photo = dynamic_cast<eng::Image*>(findByName(row(0), "report photo"));
    ASSERT_TRUE(photo && photo->texture());
    // Stored as 2000 by 1500 and turned, the picture stands 1500 wide and 2000 high. Fitting it
    // into 260 by 200 is limited by the height: 200 / 2000 = 0.1, so it is shown 150 by 200.
    // Without the turn it would be wider than high.
    EXPECT_NEAR(photo->height(), 200, 1e-6);  // upright in the 260 × 200 bound
    EXPECT_NEAR(photo->width(), 150, 1e-6);
    EXPECT_NEAR(photo->y + photo->height() / 2, rowHeight(0) - 4, 1e-6);
    // Both photos were decoded beside the game and neither at full size. The texture check below
    // confirms it for the large one, which must come out under 1000 pixels wide.
    EXPECT_EQ(h->graphics().photoStats.beside, 2);
    EXPECT_EQ(h->graphics().photoStats.fullSizeDecodes, 0);
    EXPECT_LT(photo->texture()->pixelWidth(), 2000 / 2);
    EXPECT_FALSE(list()->loading());
}

TEST_F(ListTest, TabletsUseTheSmallerRowTextAndALowerThumbnail) {
    HarnessOptions o;
    o.device = "ipad";
    begin(o);
    // Guards the test itself: with an offset of 0, the photo check at the end would pass even if
    // tablets were treated like phones.
    ASSERT_GT(app().platform().profile.tabletOffset, 0);
    const auto id = insertMission("Tablet", 1, game::MissionStatus::Accomplished, app().platform().now(), "");
    writePhoto(id, 300, 300);
    showList();
    EXPECT_DOUBLE_EQ(textIn(0, "mission text")->textSpec().size, 16);
    EXPECT_DOUBLE_EQ(textIn(0, "mission text")->y, 5);
    auto* photo = dynamic_cast<eng::Image*>(findByName(row(0), "report photo"));
    ASSERT_TRUE(photo);
    // The photo is square, so the lower height bound limits it and the offset shows directly in
    // its size.
    EXPECT_NEAR(photo->height(), 200 - app().platform().profile.tabletOffset, 1e-6);
}

// Runs the same long history twice, with and without a frame budget. The row count after each
// frame shows how the reads were spread out, and the final rows show that no mission was lost,
// doubled or misplaced where one read ends and the next begins.
TEST_F(ListTest, AHistoryOfManyReadsComesInOverFramesEachMissionOnceAndInOrder) {
    for (const bool window : {false, true}) {
        SCOPED_TRACE(window ? "a window whose frames never run out of time" : "no deadline");
        HarnessOptions o;
        o.workThreads = 0;  // the write of those run out comes at a pump
        begin(o);
        if (window) {
            h->engine().setDrawBudget(eng::windowDrawBudget);
            const auto still = std::chrono::steady_clock::now();
            // The frame clock is frozen at one instant, so no time ever seems to pass within a
            // frame and the budget cannot run out. The lambda holds its own copy, so it stays
            // valid after this block.
            h->engine().setFrameClock([still] { return still; });
        }
        // Past two whole reads, with seven missions to a second so that some
        // seconds straddle the reads; every third one ran out while Active.
        const std::int64_t n = 2 * game::listReadRows + 37;
        const auto now = app().platform().now();
        std::vector<std::int64_t> newestFirst;
        std::size_t runOut = 0;
        {
            auto db = h->db();
            // One transaction for all the inserts, so that hundreds of rows are not committed one
            // at a time. The block ends before the list is built, which lets go of the statement
            // and the database handle.
            game::Transaction tx(*db);
            auto st = db->prepare("INSERT INTO missions (text, level, status, date_assigned) VALUES (?, 1, ?, ?)");
            for (std::int64_t i = 0; i < n; ++i) {
                const bool active = i % 3 == 0;
                runOut += active;
                st.reset();
                st.bind(1, "Mission " + std::to_string(i));
                st.bind(2, game::toInt(active ? game::MissionStatus::Active : game::MissionStatus::Accomplished));
                // The whole division i / 7 gives seven missions in a row the same second: 0 to 6
                // are 176410 seconds old, 7 to 13 are 176420. Every one is past the limit, so each
                // Active one counts as run out. Within a second the expected order is the order of
                // insertion, so a read that resumed by date alone would skip or repeat missions.
                st.bind(3, now - level1Limit - 10 - 10 * (i / 7));
                st.step();
                newestFirst.push_back(db->lastInsertRowId());
            }
            tx.commit();
        }
        app().nav().removeScene("scene_list");
        app().nav().sfTrans("scene_list");
        advance(0);
        ASSERT_TRUE(list());
        // Starts with the count after the opening frame and then gains an entry for each frame
        // that adds rows, so its size less one is the number of loading steps seen.
        std::vector<std::size_t> counts{table().rowCount()};
        // At most 100 frames, so a list that never finishes loading fails at the check below
        // instead of looping for ever.
        for (int frame = 0; frame < 100 && list()->loading(); ++frame) {
            advance(16);
            if (table().rowCount() != counts.back()) counts.push_back(table().rowCount());
        }
        EXPECT_FALSE(list()->loading());
        // The opening frame reads just enough to fill the screen. A count as large as a full read
        // would mean the player waits for rows out of sight.
        EXPECT_LT(counts.front(), 50u);
        if (window) {
            // The opening screen, then every read on the first frame with time for them.
            EXPECT_EQ(counts.size(), 2u);
        } else {
            // The opening screen, then no more than one read a frame.
            ASSERT_GE(counts.size(), 4u);
            for (std::size_t i = 1; i < counts.size(); ++i)
                EXPECT_LE(counts[i] - counts[i - 1], static_cast<std::size_t>(game::listReadRows));
        }
        ASSERT_EQ(table().rowCount(), newestFirst.size());
        std::vector<std::int64_t> shown;
        for (std::size_t i = 0; i < table().rowCount(); ++i) {
            const auto* r = list()->record(i);
            // A row without a record becomes -1, which is no mission's id, so a hole shows up in
            // the comparison of the vectors.
            shown.push_back(r ? r->id : -1);
        }
        EXPECT_EQ(shown, newestFirst);
        // The texts of the first read are still whole after the last.
        for (const std::size_t i : {std::size_t{0}, std::size_t{40}, table().rowCount() - 1})
            EXPECT_EQ(list()->record(i)->text, "Mission " + std::to_string(i));
        // Those that ran out are written so once every read is in.
        auto db = h->db();
        auto st = db->prepare("SELECT count(*) FROM missions WHERE status = ?");
        st.bind(1, game::toInt(game::MissionStatus::Expired));
        ASSERT_EQ(st.step(), game::StepResult::Row);
        EXPECT_EQ(st.columnInt(0), static_cast<std::int64_t>(runOut));
    }
}

// Rows out of sight carry guessed heights, and measuring replaces the guess as they come near the
// window. The test scrolls to the end and drags back up, checking that the total stays the sum of
// the parts and that correcting a row above the window does not move what the player is looking
// at.
TEST_F(ListTest, ALongListMeasuresOnlyWhatItShowsAndScrollsToItsOldestMissionWithoutAJump) {
    constexpr int n = 401;  // the oldest is Accomplished
    auto reportFor = [](int i) { return "Report " + std::to_string(i) + ": " + reportOf(300); };
    // Texts that wrap, and narrow letters that take less room than the
    // estimate gives them, so rows differ from their guesses.
    auto textFor = [](int i) {
        return "Mission " + std::to_string(i) +
               (i % 3 == 0   ? ": be kind to a stranger you meet on the way home from work today"
                : i % 5 == 0 ? ": fill it in, lift it, tilt it, till it is still; it will fit"
                             : "");
    };
    for (const bool expanded : {true, false}) {
        SCOPED_TRACE(expanded ? "expanded" : "compact");
        begin();
        const auto now = app().platform().now();
        // Zero means that no photo of that shape has been written yet. The first mission of each
        // shape writes one and the later ones copy its file, which saves encoding some two hundred
        // JPEGs.
        std::int64_t landscape = 0, portrait = 0;
        {
            auto db = h->db();
            game::Transaction tx(*db);
            auto st = db->prepare(
                "INSERT INTO missions (text, level, status, date_assigned, report_text) VALUES (?, ?, ?, ?, ?)");
            for (int i = 0; i < n; ++i) {
                const bool done = i % 2 == 0;
                st.reset();
                st.bind(1, textFor(i));
                st.bind(2, std::int64_t{1});
                st.bind(3, game::toInt(done ? game::MissionStatus::Accomplished : game::MissionStatus::Expired));
                // Each mission is 100 seconds older than the one before, so row i shows mission i.
                // The newest is 200000 seconds old, past the limit, and the odd ones are already
                // Expired, so building the list has no status to change.
                st.bind(4, now - 200000 - 100 * i);
                st.bind(5, done ? reportFor(i) : std::string());
                st.step();
                if (done) {
                    const auto id = db->lastInsertRowId();
                    // Landscape and portrait photos, which fit the thumbnail differently.
                    std::int64_t& model = i % 4 == 0 ? landscape : portrait;
                    if (!model) {
                        model = id;
                        writePhoto(id, i % 4 == 0 ? 400 : 300, i % 4 == 0 ? 300 : 400);
                    } else {
                        std::filesystem::copy_file(app().platform().files().document(game::missionPhotoName(model)),
                                                   app().platform().files().document(game::missionPhotoName(id)));
                    }
                }
            }
            tx.commit();
        }
        app().progress().prefs.qv_expandedList = expanded;
        app().nav().removeScene("scene_list");
        app().nav().sfTrans("scene_list");
        advance(0);
        ASSERT_TRUE(list());
        auto& t = table();
        // The opening frame reads the rows that can fill the window; the
        // rest follow on the next frame, and photos are decoded one a frame.
        EXPECT_GT(t.rowCount(), 10u);
        EXPECT_LT(t.rowCount(), 40u);
        EXPECT_TRUE(list()->loading());
        EXPECT_EQ(findByName(row(0), "report photo"), nullptr);
        advance(app().nav().sftime + 50);
        EXPECT_FALSE(list()->loading());
        EXPECT_EQ(findByName(row(0), "report photo") != nullptr, expanded);
        ASSERT_EQ(t.rowCount(), static_cast<std::size_t>(n));
        // Checks the table's bookkeeping and counts rows. A built row must have a measured height
        // equal to its drawn one, and the content height must be the sum of the row heights,
        // guesses included. It returns the number measured and the number built; it can be called
        // again at each scroll position.
        auto expectHonest = [&] {
            double sum = 0;
            std::size_t measured = 0, built = 0;
            for (std::size_t i = 0; i < t.rowCount(); ++i) {
                sum += t.rowHeight(i);
                if (!t.isRowHeightEstimated(i)) ++measured;
                if (t.rowGroup(i)) {
                    ++built;
                    EXPECT_FALSE(t.isRowHeightEstimated(i));
                    EXPECT_NEAR(rowHeight(i), t.rowHeight(i), 1e-9) << "row " << i << " is drawn as measured";
                }
            }
            EXPECT_NEAR(t.contentHeight(), sum, 1e-6);
            return std::make_pair(measured, built);
        };
        const auto [measured, built] = expectHonest();
        EXPECT_LT(measured, 30u) << "only the rows in and near the window are measured";
        EXPECT_LT(built, 30u);
        EXPECT_EQ(rowText(0, "mission text"),
                  "Mission 0: be kind to a stranger you meet on the way home from work today");

        // The end: the oldest mission, with its own report and photo in the
        // expanded view, its bottom at the list's bottom.
        t.scrollToY(t.contentHeight());
        // Asking for the full content height goes past the last valid offset. The check below,
        // that the last row's bottom meets the table's bottom, shows that the offset is held to
        // the end. The wait lets the rows there be built.
        advance(100);
        // Row 400 is even, so Accomplished, divisible by 4, so its photo is a copy of the
        // landscape one, and divisible by 5 but not 3, so it has the narrow-letter text.
        const std::size_t last = n - 1;
        EXPECT_EQ(rowText(last, "mission text"), textFor(n - 1));
        EXPECT_EQ(rowText(last, "report text"), expanded ? reportFor(n - 1) : "<none>");
        EXPECT_EQ(findByName(row(last), "report photo") != nullptr, expanded);
        EXPECT_NEAR(t.rowTop(last) + t.rowHeight(last) - t.scrollY(), t.height(), 1e-6);
        expectHonest();

        // Dragged back up, what is shown moves with the finger and nothing
        // else, though the rows coming into view above are measured only now.
        auto drawnTops = [&] {
            std::map<std::size_t, double> out;
            for (std::size_t i = 0; i < t.rowCount(); ++i)
                if (eng::Group* g = t.rowGroup(i)) out[i] = g->parent()->contentBounds().yMin;
            return out;
        };
        const std::size_t measuredAtEnd = expectHonest().first;
        const double x = t.x + 100;
        double y = t.y + 40;
        h->engine().touch(eng::TouchPhase::Began, x, y);
        // One more than the threshold turns the touch into a drag, so that each later move scrolls
        // by its full length.
        y += eng::VerticalScroller::dragThreshold + 1;
        h->engine().touch(eng::TouchPhase::Moved, x, y);
        double shifted = 0;  // how far the list moved beyond the finger's own travel
        for (int step = 0; step < 40; ++step) {
            advance(16);
            // Sampled after the frame and just before the move, so the comparison covers the
            // effect of one touch event alone.
            const auto before = drawnTops();
            const double offsetBefore = t.scrollY();
            y += 20;
            h->engine().touch(eng::TouchPhase::Moved, x, y);
            // A finger moving down by 20 should take the offset from 1000 to 980. If a row above
            // proves 5 taller than guessed, the offset has to become 985 for the visible rows to
            // move by exactly 20, and that 5 is added up here.
            shifted += std::abs(t.scrollY() - (offsetBefore - 20));
            int common = 0;
            for (const auto& [i, top] : drawnTops()) {
                if (!before.count(i)) continue;
                ++common;
                ASSERT_NEAR(top - before.at(i), 20, 1e-6) << "row " << i << " at step " << step;
            }
            // Without a row seen both before and after, the loop above would have compared nothing
            // and passed.
            ASSERT_GT(common, 0);
            // Back where the finger started, for the next stroke.
            if (y > t.y + t.height() - 40) {
                h->engine().touch(eng::TouchPhase::Ended, x, y);
                advance(2000);
                y = t.y + 40;
                h->engine().touch(eng::TouchPhase::Began, x, y);
                y += eng::VerticalScroller::dragThreshold + 1;
                h->engine().touch(eng::TouchPhase::Moved, x, y);
            }
        }
        advance(16);
        EXPECT_GT(expectHonest().first, measuredAtEnd) << "rows above were measured on the way";
        // Proves that the drag met rows whose guess was wrong. Had every guess been right, the
        // steady movement checked above would show nothing about the correction.
        EXPECT_GT(shifted, 1) << "and their real heights were made up for";

        // The scroll bar is sized and placed for the heights known now.
        eng::DisplayObject* bar = findByName(t, "scroll bar");
        ASSERT_TRUE(bar);
        const double total = t.contentHeight(), view = t.height();
        // The bar takes the visible share of the track, but not less than 24. With a view of 300
        // and a content of 6000 the share would be 15, so 24 applies. The drawn bar is 4 shorter
        // and starts 2 lower, and at the end of the list the fraction is 1.
        const double barH = std::max(24.0, view * view / total);
        EXPECT_NEAR(bar->height(), barH - 4, 1e-6);
        EXPECT_NEAR(bar->y, 2 + (view - barH) * t.scrollY() / (total - view), 1e-6);
        h->engine().touch(eng::TouchPhase::Ended, x, y);
        h.reset();
    }
}

// ---- The last hour ------------------------------------------------------------------

TEST_F(ListTest, LastHourSetsTheFlagAndRowsCountDownEverySecond) {
    begin();
    // Starting on a full second leaves almost a second before the time left changes, enough for
    // showList() to run its transition and still find the first value.
    alignToSecond();
    insertActive("an hour and a second", 3601);
    auto& slow = showList();
    // At 3601 seconds the hour form is used and the flag stays off; at 3600 the form changes to
    // minutes and seconds and the flag goes on. The limit of the last hour therefore belongs to
    // it.
    EXPECT_EQ(rowText(0, "time left"), "1H");
    EXPECT_FALSE(slow.closeToExpiryFlag());
    advance(3000);
    // Without the flag nothing is redrawn, though an hour is now left.
    EXPECT_EQ(rowText(0, "time left"), "1H");

    alignToSecond();
    insertActive("exactly an hour", 3600);
    // Building this list discards the earlier one, so the reference slow must not be used from
    // here on. One mission inside its last hour is enough to set the flag for the whole list.
    auto& fast = showList();
    // The newer mission has one second less left but was assigned later than the first, because
    // more time has gone by in between, and so it takes the top row.
    ASSERT_EQ(rowText(0, "mission text"), "exactly an hour");
    EXPECT_TRUE(fast.closeToExpiryFlag());
    EXPECT_EQ(rowText(0, "time left"), "60:00");
    advance(1000);
    EXPECT_EQ(rowText(0, "time left"), "59:59");
    advance(1000);
    EXPECT_EQ(rowText(0, "time left"), "59:58");
    // The other rows are redrawn too.
    const std::string other = rowText(1, "time left");
    advance(1000);
    EXPECT_NE(rowText(1, "time left"), other);
}

TEST_F(ListTest, AMissionThatRunsOutWhileShownOffersReactivationAtOnce) {
    begin();
    alignToSecond();
    // Two seconds left, so the third second of the advance below is past the limit.
    const auto id = insertActive("almost gone", 2);
    auto& l = showList();
    EXPECT_EQ(rowText(0, "time left"), "2s");
    EXPECT_TRUE(l.closeToExpiryFlag());
    advance(3000);
    EXPECT_EQ(rowText(0, "time left"), cross);
    EXPECT_TRUE(sameColor(textIn(0, "mission text")->color, game::expiredColor));
    // Written as Expired only at the next build.
    EXPECT_EQ(column(id, "status"), 2);

    ASSERT_TRUE(run("tap \"almost gone\""));
    // The database still says Active at this point, so the tap must be judged by the time left and
    // not by the stored status. Otherwise the report would open for a mission shown with a cross.
    ASSERT_TRUE(alerts().current());
    EXPECT_EQ(alerts().current()->title, "Time Limit Expired");
    EXPECT_EQ(app().session().restore_mission_id(), id);
    EXPECT_EQ(app().session().restore_mission_text(), "almost gone");
    EXPECT_EQ(effects().back(), kNope);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_list");

    // Building the list anew is what finds the mission overdue and writes it as Expired.
    showList();
    EXPECT_EQ(column(id, "status"), 5);
}

// Doubling applies to the time shown but does not bring a mission back: the row looks as if it
// were running while a tap still offers re-activation, because the stored status is Expired.
TEST_F(ListTest, DoubledLimitsShowAnExpiredMissionInOrangeButItStaysExpired) {
    begin();
    const auto id =
        insertMission("second wind", 1, game::MissionStatus::Expired, app().platform().now() - level1Limit - 3600);
    app().progress().prefs.qv_doubletime = true;
    showList();
    // The mission was assigned 50 hours ago. Twice the 49-hour limit is 98 hours, which leaves 48.
    EXPECT_EQ(rowText(0, "time left"), "48H");
    EXPECT_TRUE(sameColor(textIn(0, "time left")->color, game::defaultColor));
    EXPECT_TRUE(sameColor(textIn(0, "mission text")->color, game::defaultColor));
    EXPECT_EQ(column(id, "status"), 5);
    ASSERT_TRUE(run("tap \"second wind\""));
    ASSERT_TRUE(alerts().current());
    EXPECT_EQ(alerts().current()->title, "Time Limit Expired");
}

TEST_F(ListTest, TheTickStopsBeforeTheListHides) {
    begin();
    insertActive("hurry", 100);
    auto& l = showList();
    EXPECT_TRUE(l.tickRunning());
    h->audio().clearRecords();
    ASSERT_TRUE(run("tap \"MENU\""));
    advance(app().nav().sftime + 50);
    // Leaving does not remove the list scene, so list() can still find it here. Its tick has to be
    // stopped all the same, or it would go on working behind the menu.
    EXPECT_EQ(app().nav().currentSceneName(), "scene_menu");
    EXPECT_EQ(effects().front(), kButton);
    ASSERT_TRUE(list());
    EXPECT_FALSE(list()->tickRunning());
}

// ---- Taps -----------------------------------------------------------------------------

TEST_F(ListTest, ARunningOrAccomplishedRowOpensItsReport) {
    for (auto status : {game::MissionStatus::Active, game::MissionStatus::Accomplished}) {
        SCOPED_TRACE(game::toInt(status));
        begin();
        const auto id = insertMission("Plant a seed", 1, status, app().platform().now() - 100, "grew");
        showList();
        h->audio().clearRecords();
        ASSERT_TRUE(run("tap \"Plant a seed\""));
        // Compared as a whole vector and before any time passes, so exactly one sound may come
        // from the tap.
        EXPECT_EQ(effects(), std::vector<std::string>{kAccepted});
        EXPECT_EQ(app().session().current_mission_id(), id);
        EXPECT_EQ(app().session().current_mission(), "Plant a seed");
        advance(app().nav().sftime + 50);
        EXPECT_EQ(app().nav().currentSceneName(), "scene_report");
        EXPECT_FALSE(alerts().current());
        h.reset();
    }
}

TEST_F(ListTest, TheViewSwitchFlipsTheViewEvenFromTheRadioAlreadyOn) {
    begin();
    insertMission("done", 1, game::MissionStatus::Accomplished, app().platform().now(), "the report");
    auto& first = showList();
    ASSERT_EQ(first.listView(), game::ListView::Expanded);
    h->audio().clearRecords();
    // Taps the radio that is already on. The pair acts as one control, so this too has to switch
    // to the other view.
    ASSERT_TRUE(run("tap name=expandedView"));
    EXPECT_FALSE(first.tickRunning());
    // The click, then the rebuilt list's own sound as it comes in.
    EXPECT_EQ(effects(), (std::vector<std::string>{kButton, "SFX/windchime_flourish06.mp3"}));
    EXPECT_EQ(app().progress().prefs.qv_expandedList, false);
    advance(app().nav().sftime + 50);
    auto* second = list();
    ASSERT_TRUE(second);
    // The view is changed by building a new scene, not by altering the old one. Only the address
    // of first is used here, since the scene itself may no longer be there.
    EXPECT_NE(second, &first);
    EXPECT_EQ(second->listView(), game::ListView::Compact);
    EXPECT_TRUE(dynamic_cast<eng::Switch*>(inList("compactView"))->isOn());
    EXPECT_EQ(textIn(0, "report text"), nullptr);

    // The label-less button does it too.
    ASSERT_TRUE(run("tap name=viewSwitch"));
    advance(app().nav().sftime + 50);
    EXPECT_EQ(list()->listView(), game::ListView::Expanded);
    EXPECT_EQ(app().progress().prefs.qv_expandedList, true);
    EXPECT_NE(textIn(0, "report text"), nullptr);
}

TEST_F(ListTest, ResumeRebuildsTitleAndHeading) {
    begin();
    auto& l = showList();
    ASSERT_TRUE(l.title() && l.heading());
    // The handles do not keep the objects alive and turn false once they are gone, which is how
    // the test can tell new labels from old ones kept with the same text.
    const auto oldTitle = l.title()->handle();
    const auto oldHeading = l.heading()->handle();
    l.resume();
    advance(0);
    EXPECT_FALSE(oldTitle);
    EXPECT_FALSE(oldHeading);
    ASSERT_TRUE(l.title() && l.heading());
    EXPECT_EQ(l.title()->parent(), &l.view());
    EXPECT_EQ(l.title()->label(), "Mission List");
    EXPECT_EQ(l.heading()->label(), "time\nleft");
}

// ---- Re-activation --------------------------------------------------------------------

class ReactivationTest : public ListTest {
protected:
    std::int64_t first = 0, second = 0;
    // Not the set-up method of the test framework but a plain helper that each test calls itself,
    // because the simulator choice has to be known before the app is made.
    void SetUpMissions(bool simulator) {
        HarnessOptions o;
        o.simulator = simulator;
        begin(o);
        app().advertising().initialise();  // the first menu does it
        const auto now = app().platform().now();
        first = insertMission("First chance", 1, game::MissionStatus::Expired, now - level1Limit - 100);
        // A level-2 mission has a limit of 435600 seconds, so 500000 is past it. This one is also
        // the oldest and starts at the bottom of the list, which makes its move to the top visible
        // later.
        second = insertMission("Second chance", 2, game::MissionStatus::Expired, now - 500000);
        insertMission("Running", 1, game::MissionStatus::Active, now - 50);
        showList();
    }
    // Tap the row, agree to watch, acknowledge the notice.
    void chooseAndAgree(const std::string& text) {
        ASSERT_TRUE(run("tap \"" + text + "\""));
        ASSERT_TRUE(alerts().current());
        EXPECT_EQ(alerts().current()->title, "Time Limit Expired");
        EXPECT_EQ(alerts().current()->message, expiredMessage);
        EXPECT_EQ(alerts().current()->buttons, (std::vector<std::string>{"No Thanks", "Watch Video Ad"}));
        ASSERT_TRUE(alerts().answer("Watch Video Ad"));
        ASSERT_TRUE(alerts().current());
        EXPECT_EQ(alerts().current()->title, "Video Incoming");
        EXPECT_EQ(alerts().current()->message, "After 30 seconds click the X in the top corner to end the video ad");
        ASSERT_TRUE(alerts().answer("OK"));
    }
};

TEST_F(ReactivationTest, ARewardBringsBackExactlyTheLastChosenMission) {
    SetUpMissions(false);
    // Changed its mind once, then chose the other one.
    ASSERT_TRUE(run("tap \"First chance\""));
    // The first tap has already stored its mission as the one to restore. Declining leaves that
    // behind, so the next choice must replace it, or the reward would go to the wrong mission.
    ASSERT_TRUE(alerts().answer("No Thanks"));
    EXPECT_FALSE(alerts().current());
    EXPECT_EQ(h->ads().rewardedRequests, 0);
    chooseAndAgree("Second chance");
    EXPECT_EQ(h->ads().rewardedRequests, 1);

    advance(5000);
    h->ads().finishVideoWithReward();
    // The clock has not moved since the reward, so the new date can be compared for equality. The
    // mission starts its limit again from the moment of the reward, not from the tap five seconds
    // earlier.
    const auto at = app().platform().now();
    EXPECT_EQ(column(second, "status"), 2);
    EXPECT_EQ(column(second, "date_assigned"), at);
    EXPECT_EQ(column(first, "status"), 5);
    ASSERT_TRUE(alerts().current());
    EXPECT_EQ(alerts().current()->title, "Mission Re-Activated");
    EXPECT_EQ(alerts().current()->message, "You have another chance to complete your mission:\n\n 'Second chance'");
    EXPECT_EQ(alerts().current()->buttons, std::vector<std::string>{"YAY"});
    EXPECT_TRUE(logged("adListener"));

    // The list is built again: the mission on top, Active, with its full limit.
    advance(app().nav().sftime + 50);
    // Re-activation starts the way back to the list by itself; the alert can still be open while
    // the list is rebuilt behind it.
    ASSERT_EQ(app().nav().currentSceneName(), "scene_list");
    EXPECT_EQ(rowText(0, "mission text"), "Second chance");
    EXPECT_EQ(game::toInt(record(0).status), 2);
    EXPECT_EQ(rowText(0, "time left"), "5D");
    EXPECT_TRUE(sameColor(textIn(0, "time left")->color, game::defaultColor));
    ASSERT_TRUE(alerts().answer("YAY"));
    EXPECT_FALSE(alerts().current());
}

TEST_F(ReactivationTest, AVideoClosedEarlyOrFailedChangesNothing) {
    SetUpMissions(false);
    // Closes the video early the first time and lets it fail the second. Neither may change the
    // status or leave an alert open, and the first must not stop the player from trying again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        chooseAndAgree("First chance");
        if (attempt == 0)
            h->ads().closeVideoEarly();
        else
            h->ads().failVideo("no fill");
        advance(app().nav().sftime + 50);
        EXPECT_EQ(column(first, "status"), 5);
        EXPECT_FALSE(alerts().current());
    }
    EXPECT_TRUE(logged("no fill"));
    EXPECT_EQ(h->ads().rewardedRequests, 2);
}

TEST_F(ReactivationTest, TheSimulatorReactivatesWithoutAVideo) {
    SetUpMissions(true);
    // The time is read after the transition. A full limit is 176400 seconds, exactly 49 hours, so
    // one second more on the clock would already leave less than 49 whole hours.
    alignToSecond();
    chooseAndAgree("First chance");
    // OK on the notice re-activates at once here, without a request to the ad service.
    EXPECT_EQ(h->ads().rewardedRequests, 0);
    EXPECT_EQ(column(first, "status"), 2);
    advance(app().nav().sftime + 50);
    EXPECT_EQ(rowText(0, "mission text"), "First chance");
    EXPECT_EQ(rowText(0, "time left"), "49H");
}

TEST_F(ReactivationTest, ARewardWithNoMissionChosenDoesNothing) {
    SetUpMissions(false);
    // A reward can arrive when no row was tapped. It has to be logged and otherwise ignored, with
    // neither Expired mission touched.
    h->ads().finishVideoWithReward();
    advance(0);
    EXPECT_TRUE(logged("no mission was chosen"));
    EXPECT_FALSE(alerts().current());
    EXPECT_EQ(column(first, "status"), 5);
    EXPECT_EQ(column(second, "status"), 5);

    // A second reward after a re-activation cannot bring it back again later.
    chooseAndAgree("First chance");
    h->ads().finishVideoWithReward();
    ASSERT_TRUE(alerts().answer("YAY"));
    advance(app().nav().sftime + 50);
    {
        auto db = h->db();
        // Set by hand so that the mission is neither Active (2) nor Expired (5). If the reward
        // before had not used up the stored choice, the next one would turn it back to 2.
        auto st = db->prepare("UPDATE missions SET status=3 WHERE id=?");
        st.bind(1, first);
        st.step();
    }
    h->ads().finishVideoWithReward();
    EXPECT_EQ(column(first, "status"), 3);
}

// Sends events straight to the game's listener and compares the log lines. It does not use
// SetUpMissions(), as no mission is needed and the app has to run as Android.
TEST_F(ReactivationTest, TheListenerCasesAndTheInitialisation) {
    HarnessOptions o;
    o.device = "android";
    begin(o);
    app().advertising().initialise();
    app().advertising().initialise();  // once only
    auto& ads = h->ads();
    // Initialising again must do nothing, or a later visit to the menu would register the network
    // twice.
    EXPECT_EQ(std::count(ads.calls.begin(), ads.calls.end(), "init"), 1);
    EXPECT_FALSE(ads.settings.testMode);
    EXPECT_FALSE(ads.settings.locationTracking);
    EXPECT_TRUE(ads.settings.bannerAnimation);
    EXPECT_EQ(ads.settings.adTypes, (std::vector<std::string>{"banner", "interstitial", "rewardedVideo"}));

    using P = eng::AdEvent::Phase;
    ads.emit({P::Init, "", false, "", std::nullopt});
    ads.emit({P::Loaded, "interstitial", false, "", std::nullopt});
    ads.emit({P::Failed, "banner", true, "timeout", std::nullopt});
    ads.emit({P::Clicked, "banner", false, "", std::nullopt});
    // A reward record with another name pays nothing.
    ads.emit({P::Reward, "rewardedVideo", false, "", std::string("coins")});
    const auto& lines = h->log().lines();
    // Looks for a whole line that matches exactly, while logged() accepts a part of one. The
    // wording of these messages is therefore fixed by the test.
    auto has = [&](const std::string& s) { return std::find(lines.begin(), lines.end(), s) != lines.end(); };
    EXPECT_TRUE(has("adListener: advertising initialised"));
    EXPECT_TRUE(has("adListener: ad loaded: interstitial"));
    EXPECT_TRUE(has("adListener: ad failed: banner, isError=true, response: timeout"));
    EXPECT_TRUE(has("adListener: banner (clicked)"));
    EXPECT_TRUE(has("adListener: rewardedVideo (reward)"));
    EXPECT_FALSE(logged("reactivateMission"));
}

// Builds the app by hand instead of through the fixture, because the build settings have to be
// supplied. It checks that the key passed on belongs to the running platform and that neither key
// is written to the log.
TEST(AdvertisingKeys, TheKeyOfTheRunningPlatformComesFromTheBuildSettings) {
    for (const char* device : {"iphone", "android"}) {
        SCOPED_TRACE(device);
        const bool android = std::string(device) == "android";
        const ScratchDir scratch;
        const fs::path& dir = scratch.path();
        eng::HeadlessEngine host{PLUMORA_TEST_RESOURCES};
        // Has to be set before the app starts, so that the lines written during initialisation are
        // there to be searched.
        host.log().setKeep(true);
        eng::DirectoryFileSystem files(PLUMORA_TEST_RESOURCES, dir / "documents", dir / "tmp");
        eng::FilePreferenceStore prefs(dir / "prefs", host.log());
        eng::FakeAds ads;
        eng::FakeAlerts alerts;
        eng::FakeAudioMixer audio;
        eng::FakeNotificationService notifications;
        eng::FakeHttpClient http{host.engine()};
        eng::DeviceInfo info = eng::findDevicePreset(device)->info;
        // What a build's settings file would give.
        game::BuildSettings s;
        // The two keys use different letters, so the settings received show which one was chosen,
        // and the log can be searched for each.
        s.adAppKeyIos = std::string(48, 'a');
        s.adAppKeyAndroid = std::string(48, 'b');
        {
            testing_support::FakeExtras x;
            testing_support::FakeMedia m;
            eng::DesktopJournalFiles journal(host.engine(), files, x.urls);
            // The app holds on to services declared before it, so it is destroyed first, at the
            // end of this block. The ad service and the log belong to the outer scope and can
            // still be read after that.
            game::App app(game::AppServices{host.engine(), files,         prefs,     info,          audio,
                                            alerts,        notifications, ads,       http,          x.facebook,
                                            x.compose,     x.webView,     x.urls,    x.clipboard,   x.process,
                                            m.camera,      m.picker,      m.library, m.permissions, m.storeReview,
                                            m.twitter,     journal,       s,         std::nullopt});
            app.advertising().initialise();
        }
        EXPECT_EQ(ads.settings.appKey, std::string(48, android ? 'b' : 'a'));
        for (const auto& line : host.log().lines()) {
            EXPECT_EQ(line.find(std::string(48, 'a')), std::string::npos);
            EXPECT_EQ(line.find(std::string(48, 'b')), std::string::npos);
        }
    }
}

// ---- The desktop stand-in for the ad network ----------------------------------------------

class DesktopAdsTest : public ::testing::Test {
protected:
    eng::HeadlessEngine host{PLUMORA_TEST_RESOURCES, 750, 1334};
    eng::DesktopAds ads{host.engine()};
    std::vector<eng::AdEvent> events;
    void init() {
        host.log().setKeep(true);
        eng::AdSettings s;
        s.appKey = std::string(48, 'c');
        ads.init(s, [this](const eng::AdEvent& e) { events.push_back(e); });
    }
    // Writes each event as type, colon and phase, with the reward name added if there is one. The
    // start-up event has no type and reads ":Init"; a paid video gives
    // "rewardedVideo:Reward=reward".
    std::vector<std::string> phases() {
        std::vector<std::string> out;
        for (const auto& e : events) {
            // Indexed by the number of the phase, so the names must follow the order of the
            // enumeration. A new phase needs its name in the same place, or the index goes wrong
            // or past the end.
            static const char* names[] = {"Init", "Loaded", "Displayed", "Closed", "Reward", "Failed", "Clicked"};
            out.push_back(e.adType + ":" + names[static_cast<int>(e.phase)] +
                          (e.rewardName ? "=" + *e.rewardName : ""));
        }
        return out;
    }
    // Finds the button in the native layer, where the ads are drawn above the game, and taps its
    // centre. Returns false when no ad with such a button is open, so callers can assert on it.
    bool tapCloseButton() {
        auto* b = findByName(host.engine().stage().nativeLayer(), "close ad");
        if (!b) return false;
        const auto bounds = b->contentBounds();
        return host.engine().tap((bounds.xMin + bounds.xMax) / 2, (bounds.yMin + bounds.yMax) / 2);
    }
};

TEST_F(DesktopAdsTest, EventsArriveOnTheNextFrameAndTheKeyIsNeverLogged) {
    init();
    // Events are posted and not sent from within the call, so a caller is not entered again while
    // it is still starting the service. A frame of zero length is enough to deliver them.
    EXPECT_TRUE(events.empty());
    host.advance(0);
    EXPECT_EQ(phases(), std::vector<std::string>{":Init"});
    EXPECT_TRUE(ads.initialised());
    for (const auto& l : host.log().lines()) EXPECT_EQ(l.find(std::string(48, 'c')), std::string::npos);
}

TEST_F(DesktopAdsTest, TheBannerIsABarAtTheBottomOfTheScreen) {
    // The request is dropped and not kept for later, so the banner must be asked for again after
    // init().
    ads.showBanner();  // before initialisation: ignored, as a network would
    EXPECT_FALSE(ads.bannerVisible());
    init();
    ads.showBanner();
    host.advance(500);
    auto* banner = ads.banner();
    ASSERT_TRUE(banner);
    const auto& vp = host.engine().viewport();
    const auto b = banner->contentBounds();
    EXPECT_NEAR(b.yMax, vp.screenOriginY + vp.actualContentHeight, 1e-6);
    EXPECT_NEAR(b.yMax - b.yMin, eng::DesktopAds::bannerHeight, 1e-6);
    EXPECT_NEAR(b.xMin, vp.screenOriginX, 1e-6);
    EXPECT_NEAR(b.xMax - b.xMin, vp.actualContentWidth, 1e-6);
    EXPECT_TRUE(eng::visibleTextContains(host.engine().stage().root(), "Advertising banner (stand-in)"));
    EXPECT_EQ(banner->parent(), &host.engine().stage().nativeLayer());
    ads.hideBanner();
    host.advance(0);
    EXPECT_FALSE(ads.bannerVisible());
    // Checks the stage as well as the service's own answer, so a banner that is merely forgotten
    // but still drawn would be noticed.
    EXPECT_FALSE(eng::visibleTextContains(host.engine().stage().root(), "Advertising banner"));
}

TEST_F(DesktopAdsTest, AnInterstitialCoversTheWindowUntilClosed) {
    init();
    ads.showInterstitial();
    host.advance(0);
    ASSERT_TRUE(ads.interstitial());
    // Modal: a tap elsewhere does not close it.
    host.engine().tap(160, 240);
    host.advance(0);
    ASSERT_TRUE(ads.interstitial());
    ASSERT_TRUE(tapCloseButton());
    host.advance(0);
    EXPECT_FALSE(ads.interstitial());
    EXPECT_EQ(phases(), (std::vector<std::string>{":Init", "interstitial:Loaded", "interstitial:Displayed",
                                                  "interstitial:Closed"}));
}

TEST_F(DesktopAdsTest, ARewardedVideoPaysOnlyWhenItRunsToTheEnd) {
    init();
    ads.showRewardedVideo();
    // One second before the 30-second video ends. Up to here the start-up event is the only one
    // reported, although the video is on screen.
    host.advance(29000);
    ASSERT_TRUE(ads.rewardedVideo());
    EXPECT_EQ(ads.videoSecondsLeft(), 1);
    auto* count = dynamic_cast<eng::Text*>(findByName(*ads.rewardedVideo(), "video countdown"));
    ASSERT_TRUE(count);
    EXPECT_EQ(count->text(), "1");
    EXPECT_EQ(phases(), std::vector<std::string>{":Init"});
    host.advance(1000);
    EXPECT_FALSE(ads.rewardedVideo());
    // At the end the three events come in this order, with the reward before the close, so a
    // listener that tidies up on Closed has been paid by then.
    EXPECT_EQ(phases(), (std::vector<std::string>{":Init", "rewardedVideo:Displayed", "rewardedVideo:Reward=reward",
                                                  "rewardedVideo:Closed"}));

    events.clear();
    ads.showRewardedVideo();
    // Closed after 10 seconds. The 30 seconds that follow go past the moment when the countdown
    // would have ended, so a countdown left running would show up as a reward.
    host.advance(10000);
    ASSERT_TRUE(tapCloseButton());
    host.advance(30000);
    EXPECT_FALSE(ads.rewardedVideo());
    // Closing early reports Closed alone. As the events were cleared after the first video,
    // anything else here would come from this one.
    EXPECT_EQ(phases(), std::vector<std::string>{"rewardedVideo:Closed"});
}

TEST_F(DesktopAdsTest, Screenshots) {
    init();
    ads.showBanner();
    ads.showRewardedVideo();
    host.advance(12000);
    EXPECT_TRUE(host.screenshot(testing_support::shotPath("desktop_ads_rewarded_video.png")));
    // The ads are closed one after another, so the second picture shows the interstitial without
    // the video and the last one only the banner.
    ads.closeRewardedVideo();
    ads.showInterstitial();
    host.advance(500);
    EXPECT_TRUE(host.screenshot(testing_support::shotPath("desktop_ads_interstitial.png")));
    ads.closeInterstitial();
    host.advance(0);
    EXPECT_TRUE(host.screenshot(testing_support::shotPath("desktop_ads_banner.png")));
}

TEST(DesktopAdsLifetime, EventsPostedByAServiceThatIsGoneAreDropped) {
    eng::HeadlessEngine host{PLUMORA_TEST_RESOURCES};
    int calls = 0;
    {
        eng::DesktopAds ads(host.engine());
        // Start-up, banner and video are all requested, and the service is destroyed before a
        // frame can deliver anything. Events still waiting in the engine must not call the
        // listener through an object that is gone.
        ads.init({}, [&](const eng::AdEvent&) { ++calls; });
        ads.showBanner();
        ads.showRewardedVideo();
    }
    // Longer than the video, so a countdown that outlived the service would have finished and paid
    // within this time.
    host.advance(31000);
    EXPECT_EQ(calls, 0);
    // Destroying the service must also take its banner and video off the stage, since the layer
    // belongs to the engine and lives on.
    EXPECT_EQ(host.engine().stage().nativeLayer().numChildren(), 0u);
}

// ---- Screenshots for a person to look at ---------------------------------------------------

TEST_F(ListTest, Screenshots) {
    // A sunrise: a violet-to-gold sky over a dark hill, with the sun coming up.
    auto sunrise = [](int w, int h) {
        eng::PixelBuffer px;
        px.width = w;
        px.height = h;
        px.rgba.resize(static_cast<std::size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double t = static_cast<double>(y) / h;
                const double dx = x - w * 0.6, dy = y - h * 0.62;
                // A circle with a radius of 9% of the height. At 640 by 480 that is 43 pixels
                // around (384, 298).
                const bool sun = dx * dx + dy * dy < (h * 0.09) * (h * 0.09);
                // The edge of the hill waves by 40 pixels around the height of the sun's centre.
                // Below, the hill is tested before the sun and so covers it: in the sun's column
                // the hill starts near 272, leaving the part from about 254 to 272 in view.
                const bool hill = y > h * 0.62 + 40 * std::sin(x * 0.01);
                std::uint8_t* p = px.at(x, y);
                // The sky goes from (90, 60, 170) at the top towards (250, 180, 70) at the bottom.
                // Each channel stays between 0 and 255, so the casts cannot wrap.
                p[0] = hill ? 40 : sun ? 255 : static_cast<std::uint8_t>(90 + 160 * t);
                p[1] = hill ? 52 : sun ? 236 : static_cast<std::uint8_t>(60 + 120 * t);
                p[2] = hill ? 44 : sun ? 160 : static_cast<std::uint8_t>(170 - 100 * t);
                p[3] = 255;
            }
        return px;
    };
    begin();
    showList();
    EXPECT_TRUE(h->screenshot(testing_support::shotPath("list_iphone_empty.png")));
    h.reset();
    // Every device is photographed in both views with the same missions: running, expired and
    // accomplished, one of them with a photo. The app is built afresh for each picture, so nothing
    // carries over from the last.
    for (const char* device : {"iphone", "iphone-notch", "ipad", "android"}) {
        for (bool expanded : {false, true}) {
            HarnessOptions o;
            o.device = device;
            begin(o);
            const auto now = app().platform().now();
            insertMission("Drink a glass of water", 1, game::MissionStatus::Active, now - 3000);
            insertMission("Write a thank-you note to a teacher", 2, game::MissionStatus::Active, now - 40000);
            insertMission("Eat lunch without your phone", 1, game::MissionStatus::Expired, now - level1Limit - 9000);
            insertMission("Call a friend you have not spoken to in a year", 3, game::MissionStatus::Active,
                          now - 435600 + 1500);
            insertMission("Say good morning to five strangers", 1, game::MissionStatus::Accomplished, now - 500000,
                          "Four smiled back, one asked if we had met. \xF0\x9F\x8E\x89\xF0\x9F\x98\x80");
            const auto photo = insertMission("Take a photo of the sunrise from the highest place you can reach", 1,
                                             game::MissionStatus::Accomplished, now - 510000,
                                             "Climbed the hill behind the school at six. The sky went from violet to "
                                             "gold in ten minutes.");
            ASSERT_TRUE(app().platform().graphics().writeJpeg(
                sunrise(640, 480), app().platform().files().document(game::missionPhotoName(photo)).string(), 85));
            // Set before showList(), as the view is chosen when the list is built.
            app().progress().prefs.qv_expandedList = expanded;
            showList();
            // Gives the photo time to be decoded and shown before the picture is taken.
            advance(1500);
            const std::string base = testing_support::shotPath(std::string("list_") + device + "_");
            EXPECT_TRUE(h->screenshot(base + (expanded ? "expanded" : "compact") + ".png"));
            if (expanded) {
                // The bottom of the list, where the photo is.
                table().scrollToY(table().contentHeight() - table().height());
                advance(500);
                EXPECT_TRUE(h->screenshot(base + "expanded_scrolled.png"));
            }
            h.reset();
        }
    }
}

}  // namespace
