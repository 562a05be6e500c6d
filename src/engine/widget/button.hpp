#pragma once
#include <functional>
#include <optional>
#include <string>

#include "engine/display/display_object.hpp"
#include "engine/widget/shapes.hpp"

namespace eng {

class Engine;
class Button;

enum class ButtonPhase { Press, Release };

struct ButtonEvent {
    Button& target;
    std::string id;
    ButtonPhase phase;
};

// The look of a button drawn without images (alert buttons, and any button
// that names no image file).
struct ButtonShapeStyle {
    Color fillTop = style::blueLight(), fillBottom = style::blueDark();
    Color pressedTop = style::yellowLight(), pressedBottom = style::yellow();
    Color stroke = style::blueDark();
    double cornerRadius = 12;
};

struct ButtonOptions {
    std::string id;
    std::string name;
    // Resource names; both empty draws the vector look of `shape`.
    std::string defaultFile;
    std::string overFile;
    double width = 154, height = 40;
    std::string label;
    std::string font;  // empty: the system face
    double fontSize = 16;
    Color labelColor = style::ink();
    Color labelOverColor = Color{1, 1, 1, 0.8f};
    ButtonShapeStyle shape;
    std::function<void(const ButtonEvent&)> onPress;
    std::function<void(const ButtonEvent&)> onRelease;
};

// A two-image push button centred on (x, y). It fires onRelease only when
// the finger comes up inside it; the pressed image shows while the finger
// is down and inside. Inside a scrolling list a vertical drag hands the
// touch over to the list.
class Button : public Group {
public:
    Button(Engine& engine, ButtonOptions options);
    ~Button() override;

    const std::string& id() const { return options_.id; }
    std::string label() const override { return options_.label; }
    const char* typeName() const override { return "button"; }
    void setLabel(const std::string& text);
    // Swaps the pictures (the game greys buttons out this way).
    void setImages(const std::string& defaultFile, const std::string& overFile);
    bool isPressed() const { return pressed_; }
    double width() const override { return options_.width; }
    double height() const override { return options_.height; }
    void draw(DrawContext& ctx, const Affine& world, double alpha) override;
    void prepare(DrawContext& ctx, const Affine& world) override;

    std::function<void(const ButtonEvent&)> onPress;
    std::function<void(const ButtonEvent&)> onRelease;

private:
    bool handleTouch(const TouchEvent& e);
    void buildFaces();
    void showPressed(bool pressed);
    std::unique_ptr<DisplayObject> makeFace(const std::string& file, bool pressed);

    Engine& engine_;
    ButtonOptions options_;
    Handle<DisplayObject> defaultFace_, overFace_;
    Handle<DisplayObject> hitArea_;
    Handle<Text> labelText_;
    bool pressed_ = false;   // finger down and inside
    bool tracking_ = false;  // this button owns the current touch
};

}  // namespace eng
