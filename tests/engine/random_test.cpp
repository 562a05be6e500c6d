#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <variant>
#include <vector>

#include "engine/desktop/host_options.hpp"
#include "engine/platform/random.hpp"

using namespace eng;

namespace {

// Pearson's statistic of `counts` against an even spread.
double chiSquare(const std::vector<int>& counts, int draws) {
    const double expected = static_cast<double>(draws) / counts.size();
    double x = 0;
    for (int c : counts) x += (c - expected) * (c - expected) / expected;
    return x;
}

// Far above what an even spread gives (mean = buckets - 1, deviation about
// sqrt(2 (buckets - 1))), far below what a skewed one does.
double chiSquareLimit(std::size_t buckets) {
    const double k = static_cast<double>(buckets) - 1;
    return k + 6 * std::sqrt(2 * k);
}

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

}  // namespace

TEST(Random, WholeNumbersStayInTheirRangeAndAreEvenlySpread) {
    struct Case {
        std::int64_t lo, hi;
    };
    // One number; the developer XP award; around zero; a span whose last
    // whole multiple is far below 2^64 (every other draw is refused); wider
    // than 2^63; the whole of int64.
    const Case cases[] = {
        {5, 5}, {8, 19}, {-3, 3}, {0, (std::int64_t{1} << 62) + 1}, {-(std::int64_t{1} << 62), kMax}, {kMin, kMax}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lo << ".." << c.hi);
        Random r(2027);
        constexpr int draws = 24000, buckets = 12;
        const long double span = static_cast<long double>(c.hi) - c.lo + 1;
        std::vector<int> counts(buckets);
        for (int i = 0; i < draws; ++i) {
            const std::int64_t v = r.integer(c.lo, c.hi);
            ASSERT_GE(v, c.lo);
            ASSERT_LE(v, c.hi);
            const auto b = static_cast<int>((static_cast<long double>(v) - c.lo) * buckets / span);
            ++counts[std::min(b, buckets - 1)];
        }
        if (c.lo == c.hi) continue;
        if (span < buckets) {
            // Each number its own bucket.
            std::vector<int> each(static_cast<std::size_t>(span));
            Random again(2027);
            for (int i = 0; i < draws; ++i) ++each[static_cast<std::size_t>(again.integer(c.lo, c.hi) - c.lo)];
            EXPECT_LT(chiSquare(each, draws), chiSquareLimit(each.size()));
        } else {
            EXPECT_LT(chiSquare(counts, draws), chiSquareLimit(buckets));
        }
    }
}

TEST(Random, RealsStayInTheirRangeAndAreEvenlySpread) {
    struct Case {
        double lo, hi;
    };
    // The emitters' ± variance, the monkey's percentages, a tiny span, a span
    // so wide that the sum can round up to hi.
    const Case cases[] = {{-1, 1}, {0, 100}, {1, 1 + 1e-9}, {-1e308, 1e308}, {3, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lo << ".." << c.hi);
        Random r(7);
        constexpr int draws = 20000, buckets = 10;
        std::vector<int> counts(buckets);
        for (int i = 0; i < draws; ++i) {
            const double v = r.real(c.lo, c.hi);
            ASSERT_GE(v, c.lo);
            if (c.lo < c.hi) {
                ASSERT_LT(v, c.hi);
            }
            if (c.lo == c.hi) {
                ASSERT_EQ(v, c.lo);
                continue;
            }
            const auto b = static_cast<int>(std::floor((v / 2 - c.lo / 2) / (c.hi / 2 - c.lo / 2) * buckets));
            ++counts[std::clamp(b, 0, buckets - 1)];
        }
        if (c.lo < c.hi) {
            EXPECT_LT(chiSquare(counts, draws), chiSquareLimit(buckets));
        }
    }
}

TEST(Random, BelowCoversEveryIndexAndZeroIsSafe) {
    Random r(99);
    EXPECT_EQ(r.below(0), 0u);
    EXPECT_EQ(r.below(1), 0u);
    std::set<std::size_t> seen;
    for (int i = 0; i < 500; ++i) {
        const std::size_t v = r.below(7);
        ASSERT_LT(v, 7u);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 7u);
}

// The reason the helper exists: these numbers are what the desktop
// (libstdc++) and the browser (libc++, WebAssembly) builds both draw; where
// std::uniform_int_distribution gave 13 on one and 5 on the other. A change
// here changes every sparkle and mission draw of every script.
TEST(Random, DrawsTheSameNumbersOnEveryBuild) {
    // std::mt19937_64's own promise, which everything below rests on: the
    // 10000th draw from the default seed.
    Random standard(5489);
    std::uint64_t last = 0;
    for (int i = 0; i < 10000; ++i) last = standard.bits();
    EXPECT_EQ(last, 9981545732273789042ULL);

    Random r(1767225600);
    EXPECT_EQ(r.bits(), 14807847172554481797ULL);
    EXPECT_EQ(r.real(-1, 1), -0x1.466a5f42bccfp-2);
    EXPECT_EQ(r.integer(8, 19), 17);
    EXPECT_EQ(r.integer(kMin, kMax), 1129648374361993682);
    EXPECT_EQ(r.below(3), 0u);

    RandomSource source(1767225600);
    EXPECT_EQ(source.stream("sparkles").bits(), 4726378812026816299ULL);
    EXPECT_EQ(source.stream("sparkles").bits(), 8344590630024127853ULL);
    EXPECT_EQ(source.stream("mission draw").below(40), 33u);
}

TEST(RandomSource, EachUseHasItsOwnStreamAndASeedRepeatsThemAll) {
    RandomSource a(11), b(11), other(12);
    const std::uint64_t sparkles = a.stream("sparkles").bits();
    // Streams of one use taken in between do not move another use's.
    a.stream("mission draw");
    a.stream("mission draw");
    const std::uint64_t secondSparkles = a.stream("sparkles").bits();
    EXPECT_NE(sparkles, secondSparkles);
    EXPECT_EQ(b.stream("sparkles").bits(), sparkles);
    EXPECT_EQ(b.stream("sparkles").bits(), secondSparkles);
    EXPECT_NE(b.stream("mission draw").bits(), sparkles);
    EXPECT_NE(other.stream("sparkles").bits(), sparkles);
}

TEST(RandomSource, AScriptOnAFixedClockDrawsFromItsStartAndAPlayerFromTheSystem) {
    auto options = [](std::vector<const char*> args) {
        args.insert(args.begin(), "plumora");
        auto parsed = parseHostOptions(static_cast<int>(args.size()), args.data());
        EXPECT_TRUE(std::holds_alternative<HostOptions>(parsed)) << std::get<std::string>(parsed);
        return std::get<HostOptions>(parsed);
    };
    EXPECT_EQ(randomSeedFor(options({"--headless", "--now", "1767225600"}), 1767225600), 1767225600u);
    EXPECT_EQ(randomSeedFor(options({"--headless"}), 1700000000), 1700000000u);
    EXPECT_EQ(randomSeedFor(options({"--now", "1767225600"}), 1767225600), 1767225600u);
    EXPECT_EQ(randomSeedFor(options({"--headless", "--now", "5", "--seed", "77"}), 5), 77u);
    EXPECT_EQ(randomSeedFor(options({"--headless", "--monkey", "31"}), 5), 31u);
    // A player's game: two starts at the same second draw differently.
    const HostOptions player = options({});
    EXPECT_NE(randomSeedFor(player, 1767225600), randomSeedFor(player, 1767225600));

    const char* bad[] = {"plumora", "--seed", "-4"};
    EXPECT_TRUE(std::holds_alternative<std::string>(parseHostOptions(3, bad)));
}
