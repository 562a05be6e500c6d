#pragma once
// The default store: one SQLite file in the service's data directory.

#include <filesystem>
#include <memory>

#include "service/store.hpp"

namespace svc {

// The database file inside the data directory.
inline constexpr const char* sqliteFileName = "plumora-service.db";

// Process-wide settings of SQLite for many threads at once; call first
// thing in main(), before any thread or connection (SQLite ignores it
// later).
void configureSqliteForServing();

// Opens (creating when needed) the database in `dataDir`, which must exist.
// Throws StoreError when the file cannot be opened or set up.
std::unique_ptr<Store> openSqliteStore(const std::filesystem::path& dataDir);

}  // namespace svc
