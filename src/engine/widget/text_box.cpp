/*
 * Builds a text box from display objects in the stage's native layer and runs its keyboard focus,
 * line wrapping and caret. The engine's text input target decides who has focus: focus() sets it
 * and dismiss() clears it. Typed text and edit keys change the end of text_, then relayout()
 * rebuilds the lines and places the caret, and emit() tells the listener last. Touch listeners and
 * the blink timer hold weak references to the box, and the box checks its handles before use,
 * because either side can go first.
 */
#include "engine/widget/text_box.hpp"

#include <algorithm>

#include "engine/widget/clip.hpp"
#include "engine/widget/shapes.hpp"
#include "engine/widget/style.hpp"

namespace eng {

namespace {
constexpr double kPadX = 6, kPadY = 5;

// Returns the index just past the UTF-8 code point that starts at i, by skipping continuation
// bytes (10xxxxxx). For a two-byte letter at 0 it returns 2. The caller must pass i below
// s.size(), since the first step is taken unchecked.
std::size_t codepointEnd(const std::string& s, std::size_t i) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    return i;
}
}  // namespace

// onInput is moved out before options_ takes the rest, and text_ copies from options_ because the
// parameter has been moved from by then. This relies on the order in which the class declares its
// members.
TextBox::TextBox(Engine& engine, TextBoxOptions options)
    : isEditable(options.editable),
      onInput(std::move(options.onInput)),
      engine_(engine),
      options_(std::move(options)),
      text_(options_.text) {
    auto& view = engine_.stage().nativeLayer().add<Group>();
    view.name = options_.name.empty() ? "text box" : options_.name;
    view.automationLabel = options_.name;
    view.x = options_.x;
    view.y = options_.y;
    view_ = view.handle<Group>();

    const double w = options_.width, h = options_.height;
    auto& frame = view.add<RoundedRect>(w, h, 6);
    frame.name = "frame";
    frame.shadow = Shadow{0, 1.5, 4, Color{0, 0, 0, 0.25f}};
    const WeakRef<TextBox> weak = life_.weakRef(*this);
    // Returning true keeps the touch from what lies below. A box faded to almost nothing lets a
    // new touch through instead of taking focus.
    frame.onTouch = [weak](DisplayObject& self, const TouchEvent& e) {
        TextBox* box = weak.get();
        if (!box || e.phase != TouchPhase::Began) return true;
        if (self.worldAlpha() <= 0.01) return false;
        box->focus();
        return true;
    };
    frame_ = frame.handle();

    // The group's origin is the box's centre, so the text area starts at minus half the size plus
    // the padding. A 256 by 74 box gets a 244 by 64 area from (-122, -32).
    auto& clip = view.add<ClipGroup>(w - 2 * kPadX, h - 2 * kPadY);
    clip.x = -w / 2 + kPadX;
    clip.y = -h / 2 + kPadY;
    clip.name = "text area";
    clip_ = clip.handle<ClipGroup>();
    auto& lines = clip.add<Group>();
    lines.name = "lines";
    lines_ = lines.handle<Group>();

    TextSpec ph;
    ph.text = options_.placeholder;
    ph.font = options_.font;
    ph.size = options_.fontSize;
    ph.wrapWidth = w - 2 * kPadX;
    auto& placeholder = clip.add<Text>(engine_.graphics(), ph);
    placeholder.anchorX = placeholder.anchorY = 0;
    placeholder.color = style::inkSoft();
    placeholder.name = "placeholder";
    placeholderText_ = placeholder.handle<Text>();

    auto& caret = clip.add<Rect>(1.5, options_.fontSize * 1.2);
    caret.anchorX = caret.anchorY = 0;
    caret.fill = style::blue();
    caret.isVisible = false;
    caret.name = "caret";
    caret_ = caret.handle();

    // These come after the handles are stored, because both return without doing anything when
    // their objects are not there.
    styleFrame();
    relayout();
}

TextBox::~TextBox() {
    // Never leave the engine typing into a dead box.
    if (hasFocus()) engine_.setTextInputTarget(nullptr);
    // From here the weak references give null, so a touch on a leftover object finds no box.
    life_.end();
    if (auto* c = catcher_.get()) c->removeSelf();
    if (auto* v = view_.get()) v->removeSelf();
}

void TextBox::setText(const std::string& t) {
    text_ = t;
    relayout();
}

void TextBox::setPlaceholder(const std::string& p) {
    options_.placeholder = p;
    if (auto* t = placeholderText_.get()) t->setText(p);
    relayout();
}

void TextBox::setFontSize(double size) {
    options_.fontSize = size;
    // The cache is keyed by the text alone, so widths measured at the old size would be taken for
    // the new one.
    widths_.clear();
    if (auto* t = placeholderText_.get()) t->setSize(size);
    relayout();
}

void TextBox::setPosition(double px, double py) {
    options_.x = px;
    options_.y = py;
    if (auto* v = view_.get()) {
        v->x = px;
        v->y = py;
    }
}

