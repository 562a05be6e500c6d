// A face that lacks a symbol borrows it from the system face, glyph by glyph:
// a box in its place would be a bug on screen.
#include <gtest/gtest.h>

#include <string>

#include "engine_fixture.hpp"

namespace {

class TextFallback : public EngineFixture {
protected:
    double width(const std::string& text, const std::string& font) {
        return engine()
            .graphics()
            .renderText(eng::TextSpec{text, font, 24, std::nullopt, eng::TextAlign::Left})
            .contentWidth;
    }
};

TEST_F(TextFallback, SymbolsTheFaceLacksComeFromTheSystemFace) {
    // Lato has none of these; the system face has them all. In the basic
    // plane (check marks, cross, star) and beyond it (emoji).
    for (const char* symbol :
         {"\xE2\x9C\x94", "\xE2\x9C\x98", "\xE2\x98\x85", "\xF0\x9F\x98\x80", "\xF0\x9F\x8F\x86"}) {
        SCOPED_TRACE(symbol);
        const double system = width(symbol, "System");
        ASSERT_GT(system, 0);
        EXPECT_DOUBLE_EQ(width(symbol, "Lato-Regular"), system);
        // Mixed with the face's own letters, the symbol keeps its width.
        EXPECT_DOUBLE_EQ(width(std::string("AB") + symbol, "Lato-Regular"), width("AB", "Lato-Regular") + system);
    }
}

}  // namespace
