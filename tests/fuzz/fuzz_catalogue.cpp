// The mission catalogue's parser on any text.
#include <cstdint>
#include <string_view>

#include "game/core/rules/catalogue.hpp"
#include "game/core/rules/text_rules.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto p = game::parseCatalogue(std::string_view(reinterpret_cast<const char*>(data), size));
    int line = 0;
    for (const auto& e : p.entries) {
        // Every mission is filed under a level the game has, in file order,
        // and no longer than the game takes.
        if (e.level < 1 || e.level > 9 || e.text.empty() || e.text.size() > game::maxMissionTextBytes ||
            e.text.find(';') != std::string::npos || e.lineNumber <= line)
            __builtin_trap();
        line = e.lineNumber;
    }
    return 0;
}
