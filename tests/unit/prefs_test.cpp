/*
 * Checks how the preferences are written, loaded, saved and dumped, all against an in-memory
 * store. The tests fill the store through the default writers or by hand, load it into a Prefs
 * whose fields may be absent, and compare fields, raw contents or log lines. Two rules run through
 * them: absent is not the same as 0 or false, and a refused write leaves the stored values as they
 * were. The store's batch counter and write-failure switch carry over from call to call, so a test
 * that needs them sets them before the call it measures.
 */
#include "game/core/rules/prefs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>

namespace game {
namespace {

using eng::PrefValue;

// Passed as the current time wherever a test needs one, so the last-grant default and fallback can
// be compared exactly. It is far below 2 to the 53rd, so the cast to double in the expected values
// loses nothing.
constexpr std::int64_t now = 1700000123;
const std::string app = "app";

// The first-run defaults, written out independently of the key table.
const std::map<std::string, PrefValue> expectedDefaults = {
    {"qv_sound", true},
    {"qv_soundVolume", 0.5},
    {"qv_musicVolume", 0.5},
    {"qv_listInfo", false},
    {"qv_acceptedNotify", false},
    {"qv_askNotifyAfter", 0.0},
    {"qv_askNotifyExtended", 0.0},
    {"qv_checkedNewMissionDate", 0.0},
    {"qv_xp", 0.0},
    {"qv_lvl", 0.0},
    {"qv_lvl_xp", 0.0},
    {"qv_coins", 0.0},
    {"qv_lastAssigned", static_cast<double>(now)},
    {"qv_doublexp", false},
    {"qv_doubletime", false},
    {"qv_perperiod", 1.0},
    {"qv_periodtime", 86400.0},
    {"qv_unlocked", false},
    {"qv_expandedList", true},
    {"qv_reviewed1", false},
    {"qv_reviewAskWhenMA", 3.0},
    {"qv_missionListVersion", 3.0},
    {"qv_mostDayCount", 0.0},
    {"qv_mostDayDate", 0.0},
    {"qv_mostWeekCount", 0.0},
    {"qv_mostWeekDate", 0.0},
    {"qv_newMissionsHighestId", 0.0},
};

// GoogleTest makes a new fixture object for each test, so no test sees the stored values or log
// lines of another.
class PrefsTest : public ::testing::Test {
protected:
    eng::MemoryPreferenceStore store;
    eng::ConsoleLogger log{false, true};

