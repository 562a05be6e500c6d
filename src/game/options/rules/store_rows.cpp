/*
 * Builds the Options list as plain data: each row carries an id to act on, a kind that decides its
 * control, a padded label, a colour and, for check boxes, a tick. Nothing here draws or keeps
 * state, so a change of settings shows only once the caller builds the rows again. The order of
 * the pushes is the order on screen. storeRows ends with the journal's rows, and comfortRows
 * returns a separate list for the caller to append.
 */
#include "game/options/rules/store_rows.hpp"

#include <fmt/format.h>

namespace game {

namespace {
// One blank before every label; thirteen before a feature's, which leaves
// room for its check box.
std::string label(const char* text) { return std::string(" ") + text; }
std::string featureLabel(const char* text) { return std::string(13, ' ') + text; }

// Switching on changes three things together: the text becomes onText, the colour turns grey
// because nothing is left to do, and the tick is set.
StoreRow feature(StoreRowId id, bool on, const char* offText, const char* onText) {
    return {id,
            StoreRowKind::FeatureSwitch,
            featureLabel(on ? onText : offText),
            on ? StoreLabelColor::Grey : StoreLabelColor::Title,
            false,
            on};
}
// Unlike a feature, a toggle keeps its text and title colour in both states, since it can be
// tapped again to undo it; only the tick differs.
StoreRow toggle(StoreRowId id, bool on, const char* text) {
    return {id, StoreRowKind::Toggle, featureLabel(text), StoreLabelColor::Title, false, on};
}
}  // namespace

// The double remainder brings any hour into 0 to 23, as % keeps the sign of a negative number: -1
// gives -1, then 23, so "23:00", while 24 gives "00:00".
std::string hourLabel(int hour) { return fmt::format("{:02}:00", ((hour % 24) + 24) % 24); }

std::vector<StoreRow> comfortRows(const ComfortRowState& c) {
    // The hours are steps of the night the check box above turns on: grey
    // while it is off, and a tap moves each on by an hour.
    const StoreLabelColor hours = c.quietHours ? StoreLabelColor::Title : StoreLabelColor::Grey;
    return {
        toggle(StoreRowId::QuietHours, c.quietHours, "Quiet hours: no notices at night"),
        {StoreRowId::QuietStart,
         StoreRowKind::Action,
         label("Quiet from ") + hourLabel(c.quietStart),
         hours,
         false,
         {}},
        {StoreRowId::QuietEnd, StoreRowKind::Action, label("Quiet until ") + hourLabel(c.quietEnd), hours, false, {}},
        toggle(StoreRowId::ReduceMotion, c.reduceMotion, "Reduce motion"),
        toggle(StoreRowId::LargerText, c.largerText, "Larger text"),
        toggle(StoreRowId::StreakShield, c.streakShield, "Streak shields for missed days"),
    };
}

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
    // These two rows exist only in developer mode and shift every later row by two, so a row must
    // be found by its id and not by a fixed position.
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
    // Stands outside the developer test, so it is listed for every player, and is an Action in
    // spite of its label's prefix.
    rows.push_back({StoreRowId::FullReset,
                    StoreRowKind::Action,
                    label("[OPS]: Reset app to beginning"),
                    StoreLabelColor::Grey,
                    false,
                    {}});
    addJournalRows(rows);
    return rows;
}

// Appends to what the caller already has and clears nothing, so a second call on the same list
// would add both rows twice.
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
