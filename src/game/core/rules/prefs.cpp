/*
 * Moves the player's progress and settings between a Prefs and the preference store. Both
 * directions walk keyTable, whose rows tie a stored name to a pointer to member; std::visit on
 * that pointer picks, by the member's type, how the value is read, written or printed. Loading
 * turns unusable values into absent ones and then fills a few gaps in memory, while saving
 * collects the present values and hands them to writePrefBatch as one batch. The default writers
 * take their values from the same rows, so a new key needs a row, a member and a larger
 * prefKeyCount.
 */
#include "game/core/rules/prefs.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace game {

namespace {

// Rows that leave this out keep PrefKey's default, Off, and loadPrefs does not print them.
constexpr DebugLog logged = DebugLog::On;

// Order is the order of the batch and of the debugging dump.
const std::array<PrefKey, prefKeyCount> keyTable{{
    {"qv_sound", &Prefs::qv_sound, true, PrefDefault::Fixed, logged},
    {"qv_soundVolume", &Prefs::qv_soundVolume, 0.5},
    {"qv_musicVolume", &Prefs::qv_musicVolume, 0.5},
    {"qv_listInfo", &Prefs::qv_listInfo, false, PrefDefault::Fixed, logged},
    {"qv_acceptedNotify", &Prefs::qv_acceptedNotify, false, PrefDefault::Fixed, logged},
    {"qv_askNotifyAfter", &Prefs::qv_askNotifyAfter, 0.0},
    {"qv_askNotifyExtended", &Prefs::qv_askNotifyExtended, 0.0},
    {"qv_checkedNewMissionDate", &Prefs::qv_checkedNewMissionDate, 0.0},
    {"qv_xp", &Prefs::qv_xp, 0.0, PrefDefault::Fixed, logged},
    {"qv_lvl", &Prefs::qv_lvl, 0.0, PrefDefault::Fixed, logged},
    {"qv_lvl_xp", &Prefs::qv_lvl_xp, 0.0, PrefDefault::Fixed, logged},
    {"qv_coins", &Prefs::qv_coins, 0.0},
    {"qv_lastAssigned", &Prefs::qv_lastAssigned, 0.0, PrefDefault::TimeOfWriting, logged},
    {"qv_doublexp", &Prefs::qv_doublexp, false, PrefDefault::Fixed, logged},
    {"qv_doubletime", &Prefs::qv_doubletime, false, PrefDefault::Fixed, logged},
    {"qv_perperiod", &Prefs::qv_perperiod, 1.0},
    {"qv_periodtime", &Prefs::qv_periodtime, 86400.0},
    {"qv_unlocked", &Prefs::qv_unlocked, false, PrefDefault::Fixed, logged},
    {"qv_expandedList", &Prefs::qv_expandedList, true},
    {"qv_reviewed1", &Prefs::qv_reviewed1, false},
    {"qv_reviewAskWhenMA", &Prefs::qv_reviewAskWhenMA, 3.0},
    {"qv_missionListVersion", &Prefs::qv_missionListVersion, 3.0},
    {"qv_mostDayCount", &Prefs::qv_mostDayCount, 0.0},
    {"qv_mostDayDate", &Prefs::qv_mostDayDate, 0.0},
    {"qv_mostWeekCount", &Prefs::qv_mostWeekCount, 0.0},
    {"qv_mostWeekDate", &Prefs::qv_mostWeekDate, 0.0},
    {"qv_newMissionsHighestId", &Prefs::qv_newMissionsHighestId, 0.0},
}};

const std::string category{prefsCategory};

// The stored type must match exactly: a number 1 is not taken for true but reads as absent.
std::optional<bool> readBool(const std::optional<eng::PrefValue>& v) {
    if (v && std::holds_alternative<bool>(*v)) return std::get<bool>(*v);
    return std::nullopt;
}

// Refusing NaN and infinities here matters to the callers: std::clamp would let a NaN through, and
// std::llround has no defined result for either.
std::optional<double> readDouble(const std::optional<eng::PrefValue>& v) {
    if (!v || !std::holds_alternative<double>(*v)) return std::nullopt;
    double d = std::get<double>(*v);
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

// No whole number the game keeps (counts, levels, Unix seconds) comes near
// this; within it, any sum or difference the rules make of a few stored
// values stays far inside 64 bits.
constexpr double wholeLimit = 1e12;

// Rounds to the nearest whole number, halves away from zero: 2.5 gives 3 and -2.5 gives -3. A
// missing or mistyped value is absent without a word; only a finite number beyond the limit is
// logged.
std::optional<std::int64_t> readWhole(const std::optional<eng::PrefValue>& v, std::string_view name,
                                      eng::Logger& logger) {
    auto d = readDouble(v);
    if (!d) return std::nullopt;
    // Tested before the rounding, because std::llround has no usable result for a double outside
    // 64 bits. Exactly 1e12 still passes; 1e13 does not.
    if (std::fabs(*d) > wholeLimit) {
        logger.line(fmt::format("Preferences: {} holds {}, which no game wrote; reading it as absent", name, *d));
        return std::nullopt;
    }
    return static_cast<std::int64_t>(std::llround(*d));
}

// The generic lambda is compiled once for each alternative of PrefField, so one body serves flags,
// volumes and whole numbers.
std::string describe(const Prefs& p, const PrefField& field) {
    return std::visit(
        [&](auto member) -> std::string {
            const auto& value = p.*member;
            if (!value) return "absent";
            if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, bool>)
                return *value ? "true" : "false";
            else
                return fmt::format("{}", *value);
        },
        field);
}

}  // namespace