    // A store as the first start leaves it.
    void writeDefaults() { ASSERT_TRUE(writeDefaultPrefs(store, now)); }
    Prefs load() { return loadPrefs(store, now, log); }
};

TEST_F(PrefsTest, FirstStartWritesEveryDefaultInOneBatch) {
    EXPECT_FALSE(storeHasXp(store));
    writeDefaults();
    // All 27 keys must go in together; a split into several batches would raise this count even if
    // the contents came out equal.
    EXPECT_EQ(store.batches, 1);
    EXPECT_EQ(store.raw()[app], expectedDefaults);
    EXPECT_TRUE(storeHasXp(store));

    Prefs p = load();
    EXPECT_EQ(p.qv_lvl, 0);
    EXPECT_EQ(p.qv_lastAssigned, now);
    EXPECT_EQ(p.qv_missionListVersion, 3);
    EXPECT_EQ(p.qv_periodtime, 86400);
    EXPECT_EQ(p.qv_sound, true);
    EXPECT_EQ(p.qv_expandedList, true);
    EXPECT_EQ(p.qv_musicVolume, 0.5);
    // Every key came back, none absent.
    const nlohmann::json dump = toJson(p);
    // An absent field still gets its key in the dump, with null as the value, so the size alone
    // would not show a key that failed to load. The loop does.
    EXPECT_EQ(dump.size(), 27u);
    for (const auto& [key, value] : dump.items()) EXPECT_FALSE(value.is_null()) << key;
}

TEST_F(PrefsTest, StoreHasXpOnlyWhenItIsANumber) {
    store.set(app, "qv_xp", true);
    EXPECT_FALSE(storeHasXp(store));
    store.set(app, "qv_xp", 0.0);
    EXPECT_TRUE(storeHasXp(store));
    // The same key under another name must not be taken for this one: once the app's own qv_xp is
    // erased, the 5.0 beside it leaves the answer false.
    store.set("other", "qv_xp", 5.0);
    store.erase(app, "qv_xp");
    EXPECT_FALSE(storeHasXp(store));
}

TEST_F(PrefsTest, LoadFallbacksAndStoredValues) {
    // One row of the table. The changes are laid over a full set of defaults, so only the keys
    // named in the row differ from a first start.
    struct Case {
        std::string name;
        std::map<std::string, std::optional<PrefValue>> change;  // nullopt erases
        std::function<void(const Prefs&)> check;
    };
    const std::vector<Case> cases = {
        {"no music volume resets both volumes, even a stored sound volume",
         {{"qv_musicVolume", std::nullopt}, {"qv_soundVolume", 0.2}},
         [](const Prefs& p) {
             // The two volumes fall back together: with the music volume missing, the stored sound
             // volume of 0.2 gives way to 0.5 too. The reverse does not hold, as the NaN sound
             // volume further down stays absent.
             EXPECT_EQ(p.qv_musicVolume, 0.5);
             EXPECT_EQ(p.qv_soundVolume, 0.5);
         }},
        {"a volume of 0 stays 0",
         {{"qv_musicVolume", 0.0}, {"qv_soundVolume", 0.0}},
         [](const Prefs& p) {
             EXPECT_EQ(p.qv_musicVolume, 0.0);
             EXPECT_EQ(p.qv_soundVolume, 0.0);
         }},
        {"no expanded-list flag reads as true",
         {{"qv_expandedList", std::nullopt}},
         [](const Prefs& p) { EXPECT_EQ(p.qv_expandedList, true); }},
        {"a stored false expanded-list flag stays false",
         {{"qv_expandedList", false}},
         [](const Prefs& p) { EXPECT_EQ(p.qv_expandedList, false); }},
        {"no last coin grant becomes now",
         {{"qv_lastAssigned", std::nullopt}},
         [](const Prefs& p) { EXPECT_EQ(p.qv_lastAssigned, now); }},
        {"no catalogue version stays absent",
         {{"qv_missionListVersion", std::nullopt}},
         [](const Prefs& p) { EXPECT_EQ(p.qv_missionListVersion, std::nullopt); }},
        {"other absent keys stay absent",
         {{"qv_mostDayDate", std::nullopt}, {"qv_reviewed1", std::nullopt}},
         [](const Prefs& p) {
             EXPECT_EQ(p.qv_mostDayDate, std::nullopt);
             EXPECT_EQ(p.qv_reviewed1, std::nullopt);
         }},
        {"values of the wrong type read as absent",
         {{"qv_xp", true}, {"qv_sound", 1.0}, {"qv_doublexp", 0.0}, {"qv_musicVolume", true}},
         [](const Prefs& p) {
             EXPECT_EQ(p.qv_xp, std::nullopt);
             EXPECT_EQ(p.qv_sound, std::nullopt);
             EXPECT_EQ(p.qv_doublexp, std::nullopt);
             EXPECT_EQ(p.qv_musicVolume, 0.5);  // absent, so the fallback
         }},
        {"whole numbers are rounded",
         {{"qv_xp", 41.6}, {"qv_coins", -0.4}, {"qv_lvl", 2.5}, {"qv_lastAssigned", 1700000000.0}},
         [](const Prefs& p) {
             // 41.6 gives 42, so the fraction is not simply cut off, and 2.5 gives 3, where
             // rounding to the even neighbour would give 2.
             EXPECT_EQ(p.qv_xp, 42);
             EXPECT_EQ(p.qv_coins, 0);
             EXPECT_EQ(p.qv_lvl, 3);
             EXPECT_EQ(p.qv_lastAssigned, 1700000000);
         }},
        {"numbers that are not finite or too large read as absent",
         {{"qv_xp", std::nan("")},
          {"qv_coins", std::numeric_limits<double>::infinity()},
          {"qv_mostDayDate", 1e300},
          {"qv_soundVolume", std::nan("")}},
         [](const Prefs& p) {
             // Converting NaN, infinity or 1e300 to an integer is undefined behaviour in C++, so
             // such values have to be sorted out before the rounding.
             EXPECT_EQ(p.qv_xp, std::nullopt);
             EXPECT_EQ(p.qv_coins, std::nullopt);
             EXPECT_EQ(p.qv_mostDayDate, std::nullopt);
             EXPECT_EQ(p.qv_soundVolume, std::nullopt);
         }},
        // 4.5e18 coins a period overflowed the grant; no stored value may
        // overflow the rules' arithmetic later.
        {"numbers beyond what the game writes read as absent",
         {{"qv_perperiod", 4.5e18}, {"qv_coins", -2e12}, {"qv_periodtime", 1e13}, {"qv_xp", 999999999999.0}},
         [](const Prefs& p) {
             EXPECT_EQ(p.qv_perperiod, std::nullopt);
             EXPECT_EQ(p.qv_coins, std::nullopt);
             EXPECT_EQ(p.qv_periodtime, std::nullopt);
             // The limit works for both signs and, for this key, lies above 999999999999, which is
             // still read in full.
             EXPECT_EQ(p.qv_xp, 999999999999);
         }},
        {"volumes are held between 0 and 1",
         {{"qv_soundVolume", 1e300}, {"qv_musicVolume", -3.0}},
         [](const Prefs& p) {
             // Volumes are clamped where whole numbers are dropped: 1e300 becomes 1.0 here but
             // reads as absent in qv_mostDayDate.
             EXPECT_EQ(p.qv_soundVolume, 1.0);
             EXPECT_EQ(p.qv_musicVolume, 0.0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from the bare defaults, so rows can be added or reordered without one
        // row's changes reaching the next.
        store.raw().clear();
        writeDefaults();
        for (const auto& [key, value] : c.change) {
            if (value)
                store.set(app, key, *value);
            else
                store.erase(app, key);
        }
        c.check(load());
    }
}

TEST_F(PrefsTest, SaveLeavesAbsentKeysUntouched) {
    writeDefaults();
    store.set(app, "qv_mostDayDate", 123.0);
    Prefs p = load();
    // Absent in the struct but 123 in the store: the save must skip the key, neither erasing it
    // nor writing 0.
    p.qv_mostDayDate.reset();
    p.qv_xp = 55;
    p.qv_doublexp = true;
    p.qv_musicVolume = 0.0;
    // writeDefaults has already counted a batch, so the counter goes back to 0 to measure the save
    // alone.
    store.batches = 0;

    ASSERT_TRUE(savePrefs(store, p, log));
    EXPECT_EQ(store.batches, 1);
    EXPECT_TRUE(log.contains("QVE savePrefs"));
    auto& saved = store.raw()[app];
    EXPECT_EQ(saved["qv_mostDayDate"], PrefValue{123.0});
    EXPECT_EQ(saved["qv_xp"], PrefValue{55.0});
    EXPECT_EQ(saved["qv_doublexp"], PrefValue{true});
    EXPECT_EQ(saved.size(), 27u);

    // What was saved loads back as it was (the absent key now reads as stored).
    Prefs again = load();
    p.qv_mostDayDate = 123;
    // This covers the music volume of 0.0 as well, which must come back as 0 and not as the 0.5
    // fallback.
    EXPECT_EQ(again, p);
}

TEST_F(PrefsTest, SaveOfAnOldStoreWritesOnlyWhatItHas) {
    store.set(app, "qv_xp", 10.0);
    // Fallbacks become ordinary fields, so the save makes them permanent: one stored key grows to
    // five, and the other 22 stay unwritten.
    Prefs p = load();  // volumes, last grant and list flag gain fallbacks
    ASSERT_TRUE(savePrefs(store, p, log));
    const std::map<std::string, PrefValue> expected = {{"qv_xp", 10.0},
                                                       {"qv_musicVolume", 0.5},
                                                       {"qv_soundVolume", 0.5},
                                                       {"qv_lastAssigned", static_cast<double>(now)},
                                                       {"qv_expandedList", true}};
    EXPECT_EQ(store.raw()[app], expected);
}

TEST_F(PrefsTest, FailingStoreIsReportedAndChangesNothing) {
    store.failWrites = true;
    EXPECT_FALSE(writeDefaultPrefs(store, now));
    // If part of the refused batch had landed, qv_xp included, the store would pass for one
    // already set up.
    EXPECT_FALSE(storeHasXp(store));

    store.failWrites = false;
    writeDefaults();
    Prefs p = load();
    p.qv_xp = 99;
    store.failWrites = true;
    EXPECT_FALSE(savePrefs(store, p, log));
    EXPECT_EQ(store.raw()[app]["qv_xp"], PrefValue{0.0});
    EXPECT_EQ(log.lines().back(), "QVE savePrefs: the preference store could not be written; the previous values stay");
    // A save beside the game is accepted; its failure is logged the same
    // way when the store learns of it.
    const auto before = log.lines().size();
    // With SaveTiming::Beside the result tells only that the save was taken on, so true comes back
    // although the write fails, and the log is where the failure shows.
    EXPECT_TRUE(savePrefs(store, p, log, SaveTiming::Beside));
    EXPECT_EQ(log.lines().size(), before + 2) << "QVE savePrefs and the failure";
    EXPECT_EQ(log.lines().back(), "QVE savePrefs: the preference store could not be written; the previous values stay");
}

TEST_F(PrefsTest, DebugLoadLogsTheListedKeysOnly) {
    writeDefaults();
    store.erase(app, "qv_unlocked");
    load();
    // Must be empty at this point, since the comparison at the end takes in the whole log and not
    // just the lines of the debug load.
    EXPECT_TRUE(log.lines().empty());

    loadPrefs(store, now, log, DebugLog::On);
    // Order counts, as whole vectors are compared. An erased key is printed as absent rather than
    // skipped.
    const std::vector<std::string> expected = {
        "load qv_sound as true",
        "load qv_listInfo as false",
        "load qv_acceptedNotify as false",
        "load qv_xp as 0",
        "load qv_lvl as 0",
        "load qv_lvl_xp as 0",
        "load qv_lastAssigned as 1700000123",
        "load qv_doublexp as false",
        "load qv_doubletime as false",
        "load qv_unlocked as absent",
    };
    EXPECT_EQ(log.lines(), expected);
}

TEST_F(PrefsTest, JsonDumpShowsAbsentAsNull) {
    // Built by hand without a load, so no fallback fills the fields left unset.
    Prefs p;
    p.qv_xp = 7;
    p.qv_unlocked = true;
    p.qv_musicVolume = 0.25;
    nlohmann::json j = toJson(p);
    EXPECT_EQ(j.size(), 27u);
    EXPECT_EQ(j["qv_xp"], 7);
    EXPECT_EQ(j["qv_unlocked"], true);
    EXPECT_EQ(j["qv_musicVolume"], 0.25);
    EXPECT_TRUE(j["qv_lvl"].is_null());
    EXPECT_TRUE(j["qv_mostWeekDate"].is_null());
}

TEST_F(PrefsTest, MissingDefaultsFillAnEmptyStoreAndKeepReadableValues) {
    ASSERT_TRUE(writeMissingDefaultPrefs(store, now));
    for (const auto& [key, value] : expectedDefaults) EXPECT_EQ(store.get(app, key), value) << key;

    eng::MemoryPreferenceStore damaged;
    damaged.set(app, "qv_lvl", 4.0);
    damaged.set(app, "qv_coins", 9.0);
    ASSERT_TRUE(writeMissingDefaultPrefs(damaged, now));
    EXPECT_EQ(damaged.get(app, "qv_lvl"), PrefValue(4.0));
    EXPECT_EQ(damaged.get(app, "qv_coins"), PrefValue(9.0));
    EXPECT_EQ(damaged.get(app, "qv_xp"), PrefValue(0.0));
    // The two set calls do not raise the counter, so 1 stands for the single write that filled in
    // the other 25 keys.
    EXPECT_EQ(damaged.batches, 1);
}

}  // namespace
}  // namespace game
