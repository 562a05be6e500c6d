#pragma once
// Which store a service runs on: the SQLite file of its data directory unless
// it is given a database server's address.

#include <filesystem>
#include <memory>
#include <string>

#include "service/store.hpp"

namespace svc {

// `db` empty: SQLite in `dataDir`. "postgresql://…": that PostgreSQL
// database, shared with any other instance given the same address. Throws
// StoreError when the store cannot be opened or `db` is of no known form.
std::unique_ptr<Store> openStore(const std::string& db, const std::filesystem::path& dataDir);

// The address fit for a log line: a password in it is replaced.
std::string describeStore(const std::string& db, const std::filesystem::path& dataDir);

}  // namespace svc
