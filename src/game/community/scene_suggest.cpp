/*
 * Runs the screen where a player types a mission idea, sends it and sees earlier ones in a list.
 * The view's widgets are built at creation and start out transparent; each showing refills the
 * list from the database and then fades the widgets in. mode_ steers the rest: sending moves Entry
 * to Sending, the service's answer moves it to Result, and SUGGEST ANOTHER returns it to Entry.
 * Widgets in the view are reached through handles that are tested before use, while the native
 * text box is owned directly and has to be shown and hidden by hand.
 */
#include "game/community/scene_suggest.hpp"

#include <algorithm>

#include "engine/widget/button.hpp"
#include "engine/widget/table_view.hpp"
#include "engine/widget/text_box.hpp"
#include "game/community/one_line_title.hpp"
#include "game/community/rules/suggestions.hpp"
#include "game/core/navigation.hpp"
#include "game/core/platform.hpp"
#include "game/core/progress.hpp"
#include "game/core/rules/colors.hpp"
#include "game/core/rules/text_rules.hpp"
#include "game/core/scene_context.hpp"
#include "game/core/screen_kit.hpp"
#include "game/core/sound.hpp"
#include "game/core/styled_text.hpp"

namespace game {

namespace {

// Used when the box is built; after the first SUGGEST ANOTHER the box keeps laterPlaceholder for
// as long as this scene object lives.
constexpr const char* firstPlaceholder =
    "Submit your Mission Suggestions here and we'll add them to the game for everyone! (If they're good ;)";
constexpr const char* laterPlaceholder = "Enter your mission suggestion here...";
constexpr const char* networkErrorText = "Network error :( \n Please try again later.";
constexpr const char* receivedText =
    "Mission suggestion recieved! \nYou will be awarded XP here if we add it to Plumora.";
constexpr const char* successSound = "SFX/awaken01.mp3";
constexpr double rowHeight = 32;
// Must stay below rowHeight: 27 of the row's 32 units are for the text, which leaves 5 for the
// space around it.
constexpr double rowTextHeight = 27;
// The floor for the shrinking in renderRow: a text that is still too tall at 8 is drawn at 8 all
// the same.
constexpr int minRowTextSize = 8;
constexpr double xpLabelSize = 18;
constexpr std::int64_t fadeMs = 500;

// Gray while waiting, black when not taken, green when awarded. The switch has no default, so a
// compiler can warn when a new state is added; Awarded breaks out to the final return, which also
// gives every path a value.
eng::Color rowColor(SuggestionState s) {
    switch (s) {
        case SuggestionState::Waiting:
            return {0.5f, 0.5f, 0.5f, 1};
        case SuggestionState::NotTaken:
            return {0, 0, 0, 1};
        case SuggestionState::Awarded:
            break;
    }
    return {0, 0.6f, 0, 1};
}

// Makes SEND TO PLUMORA and SUGGEST ANOTHER, which take turns at the same place because both
// callers pass the same y. The label doubles as id and name. The group g holds the button, so
// callers keep a handle rather than this reference.
eng::Button& wideButton(Platform& app, eng::Group& g, const std::string& label, double y,
                        std::function<void(const eng::ButtonEvent&)> onRelease) {
    eng::ButtonOptions o;
    o.id = label;
    o.name = label;
    o.defaultFile = "Button.png";
    o.overFile = "Button_down.png";
    o.width = 254;
    o.height = 40;
    o.label = label;
    o.font = fontButtons;
    o.labelColor = eng::Color{0, 0, 0, 1};
    o.onRelease = std::move(onRelease);
    auto& b = g.add<eng::Button>(app.engine(), std::move(o));
    b.x = app.centerX();
    b.y = y;
    return b;
}

}  // namespace

SceneSuggest::SceneSuggest(SceneContext& c)
    : platform_(c.platform), progress_(c.progress), nav_(c.nav), kit_(c.kit), checks_(c.serverChecks) {}

SceneSuggest::~SceneSuggest() {
    // The row callback captures this. Clearing it means that a table which outlives this
    // destructor body can't call renderRow on a scene that is going away.
    if (eng::TableView* t = list_.get()) t->onRowRender = nullptr;
}

double SceneSuggest::tabletOffset() const { return platform_.profile.tabletOffset; }

void SceneSuggest::create() {
    auto& g = view();
    // Goes into the view before the list and the buttons, so that it lies behind them.
    auto& veil = g.add<eng::Rect>(platform_.actualContentWidth(), platform_.actualContentHeight());
    veil.name = "backdrop";
    veil.fill = drawColor(colorTitle);
    veil.fill.a = 0.6f;
    veil.x = platform_.centerX();
    veil.y = platform_.centerY();
    createList();
    createButtons();
    createTextBox();
}

void SceneSuggest::createTextBox() {
    eng::TextBoxOptions o;
    o.id = "suggestionText";
    o.name = "suggestionText";
    o.x = platform_.centerX();
    o.y = 140 + 2 * tabletOffset();
    o.width = platform_.contentWidth() * 0.8;
    o.height = 74;
    if (platform_.profile.tablet) o.fontSize = 14;
    o.placeholder = firstPlaceholder;
    o.returnKey = eng::ReturnKey::Done;
    o.editable = true;
    o.onInput = [](const eng::TextBoxEvent& e) {
        // No line breaks: the return key ends editing instead.
        if (e.phase == eng::TextBoxPhase::Editing && e.newCharacters.find_first_of("\r\n") != std::string::npos) {
            // Restoring oldText refuses the whole edit, not only the break: pasting "two\nlines"
            // into "abc" leaves "abc".
            e.target.setText(e.oldText);
            e.target.dismiss();
        }
    };
    textBox_ = std::make_unique<eng::TextBox>(platform_.engine(), std::move(o));
    // Hidden at once, as the scene is created before it is on screen; didShow brings the box up.
    textBox_->hide();
}

void SceneSuggest::createButtons() {
    auto& g = view();
    auto& sendButton = wideButton(platform_, g, "SEND TO PLUMORA", 210 + 2 * tabletOffset(),
                                  [this](const eng::ButtonEvent&) { send(); });
    // Starts transparent for didShow to fade in, like the menu button and the list.
    sendButton.alpha = 0;
    send_ = sendButton.handle<eng::Button>();

    auto& menu = kit_.standardButton(g, "MENU", platform_.centerX(), platform_.layout.lastButtonY,
                                     [this](const eng::ButtonEvent&) {
                                         // A second tap while the scene change is under way does
                                         // nothing. willShow clears the flag, so MENU works again
                                         // if this scene object is shown once more.
                                         if (leaving_) return;
                                         leaving_ = true;
                                         kit_.sound().playSFX(kit_.sound().buttonSound);
                                         if (eng::Button* m = menu_.get()) kit_.effectsOn(*m);
                                         nav_.sfTrans(scenes::scene_menu);
                                     });
    menu.name = "MENU";
    menu.alpha = 0;
    menu_ = menu.handle<eng::Button>();
}

// Places the table between the send button and the menu button. It stays empty here; fillList
// supplies the rows.
void SceneSuggest::createList() {
    eng::TableViewOptions o;
    o.id = "suggestionList";
    o.name = "suggestion list";
    o.left = 0;
    o.width = platform_.contentWidth();
    // Never under SEND TO PLUMORA, which keeps its place on a tall screen.
    const double sendBottom = 210 + 2 * tabletOffset() + 20;
    // The larger of two limits wins. With tabletOffset 0, sendBottom is 230 and the second limit
    // 238: a safe origin of 0 gives 280, or 310 on Android, but an origin of -60 gives 220 on iOS,
    // so 238 is used.
    o.top = std::max(platform_.safeScreenOriginY() + 280 + (platform_.isAndroid() ? 30 : 0), sendBottom + 8);
    // Down to just above the bottom button.
    const double bottom = platform_.layout.lastButtonY - 25;
    // With lastButtonY at 440 and top at 280 the height is 440 - 25 - 280 = 135. Where the bottom
    // would lie above the top, the height is 0 instead of negative.
    o.height = std::max(0.0, bottom - o.top);
    o.rowColor = eng::Color{1, 1, 1, 1};
    o.onRowRender = [this](const eng::RowRenderEvent& e) { renderRow(e); };
    auto& t = view().add<eng::TableView>(platform_.engine(), std::move(o));
    t.alpha = 0;
    list_ = t.handle<eng::TableView>();
}

// Rebuilds the list from the database, for willShow and after a confirmed send. Old rows go first,
// so repeated calls don't add duplicates. If the database can't be opened the list is left empty.
void SceneSuggest::fillList() {
    eng::TableView* t = list_.get();
    if (!t) return;
    t->deleteAllRows();
    std::vector<SuggestionRow> rows;
    if (auto db = progress_.openDatabase()) rows = listSuggestions(*db);
    for (auto& r : rows) {
        eng::TableRowOptions ro;
        ro.height = rowHeight;
        ro.isTouchable = false;
        // Each record is moved into its row, because the local vector is gone by the time a row is
        // rendered later; renderRow reads it back from the event.
        ro.params = std::move(r);
        t->insertRow(std::move(ro));
    }
}

// Draws one row: XP label on the right, suggestion text on the left, both in the color of the
// suggestion's state. The label has to exist first because its measured width limits the text.
void SceneSuggest::renderRow(const eng::RowRenderEvent& e) {
    const SuggestionRow* r = e.paramsAs<SuggestionRow>();
    if (!r) return;
    const eng::Color color = rowColor(suggestionState(r->xp));
    // The XP label first: the text wraps short of it, however wide it is.
    auto& label = e.row.add<eng::Text>(
        platform_.graphics(),
        eng::TextSpec{suggestionXpLabel(r->xp), fontSystem, xpLabelSize, std::nullopt, eng::TextAlign::Right});
    label.anchorX = 1;
    label.anchorY = 0.5;
    label.x = e.width - 10;
    label.y = e.height / 2;
    label.color = color;
    label.name = "xp label";

    // The ladder's size, smaller still where our face would need more than
    // the row's text box (27 high) for it.
    int size = static_cast<int>(bodyTextSize(platform_, fontSizeForRowText(r->text, static_cast<int>(tabletOffset()))));
    // The narrower limit wins. In a row 320 wide the label's right edge is at 310; a label 40 wide
    // leaves 310 - 40 - 8 - 10 = 252, less than 320 - 58 = 262, so the text wraps at 252. A label
    // 20 wide would leave 272, and 262 applies. The 10 is the text's left margin, the 8 the gap
    // before the label.
    const double wrap = std::min(e.width - 58, label.x - label.width() - 8 - 10);
    eng::TextSpec textSpec{r->text, fontSystem, static_cast<double>(size), wrap, eng::TextAlign::Left};
    // Goes down one size at a time and measures the wrapped text again, until it is at most 27
    // high or size 8 is reached.
    while (size > minRowTextSize && platform_.graphics().measureText(textSpec).contentHeight > rowTextHeight)
        textSpec.size = --size;
    auto& text = e.row.add<eng::Text>(platform_.graphics(), std::move(textSpec));
    text.anchorX = 0;
    text.anchorY = 0;
    text.x = 10;
    // Depends on the final size, so it has to come after the shrinking loop.
    text.y = suggestionTextTop(r->text, size);
    text.color = color;
    text.name = "suggestion text";
}

// ---- Showing and hiding -----------------------------------------------------------

void SceneSuggest::willShow() {
    leaving_ = false;
    kit_.sound().playSFX(kit_.sound().sceneSound);
    // Read again at every visit, so that changes stored since the last one, such as an XP award,
    // are seen.
    fillList();
}

void SceneSuggest::didShow() {
    // The title is built at the first showing only; later showings find the handle filled and
    // don't stack a second one on top.
    if (!title_.get()) {
        const std::string text = platform_.profile.smallDevice ? "Suggestion Box" : "Suggest A Mission Idea";
        const double size =
            oneLineTitleSize(platform_.graphics(), text, fontTitle, 42, platform_.actualContentWidth() - 16);
        StyledOptions o = titleStyle(text, size, platform_.centerX(), platform_.safeScreenOriginY() + 50);
        auto& t = addStyledText(view(), platform_.engine(), o, platform_.device().platform);
        t.name = "title";
        title_ = t.handle();
    }
    auto& tweens = platform_.engine().tweens();
    // SEND TO PLUMORA joins the fade only in Entry. If the scene is shown again while a send is
    // running or its result is up, the button must not come back. Null entries are skipped.
    for (eng::DisplayObject* o : {static_cast<eng::DisplayObject*>(menu_.get()),
                                  mode_ == Mode::Entry ? static_cast<eng::DisplayObject*>(send_.get()) : nullptr,
                                  static_cast<eng::DisplayObject*>(list_.get())})
        if (o) tweens.to(*o, {.alpha = 1.0}, tweenOptions(fadeMs, 500));
    if (mode_ == Mode::Entry) showTextBox(true);
}

void SceneSuggest::willHide() {
    // A native box floats above every scene.
    showTextBox(false);
}

// Shows or hides the native box. Showing also sets full opacity, because the fade started in send
// may have left the box partly or wholly transparent.
void SceneSuggest::showTextBox(bool shown) {
    if (!textBox_) return;
    if (shown) {
        textBox_->show();
        if (eng::Group* v = textBox_->view()) v->alpha = 1;
    } else {
        textBox_->hide();
    }
}

void SceneSuggest::resume() {
    // The loop goes over pointers so that the handle of each rebuilt text is written back to its
    // member; a stale handle would miss the new object. message_ is empty until a first answer
    // arrives, hence the test.
    for (auto* h : {&title_, &message_}) {
        if (!h->get()) continue;
        *h = recreateStyledText(platform_.engine(), *h, platform_.device().platform);
    }
}

// ---- Sending ---------------------------------------------------------------

void SceneSuggest::send() {
    // Once a send has begun, further taps on the fading button end here, so one entry is submitted
    // once.
    if (mode_ != Mode::Entry || !textBox_) return;
    // Editing is ended before the text is read and checked.
    textBox_->dismiss();
    auto& sound = kit_.sound();
    const std::string text = textBox_->text();
    const bool tooShort = !suggestionLongEnough(text);
    // The service's limit is asked about only when the text is long enough, so a text gets exactly
    // one of the two alerts. mode_ is still Entry here, which lets the player try again.
    if (tooShort || !checks_.suggestionFitsService(text)) {
        // The text stays in the box for the player to change.
        sound.playSFX(sound.nopeSound);
        // The native box would float above the alert, so it is hidden until OK is pressed.
        showTextBox(false);
        overlayAsk_ =
            kit_.showAlert(tooShort ? "More Please" : "Too Long",
                           tooShort ? "Mission suggestions must be longer." : "Mission suggestions must be shorter.",
                           {"OK"}, [this](const eng::ButtonEvent&) {
                               kit_.hideOverlay();
                               if (mode_ == Mode::Entry) showTextBox(true);
                           });
        return;
    }
    sound.playSFX(sound.buttonSound);
    // Set before the fades and the request, since their callbacks and the guard at the top depend
    // on it.
    mode_ = Mode::Sending;
    if (eng::Button* b = send_.get()) {
        kit_.effectsOn(*b);
        platform_.engine().tweens().to(*b, {.alpha = 0.0}, tweenOptions(fadeMs, 0, eng::Easing::Linear, [this] {
            if (eng::Button* s = send_.get()) s->isVisible = false;
        }));
    }
    if (eng::Group* v = textBox_->view())
        platform_.engine().tweens().to(*v, {.alpha = 0.0}, tweenOptions(fadeMs, 0, eng::Easing::Linear, [this] {
            // The player may already have gone on to a new entry when this fade ends. The box is
            // then in use again and must stay visible.
            if (mode_ != Mode::Entry && textBox_) textBox_->hide();
        }));
    submit_ = checks_.submitSuggestion(text, [this](const SubmitResult& r) { showResult(r); });
}

// Called with the service's answer. Success and failure both lead to Result and to SUGGEST
// ANOTHER; they differ in message, colors, sound and whether the list is read again.
void SceneSuggest::showResult(const SubmitResult& result) {
    mode_ = Mode::Result;
    auto& sound = kit_.sound();
    // An answer can arrive before the 500 ms fades end, so button and box are hidden outright to
    // make room for the message.
    if (eng::Button* b = send_.get()) b->isVisible = false;
    if (textBox_) textBox_->hide();
    StyledOptions o;
    o.font = fontRegular;
    o.size = 18;
    o.glowOffset = 1;
    o.align = eng::TextAlign::Center;
    o.x = platform_.centerX();
    o.y = 130 + 2 * tabletOffset();
    if (result.confirmed) {
        o.text = receivedText;
        o.textColor = colorSuccess;
        o.glowColor = colorSuccessGlow;
        o.width = platform_.contentWidth() - 60;
    } else {
        sound.playSFX(sound.nopeSound);
        o.text = networkErrorText;
        o.textColor = colorFailure;
        // Crimson on a blue glow cannot be read: it glows light.
        o.glowColor = colorTitleInverse;
        o.width = platform_.contentWidth() - 40;
    }
    // After a quick SUGGEST ANOTHER and a second send, the previous message may still be fading
    // out; it goes now so that two never overlap.
    if (auto* old = message_.get()) old->removeSelf();
    auto& m = addStyledText(view(), platform_.engine(), o, platform_.device().platform);
    m.name = result.confirmed ? "suggestion received" : "network error";
    m.alpha = 0;
    message_ = m.handle();
    platform_.engine().tweens().to(m, {.alpha = 1.0}, tweenOptions(fadeMs));
    if (result.confirmed) {
        fillList();
        sound.playSFX(sound.loadEffect(successSound));
    }

    if (auto* old = another_.get()) old->removeSelf();
    auto& another = wideButton(platform_, view(), "SUGGEST ANOTHER", 210 + 2 * tabletOffset(),
                               [this](const eng::ButtonEvent&) { suggestAnother(); });
    another.alpha = 0;
    another_ = another.handle<eng::Button>();
    platform_.engine().tweens().to(another, {.alpha = 1.0}, tweenOptions(fadeMs, 100));
}

void SceneSuggest::suggestAnother() {
    // Accepted only while a result is up. Leaving Result at once makes a second tap on the fading
    // button harmless.
    if (mode_ != Mode::Result) return;
    mode_ = Mode::Entry;
    auto& sound = kit_.sound();
    sound.playSFX(sound.buttonSound);
    auto& tweens = platform_.engine().tweens();
    if (eng::Button* b = another_.get()) {
        kit_.effectsOn(*b);
        b->onRelease = nullptr;
        // The lambda holds a copy of the handle, not the member: showResult may have put a new
        // button into another_ before this fade ends, and only the old one may be removed. The
        // message below is treated the same way.
        tweens.to(*b, {.alpha = 0.0}, tweenOptions(fadeMs, 0, eng::Easing::Linear, [h = another_] {
            if (auto* a = h.get()) a->removeSelf();
        }));
    }
    if (auto* m = message_.get())
        tweens.to(*m, {.alpha = 0.0}, tweenOptions(fadeMs, 0, eng::Easing::Linear, [h = message_] {
            if (auto* msg = h.get()) msg->removeSelf();
        }));
    if (textBox_) {
        textBox_->setText("");
        textBox_->setPlaceholder(laterPlaceholder);
        textBox_->show();
        if (eng::Group* v = textBox_->view()) {
            v->alpha = 0;
            // The old widgets fade out from 0 to 500 ms and the new ones start at 400, so the two
            // sets overlap for only 100 ms.
            tweens.to(*v, {.alpha = 1.0}, tweenOptions(fadeMs, 400));
        }
    }
    if (eng::Button* s = send_.get()) {
        // showResult made the button invisible, so opacity alone would not bring it back.
        s->isVisible = true;
        s->alpha = 0;
        tweens.to(*s, {.alpha = 1.0}, tweenOptions(fadeMs, 400));
    }
}

}  // namespace game
