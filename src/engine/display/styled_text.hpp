#pragma once
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/display/display_object.hpp"
#include "engine/display/layer_cache.hpp"
#include "engine/platform/device_info.hpp"
#include "engine/platform/graphics.hpp"
#include "engine/platform/work_pool.hpp"

namespace eng {

// Red, green, blue and alpha on the 0–1 scale, kept as four numbers so that
// a caller's own colour notation (the game writes 0–255 colours) converts
// into it before the text is built.
using StyledColor = std::array<double, 4>;

// How a styled text is asked for. Every field may be left out; the defaults
// are those of addStyledText. Numbers that are NaN or infinite count as left out.
struct StyledOptions {
    std::optional<std::string> text;         // " " (one blank); may hold line breaks
    std::optional<double> size;              // 24
    std::optional<std::string> font;         // the bold system font
    std::optional<double> x, y;              // 160, 240: the centre of the main text
    std::optional<double> width;             // when given, every copy wraps at it
    std::optional<TextAlign> align;          // left; only with a width
    std::optional<StyledColor> textColor;    // white
    std::optional<StyledColor> shadowColor;  // (0, 0, 0, 0.5)
    std::optional<double> shadowOffset;      // 0; a shadow only above 1
    std::optional<StyledColor> glowColor;    // (0.5, 0.5, 0.5, 1)
    std::optional<double> glowOffset;        // 0; 1 means 1.5; a glow only above 1
    std::optional<bool> safeAndroid;         // false
    std::optional<double> fontSize;          // the plain text's size; `size` when absent

    // Kept for the caller; they do not change the composite.
    std::optional<std::string> id;
    std::optional<double> height;
    std::optional<double> anchorX, anchorY;
};

// The bold system font as a resource font name.
inline constexpr const char* kSystemBoldFont = "System-Bold";

// How many copies of the text went into a styled text's layers. The copies
// are stamped from one snapshot of the glyphs, so none of them is ever a
// display object and none outlives the text.
struct StyledTextStats {
    int shadowCopies = 0;
    int glowCopies = 0;
};

// A text with a blurred drop shadow and a blurred glow. Its children are its
// layers, bottom to top: the shadow image (when there is a shadow), the glow
// image (when there is a glow) and the main text. Its origin is the centre of
// the main text.
// What building a styled text draws with: the engine's graphics, the cache
// of blurred layers that screens built again find, and the work pool that
// blurs beside the game.
struct StyledTextServices {
    Graphics& graphics;
    LayerCache& layers;
    WorkPool& work;
};

class StyledText : public Group {
public:
    // The options it was built from.
    const StyledOptions& options() const { return options_; }
    // Removes all layers; the emptied group stays until its owner removes it.
    // Does nothing once the styled text is no longer in a group.
    void clear();

    const StyledTextStats& stats() const { return stats_; }
    // The layers, or nothing where there is none (or after clear()).
    Handle<Image> shadowLayer() const { return shadow_; }
    Handle<Image> glowLayer() const { return glow_; }
    Handle<Text> mainText() const { return main_; }

    StyledText(Graphics& graphics, LayerCache& layers, WorkPool& work)
        : graphics_(graphics), layers_(layers), work_(work) {}
    const char* typeName() const override { return "styledtext"; }
    std::string label() const override;
    void draw(DrawContext& ctx, const Affine& world, double alpha) override;
    void prepare(DrawContext& ctx, const Affine& world) override;
    // Blurred layers placed but not yet made (they are made when first drawn).
    bool layersPending() const { return !pending_.empty(); }
    // Lets go of the layers' pictures and the glyphs: they are taken from
    // the layer cache again, or blurred again, when the text is next drawn
    // (or prepared, while transparent).
    void releasePictures() override;

private:
    friend std::unique_ptr<DisplayObject> makeStyledText(const StyledTextServices&, StyledOptions, Platform);
    // What a layer's picture is made from.
    struct LayerRecipe {
        Handle<Image> image;
        std::string key;
        double opacity;
        std::vector<double> offsets;
        double dx, dy;
    };
    struct PendingLayer {
        LayerRecipe recipe;
        // Being blurred beside the game; dropped, it is cancelled without
        // waiting, so a text discarded mid-blur never holds the game up.
        BackgroundTask<PixelBuffer> pixels;
    };
    // Every pending layer is in the cache: nothing to blur.
    bool layersCached() const;
    // Makes the main text's glyphs as far as the frame allows, then starts
    // the blurs from them; false while glyphs are left for a later frame.
    bool startWhenGlyphsMade(DrawContext& ctx, const Affine& world);
    void startLayers();
    bool layersReady() const;
    void finishLayers();
    bool blurring_ = false;
    Graphics& graphics_;
    LayerCache& layers_;
    WorkPool& work_;
    std::vector<PendingLayer> pending_;
    std::vector<LayerRecipe> recipes_;  // the shadow's and the glow's
    StyledOptions options_;
    StyledTextStats stats_;
    Handle<Image> shadow_, glow_;
    Handle<Text> main_;
};

// Builds a styled text on top of `parent`'s children, which owns it, and
// returns it, as Group::add does for every other object. With `safeAndroid`
// on Android the result is a plain Text instead (no layers, no
// options); on iOS the option has no effect.
DisplayObject& addStyledText(Group& parent, const StyledTextServices& services, StyledOptions options,
                             Platform platform);
// The same, built without a parent of its own (for the stage's top layer).
std::unique_ptr<DisplayObject> makeStyledText(const StyledTextServices& services, StyledOptions options,
                                              Platform platform);

// Builds `old` again from its stored options (after the app comes back and
// snapshot images may be lost): the old object is destroyed (deferred while
// the loop is dispatching, hidden at once), and the new one takes its
// opacity, visibility and name and its place among its siblings, at the
// options' x and y, unscaled; one without a parent goes onto `topLayer`.
// Callers must replace every reference to the old object with the returned
// handle.
//
// Returns nothing when `old` is gone. Anything that is not a styled text (a
// plain text from the Android shortcut, say) has nothing to be rebuilt from
// and is returned as it is.
Handle<DisplayObject> recreateStyledText(const StyledTextServices& services, Group& topLayer,
                                         const Handle<DisplayObject>& old, Platform platform);

}  // namespace eng
