#pragma once
// The journal's SQL: what the game's database gives an export, the archive
// file's own tables, and the writes of an import. The archive is an SQLite
// file of its own, recognised by the row of its `journal_info` table.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/core/rules/database.hpp"
#include "game/options/rules/journal_rules.hpp"

namespace game {

inline constexpr std::string_view journalFormatName = "plumora-journal";
inline constexpr std::int64_t journalFormatVersion = 1;

// --- The game's side ------------------------------------------------------------

// Every Accomplished mission, the earliest completed first (hasPhoto is left
// for the caller, who knows the photo files).
std::optional<std::vector<JournalEntry>> readAccomplishedMissions(Database& game);
std::optional<std::vector<JournalLevel>> readJournalLevels(Database& game);
// What an import compares with.
std::optional<std::vector<JournalKey>> readAccomplishedKeys(Database& game);
std::optional<std::vector<OpenMission>> readOpenMissions(Database& game);

// The writes of one import, inside the caller's transaction.
class JournalImportWriter {
public:
    explicit JournalImportWriter(Database& game);
    bool valid() const { return takeOver_.valid() && insert_.valid(); }
    // The mission's row: the open row taken over, or a new one. Nothing
    // when the statement failed (or the row was no longer open).
    std::optional<std::int64_t> takeOver(std::int64_t missionId, const JournalEntry& e);
    std::optional<std::int64_t> insert(const JournalEntry& e);
    // The level unlocked from the database's now and its Locked missions
    // made Available, as a level-up does.
    bool unlockLevel(std::int64_t id);
    std::string lastError() const;

private:
    Database& db_;
    Statement takeOver_, insert_;
};

// --- The archive ----------------------------------------------------------------

// Fills a new, empty archive; everything of it in the caller's transaction.
class JournalArchiveWriter {
public:
    explicit JournalArchiveWriter(Database& archive);
    // The tables and the journal_info row; false when the file would not take them.
    bool create(std::int64_t exportedAt);
    bool addProgress(const JournalProgress& p);
    bool addLevel(const JournalLevel& l);
    bool addEntry(const JournalEntry& e, const std::optional<std::string>& photo);

private:
    Database& db_;
    Statement entry_;
};

// A file that says it is a journal, read back.
class JournalArchiveReader {
public:
    explicit JournalArchiveReader(Database& archive) : db_(archive) {}
    // Nothing when the file is a journal this game can read, or the reason
    // it is not, in words for the player.
    std::optional<std::string> refusal();
    std::optional<std::vector<JournalEntry>> entries();
    std::optional<std::vector<JournalLevel>> levels();
    std::optional<JournalProgress> progress();
    // The photo of entry `sourceId`; nothing when it has none or it cannot be read.
    std::optional<std::string> photo(std::int64_t sourceId);
    // Its size in bytes, read without the photo.
    std::optional<std::int64_t> photoSize(std::int64_t sourceId);

private:
    Database& db_;
    Statement photo_;
};

// Settings of a scratch archive being built: it is copied durably once
// whole, so its own writes need no journal and no syncs.
bool useScratchSettings(Database& archive);

}  // namespace game