void TextBox::show() {
    if (auto* v = view_.get()) v->isVisible = true;
}

void TextBox::hide() {
    dismiss();
    if (auto* v = view_.get()) v->isVisible = false;
}

bool TextBox::isShown() const {
    const Group* v = view_.get();
    return v && v->isVisible;
}

void TextBox::focus() {
    if (hasFocus() || !isShown() || !isEditable) return;
    // One box has the keyboard at a time.
    if (auto* other = dynamic_cast<TextBox*>(engine_.textInputTarget())) other->dismiss();
    // The other box has to be dismissed before this line. Its dismiss() returns early once it is
    // no longer the target, which would leave its caret blinking and its touch catcher in place.
    engine_.setTextInputTarget(this);
    showCatcher(true);
    styleFrame();
    relayout();
    const WeakRef<TextBox> weak = life_.weakRef(*this);
    // The caret is on for a beat, off for the next, counted from the focus:
    // drawn from the time now, so a long wait may pass over the beats.
    constexpr std::int64_t beatMs = 530;
    const std::int64_t since = engine_.clock().millisSinceLaunch();
    // Whole beats since the focus are counted, and even ones show the caret: at 600 ms one beat
    // has passed and it is hidden, at 1100 ms two have and it shows.
    blink_ = engine_.timers().everyRedraw(beatMs, [weak, since, &clock = engine_.clock()] {
        TextBox* box = weak.get();
        if (!box) return;
        if (auto* c = box->caret_.get()) c->isVisible = (clock.millisSinceLaunch() - since) / beatMs % 2 == 0;
    });
    emit(TextBoxPhase::Began);
}

void TextBox::dismiss() {
    if (!hasFocus()) return;
    // The target is cleared first because styleFrame() and relayout() read hasFocus() to draw the
    // unfocused look. It also makes a second dismiss() do nothing, so Ended is sent once per
    // focus.
    engine_.setTextInputTarget(nullptr);
    blink_.cancel();
    showCatcher(false);
    styleFrame();
    relayout();
    emit(TextBoxPhase::Ended);
}

void TextBox::showCatcher(bool on) {
    if (!on) {
        if (auto* c = catcher_.get()) c->removeSelf();
        catcher_.reset();
        return;
    }
    Group* v = view_.get();
    if (!v || catcher_ || !v->parent()) return;
    // A touch anywhere else dismisses the keyboard and still reaches what
    // lies under it.
    const Viewport& vp = engine_.viewport();
    auto c = std::make_unique<Rect>(vp.actualContentWidth, vp.actualContentHeight);
    c->anchorX = c->anchorY = 0;
    c->x = vp.screenOriginX;
    c->y = vp.screenOriginY;
    c->alpha = 0;
    c->isHitTestable = true;
    c->name = "keyboard dismiss area";
    const WeakRef<TextBox> weak = life_.weakRef(*this);
    c->onTouch = [weak](DisplayObject&, const TouchEvent& e) {
        if (e.phase == TouchPhase::Began)
            if (TextBox* box = weak.get()) box->dismiss();
        return false;
    };
    Group* layer = v->parent();
    // Inserting at the box's own index puts the catcher directly beneath it, so a touch on the box
    // meets the frame first and does not dismiss the keyboard.
    const std::size_t at = layer->indexOf(*v).value_or(0);
    catcher_ = layer->insertAt(at, std::move(c)).handle();
}

void TextBox::styleFrame() {
    auto* frame = dynamic_cast<RoundedRect*>(frame_.get());
    if (!frame) return;
    frame->fill = Color{1, 1, 1, 1};
    frame->fillBottom = Color::rgb255(250, 250, 252);
    frame->stroke = hasFocus() ? style::blue() : Color::rgb255(170, 174, 186);
    frame->strokeWidth = hasFocus() ? 1.5 : 1;
}

// Wrapping measures the same runs again on each relayout, so widths are remembered. The cache is
// emptied once it holds more than 512 runs, which bounds its memory while text is being typed.
double TextBox::measure(const std::string& s) {
    if (s.empty()) return 0;
    if (auto it = widths_.find(s); it != widths_.end()) return it->second;
    TextSpec textSpec;
    textSpec.text = s;
    textSpec.font = options_.font;
    textSpec.size = options_.fontSize;
    const double w = engine_.graphics().measureText(textSpec).contentWidth;
    if (widths_.size() > 512) widths_.clear();
    widths_[s] = w;
    return w;
}

