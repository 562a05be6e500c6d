#pragma once
// The player's progress and settings that are not missions, mirrored from the
// preference store. Every value is optional so that a key an older version of
// the game never wrote stays "absent" instead of turning into false or 0.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/platform/logger.hpp"
#include "engine/platform/preference_store.hpp"

namespace game {

// The one store category the game uses.
inline constexpr std::string_view prefsCategory = "app";

struct Prefs {
    std::optional<bool> qv_sound;
    std::optional<double> qv_soundVolume;
    std::optional<double> qv_musicVolume;
    std::optional<bool> qv_listInfo;
    std::optional<bool> qv_acceptedNotify;
    std::optional<std::int64_t> qv_askNotifyAfter;
    std::optional<std::int64_t> qv_askNotifyExtended;
    std::optional<std::int64_t> qv_checkedNewMissionDate;
    // The highest id of the web service's missions an answer brought. A new
    // game starts at 0 (every mission of the service is new to it); an older
    // game's store lacks it, and its first check goes by date alone.
    std::optional<std::int64_t> qv_newMissionsHighestId;
    std::optional<std::int64_t> qv_xp;
    std::optional<std::int64_t> qv_lvl;
    std::optional<std::int64_t> qv_lvl_xp;
    std::optional<std::int64_t> qv_coins;
    std::optional<std::int64_t> qv_lastAssigned;
    std::optional<bool> qv_doublexp;
    std::optional<bool> qv_doubletime;
    std::optional<std::int64_t> qv_perperiod;
    std::optional<std::int64_t> qv_periodtime;
    std::optional<bool> qv_unlocked;
    std::optional<bool> qv_expandedList;
    std::optional<bool> qv_reviewed1;
    std::optional<std::int64_t> qv_reviewAskWhenMA;
    std::optional<std::int64_t> qv_missionListVersion;
    std::optional<std::int64_t> qv_mostDayCount;
    std::optional<std::int64_t> qv_mostDayDate;
    std::optional<std::int64_t> qv_mostWeekCount;
    std::optional<std::int64_t> qv_mostWeekDate;

    bool operator==(const Prefs&) const = default;
};

// Where a key lives in Prefs; its alternative is also the key's type
// (boolean, volume, whole number).
using PrefField =
    std::variant<std::optional<bool> Prefs::*, std::optional<double> Prefs::*, std::optional<std::int64_t> Prefs::*>;

enum class PrefDefault { Fixed, TimeOfWriting };
enum class DebugLog { Off, On };

// One row per key: every function below walks this table, so a key is named
// exactly once.
struct PrefKey {
    std::string_view name;
    PrefField field;
    eng::PrefValue defaultValue;  // first-run default as stored
    PrefDefault defaultKind = PrefDefault::Fixed;
    DebugLog debugLogged = DebugLog::Off;  // shown by loadPrefs in debug builds
};

inline constexpr std::size_t prefKeyCount = 27;
const std::array<PrefKey, prefKeyCount>& prefKeys();

// Writes every key with its first-run default in one batch; qv_lastAssigned
// becomes `now`. Returns false when the store could not be written.
bool writeDefaultPrefs(eng::PreferenceStore& store, std::int64_t now);

// The first start's defaults, for the keys the store cannot give: on an
// empty store this is writeDefaultPrefs; on a store whose qv_xp was lost or
// damaged it keeps every value still readable instead of resetting them.
bool writeMissingDefaultPrefs(eng::PreferenceStore& store, std::int64_t now);

// Reads every key (a value of the wrong type or a number that is not finite
// reads as absent; whole numbers are rounded) and applies the fallbacks:
// no music volume resets both volumes to 0.5, no last coin grant becomes
// `now`, no expanded-list flag becomes true. Applying the volumes to the
// mixer is the caller's job.
// The level as stored, before the preferences are loaded (start-up uses it
// to get the first screen's pictures ready); nothing when it is absent or
// not a plausible level.
std::optional<std::int64_t> peekStoredLevel(const eng::PreferenceStore& store);
Prefs loadPrefs(const eng::PreferenceStore& store, std::int64_t now, eng::Logger& logger,
                DebugLog debug = DebugLog::Off);

// When a save is made durable: before the call returns, or beside the game
// (read back at once, written by the store later; see
// PreferenceStore::setBatchLater), where a frame must not wait for the disk.
enum class SaveTiming { Now, Beside };

// Writes every present value in one batch; absent values are left out so the
// store keeps whatever it holds for them. Logs "QVE savePrefs", and a line
// when the store could not be written (for a save beside the game, once its
// write has failed: `logger` must outlive the store's pending saves). False
// when a save made now failed.
bool savePrefs(eng::PreferenceStore& store, const Prefs& prefs, eng::Logger& logger,
               SaveTiming timing = SaveTiming::Now);

// Writes one batch of the game's category now or beside the game, and logs
// `failed` when the store could not be written (for a save beside the game,
// once its write has failed). False when a save made now failed.
bool writePrefBatch(eng::PreferenceStore& store, const std::vector<std::pair<std::string, eng::PrefValue>>& batch,
                    eng::Logger& logger, const char* failed, SaveTiming timing);

// The first-start test: does the store hold qv_xp as a number?
bool storeHasXp(const eng::PreferenceStore& store);

// Every key, absent values as null; for debugging dumps.
nlohmann::json toJson(const Prefs& prefs);

}  // namespace game
