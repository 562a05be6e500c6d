/*
 * Checks the rules for bringing an exported journal into a running game and for writing a journal
 * as an HTML page. Merging is split into three separate decisions: a plan with one step per
 * incoming entry, a merged set of progress values, and a list of levels to unlock. Each is checked
 * on plain values passed in and returned. The page checks search the finished HTML for text that
 * must or must not appear.
 */
#include <gtest/gtest.h>

#include "game/options/rules/journal_rules.hpp"

using namespace game;

namespace {
// Sets just the three values the merge plan depends on; the other fields keep their defaults.
JournalEntry entry(const char* text, std::int64_t level, std::int64_t completed) {
    JournalEntry e;
    e.text = text;
    e.level = level;
    e.date_complete = completed;
    return e;
}
}  // namespace

TEST(JournalMerge, EachIncomingEntryIsSkippedTakenOverOrInserted) {
    using K = MergeKind;
    const struct {
        const char* name;
        std::vector<JournalKey> held;
        std::vector<OpenMission> open;
        std::vector<JournalEntry> incoming;
        // A step holds the entry's position in incoming, the decision, and the id of the row taken
        // over, or 0 for the other kinds. Held keys are compared first, by text and time, so a
        // known entry leaves an open row alone. Open rows must match in text and level; of rows 7
        // and 3 the lower id wins, although 7 is listed first.
        std::vector<MergeStep> steps;
    } cases[] = {
        {"a fresh game takes over its own catalogue rows",
         {},
         {{7, "Smile", 1}, {3, "Smile", 1}, {9, "Call mum", 2}},
         {entry("Smile", 1, 100), entry("Call mum", 2, 200)},
         {{0, K::TakeOver, 3}, {1, K::TakeOver, 9}}},
        {"the same text and completion time is already there",
         {{"Smile", 100}},
         {{7, "Smile", 1}},
         {entry("Smile", 1, 100)},
         {{0, K::AlreadyThere, 0}}},
        {"the same mission done again at another time is another accomplishment",
         {{"Smile", 100}},
         {{7, "Smile", 1}},
         {entry("Smile", 1, 101)},
         {{0, K::TakeOver, 7}}},
        {"a row is taken over once; the second of two goes in a row of its own",
         {},
         {{7, "Smile", 1}},
         {entry("Smile", 1, 100), entry("Smile", 1, 200)},
         {{0, K::TakeOver, 7}, {1, K::Insert, 0}}},
        {"a duplicate inside the file counts once",
         {},
         {},
         {entry("Smile", 1, 100), entry("Smile", 1, 100)},
         {{0, K::Insert, 0}, {1, K::AlreadyThere, 0}}},
        {"a row of another level is not the same mission",
         {},
         {{7, "Smile", 2}},
         {entry("Smile", 1, 100)},
         {{0, K::Insert, 0}}},
        {"the text must agree exactly",
         {{"Smile ", 100}},
         {{7, "smile", 1}},
         {entry("Smile", 1, 100)},
         {{0, K::Insert, 0}}},
        {"an empty journal does nothing", {{"Smile", 100}}, {{7, "Smile", 1}}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(planJournalMerge(c.held, c.open, c.incoming), c.steps);
    }
}

TEST(JournalMerge, ProgressIsNeverLowered) {
    using P = JournalProgress;
    const struct {
        const char* name;
        // The first three values are each merged to the higher one. The last four are two pairs of
        // count and date, and a date travels with its count: 5 on 900 beats 1 on 1900 although its
        // date is earlier.
        P here, incoming, merged;
    } cases[] = {
        {"a fresh game takes the journal's",
         {1, 1, 1, {}, {}, {}, {}},
         {3, 4, 420, 2, 1000, 5, 900},
         {3, 4, 420, 2, 1000, 5, 900}},
        {"a game further on keeps its own",
         {5, 6, 900, 9, 2000, 12, 1900},
         {3, 4, 420, 2, 1000, 5, 900},
         {5, 6, 900, 9, 2000, 12, 1900}},
        {"each value on its own: a higher XP here, a better week there",
         {2, 4, 500, 3, 2000, 1, 1900},
         {3, 3, 420, 2, 1000, 5, 900},
         {3, 4, 500, 3, 2000, 5, 900}},
        {"a record of equal count keeps the game's date",
         {1, 1, 1, 4, 2000, {}, {}},
         {1, 1, 1, 4, 1000, {}, {}},
         {1, 1, 1, 4, 2000, {}, {}}},
        {"absent on both sides stays absent", {}, {}, {}},
        {"a journal without records leaves the game's", {1, 1, 10, 4, 2000, 6, 1900}, {}, {1, 1, 10, 4, 2000, 6, 1900}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The argument order matters on a tie, where the first argument's date is kept.
        EXPECT_EQ(mergeProgress(c.here, c.incoming), c.merged);
    }
}

TEST(JournalMerge, OnlyLockedLevelsTheJournalUnlockedAreUnlocked) {
    const std::vector<JournalLevel> here{{1, "Self", true}, {2, "Family", false}, {3, "Friends", false}};
    // Level 1 is already open, 3 is locked on both sides and 12 doesn't exist here, so 2 alone
    // remains.
    EXPECT_EQ(levelsToUnlock(here, {{1, "Self", true}, {2, "Family", true}, {3, "Friends", false}, {12, "?", true}}),
              (std::vector<std::int64_t>{2}));
    EXPECT_TRUE(levelsToUnlock(here, {{1, "Self", false}}).empty());  // never locked again
}

TEST(JournalPage, TextIsEscapedAndPicturesAreInline) {
    // The ampersands that escaping itself introduces must not be escaped again.
    EXPECT_EQ(htmlEscape("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&#39;");
    // Lengths of one, two and three bytes cover both paddings and none. The last input needs its
    // explicit length because it contains a zero byte, and 0xff would show up a sign-extended
    // char.
    for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
             {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string("\xff\x00\x10", 3), "/wAQ"}})
        EXPECT_EQ(base64(in), out);

    JournalPage page;
    JournalEntry e = entry("<script>alert(1)</script>", 1, 1767300000);
    e.report_text = "\"quoted\" & <b>bold</b>";
    e.report_twitter = "123";
    page.entries = {e, entry("Plain", 1, 1767400000)};
    page.levels = {{1, "Self & co", true}, {2, "Family", false}};
    // Thumbnails are keyed by position in entries, so this one belongs to the script entry and
    // "Plain" has none. The bytes are embedded as they are: "foo" becomes Zm9v.
    page.thumbnails[0] = "foo";
    const std::string html = journalPageHtml(page);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(html.find("&quot;quoted&quot; &amp; &lt;b&gt;bold&lt;/b&gt;"), std::string::npos);
    EXPECT_NE(html.find("Self &amp; co"), std::string::npos);
    EXPECT_EQ(html.find("Family"), std::string::npos);  // a locked level is not listed
    EXPECT_NE(html.find("shared on Twitter"), std::string::npos);
    EXPECT_NE(html.find("src=\"data:image/jpeg;base64,Zm9v\""), std::string::npos);
    // The search starts at "Plain", so it relies on that entry being written after the one with
    // the picture.
    EXPECT_EQ(html.find("<img", html.find("Plain")), std::string::npos);  // no photo, no picture
    EXPECT_EQ(html.find("http"), std::string::npos);                      // nothing fetched
}
