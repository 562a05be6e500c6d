// Decimal text is read the same in every build, whatever its standard
// library offers: exactly what from_chars' general format would take.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/platform/number_text.hpp"

TEST(DecimalFromText, ReadsOnlyPlainDecimalsWholly) {
    struct Case {
        std::string text;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"0", 0.0},
        {"42", 42.0},
        {"-1.5", -1.5},
        {"3.", 3.0},
        {".25", 0.25},
        {"1e3", 1000.0},
        {"2.5E-1", 0.25},
        {"1e+2", 100.0},
        {"", std::nullopt},
        {"-", std::nullopt},
        {".", std::nullopt},
        {"+1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"0x10", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1,5", std::nullopt},
        {"1e400", std::nullopt},
        {"--1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        EXPECT_EQ(eng::decimalFromText(c.text), c.expected);
    }
}
