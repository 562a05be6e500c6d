#include "game/missions/rules/mission_draw.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "game/core/rules/text_rules.hpp"

namespace game {

int MissionDraw::filled() const {
    return static_cast<int>(std::count_if(slots.begin(), slots.end(), [](const auto& s) { return s.has_value(); }));
}

namespace {

std::optional<DrawnMission> firstRow(Statement& s) {
    if (!s || s.step() != StepResult::Row) return std::nullopt;
    // A row an older version (or a broken import) wrote may hold any length.
    return DrawnMission{s.columnInt("id"), std::string(boundedText(s.columnText("text"), maxMissionTextBytes)),
                        s.columnInt("level")};
}

std::optional<DrawnMission> fromLevel(Database& db, std::int64_t level) {
    Statement s =
        db.prepare("SELECT id, text, level FROM missions WHERE status=1 AND level=? ORDER BY RANDOM() LIMIT 1");
    s.bind(1, level);
    return firstRow(s);
}

std::optional<DrawnMission> fromHighestLevel(Database& db) {
    Statement s =
        db.prepare("SELECT id, text, level FROM missions WHERE status=1 ORDER BY level DESC, RANDOM() LIMIT 1");
    return firstRow(s);
}

std::optional<DrawnMission> fromAnyLevelExcept(Database& db, std::int64_t slot1) {
    Statement s =
        db.prepare("SELECT id, text, level FROM missions WHERE status=1 AND id IS NOT ? ORDER BY RANDOM() LIMIT 1");
    s.bind(1, slot1);
    return firstRow(s);
}

std::optional<DrawnMission> fromLowestLevelExcept(Database& db, std::int64_t slot1, std::int64_t slot2) {
    Statement s = db.prepare(
        "SELECT id, text, level FROM missions WHERE status=1 AND id IS NOT ? AND id IS NOT ? "
        "ORDER BY level, RANDOM() LIMIT 1");
    s.bind(1, slot1);
    s.bind(2, slot2);
    return firstRow(s);
}

}  // namespace

MissionDraw drawMissions(Database& db, std::int64_t qv_lvl, eng::Logger& log) {
    MissionDraw draw;
    auto& [one, two, three] = draw.slots;
    one = fromLevel(db, qv_lvl);
    if (!one) {
        log.line(noMissionInLevelLog);
        one = fromHighestLevel(db);
    }
    if (one) two = fromAnyLevelExcept(db, one->id);
    if (two) three = fromLowestLevelExcept(db, one->id, two->id);
    return draw;
}

bool acceptMission(Database& db, std::int64_t missionId) {
    Statement s = db.prepare("UPDATE missions SET status=2, date_assigned=strftime('%s','now') WHERE id=?");
    if (!s.bind(1, missionId)) return false;
    return s.step() == StepResult::Done && db.changes() > 0;
}

double missionSlotY(int slot, const DeviceProfile& profile, double unlockHeight, double centerY) {
    const double first = centerY - (profile.tablet ? 40 : 60) - profile.tabletOffset;
    const double spacing = 120 + unlockHeight / 3 - (profile.smallDevice ? 18 : 0);
    return first + (slot - 1) * spacing;
}

std::string levelBackgroundFile(std::int64_t qv_lvl) {
    return fmt::format("bg{}.jpg", (qv_lvl < 1 || qv_lvl > 8) ? 1 : qv_lvl);
}

EmptyDrawMessage emptyDrawMessage(std::int64_t qv_lvl_xp) {
    if (qv_lvl_xp == 9)
        return {
            "OMG! You have accepted ALL of the missions in Plumora! \n\n You Win! \n\n Time to complete them and "
            "suggest some more!",
            colorTitle};
    return {
        "There are no more missions available in your level range. \n\nComplete missions from your list to "
        "advance!",
        colorFailure};
}

PresentationTimes presentationTimes(FastMode mode) {
    PresentationTimes t;
    t.base = mode == FastMode::On ? 1 : -1100;
    t.step = mode == FastMode::On ? 1 : 1200;
    const auto beat = [&t](int n) { return t.base + n * t.step; };
    t.motion = t.step;
    t.hop = std::max<std::int64_t>(1, t.step / 2);
    t.jump = 1;

    t.backgroundAndVeil = 0;
    t.backgroundAndVeilLength = 4 * t.step;
    t.slot1 = beat(1);
    t.slot2 = beat(2);
    t.capsuleRoll2 = t.slot2 + 10;
    t.slot3 = beat(3);
    t.capsuleJump3 = t.slot3 + 30;
    t.capsuleRoll3 = t.slot3 + 50;
    t.capsuleFall3 = t.capsuleRoll3 + t.hop;
    t.slotsReady = beat(4) + 30;
    t.backButton = beat(5) + 30;
    t.emptyMessage = t.slot1;
    t.emptyButton = t.slot2;
    return t;
}

AcceptTimes acceptTimes(FastMode mode) {
    if (mode == FastMode::On) return {1, 20, 20};
    return {100, 2000, 2000};
}

}  // namespace game
