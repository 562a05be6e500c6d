#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/display/display_object.hpp"
#include "engine/platform/async.hpp"
#include "game/core/rules/image_fit.hpp"
#include "game/core/styled_text.hpp"

namespace eng {
class Scene;
class Engine;
class Emitter;
class Button;
struct ButtonEvent;
}  // namespace eng

namespace game {

class Platform;
class Progress;
class Sound;

enum class BackgroundFade { None, Slow, Fast };

// A button with the standard button's label look (fontButtons, black, white
// at 80 % while pressed), of any size and pictures.
struct ButtonLook {
    double width = 154, height = 40;
    const char* defaultFile = "Button.png";
    const char* overFile = "Button_down.png";
};
eng::Button& labelledButton(eng::Engine& engine, eng::Group& parent, const std::string& label, double x, double y,
                            const ButtonLook& look, std::function<void(const eng::ButtonEvent&)> onRelease,
                            const std::string& id = {});

// One of the big full-width slots a draw of missions or of levels offers:
// "<kind> slot <number>" (from 1), hidden by opacity until it slides or fades
// in; its label is drawn by the screen on top of it.
inline constexpr double slotButtonHeight = 100;
eng::Button& addSlotButton(eng::Engine& engine, eng::Group& parent, const std::string& kind, int number, double x,
                           double y, double width, std::function<void()> onRelease);

// Fades an object in to `to` (1: opaque) over `ms` after `delay`, with the
// tween bound to the scene; at once when both are 0. Every screen's texts and
// results come in this way.
void fadeIn(Platform& platform, const eng::Scene& scene, const eng::Handle<eng::DisplayObject>& h, std::int64_t ms,
            std::function<void()> done = {}, std::int64_t delay = 0, double to = 1.0);
// Fades an object out over `ms` (at once for 0), cancelling its other tweens.
void fadeOut(Platform& platform, const eng::Scene& scene, const eng::Handle<eng::DisplayObject>& h, std::int64_t ms);

// The look and behaviour every screen shares: the level background, image
// scaling, star bursts, the standard button, the alert overlay and the sound;
// the title style and the fonts below.
class ScreenKit {
public:
    ScreenKit(Platform& platform, Progress& progress, Sound& sound);
    ~ScreenKit();
    ScreenKit(const ScreenKit&) = delete;
    ScreenKit& operator=(const ScreenKit&) = delete;

    // The game's audio: effects, the button sound, music.
    Sound& sound() { return sound_; }

    double fxTime = 0.5;

    // Replaces the background with the current level's image.
    void refreshBackground(BackgroundFade fade);
    eng::Image* background() const { return background_.get(); }

    // Cover / fit scaling of an image by its widthOriginal/heightOriginal.
    void fitFrameImage(eng::Image& img, double boxW, double boxH, Upscale up);
    void fitImage(eng::Image& img, double boxW, double boxH, Upscale up);
    // Loads a resource image into a group, logging (not crashing) when missing.
    eng::Image& newImage(eng::Group& parent, const std::string& name);
    eng::Image& newImageRect(eng::Group& parent, const std::string& name, double w, double h);

    // Star particles.
    std::unique_ptr<eng::Emitter> newEmitter(const std::string& file);
    void effectsAt(double x, double y, double spreadX, double spreadY, double seconds);
    void effectsOn(const eng::DisplayObject& obj, std::optional<double> seconds = std::nullopt);
    // Continuous stars behind obj; nullptr stops them (returns true).
    bool effectsBehind(eng::DisplayObject* obj);

    // The standard 154 × 40 button ("Button.png"/"Button_down.png", label in
    // fontButtons, black; white at 80 % while pressed).
    eng::Button& standardButton(eng::Group& parent, const std::string& label, double x, double y,
                                std::function<void(const eng::ButtonEvent&)> onRelease, const std::string& id = {});

    // The alert overlay. Without a listener any button closes it. With one,
    // the listener hears the buttons only while the returned Request lives:
    // the screen that asked keeps it as a member, so the listener may
    // capture the screen, and once the screen is gone a button just closes
    // the overlay.
    using OverlayListener = std::function<void(const eng::ButtonEvent&)>;
    void showAlert(const std::string& title, const std::string& message, std::vector<std::string> buttons);
    [[nodiscard]] eng::Request showAlert(const std::string& title, const std::string& message,
                                         std::vector<std::string> buttons, OverlayListener listener);
    void hideOverlay();
    // A write the player would notice failed (a full or read-only disk):
    // the alert overlay says so; the caller has kept the data as it was.
    void showCouldNotSave();
    [[nodiscard]] eng::Request showCouldNotSave(OverlayListener listener);
    // The alert without buttons while a full reset runs in a window, with
    // how far it is; the reset ends the process.
    void showResetProgress();
    // The alert without buttons while long work runs beside the game, with
    // how far it is (from 0 to 1, nothing while it cannot say); the next
    // alert takes its place.
    void showWorkProgress(const std::string& title, const std::string& message,
                          std::function<std::optional<double>()> progress);
    // The reset's progress as the alert shows it ("42 %"); empty when the
    // alert shows none.
    std::string overlayProgressText() const;
    // What the overlay scene shows, and where its buttons go.
    std::string overlay_title, overlay_text;
    std::vector<std::string> overlay_buttons;
    bool overlay_showsResetProgress = false;  // the reset's or some work's
    void overlayButton(const eng::ButtonEvent& e);

private:
    std::function<std::optional<double>()> workProgress_;
    Platform& platform_;
    Progress& progress_;
    Sound& sound_;
    eng::Handle<eng::Image> background_;
    eng::Handle<eng::Emitter> burst_;
    eng::Handle<eng::Emitter> behind_;
    eng::Answer<const eng::ButtonEvent&> overlayAnswer_;
};

// A body text's size: one step up the size ladder with "Larger text" on.
// Titles keep theirs and do not call it.
double bodyTextSize(const Platform& platform, double size);

// The game's usual title look: "Adventure", a dark shadow two units down and
// right, and a glow (colorGlow unless told otherwise).
StyledOptions titleStyle(std::string text, double size, double x, double y, ColorSpec textColor = colorTitle);

// Shared font names.
inline constexpr const char* fontButtons = "Lato-Italic";
inline constexpr const char* fontButtonsBold = "Lato-BlackItalic";
inline constexpr const char* fontButtonsMissions = "Lato-BlackItalic";
inline constexpr const char* fontRegular = "Lato-Regular";
inline constexpr const char* fontUnlocked = "Lato-BlackItalic";
inline constexpr const char* fontTitle = "Adventure";
inline constexpr const char* fontStatus = "Lato-Semibold";
inline constexpr const char* fontSystem = "System";

}  // namespace game
