/*
 * Both functions test for an empty `db` first, so the described store matches the opened one; an
 * address isPostgresUrl() refuses throws before any store is opened.
 */
#include "service/store_choice.hpp"

#include "service/pg_store.hpp"
#include "service/sqlite_store.hpp"

namespace svc {

std::unique_ptr<Store> openStore(const std::string& db, const std::filesystem::path& dataDir) {
    if (db.empty()) return openSqliteStore(dataDir);
    if (isPostgresUrl(db)) return openPostgresStore(db);
    throw StoreError("--db takes a postgresql:// address");
}

std::string describeStore(const std::string& db, const std::filesystem::path& dataDir) {
    if (db.empty()) return (dataDir / sqliteFileName).string();
    return redactedUrl(db);
}

}  // namespace svc
