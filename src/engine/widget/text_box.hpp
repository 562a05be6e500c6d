#pragma once
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>
#include "engine/platform/async.hpp"

#include "engine/facade/engine.hpp"

namespace eng {

class TextBox;
class ClipGroup;

enum class TextBoxPhase { Began, Editing, Ended };
enum class ReturnKey { Default, Done };

struct TextBoxEvent {
    TextBox& target;
    TextBoxPhase phase;
    std::string oldText;        // Editing: the text before this input
    std::string newText;        // Editing: the text now in the box
    std::string newCharacters;  // Editing: what was typed or pasted ("" for a deletion)
};

struct TextBoxOptions {
    std::string id, name;
    double x = 160, y = 240;  // centre
    double width = 256, height = 74;
    std::string text;
    std::string placeholder;
    std::string font;  // empty: the system face
    double fontSize = 14;
    ReturnKey returnKey = ReturnKey::Done;
    bool editable = true;
    std::function<void(const TextBoxEvent&)> onInput;
};

// A native-style multi-line input box. Like a phone's native box it floats
// in the stage's native layer above every scene, so the owner hides it
// while something should cover it, and it goes away with its owner (it is
// not part of the scene's group). Input is typed at the end of the text.
class TextBox final : public TextInputTarget {
public:
    TextBox(Engine& engine, TextBoxOptions options);
    ~TextBox() override;
    TextBox(const TextBox&) = delete;
    TextBox& operator=(const TextBox&) = delete;

    const std::string& id() const { return options_.id; }
    const std::string& text() const { return text_; }
    // Replaces the text without an input event (a listener refusing input
    // sets the old text back this way).
    void setText(const std::string& t);
    const std::string& placeholder() const { return options_.placeholder; }
    void setPlaceholder(const std::string& p);
    void setFontSize(double size);
    void setPosition(double x, double y);
    bool isEditable = true;

    void show();
    void hide();  // also dismisses the keyboard
    bool isShown() const;
    // Keyboard focus: typed text and editing keys come here.
    void focus();
    void dismiss();
    bool hasFocus() const { return engine_.textInputTarget() == this; }

    // The box's group in the native layer (fade it, bring it to the front);
    // null once the stage is gone.
    Group* view() const { return view_.get(); }

    std::function<void(const TextBoxEvent&)> onInput;

    void onTextInput(const std::string& utf8) override;
    void onEditKey(const std::string& keyName) override;

private:
    void relayout();
    std::vector<std::string> wrap(const std::string& text, double width);
    double measure(const std::string& s);
    void emit(TextBoxPhase phase, std::string oldText = {}, std::string typed = {});
    void showCatcher(bool on);
    void styleFrame();

    Engine& engine_;
    TextBoxOptions options_;
    std::string text_;
    Handle<Group> view_;
    Handle<DisplayObject> frame_, catcher_, caret_;
    Handle<Group> lines_;
    Handle<Text> placeholderText_;
    Handle<ClipGroup> clip_;
    Timer blink_;
    std::unordered_map<std::string, double> widths_;  // measured runs
    Lifetime life_;                                   // the box's listeners and timers hold weak references to it
};

}  // namespace eng
