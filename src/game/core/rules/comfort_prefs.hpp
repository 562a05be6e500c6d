#pragma once
// The settings and state that sit beside the designed preferences: quiet
// hours, the comfort switches and the streak shields. Their keys are their
// own, never written with the first start's defaults: a player who never
// turns one on has a store without them, and every one reads as "off".

#include <cstdint>
#include <optional>

#include "engine/platform/logger.hpp"
#include "engine/platform/preference_store.hpp"
#include "game/core/rules/prefs.hpp"

namespace game {

struct ComfortPrefs {
    std::optional<bool> qv_quietHours;
    std::optional<std::int64_t> qv_quietStart;  // hour 0..23
    std::optional<std::int64_t> qv_quietEnd;    // hour 0..23
    std::optional<bool> qv_reduceMotion;
    std::optional<bool> qv_largerText;
    std::optional<bool> qv_streakShield;
    // The shields' state (see streak_shield.hpp); days are local day numbers.
    std::optional<std::int64_t> qv_shieldsHeld;
    std::optional<std::int64_t> qv_shieldRunDays;
    std::optional<std::int64_t> qv_shieldCheckedDay;
    std::optional<std::int64_t> qv_shieldEarnedDay;
    std::optional<std::int64_t> qv_shieldVideoWeek;
    std::optional<std::int64_t> qv_shieldCoveredCount;
    std::optional<std::int64_t> qv_shieldCovered1;  // the latest day a shield covered
    std::optional<std::int64_t> qv_shieldCovered2;  // the one before

    bool quietHours() const { return qv_quietHours.value_or(false); }
    int quietStart() const { return static_cast<int>(qv_quietStart.value_or(defaultQuietStart)); }
    int quietEnd() const { return static_cast<int>(qv_quietEnd.value_or(defaultQuietEnd)); }
    bool reduceMotion() const { return qv_reduceMotion.value_or(false); }
    bool largerText() const { return qv_largerText.value_or(false); }
    bool streakShield() const { return qv_streakShield.value_or(false); }

    static constexpr std::int64_t defaultQuietStart = 22;
    static constexpr std::int64_t defaultQuietEnd = 7;

    bool operator==(const ComfortPrefs&) const = default;
};

// Reads every key; a value of the wrong type, an hour outside 0..23 or a
// number no game wrote reads as absent.
ComfortPrefs loadComfortPrefs(const eng::PreferenceStore& store, eng::Logger& logger);
// Writes every present value in one batch, now or beside the game (as
// savePrefs does).
bool saveComfortPrefs(eng::PreferenceStore& store, const ComfortPrefs& prefs, eng::Logger& logger,
                      SaveTiming timing = SaveTiming::Now);

// The next hour of the day, as the Options rows step through them.
inline std::int64_t nextHour(std::int64_t h) { return (h + 1) % 24; }

}  // namespace game
