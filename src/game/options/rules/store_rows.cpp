#include "game/options/rules/store_rows.hpp"

namespace game {

namespace {
// One blank before every label; thirteen before a feature's, which leaves
// room for its check box.
std::string label(const char* text) { return std::string(" ") + text; }
std::string featureLabel(const char* text) { return std::string(13, ' ') + text; }

StoreRow feature(StoreRowId id, bool on, const char* offText, const char* onText) {
    return {id,
            StoreRowKind::FeatureSwitch,
            featureLabel(on ? onText : offText),
            on ? StoreLabelColor::Grey : StoreLabelColor::Title,
            false,
            on};
}
}  // namespace

std::vector<StoreRow> storeRows(const StoreFeatures& f) {
    std::vector<StoreRow> rows;
    rows.push_back({StoreRowId::Invite, StoreRowKind::Link, label("Invite Your Friends to Play"),
                    StoreLabelColor::Title, true, std::nullopt});
    rows.push_back(
        {StoreRowId::MusicVolume, StoreRowKind::Slider, label("Music Volume"), StoreLabelColor::Grey, false, {}});
    rows.push_back(
        {StoreRowId::SoundVolume, StoreRowKind::Slider, label("Sound Volume"), StoreLabelColor::Grey, false, {}});
    rows.push_back(feature(StoreRowId::RemoveAds, f.unlocked, "Remove all ads", "Remove all ads - OH YEAH"));
    rows.push_back(
        feature(StoreRowId::DoubleTime, f.doubletime, "Double mission time limits", "Double time limits - OH YEAH"));
    rows.push_back(feature(StoreRowId::DoubleXp, f.doublexp, "Double XP per mission accomplished",
                           "Double XP per mission - OH YEAH"));
    rows.push_back({StoreRowId::ReactivateAll,
                    StoreRowKind::Action,
                    label("Re-activate all expired missions"),
                    StoreLabelColor::Title,
                    false,
                    {}});
    if (f.devmode) {
        rows.push_back({StoreRowId::DevLevelUp,
                        StoreRowKind::DeveloperAction,
                        label("[OPS]: Level Up"),
                        StoreLabelColor::Grey,
                        false,
                        {}});
        rows.push_back({StoreRowId::DevAwardXp,
                        StoreRowKind::DeveloperAction,
                        label("[OPS]: Award XP"),
                        StoreLabelColor::Grey,
                        false,
                        {}});
    }
    rows.push_back({StoreRowId::FullReset,
                    StoreRowKind::Action,
                    label("[OPS]: Reset app to beginning"),
                    StoreLabelColor::Grey,
                    false,
                    {}});
    addJournalRows(rows);
    return rows;
}

std::size_t rowsThroughFullReset(const std::vector<StoreRow>& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == StoreRowId::FullReset) return i + 1;
    return rows.size();
}

void addJournalRows(std::vector<StoreRow>& rows) {
    rows.push_back({StoreRowId::ExportJournal,
                    StoreRowKind::Action,
                    label("Export my journal"),
                    StoreLabelColor::Title,
                    false,
                    {}});
    rows.push_back({StoreRowId::ImportJournal,
                    StoreRowKind::Action,
                    label("Import a journal"),
                    StoreLabelColor::Title,
                    false,
                    {}});
}

}  // namespace game
