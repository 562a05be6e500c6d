#pragma once
#include <memory>
#include <optional>
#include <string>

#include "engine/display/display_object.hpp"
#include "engine/facade/engine.hpp"
#include "engine/platform/device_info.hpp"
#include "engine/platform/work_pool.hpp"
#include "game/core/rules/colors.hpp"

namespace game {

// How a styled text is asked for. Every field may be left out; the defaults
// are those of addStyledText. Numbers that are NaN or infinite count as left out.
struct StyledOptions {
    std::optional<std::string> text;       // " " (one blank); may hold line breaks
    std::optional<double> size;            // 24
    std::optional<std::string> font;       // the bold system font
    std::optional<double> x, y;            // 160, 240: the centre of the main text
    std::optional<double> width;           // when given, every copy wraps at it
    std::optional<eng::TextAlign> align;   // left; only with a width
    std::optional<ColorSpec> textColor;    // white
    std::optional<ColorSpec> shadowColor;  // (0, 0, 0, 0.5)
    std::optional<double> shadowOffset;    // 0; a shadow only above 1
    std::optional<ColorSpec> glowColor;    // (0.5, 0.5, 0.5, 1)
    std::optional<double> glowOffset;      // 0; 1 means 1.5; a glow only above 1
    std::optional<bool> safeAndroid;       // false
    std::optional<double> fontSize;        // the plain text's size; `size` when absent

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
class StyledText : public eng::Group {
public:
    // The options it was built from, with its colours on the 0–1 scale.
    const StyledOptions& options() const { return options_; }
    // Removes all layers; the emptied group stays until its owner removes it.
    // Does nothing once the styled text is no longer in a group.
    void clear();

    const StyledTextStats& stats() const { return stats_; }
    // The layers, or nothing where there is none (or after clear()).
    eng::Handle<eng::Image> shadowLayer() const { return shadow_; }
    eng::Handle<eng::Image> glowLayer() const { return glow_; }
    eng::Handle<eng::Text> mainText() const { return main_; }

    StyledText(eng::Graphics& graphics, eng::LayerCache& layers, eng::WorkPool& work)
        : graphics_(graphics), layers_(layers), work_(work) {}
    const char* typeName() const override { return "styledtext"; }
    std::string label() const override;
    void draw(eng::DrawContext& ctx, const eng::Affine& world, double alpha) override;
    void prepare(eng::DrawContext& ctx, const eng::Affine& world) override;
    // Blurred layers placed but not yet made (they are made when first drawn).
    bool layersPending() const { return !pending_.empty(); }

private:
    friend std::unique_ptr<eng::DisplayObject> makeStyledText(eng::Engine&, StyledOptions, eng::Platform);
    struct PendingLayer {
        eng::Handle<eng::Image> image;
        std::string key;
        double opacity;
        std::vector<double> offsets;
        double dx, dy;
        // Being blurred beside the game; dropped, it is cancelled without
        // waiting, so a text discarded mid-blur never holds the game up.
        eng::BackgroundTask<eng::PixelBuffer> pixels;
    };
    // Makes the main text's glyphs as far as the frame allows, then starts
    // the blurs from them; false while glyphs are left for a later frame.
    bool startWhenGlyphsMade(eng::DrawContext& ctx, const eng::Affine& world);
    void startLayers();
    bool layersReady() const;
    void finishLayers();
    bool blurring_ = false;
    eng::Graphics& graphics_;
    eng::LayerCache& layers_;
    eng::WorkPool& work_;
    std::vector<PendingLayer> pending_;
    StyledOptions options_;
    StyledTextStats stats_;
    eng::Handle<eng::Image> shadow_, glow_;
    eng::Handle<eng::Text> main_;
};

// Builds a styled text on top of `parent`'s children, which owns it, and
// returns it, as Group::add does for every other object. With `safeAndroid`
// on Android the result is a plain eng::Text instead (no layers, no
// options); on iOS the option has no effect.
eng::DisplayObject& addStyledText(eng::Group& parent, eng::Engine& engine, StyledOptions options,
                                  eng::Platform platform);
// The same, built without a parent of its own (for the stage's top layer).
std::unique_ptr<eng::DisplayObject> makeStyledText(eng::Engine& engine, StyledOptions options, eng::Platform platform);

// Builds `old` again from its stored options (after the app comes back and
// snapshot images may be lost): the old object is destroyed (deferred while
// the loop is dispatching, hidden at once), and the new one takes its
// opacity, visibility and name and its place among its siblings, at the
// options' x and y, unscaled. Callers must replace every reference to the
// old object with the returned handle.
//
// Returns nothing when `old` is gone. Anything that is not a styled text (a
// plain text from the Android shortcut, say) has nothing to be rebuilt from
// and is returned as it is.
eng::Handle<eng::DisplayObject> recreateStyledText(eng::Engine& engine, const eng::Handle<eng::DisplayObject>& old,
                                                   eng::Platform platform);

// A colour as the styled text draws it (0–255 colours brought to 0–1).
eng::Color drawColor(const ColorSpec& c);

}  // namespace game
