#pragma once
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/display/display_object.hpp"

namespace eng {

class Engine;
class FileSystem;
class Slider;

// Frames of a slider image sheet in 1x content units, in this order: left
// cap, middle, right cap, fill, handle.
struct SliderSheetLayout {
    struct Frame {
        double x = 0, y = 0, width = 0, height = 0;
    };
    std::array<Frame, 5> frames{};
    double sheetContentWidth = 0, sheetContentHeight = 0;
    // {"frames":[{x,y,width,height} × 5], "sheetContentWidth", "sheetContentHeight"}
    static std::optional<SliderSheetLayout> fromJson(std::string_view json);
    // Reads the layout from the resources ("widget-slider.json" by default).
    static std::optional<SliderSheetLayout> load(const FileSystem& files,
                                                 const std::string& name = "widget-slider.json");
};

enum class SliderPhase { Began, Moved, Ended };

struct SliderEvent {
    Slider& target;
    std::string id;
    int value;  // 0..100
    SliderPhase phase;
};

struct SliderOptions {
    std::string id, name;
    double width = 200;
    int value = 50;
    std::string sheet = "widget-slider.png";
    // The sheet's frames; without them (or without the sheet) the slider is
    // drawn in vectors.
    std::optional<SliderSheetLayout> layout;
    std::function<void(const SliderEvent&)> onChange;
};

// A horizontal slider centred on (x, y). A touch anywhere on it moves the
// handle under the finger; the value follows the handle while dragging. The
// handle travels between the middles of the end caps, so at 0 and 100 it
// covers the track's rounded ends.
class Slider : public Group {
public:
    Slider(Engine& engine, SliderOptions options);

    const std::string& id() const { return options_.id; }
    const char* typeName() const override { return "slider"; }
    std::string label() const override { return options_.name; }
    double width() const override { return options_.width; }
    double height() const override { return height_; }

    int value() const { return value_; }
    void setValue(int v);  // no event

    std::function<void(const SliderEvent&)> onChange;

private:
    bool handleTouch(const TouchEvent& e);
    int valueAt(double contentX, double contentY) const;
    void layout();
    void buildFromSheet(const LoadedImage& img, const SliderSheetLayout& l);
    void buildVector();

    Engine& engine_;
    SliderOptions options_;
    int value_ = 50;
    double height_ = 28;
    bool tracking_ = false;
    double travelStart_ = 0, travelEnd_ = 0;  // handle centre at 0 and 100, local x
    double fillStart_ = 0;
    Handle<DisplayObject> hitArea_, fill_, handle_;
};

}  // namespace eng
