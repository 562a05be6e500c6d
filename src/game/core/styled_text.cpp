#include "game/core/styled_text.hpp"

#include <utility>

namespace game {

namespace {

ColorSpec converted(const ColorSpec& c) {
    const Rgba r = convertColor(c);
    return {r.r, r.g, r.b, r.a};
}

// Converted like every other colour, the plain text of the Android shortcut
// included: a 0–255 colour taken as it is would come out white. Stored
// colours are on the 0–1 scale already, which converting leaves as they are,
// so a text rebuilt from its options keeps its colours.
StyledOptions withDrawColors(StyledOptions o) {
    if (o.textColor) o.textColor = converted(*o.textColor);
    if (o.shadowColor) o.shadowColor = converted(*o.shadowColor);
    if (o.glowColor) o.glowColor = converted(*o.glowColor);
    return o;
}

// A line that would run from one edge of the screen to the other (a long
// title in the wide title face) is made smaller until it fits with a margin;
// a text that wraps has its own width.
StyledOptions fittedToScreen(eng::Engine& engine, StyledOptions o) {
    if (o.width || !o.text || o.text->empty()) return o;
    constexpr double margin = 8;
    const double room = engine.viewport().actualContentWidth - 2 * margin;
    const double size = o.size.value_or(24);
    const double natural =
        engine.graphics().measureText(eng::TextSpec{*o.text, o.font.value_or(kSystemBoldFont), size}).contentWidth;
    if (natural > room && natural > 0 && room > 0) {
        o.size = size * room / natural;
        if (o.fontSize) o.fontSize = *o.fontSize * room / natural;
    }
    return o;
}

}  // namespace

eng::StyledTextServices styledTextServices(eng::Engine& engine) {
    return {engine.graphics(), engine.layers(), engine.work()};
}

eng::DisplayObject& addStyledText(eng::Group& parent, eng::Engine& engine, StyledOptions options,
                                  eng::Platform platform) {
    return eng::addStyledText(parent, styledTextServices(engine),
                              withDrawColors(fittedToScreen(engine, std::move(options))), platform);
}

std::unique_ptr<eng::DisplayObject> makeStyledText(eng::Engine& engine, StyledOptions options, eng::Platform platform) {
    return eng::makeStyledText(styledTextServices(engine), withDrawColors(fittedToScreen(engine, std::move(options))),
                               platform);
}

eng::Handle<eng::DisplayObject> recreateStyledText(eng::Engine& engine, const eng::Handle<eng::DisplayObject>& old,
                                                   eng::Platform platform) {
    return eng::recreateStyledText(styledTextServices(engine), engine.stage().topLayer(), old, platform);
}

eng::Color drawColor(const ColorSpec& c) {
    const Rgba r = convertColor(c);
    return {static_cast<float>(r.r), static_cast<float>(r.g), static_cast<float>(r.b), static_cast<float>(r.a)};
}

}  // namespace game
