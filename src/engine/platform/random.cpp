#include "engine/platform/random.hpp"

#include <cmath>
#include <limits>

#include "engine/platform/fnv1a.hpp"

namespace eng {

double Random::unit() { return static_cast<double>(bits() >> 11) * 0x1.0p-53; }

double Random::real(double lo, double hi) {
    // In separate steps so that no compiler fuses them into one rounding on
    // a build that has fused multiply-add and not on another.
    const double u = unit();
    const double span = hi - lo;
    double r = lo;
    if (std::isfinite(span)) {
        const double scaled = span * u;
        r = lo + scaled;
    } else {
        // Ends too far apart for their difference to be a double.
        const double up = hi * u;
        const double down = lo * u;
        r = lo + up;
        r = r - down;
    }
    return r < hi ? r : lo;
}

std::uint64_t Random::upTo(std::uint64_t span) {
    if (span == std::numeric_limits<std::uint64_t>::max()) return bits();
    const std::uint64_t n = span + 1;
    // 2^64 mod n: the draws below it would make the low results likelier.
    const std::uint64_t skip = (0 - n) % n;
    std::uint64_t x = bits();
    while (x < skip) x = bits();
    return x % n;
}

std::int64_t Random::integer(std::int64_t lo, std::int64_t hi) {
    if (hi <= lo) return lo;
    const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) + upTo(span));
}

std::size_t Random::below(std::size_t n) {
    if (n == 0) return 0;
    return static_cast<std::size_t>(upTo(static_cast<std::uint64_t>(n) - 1));
}

namespace {

// SplitMix64's finaliser: neighbouring seeds and uses give unrelated streams.
std::uint64_t mix(std::uint64_t z) {
    z += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

}  // namespace

std::uint64_t RandomSource::systemSeed() {
    std::random_device rd;
    return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
}

Random RandomSource::stream(std::string_view use) {
    auto it = taken_.find(use);
    if (it == taken_.end()) it = taken_.emplace(std::string(use), 0).first;
    const std::uint64_t n = it->second++;
    return Random(mix(mix(seed_ ^ fnv1a(use)) + n));
}

}  // namespace eng
