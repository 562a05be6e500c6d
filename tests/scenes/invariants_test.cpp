// What a monkey's run and every kept script check after each step: a game
// just started breaks none of it, and each way the stored state can go wrong
// is named.
#include <fstream>

#include "app_fixture.hpp"
#include "engine/driver/invariants.hpp"

namespace {

using testing_support::AppHarness;

// Gathers what a game has stored as JSON facts and hands them to an InvariantWatch, which answers
// with a list of faults, empty when all is well. A watch remembers earlier facts, so a value that
// fell, such as XP, shows only from its second check on. The facts come from a running game or,
// for the damaged database, are written by hand.
nlohmann::json factsOf(AppHarness& h) {
    auto j = h.app().storedFacts();
    j["preferences"] = (h.options().dataDir / "prefs").string();
    return j;
}

// The stream is a temporary, closed at the end of the statement, so the bytes are written out
// before the next check looks.
void write(const std::filesystem::path& f, const std::string& bytes) { std::ofstream(f, std::ios::binary) << bytes; }

TEST(Invariants, AStartedGameBreaksNone) {
    AppHarness h;
    h.start();
    const auto facts = factsOf(h);
    ASSERT_TRUE(facts.contains("database"));
    EXPECT_EQ(facts["database"]["integrity"], "ok");
    EXPECT_FALSE(facts["database"]["missions"].empty());
    eng::InvariantWatch watch;
    EXPECT_TRUE(watch.check(facts).empty());
    EXPECT_TRUE(watch.check(factsOf(h)).empty());
}

TEST(Invariants, EachBrokenFactIsNamed) {
    // A JPEG starts with FF D8 and ends with FF D9; the cut photo below lacks the end.
    const std::string jpeg = "\xFF\xD8 a small picture \xFF\xD9";
    struct Case {
        const char* what;
        std::function<void(AppHarness&)> breakIt;
        const char* named;
    } cases[] = {
        {"a status never written", [](AppHarness& h) { h.db()->exec("UPDATE missions SET status=4 WHERE id=7"); },
         "mission 7 has status 4"},
        {"accomplished in a locked level",
         [](AppHarness& h) {
             // Taking the lowest id changes a single mission, so a single fault follows.
             h.db()->exec("UPDATE missions SET status=3 WHERE id=(SELECT min(id) FROM missions WHERE level=2)");
         },
         "Accomplished in level 2, which is locked"},
        {"a photo of no mission",
         [&](AppHarness& h) { write(h.app().platform().files().document("mimage_987654.jpg"), jpeg); },
         "belongs to no mission"},
        {"a photo cut short",
         [](AppHarness& h) { write(h.app().platform().files().document("mimage_3.jpg"), "\xFF\xD8 cut"); },
         "is not a whole JPEG"},
        {"a preference file of the wrong shape",
         [](AppHarness& h) { write(h.options().dataDir / "prefs" / "extra.json", R"({"qv_xp": "ten"})"); },
         "extra.json is not an object"},
        {"a preference file set aside",
         [](AppHarness& h) { write(h.options().dataDir / "prefs" / "qv.json.unreadable-5", "{"); }, "did not parse"},
        {"XP lost", [](AppHarness& h) { h.app().progress().prefs.qv_xp = -5; }, "XP went down from 1 to -5"},
    };
    // Each case has its own game and watch, so no break carries over into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AppHarness h;
        h.start();
        eng::InvariantWatch watch;
        // This check also sets the baseline: the XP of 1 seen here is what -5 is compared with.
        ASSERT_TRUE(watch.check(factsOf(h)).empty());
        c.breakIt(h);
        const auto faults = watch.check(factsOf(h));
        // Exactly one fault: a break must not set off other rules as well.
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_NE(faults[0].find(c.named), std::string::npos) << faults[0];
    }
}

TEST(Invariants, ADamagedDatabaseFailsItsCheck) {
    eng::InvariantWatch watch;
    const auto faults = watch.check({{"database", {{"integrity", "*** in database main ***\nPage 5 is never used"}}}});
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].find("fails its integrity check"), std::string::npos);
    // A check that could not run says nothing.
    EXPECT_TRUE(watch.check({{"database", {{"integrity", nullptr}}}}).empty());
}

}  // namespace
