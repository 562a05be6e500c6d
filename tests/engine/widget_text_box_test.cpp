/*
 * Drives a text box the way a player would, with taps, typed text and keys sent to the engine, and
 * checks its text, its focus and the events it reports. A tap or focus() gives the box the
 * keyboard, the engine then passes input to it, and each edit comes back through onInput, where a
 * handler may still undo it. The fixture's handler logs the phases and refuses a lone line feed.
 * The last test builds engines of its own to compare the caret after many short frames and after
 * one long wait.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine/widget/button.hpp"
#include "engine/widget/text_box.hpp"
#include "engine_fixture.hpp"

using namespace eng;

namespace {

// A report box that refuses a typed line feed: the return key ends editing.
class TextBoxTest : public EngineFixture {
protected:
    // Declared before the box, so it is destroyed after it: the box's handler writes into this
    // list.
    std::vector<TextBoxPhase> phases;
    // Held by pointer so that a test can destroy the box while the engine runs on.
    std::unique_ptr<TextBox> box;
    void SetUp() override {
        TextBoxOptions o;
        o.id = "report";
        o.x = 160;
        o.y = 200;
        o.width = 256;
        o.height = 74;
        o.placeholder = "report your experience here...";
        o.onInput = [this](const TextBoxEvent& e) {
            phases.push_back(e.phase);
            // The edit is already in the box when this event comes, so refusing it means putting
            // the old text back. Only input that is exactly one line feed matches; a pasted text
            // with line breaks in it does not.
            if (e.phase == TextBoxPhase::Editing && e.newCharacters == "\n") {
                e.target.setText(e.oldText);
                e.target.dismiss();
            }
        };
        box = std::make_unique<TextBox>(engine(), std::move(o));
    }
};

}  // namespace

TEST_F(TextBoxTest, TypedLineFeedIsRefusedWhilePastedLineBreaksStay) {
    engine().tap(160, 200);
    ASSERT_TRUE(box->hasFocus());
    engine().textInput("Hello");
    engine().textInput(" there");
    engine().textInput("\n");
    EXPECT_EQ(box->text(), "Hello there");
    EXPECT_FALSE(box->hasFocus());

    // The return key types the same line feed.
    engine().tap(160, 200);
    engine().key({KeyPhase::Down, "return"});
    EXPECT_EQ(box->text(), "Hello there");
    EXPECT_FALSE(box->hasFocus());

    engine().tap(160, 200);
    // Arrives as one input, so newCharacters is the whole string and not "\n": the handler lets it
    // through and the box keeps its focus.
    engine().textInput("\nfirst line\nsecond line");
    EXPECT_EQ(box->text(), "Hello there\nfirst line\nsecond line");
    EXPECT_TRUE(box->hasFocus());
}

TEST_F(TextBoxTest, InputEventCarriesOldNewAndTypedText) {
    std::vector<std::tuple<std::string, std::string, std::string>> edits;
    // Replaces the fixture's handler, so phases stays empty in this test.
    box->onInput = [&](const TextBoxEvent& e) {
        if (e.phase == TextBoxPhase::Editing) edits.emplace_back(e.oldText, e.newText, e.newCharacters);
    };
    // Set from code, the text reports no Editing event: the first edit expected below is the typed
    // character.
    box->setText("caf");
    box->focus();
    engine().textInput("é");
    engine().key({KeyPhase::Down, "backspace"});
    engine().key({KeyPhase::Down, "backspace"});
    using E = std::tuple<std::string, std::string, std::string>;
    // The é takes two bytes in UTF-8, and one backspace must remove both, or the text would end in
    // a broken character. A deletion reports empty newCharacters.
    EXPECT_EQ(edits, (std::vector<E>{{"caf", "café", "é"}, {"café", "caf", ""}, {"caf", "ca", ""}}))
        << "backspace removes a whole character";
}

TEST_F(TextBoxTest, TapOutsideDismissesAndStillReachesWhatIsThere) {
    int released = 0;
    ButtonOptions o;
    o.label = "LIST";
    o.onRelease = [&](const ButtonEvent&) { ++released; };
    auto& b = stage().sceneLayer().add<Button>(engine(), std::move(o));
    b.x = 160;
    b.y = 400;
    box->focus();
    // The box reaches from y 163 to 237, so this tap is well below it. The one tap must both end
    // the editing and press the button.
    engine().tap(160, 400);
    EXPECT_FALSE(box->hasFocus());
    EXPECT_EQ(released, 1);
    EXPECT_EQ(phases, (std::vector<TextBoxPhase>{TextBoxPhase::Began, TextBoxPhase::Ended}));
}

TEST_F(TextBoxTest, FloatsInTheNativeLayerAndHidingDismisses) {
    ASSERT_NE(box->view(), nullptr);
    EXPECT_EQ(box->view()->parent(), &stage().nativeLayer());
    // Above a scene object at the same place, the box takes the tap.
    bool sceneHit = false;
    // Larger than the 256 by 74 box and centred on the same point, so it lies under every part of
    // it.
    auto& r = stage().sceneLayer().add<Rect>(300, 100);
    r.x = 160;
    r.y = 200;
    r.onTouch = [&](DisplayObject&, const TouchEvent&) { return sceneHit = true; };
    engine().tap(160, 200);
    EXPECT_TRUE(box->hasFocus());
    EXPECT_FALSE(sceneHit);

    box->hide();
    EXPECT_FALSE(box->hasFocus());
    EXPECT_FALSE(box->isShown());
    // The same tap as before: with the box hidden it now falls through to the rectangle.
    engine().tap(160, 200);
    EXPECT_FALSE(box->hasFocus()) << "a hidden box cannot be focused";
    EXPECT_TRUE(sceneHit);
    box->show();
    box->focus();
    EXPECT_TRUE(box->hasFocus());
}

TEST_F(TextBoxTest, DestroyingTheBoxReleasesTheKeyboardAndItsObjects) {
    box->focus();
    ASSERT_EQ(engine().textInputTarget(), box.get());
    const std::size_t before = stage().nativeLayer().numChildren();
    box.reset();
    // The engine keeps a pointer to the focused box, which would dangle if the destructor did not
    // clear it.
    EXPECT_EQ(engine().textInputTarget(), nullptr);
    // Fewer children than before also shows that the box had put something in the layer; the zero
    // below would hold for an empty layer too.
    EXPECT_LT(stage().nativeLayer().numChildren(), before);
    EXPECT_EQ(stage().nativeLayer().numChildren(), 0u);
    engine().textInput("nobody listens");  // must not reach the dead box
    engine().tap(160, 200);
}

TEST_F(TextBoxTest, OnlyOneBoxHasTheKeyboard) {
    TextBoxOptions o;
    o.x = 160;
    o.y = 350;
    std::vector<TextBoxPhase> second;
    o.onInput = [&](const TextBoxEvent& e) { second.push_back(e.phase); };
    TextBox other(engine(), std::move(o));
    box->focus();
    // Taking the focus must end the first box's editing, so that box reports Ended although nobody
    // called dismiss() on it.
    other.focus();
    EXPECT_FALSE(box->hasFocus());
    EXPECT_TRUE(other.hasFocus());
    EXPECT_EQ(phases, (std::vector<TextBoxPhase>{TextBoxPhase::Began, TextBoxPhase::Ended}));
    engine().textInput("x");
    EXPECT_EQ(other.text(), "x");
    EXPECT_EQ(box->text(), "");
}

TEST(TextBoxCaret, BlinksTheSameWhenALongWaitPassesOverItsBeats) {
    // Gives the caret's visibility after span ms and counts the frames it took. Each call builds a
    // fresh engine, so both ways of waiting start from the same state.
    auto caretAfter = [](std::int64_t span, bool frameByFrame, int& frames) {
        HeadlessEngine h(PLUMORA_TEST_RESOURCES);
        TextBoxOptions o;
        o.x = 160;
        o.y = 200;
        o.width = 256;
        o.height = 74;
        TextBox box(h.engine(), std::move(o));
        h.engine().tap(160, 200);
        EXPECT_TRUE(box.hasFocus());
        frames = 0;
        if (frameByFrame) {
            // The last step is cut to what is left, so the clock lands exactly on span: 100 ms is
            // six steps of 16 and one of 4.
            for (std::int64_t left = span; left > 0; left -= 16) {
                h.clock().advance(std::min<std::int64_t>(16, left));
                h.engine().frame();
                ++frames;
            }
        } else {
            advanceFakeClock(h.clock(), h.engine(), span, [&] {
                h.engine().frame();
                ++frames;
            });
        }
        // The caret is found by name, walking the tree from the root; objects that are not a Group
        // have no children to add.
        const DisplayObject* caret = nullptr;
        std::vector<const DisplayObject*> stack{&h.engine().stage().root()};
        while (!stack.empty() && !caret) {
            const DisplayObject* d = stack.back();
            stack.pop_back();
            if (d->name == "caret") caret = d;
            if (auto* g = dynamic_cast<const Group*>(d))
                for (const auto& c : g->children()) stack.push_back(c.get());
        }
        EXPECT_NE(caret, nullptr);
        // EXPECT_NE does not stop the function, so a missing caret must be caught here before it
        // is dereferenced.
        return caret && caret->isVisible;
    };
    for (const std::int64_t span : {100, 529, 530, 1061, 1590, 33333, 60000 * 7 + 3}) {
        int stepped = 0, jumped = 0;
        // The two calls may be evaluated in either order, which does no harm: they share no
        // engine, and each has its own frame counter.
        EXPECT_EQ(caretAfter(span, false, jumped), caretAfter(span, true, stepped)) << span << " ms";
    }
    // A day with the keyboard up: not a frame every beat.
    int jumped = 0;
    // Only the frame count matters here. In steps of 16 ms a day would take 5,400,000 frames.
    caretAfter(86400000, false, jumped);
    EXPECT_LT(jumped, 10);
}
