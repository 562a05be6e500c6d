#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/display/draw_budget.hpp"
#include "engine/platform/graphics.hpp"

namespace eng {

class Group;
class DisplayObject;
class Stage;

enum class TouchPhase { Began, Moved, Ended, Cancelled };

struct TouchEvent {
    TouchPhase phase = TouchPhase::Began;
    double x = 0, y = 0;            // content units
    double xStart = 0, yStart = 0;  // where the touch began
    int id = 0;
};

// A weak link to a display object: resolves to nothing once the object is
// gone, so callbacks and animations can never touch a destroyed object.
template <class T>
class Handle {
public:
    Handle() = default;
    Handle(std::weak_ptr<DisplayObject*> life) : life_(std::move(life)) {}
    T* get() const {
        auto p = life_.lock();
        return p ? static_cast<T*>(*p) : nullptr;
    }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    template <class U>
    Handle<U> as() const {
        return Handle<U>(life_);
    }
    void reset() { life_.reset(); }
    bool sameAs(const DisplayObject* o) const { return get() == o && o != nullptr; }

private:
    std::weak_ptr<DisplayObject*> life_;
};

struct DrawContext {
    Graphics& graphics;
    Affine contentToPixels;  // maps content units to target pixels
    // What this frame may still make for the first time; none: everything.
    // It lives as long as the draw that carries it.
    DrawBudget* budget = nullptr;
    // The target's pixel rows on show, [first, second). Long texts keep
    // the pictures of their parts only near them; none: they keep them all.
    std::optional<std::pair<double, double>> shownRows;
    bool mayMakeCostly() { return !budget || budget->allows(); }
    // The frame has a deadline (a window's): only then is first drawing
    // spread over frames or done beside the game.
    bool hasDeadline() const { return budget && budget->hasDeadline(); }
    // Time left in this frame for what is not shown yet.
    bool hasSpareTime() const { return budget && budget->hasSpareTime(); }
};

// Base of everything drawn. Exactly one owner: the parent group.
class DisplayObject {
public:
    DisplayObject();
    virtual ~DisplayObject();
    DisplayObject(const DisplayObject&) = delete;
    DisplayObject& operator=(const DisplayObject&) = delete;

    // Properties (content units, degrees, 0..1).
    double x = 0, y = 0;
    double xScale = 1, yScale = 1;
    double rotation = 0;
    double alpha = 1;
    bool isVisible = true;
    double anchorX = 0.5, anchorY = 0.5;
    // Catches touches even where fully transparent (modal veils).
    bool isHitTestable = false;
    std::string name;  // for the automation driver and debugging

    virtual double width() const { return 0; }
    virtual double height() const { return 0; }
    virtual void setWidth(double) {}
    virtual void setHeight(double) {}
    virtual const char* typeName() const { return "object"; }
    // Text shown or label carried, for the automation driver.
    virtual std::string label() const { return {}; }
    // Label used by `tap "..."`; defaults to the shown text.
    std::string automationLabel;

    // Touch listener: return true to consume the touch.
    std::function<bool(DisplayObject& self, const TouchEvent&)> onTouch;
    // Called for every frame with the frame time in ms (emitters, spinners).
    virtual void update(std::int64_t /*nowMs*/) {}
    // True while update() must run every frame to give the same result
    // (motion integrated step by step, a callback due at a set time). Work
    // that only depends on the time given (a spinner, particles) is not.
    virtual bool animating() const { return false; }

    Group* parent() const { return parent_; }
    template <class T = DisplayObject>
    Handle<T> handle() {
        return Handle<T>(std::weak_ptr<DisplayObject*>(life_));
    }

    // Detaches and destroys the object; deferred while the loop is
    // dispatching (the object is hidden at once).
    void removeSelf();
    void toFront();
    void toBack();

    Affine localTransform() const { return Affine::make(x, y, xScale, yScale, rotation); }
    Affine worldTransform() const;
    // Content-space bounding box (axis-aligned) of the object as drawn.
    struct Bounds {
        double xMin, yMin, xMax, yMax;
    };
    virtual Bounds contentBounds() const;
    bool visibleInTree() const;
    double worldAlpha() const;

    // Point in content units lies inside this object's own rectangle.
    virtual bool containsPoint(double cx, double cy) const;

