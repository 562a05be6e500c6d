/*
 * Checks the rules behind the menu screen: where its elements go, which art and touch behaviour
 * they get, and when the web service is due to be asked. The layout rests on the base and step of
 * the button column, so a change to the column rules also moves the buttons, the badges and the
 * level row. Counts and the current time are passed in as plain values, so these tests need
 * neither a database nor a clock.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/hub/rules/menu_layout.hpp"

#include "game/core/rules/mission_store.hpp"

namespace game {
namespace {

// ---- Button column ---------------------------------------------------------

struct ColumnCase {
    const char* what;
    bool tablet, smallDevice;
    double visibleHeight;
    bool adFree;
    double base, step;
};

TEST(MenuColumn, RulesApplyInOrderDefaultSmallTallAdFree) {
    // The default is base 220 with step 45, or 44 on a tablet. A small device then gets 205 and
    // 40, and a height above 650 gets 230 and 52. Ad-free finally adds 8 to whatever step came
    // before: 45 becomes 53, 52 becomes 60, 40 becomes 48. It has to come last, or the small and
    // tall rules would overwrite the added 8.
    const std::vector<ColumnCase> cases = {
        {"phone", false, false, 568, false, 220, 45},
        {"tablet", true, false, 512, false, 220, 44},
        {"small phone", false, true, 480, false, 205, 40},
        // The small-device rule replaces the tablet step too.
        {"small tablet", true, true, 480, false, 205, 40},
        {"tall phone", false, false, 693, false, 230, 52},
        {"tall tablet", true, false, 700, false, 230, 52},
        {"650 is not tall", false, false, 650, false, 220, 45},
        {"ad-free phone", false, false, 568, true, 220, 53},
        {"ad-free tall", false, false, 693, true, 230, 60},
        {"ad-free small tablet", true, true, 480, true, 205, 48},
    };
    for (const auto& c : cases) {
        MenuScreen s;
        s.tablet = c.tablet;
        s.smallDevice = c.smallDevice;
        s.visibleHeight = c.visibleHeight;
        s.adFree = c.adFree;
        const MenuColumn col = menuColumn(s);
        EXPECT_DOUBLE_EQ(col.base, c.base) << c.what;
        EXPECT_DOUBLE_EQ(col.step, c.step) << c.what;
    }
}

TEST(MenuLayout, ElementsHangFromTheColumn) {
    MenuScreen s;  // a 16:9 phone
    s.visibleWidth = 320;
    s.visibleHeight = 568;
    const MenuLayout l = menuLayout(s);
    // The column of an ordinary phone, written out here so that the layout is not checked against
    // its own helper.
    const double base = 220, step = 45;
    struct Expect {
        const char* what;
        MenuBox box;
        double x, y, w, h;
    };
    // An x of 160 is half the width; ABOUT and OPTIONS share one row at one and two thirds of it.
    // The badges sit 13 above the y of MISSION LIST: 220 + 45 - 13 = 252.
    const std::vector<Expect> boxes = {
        {"NEW MISSION !", l.newMission, 160, base - 10, 240, 60},
        {"MISSION LIST", l.missionList, 160, base + step, 160, 40},
        {"BEST REPORTS", l.bestReports, 160, base + 2 * step, 160, 40},
        {"SUGGESTIONS", l.suggestions, 160, base + 3 * step, 160, 40},
        {"ABOUT", l.about, 320.0 / 3, base + 4 * step, 100, 40},
        {"OPTIONS", l.options, 640.0 / 3, base + 4 * step, 100, 40},
        {"trophy", l.trophy, 270, 290, 30, 40},
        {"green badge", l.greenBadge, 80, base + step - 13, 35, 35},
        {"orange badge", l.orangeBadge, 240, base + step - 13, 35, 35},
    };
    for (const auto& b : boxes) {
        EXPECT_DOUBLE_EQ(b.box.x, b.x) << b.what;
        EXPECT_DOUBLE_EQ(b.box.y, b.y) << b.what;
        EXPECT_DOUBLE_EQ(b.box.width, b.w) << b.what;
        EXPECT_DOUBLE_EQ(b.box.height, b.h) << b.what;
    }
    EXPECT_DOUBLE_EQ(l.emitterX, 150);
    EXPECT_DOUBLE_EQ(l.emitterY, base - 10);
}

TEST(MenuLayout, LevelRowIsAnArcAcrossTheVisibleWidth) {
    // The lift is 2 to the power of the distance from level 5, so level 1 gives 16 and level 5
    // gives 1.
    const std::vector<double> lifts = {16, 8, 4, 2, 1, 2, 4, 8, 16};
    for (int n = 1; n <= 9; ++n) EXPECT_DOUBLE_EQ(levelIconLift(n), lifts[n - 1]) << "level " << n;

    // An iPad: 360 units wide with the safe area starting at -20.
    MenuScreen s;
    s.visibleWidth = 360;
    s.safeLeft = -20;
    s.tablet = true;
    s.smallDevice = true;
    const MenuLayout l = menuLayout(s);
    const double base = 205, step = 40;
    for (int n = 1; n <= 9; ++n) {
        const MenuBox& icon = l.levelIcons[n - 1];
        // Level 1 lies 34 units in from the safe edge, at 14, and level 9 at 14 + 8 × 36 = 302.
        // The lift is subtracted from 205 + 5.1 × 40 = 409, so the outermost icons get y 393 and
        // the middle one 408.
        EXPECT_DOUBLE_EQ(icon.x, -20 + 34 + (n - 1) * 36.0) << "level " << n;
        EXPECT_DOUBLE_EQ(icon.y, base + 5.1 * step - lifts[n - 1]) << "level " << n;
        EXPECT_DOUBLE_EQ(icon.width, 40);
        EXPECT_DOUBLE_EQ(icon.height, 40);
    }
    EXPECT_DOUBLE_EQ(l.levelIcons[8].x, 302);
}

TEST(LockedLabel, XIsClampedSoTheLabelStaysOnScreen) {
    struct Case {
        double iconX, expected;
    };
    // The label's x stays at least 120 units from either edge, which for a width of 320 means 120
    // to 200. Both limits are also inputs here and pass unchanged.
    for (const auto& c :
         std::vector<Case>{{14, 120}, {70, 120}, {120, 120}, {160, 160}, {200, 200}, {266, 200}, {302, 200}})
        EXPECT_DOUBLE_EQ(lockedLabelX(c.iconX, 320), c.expected) << c.iconX;
    EXPECT_EQ(lockedLabelText("The City"), "LOCKED: THE CITY");
    EXPECT_EQ(lockedLabelText(""), "LOCKED: ");
}

// ---- Logo ------------------------------------------------------------------

TEST(Logo, WidthAndCentreFollowTheDeviceClass) {
    struct Case {
        const char* what;
        // After the width, the flags stand for small, tablet, small Android tablet and Android, in
        // that order.
        LogoDevice d;
        double width, centerY;
    };
    // The logo takes 0.9 of the width, 0.7 on a small device and 0.6 on a small tablet. Its centre
    // starts at 80; small adds 17, an Android device of another maker adds 10, and a small device
    // flagged as small Android tablet loses 10, so the last but one case gives 80 + 17 + 10 - 10 =
    // 97. The maker is matched regardless of case, and further words may follow it.
    const std::vector<Case> cases = {
        {"iPhone", {320, false, false, false, false, "Apple"}, 288, 80},
        {"small iPhone", {320, true, false, false, false, "Apple"}, 224, 97},
        {"iPad (small by its shape)", {360, true, true, false, false, "Apple"}, 216, 97},
        {"samsung phone", {320, false, false, false, true, "samsung"}, 288, 80},
        {"SAMSUNG in capitals", {320, false, false, false, true, "SAMSUNG Electronics"}, 288, 80},
        {"other Android maker", {320, false, false, false, true, "motorola"}, 288, 90},
        {"small Android of another maker", {360, true, false, false, true, "motorola"}, 252, 107},
        {"small Android small tablet", {360, true, true, true, true, "samsung"}, 216, 87},
        {"small Android small tablet, other maker", {360, true, true, true, true, "asus"}, 216, 97},
        {"Android tablet, not small", {320, false, true, true, true, "asus"}, 288, 90},
    };
    for (const auto& c : cases) {
        const LogoPlacement p = logoPlacement(c.d);
        EXPECT_DOUBLE_EQ(p.width, c.width) << c.what;
        EXPECT_DOUBLE_EQ(p.height, 0.75 * c.width) << c.what;
        EXPECT_DOUBLE_EQ(p.centerY, c.centerY) << c.what;
    }
}

// ---- Buttons ---------------------------------------------------------------

TEST(MenuButtons, FourNeedAPlayedMissionAndGreyWithTheirOwnArt) {
    struct Case {
        MenuButtonId id;
        const char* target;
        // Whether the button is grey while the mission count is 0. Where this is false, the grey
        // file names stay empty and are not compared.
        bool greyedWhenFresh;
        const char *normal, *pressed, *greyNormal, *greyPressed;
        StarBurst burst;
    };
    // NEW MISSION uses the two shared images the other way round: Button_down.png is its resting
    // picture.
    const std::vector<Case> cases = {
        {MenuButtonId::NewMission, "scene_mission", false, "Button_down.png", "Button.png", "", "", StarBurst::No},
        {MenuButtonId::MissionList, "scene_list", true, "Button.png", "Button_down.png", "Button_grey.png",
         "Button_grey_down.png", StarBurst::Yes},
        {MenuButtonId::BestReports, "scene_social", true, "Button.png", "Button_down.png", "Button_grey.png",
         "Button_grey_down.png", StarBurst::Yes},
        {MenuButtonId::Suggestions, "scene_suggest", true, "Button.png", "Button_down.png", "Button_grey.png",
         "Button_grey_down.png", StarBurst::Yes},
        {MenuButtonId::About, "scene_about", false, "Button.png", "Button_down.png", "", "", StarBurst::Yes},
        {MenuButtonId::Options, "scene_store", false, "Button.png", "Button_down.png", "", "", StarBurst::Yes},
        {MenuButtonId::Trophy, "scene_awards", true, "trophy_gold.png", "trophy_blue.png", "trophy_silver.png",
         "trophy_dark.png", StarBurst::No},
    };
    for (const auto& c : cases) {
        const MenuButtonSpec& item = menuButton(c.id);
        SCOPED_TRACE(c.target);
        EXPECT_EQ(item.id, c.id);
        EXPECT_EQ(item.target, c.target);
        EXPECT_EQ(item.burst, c.burst);
        // A single mission lifts the grey, so counts of 0 and 1 pin the boundary.
        EXPECT_EQ(menuButtonGreyed(item, 0), c.greyedWhenFresh ? Greyed::Yes : Greyed::No);
        EXPECT_EQ(menuButtonGreyed(item, 1), Greyed::No);
        const ButtonArt fresh = menuButtonArt(item, menuButtonGreyed(item, 0));
        const ButtonArt played = menuButtonArt(item, menuButtonGreyed(item, 3));
        EXPECT_EQ(played.defaultFile, c.normal);
        EXPECT_EQ(played.overFile, c.pressed);
        EXPECT_EQ(fresh.defaultFile, c.greyedWhenFresh ? c.greyNormal : c.normal);
        EXPECT_EQ(fresh.overFile, c.greyedWhenFresh ? c.greyPressed : c.pressed);
    }
    // Catches a button that is added to the table without a case here.
    EXPECT_EQ(menuButtons().size(), cases.size());
}

// ---- Level icons -----------------------------------------------------------

TEST(LevelIcons, StatusArtAndTouchKind) {
    EXPECT_EQ(levelLockFromStatus(levelStatusFrom(1)), LevelLock::Unlocked);
    // Status 1 unlocks; its neighbours 0 and 2, a negative and a larger number all count as
    // locked.
    for (std::int64_t s : {0, 2, -1, 5}) EXPECT_EQ(levelLockFromStatus(levelStatusFrom(s)), LevelLock::Locked) << s;

    EXPECT_EQ(levelIconFile(3, LevelLock::Unlocked), "achievement3.png");
    EXPECT_EQ(levelIconFile(9, LevelLock::Locked), "achievement9_off.png");

    struct Case {
        int level;
        LevelLock lock;
        std::int64_t current;
        LevelTouch expected;
    };
    for (const auto& c : std::vector<Case>{{2, LevelLock::Locked, 1, LevelTouch::Locked},
                                           // A locked level stays locked even if it is somehow current.
                                           {2, LevelLock::Locked, 2, LevelTouch::Locked},
                                           {1, LevelLock::Unlocked, 1, LevelTouch::Current},
                                           {3, LevelLock::Unlocked, 1, LevelTouch::Switch},
                                           {1, LevelLock::Unlocked, 3, LevelTouch::Switch}})
        EXPECT_EQ(levelTouchKind(c.level, c.lock, c.current), c.expected) << c.level << " current " << c.current;
}

// ---- Web service checks ------------------------------------------------------

TEST(ServerCheckDue, SuggestionResultsWhileAnySuggestionWaits) {
    EXPECT_FALSE(suggestionResultsCheckDue(0));
    EXPECT_TRUE(suggestionResultsCheckDue(1));
    EXPECT_TRUE(suggestionResultsCheckDue(4));
}

TEST(ServerCheckDue, NewMissionsOnceAccomplishedAndAWeekAfterTheLastAnswer) {
    const std::int64_t now = 1'700'000'000;
    struct Case {
        const char* what;
        std::int64_t ma;
        std::optional<std::int64_t> checked;
        bool due;
    };
    // An accomplished count of 0 rules the check out, whatever the date. Otherwise a missing date
    // makes it due, and a stored date does so once its age exceeds 604800 seconds, which is 7
    // days: exactly that age is not enough, one second more is. A future date has a negative age
    // and is not due.
    const std::vector<Case> cases = {
        {"never accomplished", 0, std::nullopt, false}, {"never accomplished, long ago", 0, 0, false},
        {"never checked", 1, std::nullopt, true},       {"checked at 0", 2, 0, true},
        {"exactly 7 days ago", 1, now - 604800, false}, {"7 days and a second ago", 1, now - 604801, true},
        {"yesterday", 5, now - 86400, false},           {"date in the future", 5, now + 100, false},
    };
    for (const auto& c : cases) EXPECT_EQ(newMissionsCheckDue(c.ma, now, c.checked), c.due) << c.what;
}

}  // namespace
}  // namespace game
