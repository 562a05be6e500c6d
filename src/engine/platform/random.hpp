#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <string_view>

namespace eng {

// Chance that comes out the same on every build. The standard's engines are
// defined to the bit (std::mt19937_64 gives one sequence for one seed
// everywhere), but its distributions are each library's own: for one seed
// std::uniform_int_distribution draws other missions in the browser
// (libc++) than on the desktop (libstdc++), and the real one agrees only by
// the two libraries' choice, not by promise. These draws are written out
// here instead.
class Random {
public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}

    // 64 bits of the engine, as they come.
    std::uint64_t bits() { return engine_(); }
    // Uniform in [0, 1): the top 53 bits of one draw, every double of that
    // grid equally likely.
    double unit();
    // Uniform in [lo, hi) when lo < hi; lo when they are equal. A span so
    // wide that it rounds up to hi gives lo instead.
    double real(double lo, double hi);
    // Uniform over the whole numbers lo..hi, both included (lo <= hi); no
    // number is favoured (draws above the last whole multiple of the span
    // are drawn again).
    std::int64_t integer(std::int64_t lo, std::int64_t hi);
    // Uniform over 0..n-1 (n > 0; 0 when n is 0).
    std::size_t below(std::size_t n);

private:
    std::uint64_t upTo(std::uint64_t span);  // 0..span
    std::mt19937_64 engine_;
};

// Where a game's draws come from: one seed for the run, and from it a
// stream of its own for each use ("sparkles", "mission draw"), so that
// making one more emitter does not change which missions are drawn. The
// n-th stream asked for a use is the same for one seed on every build.
class RandomSource {
public:
    explicit RandomSource(std::uint64_t seed) : seed_(seed) {}
    // A seed from the system's random device: a player's real chance.
    static std::uint64_t systemSeed();

    std::uint64_t seed() const { return seed_; }
    // The next stream for `use`.
    Random stream(std::string_view use);

private:
    std::uint64_t seed_;
    std::map<std::string, std::uint64_t, std::less<>> taken_;
};

}  // namespace eng
