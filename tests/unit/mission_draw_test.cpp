/*
 * Checks how missions are drawn into three slots, how one is accepted, and the layout, text and
 * timing helpers that go with the draw. The database tests share a fixture that opens an in-memory
 * table; a test adds rows with add(), calls drawMissions() with a level and a pick function, and
 * usually passes the result to expectWellFormed() before its own checks. That check looks the rows
 * up again in the table and in levelOf, so they have to come from add(). The remaining tests call
 * plain functions and compare the results with written-out numbers.
 */
#include "game/missions/rules/mission_draw.hpp"
#include "game/core/rules/image_fit.hpp"
#include "game/core/rules/text_rules.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace game {
namespace {

// Chance decides every draw, so the properties are checked over many draws
// (and once with the chance fixed).
constexpr int kDraws = 200;

// GoogleTest builds a new fixture for each test, so ids, counter, log and random stream start
// afresh and no test depends on another.
class MissionDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = Database::open(":memory:", clock, log);
        ASSERT_TRUE(db);
        // The autoincrement matters: SQLite then never reuses an id, even after the table is
        // emptied, which keeps ids in step with counter. date_assigned defaults to 0, so an
        // untouched mission can be recognised later.
        ASSERT_TRUE(db->exec(
            "CREATE TABLE missions (id INTEGER PRIMARY KEY autoincrement, text, level INTEGER, status INTEGER, "
            "date_assigned INTEGER DEFAULT 0, date_complete INTEGER DEFAULT 0, report_text, report_image, "
            "report_xp INTEGER, report_twitter, report_facebook, report_instagram);"));
    }

    // The text carries counter, not the id, because the id is unknown before the insert. Both
    // start at 1 and grow by one per row, so the fifth row is "mission 5" with id 5. A row
    // inserted without add() would break that match.
    std::int64_t add(int level, MissionStatus status = MissionStatus::Available) {
        Statement s = db->prepare("INSERT INTO missions (text, level, status) VALUES (?, ?, ?)");
        s.bind(1, "mission " + std::to_string(++counter) + " of level " + std::to_string(level));
        s.bind(2, level);
        s.bind(3, toInt(status));
        EXPECT_EQ(s.step(), StepResult::Done);
        levelOf[db->lastInsertRowId()] = level;
        return db->lastInsertRowId();
    }

    // Every filled slot: an Available mission of the database, none twice,
    // and no filled slot after an empty one.
    void expectWellFormed(const MissionDraw& d) {
        std::set<std::int64_t> ids;
        // Never reset once set, so a filled slot fails at whatever distance it follows the empty
        // one.
        bool gap = false;
        for (const auto& slot : d.slots) {
            if (!slot) {
                gap = true;
                continue;
            }
            EXPECT_FALSE(gap) << "a filled slot after an empty one";
            EXPECT_TRUE(ids.insert(slot->id).second) << "mission " << slot->id << " offered twice";
            EXPECT_EQ(status(slot->id), toInt(MissionStatus::Available));
            EXPECT_EQ(slot->level, levelOf.at(slot->id));
            // Rebuilds the text from the id, which holds because add() keeps counter equal to the
            // id.
            EXPECT_EQ(slot->text, "mission " + std::to_string(slot->id) + " of level " + std::to_string(slot->level));
        }
    }

    std::int64_t status(std::int64_t id) {
        Statement s = db->prepare("SELECT status FROM missions WHERE id=?");
        s.bind(1, id);
        EXPECT_EQ(s.step(), StepResult::Row);
        return s.columnInt(0);
    }

    // The clock and the logger are declared before db. Members are destroyed in reverse order, so
    // both outlive the database that was opened with them.
    eng::FakeClock clock;
    eng::ConsoleLogger log{false, true};
    std::unique_ptr<Database> db;
    // The level given to add() for each id, kept outside the database so that a drawn level is
    // compared with an independent record.
    std::map<std::int64_t, int> levelOf;
    int counter = 0;
    // The game's draw: one stream for all of a test's draws.
    PickIndex chance = randomPick(eng::Random(20260101));
};

