#pragma once
// Creating, migrating and filling the mission database at start-up, and the
// small database operations of the core. Every function works on a
// connection the caller opened; the caller closes it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/clock.hpp"
#include "engine/platform/file_system.hpp"
#include "engine/platform/logger.hpp"
#include "game/core/rules/database.hpp"
#include "game/core/rules/prefs.hpp"

namespace game {

// "<ms> t-> <text>", the form of every start-up timing line.
std::string timingLine(std::int64_t ms, std::string_view text);

// Where the database lives.
std::filesystem::path databasePath(const eng::FileSystem& fs);

// Transaction imports the whole catalogue in one transaction (what the game
// does); LinePerCommit commits every line on its own and exists only so a
// benchmark can compare the two.
enum class ImportMode { Transaction, LinePerCommit };

struct CatalogueImport {
    bool fileRead = false;  // false: the file could not be read, nothing imported
    // The file was read and its lines are stored; lines whose insert failed
    // are skipped and counted in `failed`.
    bool done = false;
    int inserted = 0;
    int failed = 0;  // lines whose insert failed (each logged)
};

struct DbSetupResult {
    // qv_missionListVersion was changed in the Prefs given: call savePrefs.
    bool needsSavePrefs = false;
    // The catalogue was re-imported because its version changed.
    bool catalogueUpdated = false;
    // An import ran (new or nearly empty table, or a version change).
    bool importRan = false;
    CatalogueImport import;
};

// Creates or migrates the three tables, seeds the nine levels, imports the
// catalogue when the missions table holds fewer than 10 rows or the
// catalogue version changed, and after a version change makes the missions
// of every unlocked level Available and sets prefs.qv_missionListVersion.
// Nothing here stops the start-up: failures are logged and it goes on.
// On the first start (UnlockLevel1) it also unlocks level 1 and its
// missions, as LevelStore::firstRunUnlock does.
//
// With ImportMode::Transaction all of it is one transaction: every statement
// on its own is a commit, three or four flushes of the disk each, and a phone
// disk flushes slowly. Should that transaction fail as a whole (the disk, a
// trigger that ends it), it is undone and the set-up runs again statement
// by statement, the import in a transaction of its own, as it always did.
enum class FirstRun { No, UnlockLevel1 };
DbSetupResult setupDatabase(Database& db, Prefs& prefs, const std::filesystem::path& catalogueFile,
                            const eng::Clock& clock, eng::Logger& logger, ImportMode mode = ImportMode::Transaction,
                            FirstRun firstRun = FirstRun::No);

// Inserts every mission of the catalogue file as Locked. A line whose insert
// fails because of its values (a constraint) is logged with its SQL error
// code and skipped; the other lines still land. A failure of the database
// or the disk (I/O, full, busy, ...) undoes the whole import (done stays
// false; with LinePerCommit the lines already committed stay) so that it
// runs again at the next start. A missing or unreadable file is logged and
// imports nothing.
CatalogueImport importCatalogue(Database& db, const std::filesystem::path& catalogueFile, const eng::Clock& clock,
                                eng::Logger& logger, ImportMode mode = ImportMode::Transaction);

struct CatalogueRestore {
    bool fileRead = false;  // false: the file could not be read, nothing restored
    bool done = false;      // the missions that were missing are stored
    int restored = 0;
};

// After a damaged database was salvaged: puts back every catalogue mission
// the damage took, so that no level is left without missions to draw. A
// mission counts as there when a row has its text and level (each such row
// stands for one line of the catalogue, so nothing saved is duplicated).
// Restored missions of an unlocked level are Available, of a locked one
// Locked. All or nothing: a failure of the database stores none of them.
CatalogueRestore restoreLostCatalogueMissions(Database& db, const std::filesystem::path& catalogueFile,
                                              eng::Logger& logger);

// Column names of a table, in order; empty when the table does not exist.
std::vector<std::string> tableColumns(Database& db, std::string_view table);

// How many of the game's own tables (missions, levels, suggestions) the
// file still holds; nullopt when its schema could not be read.
std::optional<std::int64_t> countGameTables(Database& db);

// The full reset's drops of missions, levels and suggestions, each on its
// own so that one failing does not keep the others. True when all three
// went.
bool dropAllTables(Database& db, eng::Logger& logger);

}  // namespace game
