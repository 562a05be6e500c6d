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

namespace {

using TextEmoji = TextFallback;

// Saturated pixels: neither the tint of a text nor grey.
int colourfulPixels(const eng::PixelBuffer& p) {
    int n = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const std::uint8_t* c = p.at(x, y);
            const int hi = std::max({c[0], c[1], c[2]}), lo = std::min({c[0], c[1], c[2]});
            if (hi - lo > 90) ++n;
        }
    return n;
}

// An emoji keeps its own colours whatever the text is tinted, and it is
// measured and surrounded (a glow's pixels) like the face's own letters.
TEST_F(TextEmoji, EmojiAreDrawnInTheirColoursUnderAnyTint) {
    auto& g = engine().graphics();
    for (const char* emoji : {"\xF0\x9F\x8E\x89", "\xF0\x9F\x98\x80", "\xE2\x9D\xA4\xEF\xB8\x8F", "\xE2\xAD\x90"}) {
        SCOPED_TRACE(emoji);
        auto& back = stage().root().add<eng::Rect>(200, 100);
        back.x = 100;
        back.y = 60;
        auto& t = stage().root().add<eng::Text>(g, eng::TextSpec{std::string("Ab ") + emoji, "Lato-Regular", 30});
        t.x = 100;
        t.y = 60;
        t.color = {0, 0, 0, 1};
        const eng::PixelBuffer shot = host.snapshot();
        EXPECT_GT(colourfulPixels(shot), 100);
        // The letters keep their tint.
        int dark = 0;
        for (std::size_t i = 0; i < shot.rgba.size(); i += 4)
            if (shot.rgba[i] < 40 && shot.rgba[i + 1] < 40 && shot.rgba[i + 2] < 40) ++dark;
        EXPECT_GT(dark, 30);
        // About as wide as the face is tall (width() measures at 24), and not a box of the fallback face.
        const double w = width(emoji, "Lato-Regular");
        EXPECT_GT(w, 24 * 0.9);
        EXPECT_LT(w, 24 * 1.6);
        eng::PixelBuffer glyphs;
        g.renderTextWithPixels(eng::TextSpec{emoji, "Lato-Regular", 30}, glyphs);
        int covered = 0;
        for (std::size_t i = 3; i < glyphs.rgba.size(); i += 4) covered += glyphs.rgba[i] > 128;
        EXPECT_GT(covered, glyphs.width * glyphs.height / 4);
        stage().root().clear();
    }
}

// A symbol of text style stays a tinted glyph of the fallback face: the
// game's check marks take the colour they are given.
TEST_F(TextEmoji, TextStyleSymbolsStayTinted) {
    auto& g = engine().graphics();
    auto& t = stage().root().add<eng::Text>(g, eng::TextSpec{"\xE2\x9C\x94 \xE2\x98\x85", "Lato-Regular", 40});
    t.x = 100;
    t.y = 60;
    t.color = {0.2f, 0.2f, 0.2f, 1};
    EXPECT_EQ(colourfulPixels(host.snapshot()), 0);
}

}  // namespace