TEST_F(MissionDrawTest, SlotOneFromTheCurrentLevelSlotTwoFromAnywhereSlotThreeFromTheLowestLevel) {
    for (int level : {2, 2, 3, 3, 3, 5, 5, 5}) add(level);
    add(1, MissionStatus::Accomplished);  // not Available: level 1 has nothing to offer
    add(6, MissionStatus::Active);
    add(7, MissionStatus::Locked);

    // Gathers the levels that slot 2 shows over the whole loop; a single draw could not prove that
    // it ranges over several levels.
    std::set<std::int64_t> slot2Levels;
    for (int i = 0; i < kDraws; ++i) {
        const MissionDraw d = drawMissions(*db, 3, log, chance);
        expectWellFormed(d);
        ASSERT_EQ(d.filled(), 3);
        EXPECT_EQ(d.slots[0]->level, 3);
        slot2Levels.insert(d.slots[1]->level);
        // Level 2 has two missions; only when slot 2 took one of them is
        // there a choice, and it is still level 2.
        EXPECT_EQ(d.slots[2]->level, 2);
    }
    // Equality asks for two things: levels 2, 3 and 5 each turned up at least once in the 200
    // draws, and levels 1, 6 and 7, which have no Available mission, never did.
    EXPECT_EQ(slot2Levels, (std::set<std::int64_t>{2, 3, 5}));
    EXPECT_FALSE(log.contains(noMissionInLevelLog));
}

// Slot 1 always takes the single level 1 mission. Slot 2 then takes one of 4, 4 and 6, and
// whichever it is, a level 4 mission is left as the lowest for slot 3.
TEST_F(MissionDrawTest, SlotThreeSkipsALowestLevelThatTheOtherSlotsEmptied) {
    const std::int64_t onlyLevel1 = add(1);
    for (int level : {4, 4, 6}) add(level);
    for (int i = 0; i < kDraws; ++i) {
        const MissionDraw d = drawMissions(*db, 1, log, chance);
        expectWellFormed(d);
        ASSERT_EQ(d.filled(), 3);
        EXPECT_EQ(d.slots[0]->id, onlyLevel1);
        EXPECT_EQ(d.slots[2]->level, 4);
    }
}

// Level 5 holds just an Active mission, so slot 1 falls back. The highest level with something
// Available is 6; the Accomplished mission of level 8 must not count. Slot 2 can take at most one
// of the two level 1 missions, so slot 3 still finds the other.
TEST_F(MissionDrawTest, AnEmptiedCurrentLevelFallsBackToTheHighestLevelWithMissions) {
    for (int level : {1, 1, 4, 6, 6}) add(level);
    add(8, MissionStatus::Accomplished);
    add(5, MissionStatus::Active);
    for (int i = 0; i < kDraws; ++i) {
        const MissionDraw d = drawMissions(*db, 5, log, chance);
        expectWellFormed(d);
        ASSERT_EQ(d.filled(), 3);
        EXPECT_EQ(d.slots[0]->level, 6);
        EXPECT_EQ(d.slots[2]->level, 1);
    }
    // The log gathers lines over the whole loop, so the count shows one message per draw: 200 for
    // 200 draws.
    EXPECT_EQ(std::count(log.lines().begin(), log.lines().end(), std::string(noMissionInLevelLog)), kDraws);
}

