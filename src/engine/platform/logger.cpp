/*
 * Prints and stores log lines under two independent switches, so contains() searches only what was
 * logged while keeping was on, whether echoed or not.
 */
#include "engine/platform/logger.hpp"

#include <cstdio>

namespace eng {

void ConsoleLogger::line(std::string_view text) {
    if (echo_) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    if (keep_) lines_.emplace_back(text);
}

bool ConsoleLogger::contains(std::string_view needle) const {
    for (const auto& l : lines_)
        if (l.find(needle) != std::string::npos) return true;
    return false;
}

}  // namespace eng
