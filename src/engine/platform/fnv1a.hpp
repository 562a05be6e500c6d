#pragma once
// FNV-1a, 64 bits: the same number for the same text in every build and on
// every standard library, for names kept on disk or seeds made from words.
#include <cstdint>
#include <string_view>

namespace eng {

constexpr std::uint64_t fnv1a(std::string_view s) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace eng
