#pragma once
// The Options screen's rows: which are shown, in which order, with which
// label, kind and label colour, for the player's feature switches.
#include <optional>
#include <string>
#include <vector>

namespace game {

enum class StoreRowKind { Link, Slider, FeatureSwitch, Action, DeveloperAction };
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
// How many rows the list has up to the full reset's, which ended it before
// the rows added after it.
std::size_t rowsThroughFullReset(const std::vector<StoreRow>& rows);
// The journal's two rows, which end the list.
void addJournalRows(std::vector<StoreRow>& rows);

inline constexpr double storeRowHeight = 36;

}  // namespace game