// Greedy wrapping, one paragraph per line feed. The result has at least one line: empty text gives
// one empty line, and "a\n" gives "a" and "", which puts the caret on the new line.
std::vector<std::string> TextBox::wrap(const std::string& text, double width) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (true) {
        const std::size_t nl = text.find('\n', pos);
        const std::string para = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        std::string line;
        std::size_t i = 0;
        while (i < para.size()) {
            // The next word with the blanks before it stays with the line.
            std::size_t end = i;
            while (end < para.size() && para[end] == ' ') ++end;
            while (end < para.size() && para[end] != ' ') ++end;
            const std::string piece = para.substr(i, end - i);
            // An empty line takes the piece even when it is too wide, so that the cutting below
            // has something to work on.
            if (measure(line + piece) <= width || line.empty()) {
                line += piece;
                // A word wider than the box is cut where it overflows.
                while (measure(line) > width && line.size() > 1) {
                    // Finds the longest run of whole code points that fits, but takes at least one
                    // so the loop moves forward. If ten equal letters fit, a first word of 25
                    // gives lines of ten and ten and leaves five.
                    std::size_t cut = 0, k = 0;
                    while (k < line.size()) {
                        const std::size_t next = codepointEnd(line, k);
                        if (cut > 0 && measure(line.substr(0, next)) > width) break;
                        cut = next;
                        k = next;
                    }
                    // A single code point wider than the box cannot be split, so it stays as it
                    // is; without this stop the loop would not end.
                    if (cut == 0 || cut >= line.size()) break;
                    lines.push_back(line.substr(0, cut));
                    line = line.substr(cut);
                }
            } else {
                // The blanks at the break are dropped, so the next line starts with the word
                // itself.
                lines.push_back(line);
                std::size_t s = 0;
                while (s < piece.size() && piece[s] == ' ') ++s;
                line = piece.substr(s);
            }
            i = end;
        }
        lines.push_back(line);
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    return lines;
}

void TextBox::relayout() {
    Group* lines = lines_.get();
    ClipGroup* clip = clip_.get();
    if (!lines || !clip) return;
    lines->clear();
    const double innerW = clip->clipWidth, innerH = clip->clipHeight;
    TextSpec textSpec;
    textSpec.font = options_.font;
    textSpec.size = options_.fontSize;
    textSpec.text.assign(1, ' ');  // one blank gives the line height
    const double lineH = engine_.graphics().measureText(textSpec).contentHeight;
    // The two units held back leave room for the 1.5-unit caret after a full line.
    const auto wrapped = wrap(text_, innerW - 2);
    double lastW = 0;
    for (std::size_t i = 0; i < wrapped.size(); ++i) {
        lastW = measure(wrapped[i]);
        // An empty line needs no text object. Its height still counts because y comes from the
        // index, and lastW is already 0, which puts the caret at the left edge.
        if (wrapped[i].empty()) continue;
        textSpec.text = wrapped[i];
        auto& t = lines->add<Text>(engine_.graphics(), textSpec);
        t.anchorX = t.anchorY = 0;
        t.y = static_cast<double>(i) * lineH;
        t.color = style::ink();
    }
    const double total = static_cast<double>(wrapped.size()) * lineH;
    // While typing, the end of the text (where the caret is) stays in view.
    lines->y = hasFocus() && total > innerH ? innerH - total : 0;
    if (auto* ph = placeholderText_.get()) ph->isVisible = text_.empty();
    if (auto* c = caret_.get()) {
        c->x = std::min(lastW, innerW - 2);
        // Places the caret in the last line, a tenth of a line down. With five 17-unit lines in a
        // 64-unit area, the focused text moves to -21 and the caret lands at 48.7.
        c->y = lines->y + total - lineH + lineH * 0.1;
        c->setHeight(lineH * 0.8);
        c->isVisible = hasFocus();
    }
}

void TextBox::emit(TextBoxPhase phase, std::string oldText, std::string typed) {
    // Calls a copy, so a listener may replace onInput or destroy the box without ending the
    // function that is running. Callers emit last for the same reason.
    auto cb = onInput;
    if (!cb) return;
    cb(TextBoxEvent{*this, phase, std::move(oldText), text_, std::move(typed)});
}

void TextBox::onTextInput(const std::string& utf8) {
    if (!isEditable || utf8.empty()) return;
    // The old text is kept for the event, so a listener can refuse the input by passing it to
    // setText(), which sends no event of its own.
    std::string old = text_;
    text_ += utf8;
    relayout();
    emit(TextBoxPhase::Editing, std::move(old), utf8);
}

void TextBox::onEditKey(const std::string& keyName) {
    if (!isEditable) return;
    if (keyName == "backspace") {
        if (text_.empty()) return;
        std::string old = text_;
        // Steps back over continuation bytes to remove one whole code point. In "a" followed by a
        // two-byte letter, cut goes from 2 to 1 and "a" remains.
        std::size_t cut = text_.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(text_[cut]) & 0xC0) == 0x80) --cut;
        text_.erase(cut);
        relayout();
        emit(TextBoxPhase::Editing, std::move(old), "");
        return;
    }
    if (keyName == "return") {
        // The return key types a line feed like any key; a "done" key then
        // also puts the keyboard away. Listeners that want single-line
        // behaviour refuse the line feed in their input event.
        const WeakRef<TextBox> weak = life_.weakRef(*this);
        onTextInput("\n");
        // The listener may have destroyed the box during the input event, so no member may be read
        // before this check.
        if (!weak.get()) return;
        if (options_.returnKey == ReturnKey::Done) dismiss();
    }
}

}  // namespace eng
