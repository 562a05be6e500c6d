#pragma once
#include <memory>
#include <vector>

#include "engine/display/display_object.hpp"
#include "engine/platform/device_info.hpp"

namespace eng {

// The content area mapped to the window: uniform scale with letterboxing.
struct Viewport {
    int pixelWidth = 360, pixelHeight = 640;
    double contentWidth = contentAreaWidth, contentHeight = contentAreaHeight;
    double scale = 1;  // pixels per content unit
    double actualContentWidth = contentAreaWidth, actualContentHeight = contentAreaHeight;
    double screenOriginX = 0, screenOriginY = 0;  // top-left of the window in content units
    double safeAreaTopInset = 0;                  // content units below the window top
    // Where the device screen sits inside the window (window resized to
    // another shape shows the device screen with black bars).
    double offsetX = 0, offsetY = 0;

    // The device screen of pixelWidth × pixelHeight shown in a window of
    // windowWidth × windowHeight (0 = same as the screen).
    static Viewport letterbox(int pixelWidth, int pixelHeight, double safeTopPixels = 0, int windowWidth = 0,
                              int windowHeight = 0);
    double safeScreenOriginY() const { return screenOriginY + safeAreaTopInset; }
    Affine contentToPixels() const {
        return {scale, 0, 0, scale, offsetX - screenOriginX * scale, offsetY - screenOriginY * scale};
    }
    void pixelsToContent(double px, double py, double& cx, double& cy) const {
        cx = (px - offsetX) / scale + screenOriginX;
        cy = (py - offsetY) / scale + screenOriginY;
    }
};

// The root of the display: fixed layers from back to front, deferred
// removal, and touch dispatch with focus.
class Stage {
public:
    Stage();
    ~Stage();

    Group& root() { return *root_; }
    Group& backgroundLayer() { return *background_; }
    Group& sceneLayer() { return *scenes_; }
    Group& overlayLayer() { return *overlay_; }
    Group& hudLayer() { return *hud_; }
    Group& topLayer() { return *top_; }        // effects at the top level of the display
    Group& nativeLayer() { return *native_; }  // native-style boxes and alerts

    // While dispatching, removals are deferred to flush().
    void beginDispatch() { ++dispatchDepth_; }
    void endDispatch() { --dispatchDepth_; }
    bool dispatching() const { return dispatchDepth_ > 0; }
    void deferRemoval(DisplayObject& obj);
    void flush();

    // Routes one touch; returns true when something consumed it.
    bool dispatchTouch(const TouchEvent& e);
    void setFocus(DisplayObject* obj);  // nullptr clears
    DisplayObject* focus() const { return focus_.get(); }
    bool touchesBlocked = false;  // while scenes change

    void draw(Graphics& g, const Viewport& vp, DrawBudget* budget = nullptr);
    void update(std::int64_t nowMs);
    // Some object on the stage is animating().
    bool animating() const;

private:
    bool dispatchTo(DisplayObject& obj, const TouchEvent& e, bool& consumed);
    std::unique_ptr<Group> root_;
    Group* background_;
    Group* scenes_;
    Group* overlay_;
    Group* hud_;
    Group* top_;
    Group* native_;
    int dispatchDepth_ = 0;
    std::vector<Handle<DisplayObject>> pending_;
    Handle<DisplayObject> focus_;
};

}  // namespace eng
