// The suggestion box and the XP award screen, with the web service played by
// the fake transport.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "app_fixture.hpp"
#include "contrast.hpp"
#include "engine/platform/file_preference_store.hpp"
#include "engine/widget/button.hpp"
#include "engine/widget/table_view.hpp"
#include "engine/widget/text_box.hpp"
#include "game/community/scene_suggest.hpp"
#include "game/community/scene_suggest_xp.hpp"
#include "game/core/navigation.hpp"
#include "game/core/platform.hpp"
#include "game/core/progress.hpp"
#include "game/core/rules/colors.hpp"
#include "game/core/screen_kit.hpp"
#include "game/core/session.hpp"
#include "game/core/sound.hpp"

using namespace testing_support;

namespace {

// Expected both when a text is refused before sending and when the network error appears.
constexpr const char* kNope = "SFX/DingNot.mp3";
constexpr const char* kSuccess = "SFX/awaken01.mp3";
// The sent URL is expected to carry this as its uid parameter, so it has to equal the uid that the
// game under test runs with.
constexpr const char* kUid = "0123456789abcdef0123456789abcdef";

// Sets the web service host that the URL checks expect. The offline tests pass a plain
// HarnessOptions{} instead, which leaves the host at its default, and then the game is expected to
// send no request.
HarnessOptions online(std::string device = "iphone") {
    HarnessOptions o;
    o.device = std::move(device);
    o.settings.webServiceHost = "plumora.test";
    return o;
}

class SuggestTest : public AppFixture {
protected:
    eng::DisplayObject* find(const std::string& name) { return findByName(h->engine().stage().root(), name); }
    // Walks from the object up to the root and fails at the first ancestor that is hidden or
    // nearly transparent, so a child with alpha 1 in a group with alpha 0 counts as not visible. A
    // missing object skips the loop and gives false. Position is not looked at, so an object
    // outside the screen can still pass.
    bool visible(const std::string& name) {
        eng::DisplayObject* o = find(name);
        for (eng::DisplayObject* p = o; p; p = p->parent())
            if (!p->isVisible || p->alpha <= 0.01) return false;
        return o != nullptr;
    }
    // Null when the current scene is of another type, which is why box() tests it before use.
    game::SceneSuggest* scene() {
        return dynamic_cast<game::SceneSuggest*>(app().platform().engine().scenes().current());
    }
    // Throws instead of asserting because the ASSERT macros need a function that returns void.
    // GoogleTest reports the exception as a failure of the running test.
    eng::TextBox& box() {
        auto* s = scene();
        if (!s || !s->textBox()) throw std::runtime_error("no suggestion box shown");
        return *s->textBox();
    }
    // Plays on channels below 5 are dropped, so a sound on channel 4 would not satisfy played().
    std::vector<std::string> effects() {
        std::vector<std::string> out;
        for (const auto& p : h->audio().plays())
            if (p.channel >= 5) out.push_back(p.name);
        return out;
    }
    // Looks at what was recorded since the last clearRecords(). sendSuggestion() clears just
    // before its tap, so a match there comes from the sending or from what followed it.
    bool played(const std::string& name) {
        const auto e = effects();
        return std::find(e.begin(), e.end(), name) != e.end();
    }
    // Starts a new game and enters the suggestion screen. The scene is removed before the
    // transition, so the test does not meet one that was built earlier.
    void enterSuggest(HarnessOptions o = online()) {
        make(std::move(o));
        start();
        app().nav().removeScene("scene_suggest");
        app().nav().sfTrans("scene_suggest");
        // Times are in milliseconds: the length of the transition plus 100 to be past its end,
        // then 1100 more before the screen is used.
        advance(app().nav().sftime + 100);
        advance(1100);
        // A failing ASSERT returns from this helper, not from the test that called it, so the test
        // body runs on after the failure is recorded.
        ASSERT_EQ(app().nav().currentSceneName(), "scene_suggest");
    }
    // The tap has to come first: it gives the box the focus, and the text then goes to whatever
    // has the focus. The whole text arrives as one input, which matters for the line break test.
    void typeSuggestion(const std::string& text) {
        ASSERT_TRUE(run("tap name=suggestionText"));
        h->engine().textInput(text);
    }
    void sendSuggestion(const std::string& text) {
        typeSuggestion(text);
        // Cleared after typing and before the tap, so that sounds from entering the screen or
        // tapping the box cannot pass for the result of sending.
        h->audio().clearRecords();
        ASSERT_TRUE(run("tap \"SEND TO PLUMORA\""));
        advance(600);
    }
    // In xp, -1 means still waiting, 0 rejected, and a positive number the XP awarded. The msid is
    // read as text, although insertSuggestion() binds it as an integer.
    struct Stored {
        std::string text, msid;
        std::int64_t xp;
    };
    std::vector<Stored> stored() {
        std::vector<Stored> out;
        auto db = h->db();
        auto st = db->prepare("SELECT text, msid, xp FROM suggestions ORDER BY id");
        while (st.step() == game::StepResult::Row) out.push_back({st.columnText(0), st.columnText(1), st.columnInt(2)});
        return out;
    }
    // Writes a row straight into the game's table, without the screen or the web service. The
    // datetime uses the same clock and unit as platform().now().
    void insertSuggestion(const std::string& text, std::int64_t xp, std::int64_t msid, std::int64_t datetime) {
        auto db = h->db();
        auto st = db->prepare("INSERT INTO suggestions (text, xp, msid, datetime) VALUES (?, ?, ?, ?)");
        st.bind(1, text);
        st.bind(2, xp);
        st.bind(3, msid);
        st.bind(4, datetime);
        ASSERT_EQ(st.step(), game::StepResult::Done);
    }
};

// ---- The 10-byte and 2000-byte rules ---------------------------------------------

TEST_F(SuggestTest, TooShortOrTooLongIsRefusedAtOnceAndBytesCount) {
    std::string e1000;  // 1000 letters, 2000 bytes
    for (int i = 0; i < 1000; ++i) e1000 += "\xC3\xA9";
    struct Case {
        const char* what;
        std::string text;
        const char* refusal;  // the alert's title; nullptr: sent
    };
    // The lengths sit on both sides of each limit, and the two-byte letters tell bytes from
    // characters. Five such letters are 10 bytes and must pass, though a character count would
    // refuse them. The 2001-byte text has 1001 letters and must be refused, though a character
    // count would let it through.
    const std::vector<Case> cases = {
        {"10 bytes", "Wave twice", nullptr},
        {"9 bytes", "Wave once", "More Please"},
        {"5 letters, 10 bytes", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", nullptr},
        {"5 letters, 9 bytes", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9z", "More Please"},
        {"2000 bytes, each sent as %XX", e1000, nullptr},
        {"2001 bytes", e1000 + "z", "Too Long"},
        {"100 KB", std::string(100000, 'a'), "Too Long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts its own game, so the request count below begins at zero and the index 0
        // is this case's request.
        enterSuggest();
        sendSuggestion(c.text);
        EXPECT_EQ(h->http().requests().size(), c.refusal ? 0u : 1u);
        if (!c.refusal) {
            EXPECT_FALSE(app().platform().engine().scenes().overlay());
            EXPECT_FALSE(box().isShown());
            // Percent encoding turns one byte into at most three characters, so 2000 bytes give at
            // most 6000. That leaves 2192 of the 8192 for the path, the uid and the device
            // details.
            EXPECT_LE(h->http().requests()[0].url.size() - std::string("https://plumora.test").size(), 8192u);
            continue;
        }
        EXPECT_TRUE(played(kNope));
        EXPECT_EQ(app().kit().overlay_title, c.refusal);
        // Building a string from the refusal is allowed here because the cases with a null refusal
        // have left through the continue above.
        EXPECT_EQ(app().kit().overlay_text, std::string(c.refusal) == "More Please"
                                                ? "Mission suggestions must be longer."
                                                : "Mission suggestions must be shorter.");
        EXPECT_FALSE(box().isShown()) << "the native box would float over the alert";
        ASSERT_TRUE(run("tap \"OK\""));
        advance(500);
        EXPECT_TRUE(box().isShown());
        EXPECT_EQ(box().text(), c.text) << "the text stays for the player to change";
        EXPECT_TRUE(visible("SEND TO PLUMORA"));
    }
}

TEST_F(SuggestTest, ALineBreakIsRefusedAndEndsEditing) {
    enterSuggest();
    typeSuggestion("Climb a hill");
    ASSERT_TRUE(box().hasFocus());
    // The break is refused as input and also takes the focus away, so the box must be tapped again
    // before the next input can reach it.
    h->engine().textInput("\n");
    EXPECT_EQ(box().text(), "Climb a hill");
    EXPECT_FALSE(box().hasFocus());
    ASSERT_TRUE(run("tap name=suggestionText"));
    // A break inside a longer input, as in pasted text, refuses that input whole: "and sing" must
    // not be added either.
    h->engine().textInput("\nand sing");
    EXPECT_EQ(box().text(), "Climb a hill");
}

// ---- Sending and its answers -----------------------------------------------------

TEST_F(SuggestTest, SentEncodedStoredAsTypedAndListedWaiting) {
    enterSuggest();
    // Mixes quotes, an ampersand, spaces, a two-byte letter and the marks - _ . ~ so that encoding
    // and storing are tested together. The hex escape must be followed by something that is not a
    // hex digit, since C++ would read such a digit as part of the escape.
    const std::string typed = "It's \"Bob\" & Zo\xC3\xAB's picnic-time_now.~";
    sendSuggestion(typed);
    ASSERT_EQ(h->http().requests().size(), 1u);
    // Spaces become +, and the marks - _ . ~ are escaped too, although many URL encoders leave
    // them alone. The two-byte letter becomes %C3%AB, one escape per byte. The slashes in extra
    // stay as they are.
    EXPECT_EQ(
        h->http().requests()[0].url,
        std::string(
            "https://plumora.test/api/suggest.php?text=It%27s+%22Bob%22+%26+Zo%C3%AB%27s+picnic%2Dtime%5Fnow%2E%7E") +
            "&uid=" + kUid + "&extra=iOS/Apple/iPhone/320/569");
    const auto& headers = h->http().requests()[0].headers;
    // Compares the complete list, so an additional header fails the test as well as a missing one.
    EXPECT_EQ(headers, (std::vector<std::pair<std::string, std::string>>{{"X-Device-Secret", testDeviceSecret}}));
    EXPECT_FALSE(visible("SEND TO PLUMORA")) << "hidden, it cannot be pressed twice";
    EXPECT_FALSE(box().isShown());

    // The marker stands after other text, so the game has to find it within the answer; what
    // follows it becomes the stored msid.
    ASSERT_TRUE(h->http().respond("suggest.php", eng::FakeHttpClient::answer(200, "OK MSID:4711")));
    advance(700);
    // Stops the test here if the row is missing, because the next lines read element 0.
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].text, typed);
    EXPECT_EQ(stored()[0].msid, "4711");
    EXPECT_EQ(stored()[0].xp, -1);
    EXPECT_TRUE(visible("suggestion received"));
    EXPECT_TRUE(visible("SUGGEST ANOTHER"));
    EXPECT_TRUE(played(kSuccess));
    EXPECT_TRUE(h->log().contains("NETWORK RESPONSE MSID:4711"));
    // The cast gives null for a missing object as well as for one of the wrong type, so the
    // assertion below covers both.
    auto* list = dynamic_cast<eng::TableView*>(find("suggestion list"));
    ASSERT_TRUE(list && list->rowCount() == 1 && list->rowGroup(0));
    auto* row = dynamic_cast<eng::Text*>(findByName(*list->rowGroup(0), "suggestion text"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(), typed);
    ASSERT_TRUE(run("expect text \"XP...\""));
    EXPECT_TRUE(h->screenshot(shotPath("suggest_received.png")));

    // Back to the entry state, with the box emptied.
    ASSERT_TRUE(run("tap \"SUGGEST ANOTHER\""));
    advance(1000);
    EXPECT_TRUE(box().isShown());
    EXPECT_EQ(box().text(), "");
    EXPECT_EQ(box().placeholder(), "Enter your mission suggestion here...");
    EXPECT_TRUE(visible("SEND TO PLUMORA"));
    EXPECT_FALSE(visible("suggestion received"));
    EXPECT_FALSE(visible("SUGGEST ANOTHER"));
}

TEST_F(SuggestTest, FailedAnswersStoreNothingAndShowTheNetworkError) {
    struct Case {
        const char* what;
        eng::HttpResponse answer;
    };
    // Covers the separate ways an answer can fail. The HTTP 500 case carries a well-formed MSID,
    // so the status must count before the body is believed, and the last case shows that blanks
    // after the marker are no id.
    const std::vector<Case> cases = {
        {"transport failure", eng::FakeHttpClient::failure("Couldn't connect to server")},
        {"ERROR", eng::FakeHttpClient::answer(200, "ERROR")},
        {"HTTP 500", eng::FakeHttpClient::answer(500, "MSID:12")},
        {"no MSID marker", eng::FakeHttpClient::answer(200, "thanks!")},
        {"nothing after the marker", eng::FakeHttpClient::answer(200, "MSID:  ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        enterSuggest();
        sendSuggestion("Plant a tree in the park");
        // No URL is named, as the game started for this case has a single request waiting.
        ASSERT_TRUE(h->http().respond(c.answer));
        advance(700);
        EXPECT_TRUE(stored().empty());
        EXPECT_TRUE(visible("network error"));
        EXPECT_TRUE(played(kNope));
        EXPECT_TRUE(visible("SUGGEST ANOTHER"));
        EXPECT_FALSE(visible("SEND TO PLUMORA"));
    }
    // Taken after the loop, so it shows the screen of the last case.
    EXPECT_TRUE(h->screenshot(shotPath("suggest_network_error.png")));
}

// Crimson on the blue sky cannot be read: the message glows light enough to be.
TEST_F(SuggestTest, TheNetworkErrorCanBeRead) {
    // Without a web service host the error appears by itself, so no answer has to be played.
    enterSuggest(HarnessOptions{});
    sendSuggestion("Plant a tree in the park");
    advance(1500);
    eng::DisplayObject* message = findByName(h->engine().stage().root(), "network error");
    ASSERT_NE(message, nullptr);
    const TextContrast c = contrastOnScreen(*h, *message);
    // The ratio means something only if the message was found in the picture, so this is checked
    // first.
    ASSERT_TRUE(c.seen);
    EXPECT_GE(c.ratio, 4.5);
}

TEST_F(SuggestTest, OfflineShowsTheNetworkErrorWithoutSending) {
    enterSuggest(HarnessOptions{});
    sendSuggestion("Plant a tree in the park");
    EXPECT_TRUE(h->http().requests().empty());
    EXPECT_TRUE(visible("network error"));
    EXPECT_TRUE(stored().empty());
}

TEST_F(SuggestTest, AnAnswerAfterLeavingIsStoredWithoutAMessage) {
    enterSuggest();
    sendSuggestion("Sing in the shower loudly");
    // The request is still unanswered at this point. The scene is left and then removed, so the
    // handling of the answer must not depend on the scene or its objects still being there.
    app().nav().sfTrans("scene_menu");
    advance(app().nav().sftime + 100);
    app().nav().removeScene("scene_suggest");
    advance(100);
    ASSERT_TRUE(h->http().respond(eng::FakeHttpClient::answer(200, "MSID:9")));
    advance(100);
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].msid, "9");
    // The late answer must not pull the player back to the suggestion screen.
    EXPECT_EQ(app().nav().currentSceneName(), "scene_menu");
}

// ---- The list -------------------------------------------------------------------

TEST_F(SuggestTest, ListShowsWaitingRejectedAndAwardedNewestFirstInTheirColours) {
    for (const char* device : {"iphone", "iphone-notch", "ipad", "android", "android-43"}) {
        SCOPED_TRACE(device);
        make(online(device));
        start();
        const auto now = app().platform().now();
        // The rows must be in the table before the scene is entered, so this test repeats the
        // steps of enterSuggest() with the inserts between them. The datetimes fall by 10 from row
        // to row, so an oldest-first list would come out reversed.
        insertSuggestion("Hug a tree for ten seconds", -1, 1, now - 10);
        insertSuggestion("Count the stars tonight", 0, 2, now - 20);
        insertSuggestion("Write a letter to your future self and hide it somewhere", 5, 3, now - 30);
        app().nav().removeScene("scene_suggest");
        app().nav().sfTrans("scene_suggest");
        advance(app().nav().sftime + 100);
        advance(1100);
        auto* list = dynamic_cast<eng::TableView*>(find("suggestion list"));
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->rowCount(), 3u);
        struct Want {
            const char* text;
            const char* label;
            eng::Color color;
        };
        // One row for each meaning of xp: -1 gives a grey "XP...", 0 a black "0 XP" and 5 a green
        // "5 XP". The text and its label share the colour.
        const Want want[] = {{"Hug a tree for ten seconds", "XP...", {0.5f, 0.5f, 0.5f, 1}},
                             {"Count the stars tonight", "0 XP", {0, 0, 0, 1}},
                             {"Write a letter to your future self and hide it somewhere", "5 XP", {0, 0.6f, 0, 1}}};
        for (std::size_t i = 0; i < 3; ++i) {
            eng::Group* row = list->rowGroup(i);
            ASSERT_NE(row, nullptr);
            auto* text = dynamic_cast<eng::Text*>(findByName(*row, "suggestion text"));
            auto* label = dynamic_cast<eng::Text*>(findByName(*row, "xp label"));
            ASSERT_TRUE(text && label);
            EXPECT_EQ(text->text(), want[i].text);
            EXPECT_EQ(label->text(), want[i].label);
            // The text wraps short of its XP label.
            EXPECT_LT(text->contentBounds().xMax, label->contentBounds().xMin);
            for (auto* t : {text, label}) {
                // Compared with a tolerance because the channels are floating point.
                EXPECT_NEAR(t->color.r, want[i].color.r, 1e-3);
                EXPECT_NEAR(t->color.g, want[i].color.g, 1e-3);
                EXPECT_NEAR(t->color.b, want[i].color.b, 1e-3);
            }
        }
        // The list starts below SEND TO PLUMORA, on a tall screen too.
        ASSERT_NE(find("SEND TO PLUMORA"), nullptr);
        // y grows downwards, so the top of the list must not be less than the bottom of the
        // button.
        EXPECT_GE(list->contentBounds().yMin, find("SEND TO PLUMORA")->contentBounds().yMax);
        // Small devices are expected to show the shorter title.
        const bool small = app().platform().profile.smallDevice;
        ASSERT_TRUE(run(std::string("expect text \"") + (small ? "Suggestion Box" : "Suggest A Mission Idea") + "\""));
        EXPECT_TRUE(h->screenshot(shotPath(std::string("suggest_") + device + ".png")));
    }
}

// ---- The award screen -------------------------------------------------------------

class SuggestXpTest : public SuggestTest {
protected:
    game::SceneSuggestXp* award() {
        return dynamic_cast<game::SceneSuggestXp*>(app().platform().engine().scenes().current());
    }
    // Reads the object's own alpha and ignores its parents, unlike visible(). A missing or hidden
    // object gives 0, so a check for 0 also passes while a line does not exist yet.
    double alphaOf(const std::string& name) {
        eng::DisplayObject* o = find(name);
        return o && o->isVisible ? o->alpha : 0;
    }
    // qv_xp as the next start would read it.
    double storedXp() {
        // A second store opened on the same files sees what has been written to disk, not what the
        // running game holds in memory. A missing value, or one that is not a double, gives -1.
        eng::FilePreferenceStore fresh(h->dataDir() / "prefs", h->log());
        const auto v = fresh.get("app", "qv_xp");
        return v && std::holds_alternative<double>(*v) ? std::get<double>(*v) : -1;
    }
};

TEST_F(SuggestXpTest, AwardLinesButtonAndXpFollowTheTimeline) {
    for (const char* device : {"iphone", "ipad", "android"}) {
        SCOPED_TRACE(device);
        make(online(device));
        start();
        const auto now = app().platform().now();
        insertSuggestion("Bake bread for a neighbour", 5, 1, now);
        insertSuggestion("Learn a word in a new language", 10, 2, now);
        // The awards come from the session, not from the table: the test that ends the game early
        // inserts no rows and still expects the XP.
        app().session().setSuggestionAwards(
            {{"Bake bread for a neighbour", 5}, {"Learn a word in a new language", 10}});
        const auto xp0 = app().progress().prefs.qv_xp.value_or(0);
        // No effect and no duration, so that a transition does not shift the timeline. One
        // millisecond later the scene is current, and the times below count from there.
        app().nav().gotoScene("scene_suggest_xp", eng::SceneEffect::None, 0);
        advance(1);
        ASSERT_NE(award(), nullptr);
        const auto t0 = app().platform().millis();
        // Moves to a time counted from t0 by advancing what is still left, so the steps do not add
        // up their errors. Calls must go forward in time, or the amount turns negative.
        auto at = [&](std::int64_t ms) { advance(t0 + ms - app().platform().millis()); };
        at(3480);
        EXPECT_EQ(alphaOf("award line 1"), 0);
        EXPECT_EQ(app().progress().prefs.qv_xp.value_or(0), xp0);
        at(3520);
        EXPECT_GT(alphaOf("award line 1"), 0);
        EXPECT_EQ(alphaOf("award line 2"), 0);
        at(3990);
        EXPECT_EQ(app().progress().prefs.qv_xp.value_or(0), xp0);
        at(4030);
        EXPECT_GT(alphaOf("award line 2"), 0);
        const auto first = app().progress().prefs.qv_xp.value_or(0) - xp0;
        EXPECT_EQ(first, 5);
        EXPECT_EQ(alphaOf("award button"), 0);
        at(4480);
        // Just before the second step the total must still hold the first award alone; just after
        // it, 5 + 10 = 15.
        EXPECT_EQ(app().progress().prefs.qv_xp.value_or(0), xp0 + first);
        at(4530);
        EXPECT_EQ(app().progress().prefs.qv_xp.value_or(0), xp0 + 15);
        EXPECT_GT(alphaOf("award button"), 0);
        at(5100);
        EXPECT_TRUE(h->log().contains("suggest_xp showing 2 awards"));
        EXPECT_TRUE(h->log().contains("Awarding suggestion XP: 5"));
        EXPECT_TRUE(h->log().contains("Awarding suggestion XP: 10"));
        // The doubled backslashes leave \n and \" in the command itself, where the command's own
        // parser has to turn them into a line break and quotes.
        ASSERT_TRUE(run("expect text \"5 XP AWARDED for: \\n\\\"Bake bread for a neighbour\\\"\""));
        EXPECT_TRUE(h->screenshot(shotPath(std::string("suggest_xp_") + device + ".png")));
        // PLUMORA ! leads back to the menu when no level was reached.
        ASSERT_TRUE(run("tap \"PLUMORA !\""));
        advance(app().nav().sftime + 100);
        EXPECT_EQ(app().nav().currentSceneName(), "scene_menu");
    }
}

TEST_F(SuggestXpTest, ReachingTheThresholdReadsLevelUpAndLeadsToTheLevelUp) {
    make(online());
    start();
    insertSuggestion("Bake bread for a neighbour", 40, 1, app().platform().now());
    // Puts the player exactly 40 short, so the award of 40 lands on the threshold itself: reaching
    // it is enough, without going past it.
    app().progress().prefs.qv_xp = app().progress().xpRequiredForLevelup() - 40;
    app().session().setSuggestionAwards({{"Bake bread for a neighbour", 40}});
    app().nav().gotoScene("scene_suggest_xp", eng::SceneEffect::None, 0);
    // Past the point where the first line's XP is added, at about 4000 ms.
    advance(5000);
    EXPECT_TRUE(app().session().qv_levelup());
    ASSERT_TRUE(run("tap \"LEVEL UP !\""));
    advance(app().nav().sftime + 100);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_levelup_yay");
    // Going to the level-up screen uses up the flag.
    EXPECT_FALSE(app().session().qv_levelup());
}

// The lines add their XP over seconds; a game closed (or suspended, which a
// phone may end without notice) half-way adds the rest then, and only once.
TEST_F(SuggestXpTest, EndingTheGameDuringTheAwardAddsTheRestOnce) {
    // The loop value is itself the command given to run().
    for (const char* how : {"quit", "suspend"}) {
        SCOPED_TRACE(how);
        make(online());
        start();
        app().session().setSuggestionAwards({{"Bake bread for a neighbour", 200}, {"Learn a word", 175}});
        const auto xp0 = app().progress().prefs.qv_xp.value_or(0);
        app().nav().gotoScene("scene_suggest_xp", eng::SceneEffect::None, 0);
        // Well before the first line's XP is due, so the whole 200 + 175 = 375 is still open when
        // the game ends. The assertion below makes sure of that.
        advance(1500);
        ASSERT_EQ(app().progress().prefs.qv_xp.value_or(0), xp0);
        ASSERT_TRUE(run(how));
        // Read from disk, because what the game holds in memory is lost when it closes.
        EXPECT_EQ(storedXp(), xp0 + 375);
        // The lines fading in afterwards add nothing more.
        advance(6000);
        // By now the timeline has run past both lines. If they added their XP again, the total
        // would be xp0 + 750.
        EXPECT_EQ(app().progress().prefs.qv_xp.value_or(0), xp0 + 375);
    }
}

TEST_F(SuggestXpTest, LeavingEarlyStillAddsEveryAward) {
    make(online());
    start();
    app().nav().sfTrans("scene_menu");  // where the back key handler is installed
    advance(app().nav().sftime + 100);
    insertSuggestion("Bake bread for a neighbour", 7, 1, app().platform().now());
    app().session().setSuggestionAwards({{"Bake bread for a neighbour", 7}});
    const auto xp0 = app().progress().prefs.qv_xp.value_or(0);
    app().nav().gotoScene("scene_suggest_xp", eng::SceneEffect::None, 0);
    // Too early for the first line to have appeared, so the 7 XP expected below can come only from
    // leaving the scene.
    advance(1000);
    // The key is sent as a release, and the true result means that the game handled it.
    EXPECT_TRUE(h->engine().key({eng::KeyPhase::Up, "back"}));
    advance(app().nav().sftime + 100);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_menu");
    EXPECT_EQ(app().progress().prefs.qv_xp.value_or(0), xp0 + 7);
}

}  // namespace
