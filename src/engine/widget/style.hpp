#pragma once
#include "engine/platform/graphics.hpp"

namespace eng::style {

// One palette for every control, so a screen built from stock widgets looks
// like the rest of the game: deep blue faces, pale yellow highlights.
inline Color blue() { return Color::rgb255(41, 75, 160); }
inline Color blueLight() { return Color::rgb255(74, 116, 214); }
inline Color blueDark() { return Color::rgb255(24, 45, 104); }
inline Color yellow() { return Color::rgb255(239, 231, 145); }
inline Color yellowLight() { return Color::rgb255(255, 251, 210); }
inline Color yellowDark() { return Color::rgb255(214, 191, 80); }
inline Color ink() { return Color::rgb255(28, 32, 48); }
inline Color inkSoft() { return Color::rgb255(120, 126, 140); }
inline Color paper() { return Color::rgb255(255, 254, 246); }
inline Color line() { return Color::rgb255(220, 220, 220); }
inline Color shadow() { return Color::rgb255(6, 14, 40, 90); }
inline Color withAlpha(Color c, float a) {
    c.a = a;
    return c;
}
inline Color mix(const Color& a, const Color& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Native controls use the platform face, not the game's fonts.
inline const char* systemFont() { return "System"; }
inline const char* systemFontBold() { return "System-Bold"; }

}  // namespace eng::style