TEST_F(MissionDrawTest, AFixedPickMakesTheDrawRepeatable) {
    // Declared in id order, 1 to 5, which the expected picks below rely on.
    const std::int64_t a2 = add(2), b2 = add(2), a3 = add(3), b3 = add(3), a5 = add(5);
    struct Case {
        const char* name;
        PickIndex pick;
        std::int64_t one, two, three;
    };
    // With current level 3, "first" takes a3 from {a3, b3}, then a2 from {a2, b2, b3, a5}, and b2
    // is what level 2 has left. "last" takes b3, then a5 from {a2, b2, a3, a5}, then b2 from {a2,
    // b2}.
    const Case cases[] = {
        // Candidates come by level, then id: the first is always taken.
        {"first", [](std::size_t) { return std::size_t{0}; }, a3, a2, b2},
        {"last", [](std::size_t n) { return n - 1; }, b3, a5, b2},
        // A pick past the end takes the last one rather than reading beyond.
        {"out of range", [](std::size_t n) { return n + 7; }, b3, a5, b2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drawing again gives the same missions because a draw leaves the rows Available; only
        // accepting one changes its status.
        for (int i = 0; i < 3; ++i) {
            const MissionDraw d = drawMissions(*db, 3, log, c.pick);
            expectWellFormed(d);
            ASSERT_EQ(d.filled(), 3);
            EXPECT_EQ(d.slots[0]->id, c.one);
            EXPECT_EQ(d.slots[1]->id, c.two);
            EXPECT_EQ(d.slots[2]->id, c.three);
        }
    }
}

TEST_F(MissionDrawTest, FewMissionsFillTheSlotsFromTheTop) {
    struct Case {
        std::vector<int> availableLevels;
        int filled;
    };
    // {2, 2, 4} has nothing at the current level 3, so slot 1 falls back to 4 and the two level 2
    // missions fill the rest. Five missions still give 3, the number of slots.
    const Case cases[] = {{{}, 0}, {{4}, 1}, {{2, 4}, 2}, {{2, 2, 4}, 3}, {{1, 2, 3, 4, 5}, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.availableLevels.size());
        ASSERT_TRUE(db->exec("DELETE FROM missions"));
        // The Active and the Expired mission sit on the current level itself, so a draw that
        // ignored status would fill too many slots.
        add(3, MissionStatus::Active);
        add(3, MissionStatus::Expired);
        for (int level : c.availableLevels) add(level);
        for (int i = 0; i < 20; ++i) {
            const MissionDraw d = drawMissions(*db, 3, log, chance);
            expectWellFormed(d);
            EXPECT_EQ(d.filled(), c.filled);
            EXPECT_EQ(d.empty(), c.filled == 0);
        }
    }
}

TEST_F(MissionDrawTest, ARowOfAMegabyteIsDrawnShortened) {
    ASSERT_TRUE(db->exec("DELETE FROM missions"));
    const auto id = add(3);
    Statement s = db->prepare("UPDATE missions SET text = ? WHERE id = ?");
    // 1 << 20 is 1048576 bytes. The letter x takes one byte, so the cut cannot fall inside a
    // character and the length can be compared exactly.
    s.bind(1, std::string(1 << 20, 'x'));
    s.bind(2, id);
    ASSERT_EQ(s.step(), StepResult::Done);
    const MissionDraw d = drawMissions(*db, 3, log, chance);
    ASSERT_TRUE(d.slots[0]);
    EXPECT_EQ(d.slots[0]->text.size(), maxMissionTextBytes);
}

TEST_F(MissionDrawTest, ABrokenDatabaseDrawsNothing) {
    ASSERT_TRUE(db->exec("DROP TABLE missions"));
    const MissionDraw d = drawMissions(*db, 1, log, chance);
    EXPECT_TRUE(d.empty());
    EXPECT_EQ(d.filled(), 0);
}

TEST_F(MissionDrawTest, AcceptingMakesOnlyThatMissionActiveAtTheDatabaseClock) {
    const std::int64_t a = add(2);
    const std::int64_t b = add(2);
    // Set after the inserts, so this number in date_assigned can only come from the acceptance.
    clock.setUnixSeconds(1800000123);
    EXPECT_TRUE(acceptMission(*db, b));
    EXPECT_EQ(status(b), toInt(MissionStatus::Active));
    EXPECT_EQ(status(a), toInt(MissionStatus::Available));
    {
        // The block ends this statement before the DROP TABLE below: the SELECT may still be open
        // on its second row, and SQLite refuses to drop a table that is being read.
        Statement s = db->prepare("SELECT id, date_assigned FROM missions ORDER BY id");
        ASSERT_EQ(s.step(), StepResult::Row);
        EXPECT_EQ(s.columnInt("date_assigned"), 0);
        ASSERT_EQ(s.step(), StepResult::Row);
        EXPECT_EQ(s.columnInt("date_assigned"), 1800000123);
    }

    // An id without a row and, below, a missing table both come back as false, so a caller cannot
    // tell the two apart.
    EXPECT_FALSE(acceptMission(*db, 999));
    ASSERT_TRUE(db->exec("DROP TABLE missions"));
    EXPECT_FALSE(acceptMission(*db, a));
}

TEST(MissionSlotY, FollowsTheDeviceAndTheBannerRoom) {
    struct Case {
        const char* name;
        DeviceProfile profile;
        double unlockHeight;
        double y1, y2, y3;
    };
    DeviceProfile phone;
    DeviceProfile small;
    small.smallDevice = true;
    DeviceProfile tablet;
    tablet.tablet = true;
    tablet.tabletOffset = 30;
    // The gap between slots is 120 on the phone and 102 on the small device, and grows by a third
    // of unlockHeight: 30 gives 130, 60 on the small device gives 122. Slot 1 does not move with
    // it. On this tablet the three positions lie 10 below the phone's values.
    const Case cases[] = {
        {"phone", phone, 0, 180, 300, 420},        {"phone, ads removed", phone, 30, 180, 310, 440},
        {"small device", small, 0, 180, 282, 384}, {"small device, ads removed", small, 60, 180, 302, 424},
        {"tablet", tablet, 0, 170, 290, 410},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(missionSlotY(1, c.profile, c.unlockHeight, 240), c.y1);
        EXPECT_DOUBLE_EQ(missionSlotY(2, c.profile, c.unlockHeight, 240), c.y2);
        EXPECT_DOUBLE_EQ(missionSlotY(3, c.profile, c.unlockHeight, 240), c.y3);
    }
}

// Level 8 is the highest with a file of its own. Numbers outside 1 to 8 must still give an
// existing name, so 9 and 0 get that of level 1.
TEST(LevelBackgroundFile, LevelsWithoutAPictureShowTheFirst) {
    EXPECT_EQ(levelBackgroundFile(1), "bg1.jpg");
    EXPECT_EQ(levelBackgroundFile(5), "bg5.jpg");
    EXPECT_EQ(levelBackgroundFile(8), "bg8.jpg");
    EXPECT_EQ(levelBackgroundFile(9), "bg1.jpg");
    EXPECT_EQ(levelBackgroundFile(0), "bg1.jpg");
}

TEST(EmptyDrawMessage, DependsOnWhetherEveryLevelIsUnlocked) {
    const EmptyDrawMessage all = emptyDrawMessage(9);
    EXPECT_EQ(all.color, colorTitle);
    EXPECT_EQ(all.text,
              "OMG! You have accepted ALL of the missions in Plumora! \n\n You Win! \n\n Time to complete them and "
              "suggest some more!");
    // 8 is the last value before the winning message at 9; 0 and 1 cover the low end.
    for (int lvl : {0, 1, 8}) {
        const EmptyDrawMessage some = emptyDrawMessage(lvl);
        EXPECT_EQ(some.color, colorFailure);
        EXPECT_EQ(some.text,
                  "There are no more missions available in your level range. \n\nComplete missions from your list "
                  "to advance!");
    }
}

// The slots start at base + n * step: -1100 + 1200 = 100, then 1300 and 2500. The capsule times
// are small offsets on those, and 2550 + 600 (hop) = 3150 for the fall. The slots are ready at
// 2530 + 1200 = 3730, and the back button follows one step later at 4930.
TEST(PresentationTimes, TheTimelineOfTheDraw) {
    const PresentationTimes t = presentationTimes(FastMode::Off);
    EXPECT_EQ(t.base, -1100);
    EXPECT_EQ(t.step, 1200);
    EXPECT_EQ(t.backgroundAndVeil, 0);
    EXPECT_EQ(t.backgroundAndVeilLength, 4800);
    EXPECT_EQ(t.slot1, 100);
    EXPECT_EQ(t.slot2, 1300);
    EXPECT_EQ(t.capsuleRoll2, 1310);
    EXPECT_EQ(t.slot3, 2500);
    EXPECT_EQ(t.capsuleJump3, 2530);
    EXPECT_EQ(t.capsuleRoll3, 2550);
    EXPECT_EQ(t.capsuleFall3, 3150);
    EXPECT_EQ(t.slotsReady, 3730);
    EXPECT_EQ(t.backButton, 4930);
    EXPECT_EQ(t.motion, 1200);
    EXPECT_EQ(t.hop, 600);
    EXPECT_EQ(t.jump, 1);
    EXPECT_EQ(t.emptyMessage, 100);
    EXPECT_EQ(t.emptyButton, 1300);
}

// The same sums with base 1 and step 1 give slots at 2, 3 and 4, ready at 4 + 30 + 1 = 35 and the
// button at 36. Half a step would be 0 in whole numbers, so hop has its own lower limit of 1.
TEST(PresentationTimes, FastModeKeepsTheOrderOfTheSlotsButNotTheWait) {
    const PresentationTimes t = presentationTimes(FastMode::On);
    EXPECT_EQ(t.base, 1);
    EXPECT_EQ(t.step, 1);
    EXPECT_EQ(t.slot1, 2);
    EXPECT_EQ(t.slot2, 3);
    EXPECT_EQ(t.slot3, 4);
    EXPECT_EQ(t.slotsReady, 35);
    EXPECT_EQ(t.backButton, 36);
    EXPECT_EQ(t.motion, 1);
    EXPECT_GE(t.hop, 1);
    EXPECT_LE(t.capsuleFall3, 100);
}

// Both modes keep sceneChange equal to chosenGrows; the fast values are a hundredth of the normal
// ones.
TEST(AcceptTimes, FastModeShortensTheAcceptance) {
    const AcceptTimes normal = acceptTimes(FastMode::Off);
    EXPECT_EQ(normal.othersVanish, 100);
    EXPECT_EQ(normal.chosenGrows, 2000);
    EXPECT_EQ(normal.sceneChange, 2000);
    const AcceptTimes fast = acceptTimes(FastMode::On);
    EXPECT_EQ(fast.othersVanish, 1);
    EXPECT_EQ(fast.chosenGrows, 20);
    EXPECT_EQ(fast.sceneChange, 20);
}

}  // namespace
}  // namespace game
