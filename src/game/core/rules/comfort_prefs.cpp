/*
 * Moves the optional settings of ComfortPrefs between memory and the preference store, driven by
 * one table that pairs each stored key with its struct member. Loading and saving both walk that
 * table and let std::visit pick the bool or the whole-number path by the member's type, so the two
 * directions stay in step. Whole numbers travel as doubles in the store and are checked on the way
 * back in.
 */
#include "game/core/rules/comfort_prefs.hpp"

#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "game/core/rules/prefs.hpp"

namespace game {

namespace {

using Field = std::variant<std::optional<bool> ComfortPrefs::*, std::optional<std::int64_t> ComfortPrefs::*>;

struct Key {
    std::string_view name;
    Field field;
    // Set for hours of the day, which must be whole and in 0..23; other numbers only have to be
    // finite and within wholeLimit.
    bool hour = false;
};

// A new setting needs a row here, or it is neither loaded nor saved; the array size has to grow
// with it.
const std::array<Key, 14> keys{{
    {"qv_quietHours", &ComfortPrefs::qv_quietHours},
    {"qv_quietStart", &ComfortPrefs::qv_quietStart, true},
    {"qv_quietEnd", &ComfortPrefs::qv_quietEnd, true},
    {"qv_reduceMotion", &ComfortPrefs::qv_reduceMotion},
    {"qv_largerText", &ComfortPrefs::qv_largerText},
    {"qv_streakShield", &ComfortPrefs::qv_streakShield},
    {"qv_shieldsHeld", &ComfortPrefs::qv_shieldsHeld},
    {"qv_shieldRunDays", &ComfortPrefs::qv_shieldRunDays},
    {"qv_shieldCheckedDay", &ComfortPrefs::qv_shieldCheckedDay},
    {"qv_shieldEarnedDay", &ComfortPrefs::qv_shieldEarnedDay},
    {"qv_shieldVideoWeek", &ComfortPrefs::qv_shieldVideoWeek},
    {"qv_shieldCoveredCount", &ComfortPrefs::qv_shieldCoveredCount},
    {"qv_shieldCovered1", &ComfortPrefs::qv_shieldCovered1},
    {"qv_shieldCovered2", &ComfortPrefs::qv_shieldCovered2},
}};

const std::string category{prefsCategory};

// Day numbers and counts stay far below this; anything beyond was not written
// by the game.
constexpr double wholeLimit = 1e9;

}  // namespace

ComfortPrefs loadComfortPrefs(const eng::PreferenceStore& store, eng::Logger& logger) {
    ComfortPrefs p;
    for (const Key& key : keys) {
        const auto stored = store.get(category, std::string(key.name));
        std::visit(
            [&](auto member) {
                using T = typename std::decay_t<decltype(p.*member)>::value_type;
                if (!stored) return;
                if constexpr (std::is_same_v<T, bool>) {
                    if (std::holds_alternative<bool>(*stored)) p.*member = std::get<bool>(*stored);
                } else {
                    if (!std::holds_alternative<double>(*stored)) return;
                    const double d = std::get<double>(*stored);
                    // The limit also keeps llround in range. An hour of 23 passes while 24, -1 and
                    // 7.5 are refused; a value that is not an hour may be 7.5 and is rounded to 8.
                    const bool fits = std::isfinite(d) && std::fabs(d) <= wholeLimit &&
                                      (!key.hour || (d >= 0 && d < 24 && d == std::floor(d)));
                    if (fits)
                        p.*member = static_cast<std::int64_t>(std::llround(d));
                    else
                        logger.line("Preferences: " + std::string(key.name) + " holds a value no game wrote");
                }
            },
            key.field);
    }
    return p;
}

bool saveComfortPrefs(eng::PreferenceStore& store, const ComfortPrefs& prefs, eng::Logger& logger, SaveTiming timing) {
    std::vector<std::pair<std::string, eng::PrefValue>> batch;
    for (const Key& key : keys) {
        std::visit(
            [&](auto member) {
                const auto& value = prefs.*member;
                // An empty member puts nothing in the batch, so a setting the player never touched
                // gains no key by being saved.
                if (!value) return;
                using T = std::decay_t<decltype(*value)>;
                if constexpr (std::is_same_v<T, bool>)
                    batch.emplace_back(std::string(key.name), *value);
                else
                    batch.emplace_back(std::string(key.name), static_cast<double>(*value));
            },
            key.field);
    }
    // Nothing to write counts as success, and the store is not called.
    if (batch.empty()) return true;
    return writePrefBatch(store, batch, logger,
                          "Preferences: the comfort settings could not be written; the previous values stay", timing);
}

}  // namespace game
