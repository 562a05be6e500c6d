/*
 * Decides what the level-up screens offer and where things sit, without drawing anything. Locked
 * levels are read lowest first into slots, a slot rule says which of them may be chosen, and the
 * choice is written back through the level store. The layout functions are plain arithmetic on the
 * device profile and the measured sizes passed in, with y growing downwards; names and paragraphs
 * share one clamping helper that reports when a text doesn't fit its band. The texts are views of
 * string literals, so they stay valid for the whole run.
 */
#include "game/progression/rules/levelup.hpp"

#include "game/core/rules/image_fit.hpp"
#include "game/core/rules/mission_store.hpp"

#include <algorithm>

namespace game {

std::vector<std::string> levelupSelectImages(std::int64_t level) {
    return {levelBackgroundFile(level), bigButtonFile, bigButtonDownFile};
}

std::vector<LevelRow> lowestLockedLevels(Database& db) {
    std::vector<LevelRow> rows;
    // A failed read becomes an empty list here, so callers can't tell it from having no locked
    // level left.
    for (const LevelRecord& l : LevelStore(db).lowestLocked(levelSlotCount).value_or(std::vector<LevelRecord>{}))
        rows.push_back({l.id, l.text});
    return rows;
}

// Rows come lowest id first, so Mastery in slot 1 means no lower level is locked, while in slot 2
// or 3 a lower one still stands above it.
bool levelSlotChoosable(int slot, std::int64_t levelId) { return !(slot > 1 && levelId == masteryLevel); }

bool unlockChosenLevel(Database& db, std::int64_t levelId) { return LevelStore(db).unlockWithMissions(levelId); }

double levelSlotY(int slot, const DeviceProfile& profile, double unlockHeight, double centerY) {
    // On a phone with unlockHeight 30 the step is 120 + 10 = 130, which puts the slots at centerY
    // - 60, + 70 and + 200.
    const double apart = (profile.tablet ? 105 : 120) + unlockHeight / 3;
    return centerY - 60 + (slot - 1) * apart;
}

int levelSlotTextSize(std::string_view name) {
    // Longest limit first, as the first match returns: 20 bytes give 24, 14 give 32, 13 give 44.
    // In UTF-8 an accented letter counts as two or more bytes.
    if (name.size() >= 20) return 24;
    if (name.size() >= 14) return 32;
    return 44;
}

double levelNameCenterY(const std::vector<double>& slotCenters, std::size_t slot, double slotHeight, double titleBottom,
                        double nameHeight, double gap) {
    // at() throws on a slot out of range, which also keeps the unchecked neighbour lookups below
    // within the vector.
    const double center = slotCenters.at(slot);
    // The clear band is the slot cut by the title and by its neighbours' edges. With centres 100
    // and 220, slots 140 high, the title ending at 80 and gap 5, slot 0 runs from 85 to 145; a
    // name 50 high then moves from 100 to 110.
    double top = std::max(center - slotHeight / 2, titleBottom);
    double bottom = center + slotHeight / 2;
    if (slot > 0) top = std::max(top, slotCenters[slot - 1] + slotHeight / 2);
    if (slot + 1 < slotCenters.size()) bottom = std::min(bottom, slotCenters[slot + 1] - slotHeight / 2);
    top += gap;
    bottom -= gap;
    return paragraphCenterWithin(center, nameHeight, top, bottom).value_or((top + bottom) / 2);
}

namespace {
// The order of the tests matters: a tablet ignores the height, and a small device with more than
// 680 of content counts as tall. The net offsets from centerY are 15 for tablets, 0 for tall
// screens, 30 for small devices and 15 otherwise.
double describeBaseY(const DeviceProfile& profile, double actualContentHeight, double centerY) {
    double y = centerY + 20;
    if (profile.tablet)
        y -= 5;
    else if (actualContentHeight > 680)
        y -= 20;
    else if (profile.smallDevice)
        y += 10;
    else
        y -= 5;
    return y;
}
}  // namespace

double describeTextCenterY(const DeviceProfile& profile, double actualContentHeight, double centerY,
                           std::int64_t level) {
    double y = describeBaseY(profile, actualContentHeight, centerY);
    if (level == 1) y -= profile.tablet ? 20 : 30;
    return y;
}

// Off tablets this equals the centre of the level 1 description, so both pages share one centre;
// on tablets it lies 10 higher, as level 1 moves up by just 20 there.
double secondPageCenterY(const DeviceProfile& profile, double actualContentHeight, double centerY) {
    return describeBaseY(profile, actualContentHeight, centerY) - 30;
}

// The smaller y is the higher place: a text ending at 500 with the bottom row at 540 puts the
// button at 540, not 560.
double buttonBelowText(double textBottom, double lastButtonY) { return std::min(textBottom + 60, lastButtonY); }

double describeTextSize(const DeviceProfile& profile) { return profile.tablet || profile.smallDevice ? 18 : 22; }

std::optional<double> paragraphCenterWithin(double designCenter, double height, double top, double bottom) {
    // This test has to come before the clamp, since std::clamp is undefined when its lower bound
    // exceeds the upper. For a band of 100 to 200 and height 60, centres from 130 to 170 are
    // allowed, so 110 becomes 130.
    if (height > bottom - top) return std::nullopt;
    return std::clamp(designCenter, top + height / 2, bottom - height / 2);
}

// ---- Texts ----------------------------------------------------------------------

std::string_view levelupCongratulation() {
    return "Well done, adventurer! You have finished enough missions to move up a level. "
           "Each one asked for a little nerve, and it shows: you are steadier, bolder and more curious "
           "than when you began. Now choose which mission level opens for you next.";
}

std::string_view secondIntroductionPage() {
    return "Every mission you complete earns Experience Points. "
           "Gather enough XP and you level up, opening new horizons to explore. "
           "The higher you climb, the more your missions draw in your family, your friends and the wider world.";
}

std::string_view levelDescription(std::int64_t level) {
    static constexpr std::array<std::string_view, 9> texts{
        // 1 Self
        "Everything starts with you. These first missions are small acts done on purpose: a walk without your "
        "phone, a note to your future self, five minutes facing a fear.\n\n"
        "Each one you finish builds a stronger Self, and Plumora keeps count. Just begin.",
        // 2 Family
        "Family is where your story began, and there is still plenty to learn about it.\n\n"
        "Call the relative you keep meaning to call. Cook a grandparent's recipe. Ask your parents what they "
        "dreamed of at your age.\n\n"
        "Small gestures at home travel further than you would think.",
        // 3 Friends
        "Friends are the family you pick, and friendships grow on time spent together.\n\n"
        "These missions nudge you to plan the dinner, send the silly photo, or finally visit the friend who "
        "moved away.\n\n"
        "Be there for your people and they will be there for you.",
        // 4 The City
        "Your city holds far more than the route between home and work.\n\n"
        "Take a street you have never walked, eat somewhere whose menu you cannot read, sit in a square and "
        "sketch what you see.\n\n"
        "Then look at the place you live with the eyes of a visitor who just arrived.",
        // 5 Nature
        "Step outside. The sky changes by the hour and the trees keep their own calendar.\n\n"
        "These missions send you to parks, rivers, hills and your own back yard: to watch a sunrise, name a "
        "bird, walk barefoot in the grass.\n\n"
        "Breathe slowly. Plumora will wait for you.",
        // 6 Strangers
        "Every stranger carries a story you have not heard yet.\n\n"
        "Praise someone's shoes, ask a shopkeeper about their day, hold the door and say a little more than "
        "thanks.\n\n"
        "A few seconds of warmth can change a stranger's afternoon, and yours as well.",
        // 7 Animals
        "Animals speak without words, if you take the time to listen.\n\n"
        "Walk a shelter dog, fill a bird feeder, learn the name of the cat on your street, spend an hour on a "
        "farm.\n\n"
        "Care for the creatures around you and they will teach you patience and joy.",
        // 8 Adventure
        "Pack light. This level is about going further than usual.\n\n"
        "Take the train to a town you only know by name, sleep under the stars, try the thing you said you "
        "would try one day.\n\n"
        "Bring back stories: Plumora wants to hear every one of them, the good and the muddy.",
        // 9 Mastery
        "You have come a long way to stand here.\n\n"
        "Mastery missions take weeks of effort: learn a skill from scratch, teach what you know, plan "
        "something that needs everything the other levels taught you.\n\n"
        "Take your time and do it well. You are ready. Good luck, master.",
    };
    // Checked before the subtraction, as level 0 would turn into a huge index once cast to an
    // unsigned type. The upper limit has to match the number of texts in the array.
    if (level < 1 || level > 9) return {};
    return texts[static_cast<std::size_t>(level - 1)];
}

}  // namespace game