const std::array<PrefKey, prefKeyCount>& prefKeys() { return keyTable; }

// Replaces whatever the store holds for these keys, progress included, so it suits only a store
// with nothing to keep.
bool writeDefaultPrefs(eng::PreferenceStore& store, std::int64_t now) {
    std::vector<std::pair<std::string, eng::PrefValue>> batch;
    batch.reserve(keyTable.size());
    for (const auto& key : keyTable) {
        eng::PrefValue value = key.defaultValue;
        // The table's 0.0 for qv_lastAssigned is only a placeholder. Stored as it is, it would
        // make the last grant look decades old, and coinGrantDue would hold at once instead of
        // after a full period.
        if (key.defaultKind == PrefDefault::TimeOfWriting) value = static_cast<double>(now);
        batch.emplace_back(std::string{key.name}, value);
    }
    return store.setBatch(category, batch);
}

bool writeMissingDefaultPrefs(eng::PreferenceStore& store, std::int64_t now) {
    std::vector<std::pair<std::string, eng::PrefValue>> batch;
    for (const auto& key : keyTable) {
        if (store.get(std::string(category), std::string(key.name))) continue;
        eng::PrefValue value = key.defaultValue;
        if (key.defaultKind == PrefDefault::TimeOfWriting) value = static_cast<double>(now);
        batch.emplace_back(std::string{key.name}, value);
    }
    // With no key missing there is nothing to write, which counts as success without calling
    // setBatch.
    return batch.empty() || store.setBatch(category, batch);
}

// Unlike loadPrefs, this needs no logger: an absent, mistyped or out-of-range level gives the same
// nullopt.
std::optional<std::int64_t> peekStoredLevel(const eng::PreferenceStore& store) {
    auto d = readDouble(store.get(category, "qv_lvl"));
    // The range is checked before rounding, so 1000.4 and -0.4 are both refused, though they would
    // round to 1000 and 0. A stored 3.6 gives level 4.
    if (!d || !(*d >= 0 && *d <= 1000)) return std::nullopt;
    return static_cast<std::int64_t>(std::llround(*d));
}

