#pragma once
// The default store: one SQLite file in the service's data directory.

#include <filesystem>
#include <memory>

#include "service/store.hpp"

namespace svc {

// The database file inside the data directory.
inline constexpr const char* sqliteFileName = "plumora-service.db";

// Opens (creating when needed) the database in `dataDir`, which must exist.
// Throws StoreError when the file cannot be opened or set up.
std::unique_ptr<Store> openSqliteStore(const std::filesystem::path& dataDir);

}  // namespace svc
