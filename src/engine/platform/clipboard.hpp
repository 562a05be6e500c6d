/*
 * An interface for a text clipboard, whose text() may give back nothing.
 */
#pragma once
#include <optional>
#include <string>

namespace eng {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void setText(const std::string& text) = 0;
    virtual std::optional<std::string> text() const = 0;
};

}  // namespace eng