    virtual void draw(DrawContext& ctx, const Affine& world, double alpha) = 0;
    // Makes ahead, in a frame's spare time, the first pictures of something
    // not shown yet (fully transparent, about to fade in), with the
    // transform it would be drawn with.
    virtual void prepare(DrawContext& ctx, const Affine& world) { (void)ctx, (void)world; }
    // Lets go of the textures of pictures it can make or load again, keeping
    // its size and place: a screen nobody sees need not hold them. They
    // come back before they are seen (see Image::pictureName).
    virtual void releasePictures() {}

protected:
    // Quad of the object's own rectangle in local coordinates.
    void localRect(double& left, double& top) const {
        left = -width() * anchorX;
        top = -height() * anchorY;
    }

private:
    friend class Group;
    Group* parent_ = nullptr;  // non-owning back pointer
    std::shared_ptr<DisplayObject*> life_;
};

class Group : public DisplayObject {
public:
    Group() {
        anchorX = 0;
        anchorY = 0;
    }
    ~Group() override;

    template <class T, class... Args>
    T& add(Args&&... args) {
        auto obj = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *obj;
        insert(std::move(obj));
        return ref;
    }
    DisplayObject& insert(std::unique_ptr<DisplayObject> child);
    DisplayObject& insertAt(std::size_t index, std::unique_ptr<DisplayObject> child);
    // Moves a child of another group into this one (on top), keeping it alive.
    void adopt(DisplayObject& child);
    std::unique_ptr<DisplayObject> detach(DisplayObject& child);
    void clear();

    std::size_t numChildren() const { return children_.size(); }
    DisplayObject& child(std::size_t i) const { return *children_[i]; }
    const std::vector<std::unique_ptr<DisplayObject>>& children() const { return children_; }
    std::optional<std::size_t> indexOf(const DisplayObject& c) const;

    const char* typeName() const override { return "group"; }
    double width() const override;
    double height() const override;
    Bounds contentBounds() const override;
    bool containsPoint(double, double) const override { return false; }
    // Whether touches at this content point may reach the children at all
    // (a clipping group refuses points outside what it shows).
    virtual bool acceptsTouchAt(double /*cx*/, double /*cy*/) const { return true; }
    void draw(DrawContext& ctx, const Affine& world, double alpha) override;
    void prepare(DrawContext& ctx, const Affine& world) override;
    void releasePictures() override;

