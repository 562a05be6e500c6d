#pragma once
#include <string>

#include "engine/platform/graphics.hpp"

namespace game {

// The size at which `text` in `font` fits on one line of `room` units: the
// wanted size, or smaller. Our title face runs wider than the sizes the
// screens ask for, and a wrapped title would run into what lies below it.
inline double oneLineTitleSize(eng::Graphics& graphics, const std::string& text, const char* font, double size,
                               double room) {
    const double natural = graphics.measureText(eng::TextSpec{text, font, size, std::nullopt}).contentWidth;
    return natural > room && natural > 0 ? size * room / natural : size;
}

}  // namespace game
