// The automation driver's script parser on any text.
#include <cstdint>
#include <string_view>

#include "engine/driver/driver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto p = eng::parseScript(std::string_view(reinterpret_cast<const char*>(data), size));
    // Starting at 0 makes the first command's line at least 1, and no two commands may share a
    // line.
    int line = 0;
    for (const auto& c : p.commands) {
        if (c.line <= line || c.verb.empty()) __builtin_trap();
        line = c.line;
    }
    // Looks at position 0 only, so the error must begin with "line ".
    if (p.error && p.error->rfind("line ", 0) != 0) __builtin_trap();
    return 0;
}
