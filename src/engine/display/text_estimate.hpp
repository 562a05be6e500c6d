#pragma once
#include <string>
#include <string_view>

namespace eng {

class Graphics;

// Heights of wrapped texts without laying them out: every character counts
// as the average advance of the face at that size, and words wrap greedily
// as the layout wraps them. Close enough for rows of a long list that are
// not on screen; whatever is shown is measured for real.
class TextHeightEstimate {
public:
    TextHeightEstimate(Graphics& graphics, const std::string& font, double size);
    // From an average advance and a line height, both in content units.
    TextHeightEstimate(double advance, double lineHeight) : advance_(advance), lineHeight_(lineHeight) {}

    int lineCount(std::string_view text, double wrapWidth) const;
    double height(std::string_view text, double wrapWidth) const { return lineCount(text, wrapWidth) * lineHeight_; }
    double advance() const { return advance_; }
    double lineHeight() const { return lineHeight_; }

private:
    double advance_ = 0, lineHeight_ = 0;
};

}  // namespace eng
