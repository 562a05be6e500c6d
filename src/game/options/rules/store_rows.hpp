#pragma once
// The Options screen's rows: which are shown, in which order, with which
// label, kind and label colour, for the player's feature switches.
#include <optional>
#include <string>
#include <vector>

namespace game {

// Toggle: a check box that turns a setting on and off again.
enum class StoreRowKind { Link, Slider, FeatureSwitch, Action, DeveloperAction, Toggle };
enum class StoreRowId {
    Invite,
    MusicVolume,
    SoundVolume,
    RemoveAds,
    DoubleTime,
    DoubleXp,
    ReactivateAll,
    DevLevelUp,
    DevAwardXp,
    FullReset,
    QuietHours,
    QuietStart,
    QuietEnd,
    ReduceMotion,
    LargerText,
    StreakShield,
    ExportJournal,
    ImportJournal,
};
// The title colour for a row that offers something to do, grey otherwise.
enum class StoreLabelColor { Title, Grey };

struct StoreRow {
    StoreRowId id;
    StoreRowKind kind;
    std::string label;
    StoreLabelColor color;
    bool bold = false;
    std::optional<bool> ticked;  // feature switches: the feature is on
};

struct StoreFeatures {
    bool unlocked = false;    // qv_unlocked
    bool doubletime = false;  // qv_doubletime
    bool doublexp = false;    // qv_doublexp
    bool devmode = false;     // qv_devmode
};

std::vector<StoreRow> storeRows(const StoreFeatures& f);
// The journal's two rows, which end the list.
void addJournalRows(std::vector<StoreRow>& rows);

// The settings added after the design's rows, at the end of the list.
struct ComfortRowState {
    bool quietHours = false;
    int quietStart = 22, quietEnd = 7;  // hours of the day
    bool reduceMotion = false;
    bool largerText = false;
    bool streakShield = false;
};
std::vector<StoreRow> comfortRows(const ComfortRowState& c);
// "22:00"
std::string hourLabel(int hour);

inline constexpr double storeRowHeight = 36;

}  // namespace game
