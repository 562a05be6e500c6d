/*
 * Draws up to three different missions from the available ones and supplies what presenting them
 * needs: positions, image files, the empty-draw message and the timetable. The slots are filled in
 * order, each pick leaving out the ids already drawn, so a filled slot means those before it are
 * filled too. Which candidate wins is up to the caller's pick function. Drawing activates nothing;
 * that takes a separate acceptMission call with the chosen id.
 */
#include "game/missions/rules/mission_draw.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "game/core/rules/image_fit.hpp"
#include "game/core/rules/text_rules.hpp"

namespace game {

int MissionDraw::filled() const {
    return static_cast<int>(std::count_if(slots.begin(), slots.end(), [](const auto& s) { return s.has_value(); }));
}

namespace {

DrawnMission drawn(const MissionRow& r) { return DrawnMission{r.id, r.text, r.level}; }

// One of the rows that pass `keep`, chosen by `pick`; nothing when none does.
template <class Keep>
std::optional<DrawnMission> pickOne(const std::vector<MissionRow>& rows, const PickIndex& pick, Keep keep) {
    std::vector<const MissionRow*> candidates;
    for (const auto& r : rows)
        if (keep(r)) candidates.push_back(&r);
    if (candidates.empty()) return std::nullopt;
    std::size_t i = pick(candidates.size());
    // An index past the end becomes the last candidate: with 3 candidates, a pick of 5 gives index
    // 2.
    if (i >= candidates.size()) i = candidates.size() - 1;
    return drawn(*candidates[i]);
}

}  // namespace

MissionDraw drawMissions(Database& db, std::int64_t qv_lvl, eng::Logger& log, const PickIndex& pick) {
    MissionDraw draw;
    const auto rows = MissionStore(db).available();
    if (!rows || rows->empty()) {
        log.line(noMissionInLevelLog);
        return draw;
    }
    // Plain references: lambdas may not capture structured bindings on every
    // compiler the fuzz build uses.
    auto& one = draw.slots[0];
    auto& two = draw.slots[1];
    auto& three = draw.slots[2];
    one = pickOne(*rows, pick, [&](const MissionRow& r) { return r.level == qv_lvl; });
    if (!one) {
        log.line(noMissionInLevelLog);
        // Without a row at the asked level, the highest level present is used. The list is not
        // empty here, so slot one is now sure to be filled, and the code below dereferences it
        // unchecked.
        std::int64_t highest = rows->front().level;
        for (const auto& r : *rows) highest = std::max(highest, r.level);
        one = pickOne(*rows, pick, [&](const MissionRow& r) { return r.level == highest; });
    }
    two = pickOne(*rows, pick, [&](const MissionRow& r) { return r.id != one->id; });
    if (!two) return draw;
    // Slot three draws from the lowest level among the rows left over: if those have levels 4, 2
    // and 2, the pick is between the two 2s. With only two rows, this stays empty and so does the
    // slot.
    std::optional<std::int64_t> lowest;
    for (const auto& r : *rows)
        if (r.id != one->id && r.id != two->id && (!lowest || r.level < *lowest)) lowest = r.level;
    if (lowest)
        three = pickOne(*rows, pick,
                        [&](const MissionRow& r) { return r.id != one->id && r.id != two->id && r.level == *lowest; });
    return draw;
}

bool acceptMission(Database& db, std::int64_t missionId) { return MissionStore(db).activate(missionId); }

double missionSlotY(int slot, const DeviceProfile& profile, double unlockHeight, double centerY) {
    const double first = centerY - (profile.tablet ? 40 : 60) - profile.tabletOffset;
    // Slots count from 1. With unlockHeight 90, no tablet offset and neither device flag set, the
    // spacing is 150, so slot 1 is at centerY - 60 and slot 3 at centerY + 240.
    const double spacing = 120 + unlockHeight / 3 - (profile.smallDevice ? 18 : 0);
    return first + (slot - 1) * spacing;
}

std::vector<std::string> missionDrawImages(std::int64_t qv_lvl) {
    return {levelBackgroundFile(qv_lvl), bigButtonFile, bigButtonDownFile, capsuleFile, backButtonFile,
            backButtonDownFile};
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
    // Normally beats 1, 2 and 3 fall at 100, 1300 and 2500; in fast mode at 2, 3 and 4.
    const auto beat = [&t](int n) { return t.base + n * t.step; };
    t.motion = t.step;
    // Halving the fast step of 1 gives 0 in integer division, so the hop is held at 1 or more.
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