    // Set on the stage's root: where deferred removals go.
    Stage* stage = nullptr;

protected:
    std::vector<std::unique_ptr<DisplayObject>> children_;
};

class Rect : public DisplayObject {
public:
    Rect(double w = 0, double h = 0) : w_(w), h_(h) {}
    Color fill{1, 1, 1, 1};
    std::optional<Color> stroke;
    double strokeWidth = 0;
    double cornerRadius = 0;
    double width() const override { return w_; }
    double height() const override { return h_; }
    void setWidth(double w) override { w_ = w; }
    void setHeight(double h) override { h_ = h; }
    const char* typeName() const override { return "rect"; }
    void draw(DrawContext& ctx, const Affine& world, double alpha) override;

private:
    double w_, h_;
};

class Image : public DisplayObject {
public:
    Image() = default;
    Image(LoadedImage img) { setImage(std::move(img)); }
    void setImage(LoadedImage img);
    // Size as loaded, kept for the scaling helpers.
    double widthOriginal = 0, heightOriginal = 0;
    Color tint{1, 1, 1, 1};
    std::string fileName;
    // The resource picture shown, by the name it was loaded with
    // (Graphics::loadImage); empty for one made otherwise (a photo, a
    // blurred layer). An image with one lets go of its texture in
    // releasePictures() and loads it again: in a frame with a deadline
    // (a window's) once it is decoded beside the game, which begins while
    // it is still transparent, and at once in one without.
    std::string pictureName;
    // Shows the named resource picture `img` was loaded as.
    void setPicture(std::string name, LoadedImage img);
    // Its texture was let go of and is yet to come back.
    bool picturePending() const { return !texture_ && !pictureName.empty(); }
    // Optional source rectangle in texture pixels (image sheets).
    std::optional<std::array<int, 4>> sourceRect;
    double width() const override { return w_; }
    double height() const override { return h_; }
    void setWidth(double w) override { w_ = w; }
    void setHeight(double h) override { h_ = h; }
    const char* typeName() const override { return "image"; }
    std::string label() const override { return fileName; }
    const std::shared_ptr<Texture>& texture() const { return texture_; }
    void setTexture(std::shared_ptr<Texture> t, double w, double h);
    // The pixels of the same picture, decoded later: its size stays.
    void replaceTexture(std::shared_ptr<Texture> t) { texture_ = std::move(t); }
    void draw(DrawContext& ctx, const Affine& world, double alpha) override;
    void prepare(DrawContext& ctx, const Affine& world) override;
    void releasePictures() override;

private:
    // Gets the named picture back: `now`, or once it is decoded beside the
    // game.
    void reloadPicture(DrawContext& ctx, bool now);
    std::shared_ptr<Texture> texture_;
    double w_ = 0, h_ = 0;
};

// A text object. It needs Graphics to lay out, so it is built with it.
class Text : public DisplayObject {
public:
    Text(Graphics& g, TextSpec textSpec);
    void setText(const std::string& t);
    const std::string& text() const { return textSpec_.text; }
    const TextSpec& textSpec() const { return textSpec_; }
    void setSpec(TextSpec textSpec);
    void setSize(double s);
    // Lets go of the drawn glyphs, keeping the layout (a screen nobody sees
    // need not hold its texts' textures); they are drawn again the next
    // time the text is.
    void releaseGlyphs();
    void releasePictures() override { releaseGlyphs(); }
    // Whether the glyphs are yet to be drawn into a texture: a text is laid
    // out when it is made and drawn into its texture the first time it is
    // drawn, on a frame that has the time for it.
    bool glyphsPending() const { return glyphsPending_; }
    // Makes the glyphs' texture as far as the frame of `ctx` has time for:
    // a long text band by band over several frames, each band a texture of
    // its own. True once all are made.
    // With `keepPixels` the pixels (white, coverage in alpha) are kept, band
    // under band, for takeGlyphBands(): pictures made from the same glyphs
    // (a glow) put them together beside the game (stackedBands).
    // Given where the text is drawn (`world`) and the rows on show, bands
    // far from them get no texture until they come near.
    bool makeGlyphs(DrawContext& ctx, bool keepPixels = false, const Affine* world = nullptr);
    // Which bands of a long text hold a texture now, top first (tests).
    std::vector<bool> bandsHeld() const;
    std::vector<PixelBuffer> takeGlyphBands() { return std::exchange(bandPixels_, {}); }
    Color color{1, 1, 1, 1};
    // What emoji are drawn with: their own colours, at the text's opacity.
    Color untinted() const { return {1, 1, 1, color.a}; }
    double width() const override { return rendered_.contentWidth; }
    double height() const override { return rendered_.contentHeight; }
    const char* typeName() const override { return "text"; }
    std::string label() const override { return textSpec_.text; }
    void draw(DrawContext& ctx, const Affine& world, double alpha) override;
    void prepare(DrawContext& ctx, const Affine& world) override;
    int lineCount() const { return rendered_.lineCount; }

private:
    Graphics& g_;
    TextSpec textSpec_;
    // Lines drawn per band, or 0 for a text drawn in one go.
    int linesPerBand() const;
    // Band `i`'s first line and how many lines it has.
    struct BandSpan {
        int first, lines;
    };
    BandSpan bandSpan(int i) const;
    double lineHeight() const;
    // How near band `i` drawn with `world` is to the rows on show: near
    // enough to be made, far enough to be let go, or in between.
    enum class Reach { Near, Between, Far };
    Reach bandReach(const DrawContext& ctx, const Affine* world, int i) const;
    void redrawNow();
    void glyphsMade();
    RenderedText rendered_;
    bool glyphsPending_ = true;
    std::vector<PixelBuffer> bandPixels_;  // the kept pixels, top band first
    int nextLine_ = 0;                     // the first line of the next band
    int bandLines_ = 0;                    // lines per band of a text drawn in bands
    // A band's textures: its tinted glyphs and its emoji (RenderedText).
    struct Band {
        std::shared_ptr<Texture> glyphs, colour;
        double width = 0;    // of the texture, in content units (0: the text's)
        bool blank = false;  // made, with nothing to draw
        explicit operator bool() const { return glyphs != nullptr || blank; }
        static Band of(RenderedText made) {
            return {std::move(made.texture), std::move(made.colorTexture), made.bandWidth, made.blank};
        }
    };
    std::vector<Band> bands_;  // one a band; none while it is far from view
};

// Bands of pixels of one width, put one under the other.
PixelBuffer stackedBands(std::vector<PixelBuffer> bands);

// A text of more pixels than this is drawn into its texture in bands of
// about textBandPixels each, one or more a frame (a page of text at a
// tablet's density is tens of milliseconds of glyphs).
inline constexpr double bandedTextPixels = 192.0 * 1024.0;
inline constexpr double textBandPixels = 96.0 * 1024.0;

// Text::releaseGlyphs for every text in `obj`'s tree.
void releaseGlyphs(DisplayObject& obj);

// Gets the pictures of `face` ready beside the game, as for an object about
// to be shown: one kept hidden until a touch shows it (a button's pressed
// look) would be loaded too late then.
void prepareHidden(DisplayObject* face, DrawContext& ctx, const Affine& world);

// Draws a textured or coloured quad given in local coordinates.
void drawQuad(DrawContext& ctx, const Affine& world, double left, double top, double w, double h, const Color& color,
              double alpha, const Texture* tex, float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1);

}  // namespace eng
