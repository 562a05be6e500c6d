#pragma once
#include <functional>
#include <string>

#include "engine/display/display_object.hpp"

namespace eng {

class Engine;
class Switch;

enum class SwitchStyle { Checkbox, Radio };
enum class SwitchState { Off, On };

struct SwitchEvent {
    Switch& target;
    std::string id;
    bool isOn;
};

struct SwitchOptions {
    std::string id;
    std::string name;
    SwitchStyle style = SwitchStyle::Checkbox;
    SwitchState initialState = SwitchState::Off;
    // Radio switches with the same group id are exclusive (empty: the id of
    // the switch's parent group is used, so siblings are exclusive).
    std::string radioGroup;
    double width = 30, height = 30;
    // Pictures for the two states; empty: the stock widget pictures. Missing
    // pictures are drawn in vectors.
    std::string onImage, offImage;
    // A switch that only shows a state (a list row acts instead) ignores touches.
    bool touchable = true;
    std::function<void(const SwitchEvent&)> onPress;
    std::function<void(const SwitchEvent&)> onRelease;
};

// A check box or a radio button centred on (x, y). A press flips a check box
// and turns a radio on (turning the others of its group off); pressing a
// radio that is already on still fires onPress.
class Switch : public Group {
public:
    Switch(Engine& engine, SwitchOptions options);

    const std::string& id() const { return options_.id; }
    const char* typeName() const override { return "switch"; }
    std::string label() const override { return options_.name; }
    double width() const override { return options_.width; }
    double height() const override { return options_.height; }
    void draw(DrawContext& ctx, const Affine& world, double alpha) override;
    void prepare(DrawContext& ctx, const Affine& world) override;
    SwitchStyle switchStyle() const { return options_.style; }
    const std::string& radioGroup() const { return options_.radioGroup; }

    bool isOn() const { return on_; }
    // Sets the state without firing events; a radio turned on turns its
    // group's others off.
    void setState(SwitchState s);
    // Off: the switch only shows its state and lets touches through.
    bool isTouchable = true;

    std::function<void(const SwitchEvent&)> onPress;
    std::function<void(const SwitchEvent&)> onRelease;

private:
    bool handleTouch(const TouchEvent& e);
    void show();
    void turnOffGroupPeers();

    Engine& engine_;
    SwitchOptions options_;
    bool on_ = false;
    bool tracking_ = false;
    Handle<DisplayObject> onFace_, offFace_, hitArea_;
};

}  // namespace eng
