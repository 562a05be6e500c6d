#pragma once
#include <array>

namespace game {

// A colour ready for drawing: every component on the 0–1 scale.
struct Rgba {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 1;
    friend constexpr bool operator==(const Rgba&, const Rgba&) = default;
};

// A colour as the game writes it down: red, green, blue, alpha, either on
// the 0–1 scale or on the 0–255 scale.
using ColorSpec = std::array<double, 4>;

// A colour with any component above 1 is taken to be on the 0–255 scale and
// all four components are divided by 255; otherwise it is used as it is, so
// (0, 0, 0, 1) stays opaque black rather than turning nearly transparent.
constexpr Rgba convertColor(const ColorSpec& c) {
    bool byteScale = false;
    for (double v : c)
        if (v > 1) byteScale = true;
    const double d = byteScale ? 255.0 : 1.0;
    return Rgba{c[0] / d, c[1] / d, c[2] / d, c[3] / d};
}

// The game's named colours, on the 0–255 scale.
inline constexpr ColorSpec colorTitle{41, 75, 160, 255};
inline constexpr ColorSpec colorTexts{41, 75, 160, 255};
inline constexpr ColorSpec colorTitleInverse{255, 255, 255, 255};
inline constexpr ColorSpec colorBlack{0, 0, 0, 255};
inline constexpr ColorSpec colorBB{0, 0, 0, 255};
inline constexpr ColorSpec colorGrey{131, 131, 131, 255};
inline constexpr ColorSpec colorSuccess{69, 214, 30, 255};
inline constexpr ColorSpec colorSuccessGlow{21, 35, 120, 255};
inline constexpr ColorSpec colorUnlocked{69, 180, 69, 255};
inline constexpr ColorSpec colorFailure{199, 0, 70, 255};
inline constexpr ColorSpec colorGlow{239, 231, 145, 255};
inline constexpr ColorSpec colorRed{156, 53, 39, 255};
// All zero, so it stays on the 0–1 scale: fully transparent black.
inline constexpr ColorSpec colorTrans{0, 0, 0, 0};

// The same colours converted for drawing: game::rgba::colorTitle and so on.
namespace rgba {
inline constexpr Rgba colorTitle = convertColor(game::colorTitle);
inline constexpr Rgba colorTexts = convertColor(game::colorTexts);
inline constexpr Rgba colorTitleInverse = convertColor(game::colorTitleInverse);
inline constexpr Rgba colorBlack = convertColor(game::colorBlack);
inline constexpr Rgba colorBB = convertColor(game::colorBB);
inline constexpr Rgba colorGrey = convertColor(game::colorGrey);
inline constexpr Rgba colorSuccess = convertColor(game::colorSuccess);
inline constexpr Rgba colorSuccessGlow = convertColor(game::colorSuccessGlow);
inline constexpr Rgba colorUnlocked = convertColor(game::colorUnlocked);
inline constexpr Rgba colorFailure = convertColor(game::colorFailure);
inline constexpr Rgba colorGlow = convertColor(game::colorGlow);
inline constexpr Rgba colorRed = convertColor(game::colorRed);
inline constexpr Rgba colorTrans = convertColor(game::colorTrans);
}  // namespace rgba

// Row colours of the mission list, already on the 0–1 scale.
inline constexpr Rgba defaultColor{1, 0.55, 0, 1};
inline constexpr Rgba completeColor{0, 0.6, 0, 1};
inline constexpr Rgba expiredColor{0.6, 0, 0, 1};

}  // namespace game