// The store is only read: the fallbacks live in the returned Prefs and reach the store with the
// next savePrefs. The table's defaults are not applied here, so a missing qv_periodtime stays
// absent rather than becoming 86400.
Prefs loadPrefs(const eng::PreferenceStore& store, std::int64_t now, eng::Logger& logger, DebugLog debug) {
    Prefs p;
    for (const auto& key : keyTable) {
        auto stored = store.get(category, std::string{key.name});
        std::visit(
            [&](auto member) {
                using T = typename std::decay_t<decltype(p.*member)>::value_type;
                // The choice has to be made at compile time, since each reader returns a different
                // optional type and only one of them fits the member.
                if constexpr (std::is_same_v<T, bool>)
                    p.*member = readBool(stored);
                else if constexpr (std::is_same_v<T, double>) {
                    // The only fractional keys are the volumes.
                    p.*member = readDouble(stored);
                    // A stored 1.7 becomes 1.0 and -0.2 becomes 0.0. An absent volume must stay
                    // absent here, as the fallback after the loop looks for exactly that.
                    if (p.*member) p.*member = std::clamp(*(p.*member), 0.0, 1.0);
                } else
                    p.*member = readWhole(stored, key.name, logger);
            },
            key.field);
    }

    // An old store without volumes resets the sound volume too, even when it
    // had one: both sliders start from the same place.
    if (!p.qv_musicVolume) {
        // A music volume of the wrong type or not finite lands here too, since readDouble made it
        // absent. The reverse does not hold: if only the sound volume is missing, it stays absent.
        p.qv_musicVolume = 0.5;
        p.qv_soundVolume = 0.5;
    }
    // Counting from now means the next coin grant is a full period away.
    if (!p.qv_lastAssigned) p.qv_lastAssigned = now;
    if (!p.qv_expandedList) p.qv_expandedList = true;

    // Runs after the fallbacks, so the dump shows the values the game will use, not necessarily
    // what was stored.
    if (debug == DebugLog::On) {
        for (const auto& key : keyTable)
            if (key.debugLogged == DebugLog::On)
                logger.line(fmt::format("load {} as {}", key.name, describe(p, key.field)));
    }
    return p;
}

// Returns what writePrefBatch returns, so with SaveTiming::Beside a true says only that the batch
// was handed over.
bool savePrefs(eng::PreferenceStore& store, const Prefs& prefs, eng::Logger& logger, SaveTiming timing) {
    logger.line("QVE savePrefs");
    std::vector<std::pair<std::string, eng::PrefValue>> batch;
    batch.reserve(keyTable.size());
    for (const auto& key : keyTable) {
        std::visit(
            [&](auto member) {
                const auto& value = prefs.*member;
                // As a result, setting a member to nullopt does not erase its key: the old stored
                // value comes back with the next load.
                if (!value) return;
                using T = std::decay_t<decltype(*value)>;
                // Whole numbers are stored as doubles because readWhole goes through readDouble,
                // which accepts no other type. Anything within wholeLimit survives the trip
                // exactly.
                if constexpr (std::is_same_v<T, bool>)
                    batch.emplace_back(std::string{key.name}, *value);
                else
                    batch.emplace_back(std::string{key.name}, static_cast<double>(*value));
            },
            key.field);
    }
    return writePrefBatch(store, batch, logger,
                          "QVE savePrefs: the preference store could not be written; the previous values stay", timing);
}

bool writePrefBatch(eng::PreferenceStore& store, const std::vector<std::pair<std::string, eng::PrefValue>>& batch,
                    eng::Logger& logger, const char* failed, SaveTiming timing) {
    // The callback may run after this function has returned. It holds the logger by reference and
    // `failed` as a bare pointer, so both must still exist then; savePrefs passes a string
    // literal, which lasts as long as the program.
    if (timing == SaveTiming::Beside) {
        store.setBatchLater(category, batch, [&logger, failed] { logger.line(failed); });
        return true;
    }
    if (store.setBatch(category, batch)) return true;
    logger.line(failed);
    return false;
}

// Asks whether the number is there, not how large it is: a stored 0 counts, so a player who has
// earned nothing yet is not taken for a first start.
bool storeHasXp(const eng::PreferenceStore& store) {
    auto v = store.get(category, "qv_xp");
    return v && std::holds_alternative<double>(*v);
}

// Both branches of the conditional are made json so that they share a type, and the optional is
// dereferenced only when it holds a value. The object sorts its keys by name, so the dump does not
// follow the table's order.
nlohmann::json toJson(const Prefs& prefs) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& key : keyTable) {
        std::visit(
            [&](auto member) {
                const auto& value = prefs.*member;
                out[std::string{key.name}] = value ? nlohmann::json(*value) : nlohmann::json(nullptr);
            },
            key.field);
    }
    return out;
}

}  // namespace game
