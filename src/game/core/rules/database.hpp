#pragma once
// A thin RAII layer over SQLite for the mission database. Values always go
// in through bind(); SQL text is only ever a fixed statement.
//
// Opening a connection also gives it a clock: SQLite's own "now"
// (strftime('%s','now'), date('now'), ...) reads the game's eng::Clock rather
// than the system time, so every statement that stamps a time agrees with the
// rules and a FakeClock makes expiry and streak tests exact.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/clock.hpp"
#include "engine/platform/logger.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace game {

// The database file in the documents directory.
inline constexpr std::string_view databaseFileName = "QV_data.db";

// Value of missions.status. 4 was never used.
enum class MissionStatus : int { Locked = 0, Available = 1, Active = 2, Accomplished = 3, Expired = 5 };
// Value of levels.status.
enum class LevelStatus : int { Locked = 0, Unlocked = 1 };

constexpr std::int64_t toInt(MissionStatus s) { return static_cast<std::int64_t>(s); }
constexpr std::int64_t toInt(LevelStatus s) { return static_cast<std::int64_t>(s); }

namespace detail {
struct Connection;
}

enum class StepResult { Row, Done, Error };

// What a failed statement says about its cause: the values it was given (a
// constraint, a text too big: retrying the same values fails again) or the
// database and its disk (I/O, full, busy, locked, read-only, damaged: the
// same statement may well succeed later, and the work around it must not
// be half kept).
enum class SqlFailure { OfTheValues, OfTheDatabase };
SqlFailure classifySqlFailure(int resultCode);

// A prepared statement. It never outlives its connection's resources: once
// the Database is closed, every call fails harmlessly (step() gives Error).
class Statement {
public:
    Statement() = default;
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // False when preparing failed (see errorCode()/errorMessage()) or the
    // connection is gone.
    bool valid() const;
    explicit operator bool() const { return valid(); }

    // Parameter indexes start at 1, as in SQLite.
    bool bind(int index, std::int64_t value);
    bool bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    bool bind(int index, double value);
    bool bind(int index, std::string_view value);
    bool bind(int index, const char* value) { return bind(index, std::string_view{value}); }
    bool bind(int index, std::nullptr_t);
    // Bytes stored as a BLOB (a photo), never read as text.
    bool bindBlob(int index, std::string_view bytes);

    StepResult step();
    // Ready to run again with new bindings (old bindings are cleared).
    bool reset();

    // Column getters; indexes start at 0. By name looks the column up among
    // the result columns; an unknown name reads as NULL.
    int columnCount() const;
    std::string columnName(int index) const;
    int columnIndex(std::string_view name) const;  // -1 when unknown
    bool columnIsNull(int index) const;
    std::int64_t columnInt(int index) const;
    double columnDouble(int index) const;
    std::string columnText(int index) const;
    std::string columnBlob(int index) const;
    bool columnIsNull(std::string_view name) const;
    std::int64_t columnInt(std::string_view name) const;
    double columnDouble(std::string_view name) const;
    std::string columnText(std::string_view name) const;

    // The result code of the last failed call on this statement (0 when none).
    int errorCode() const { return errorCode_; }
    const std::string& errorMessage() const { return errorMessage_; }
    // The statement as written, and with its current bindings filled in.
    std::string sql() const;
    std::string expandedSql() const;

private:
    friend class Database;
    Statement(std::weak_ptr<detail::Connection> conn, sqlite3_stmt* stmt, int code, std::string message);
    sqlite3_stmt* live() const;  // nullptr when the connection is gone
    bool checkBind(int rc);
    void finalize();

    std::weak_ptr<detail::Connection> conn_;
    sqlite3_stmt* stmt_ = nullptr;
    int errorCode_ = 0;
    std::string errorMessage_;
};

// One open database file (or ":memory:").
class Database {
public:
    // Opens (creating when missing) the file and checks that it really is a
    // usable SQLite database. A failure — unreadable directory, a file that
    // is not a database, a corrupt one — is logged and gives nullptr; nothing
    // is thrown. `clock` must outlive the Database: its "now" is SQLite's now.
    //
    // `onDamage` is called (on the thread of the statement) whenever SQLite
    // answers that the file is damaged or not a database: the page a
    // statement needed could not be read, and the file wants salvaging
    // before it is written again.
    using DamageHook = std::function<void()>;
    static std::unique_ptr<Database> open(const std::filesystem::path& path, const eng::Clock& clock,
                                          eng::Logger& logger, DamageHook onDamage = {});

    // True when SQLite itself finds the file corrupt or not a database; a
    // file that is merely busy (another copy of the game) or unreadable is
    // not damaged and must be left where it is.
    static bool isDamaged(const std::filesystem::path& path);

    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Reads the schema: false for a file that is not a database or is
    // corrupt (open() already refuses those).
    bool isUsable();
    // Reads every page (SQLite's quick check): false when some data page is
    // damaged although the schema reads, which would fail every later
    // statement that touches it.
    bool isIntact();

    // Runs fixed SQL (one or more statements without parameters).
    bool exec(std::string_view sql);
    Statement prepare(std::string_view sql);

    // Transactions this connection committed that wrote (each one costs the
    // disk its flushes).
    std::int64_t commits() const;
    // Rows changed by the most recent INSERT, UPDATE or DELETE.
    int changes() const;
    std::int64_t lastInsertRowId() const;
    bool inTransaction() const;
    int lastErrorCode() const;
    std::string lastErrorMessage() const;

private:
    explicit Database(std::shared_ptr<detail::Connection> conn);
    // Shared only so that statements and transactions can hold weak handles;
    // the Database is the one owner.
    std::shared_ptr<detail::Connection> conn_;

    friend class Transaction;
};

struct SalvageResult {
    bool ok = false;  // the fresh database was made (rows may still be lost)
    std::int64_t saved = 0;
    std::int64_t lost = 0;  // rows whose pages could not be read
};

// Copies what can still be read of a damaged database into a new file at
// `fresh` (which must not exist): the schema, then every table row by row,
// skipping rows that cannot be read, then indexes and triggers. Logs, per
// table and in all, how many rows were saved and lost.
SalvageResult salvageDatabase(const std::filesystem::path& damaged, const std::filesystem::path& fresh,
                              eng::Logger& logger);

// Reads every row of every table, a slice at a time, so that a damaged
// page shows (SQLite answers that it is damaged, and the connection's damage
// hook hears it) without a whole-file check holding up a frame. Indexes are
// not read: a damaged index page shows the same way when a query uses it,
// and a salvage builds every index again.
class RowScan {
public:
    explicit RowScan(std::unique_ptr<Database> db);
    enum class State { More, Done, Damaged, Stopped };
    // Reads up to `rows` rows more. Stopped: the database could not go on
    // (busy, locked, gone), which says nothing about damage.
    State step(int rows);

private:
    std::unique_ptr<Database> db_;
    std::vector<std::string> tables_;
    std::size_t table_ = 0;
    std::optional<std::int64_t> after_;  // the last rowid read of the table
    State state_ = State::More;
};

// BEGIN on construction; ROLLBACK on destruction unless committed.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // False when BEGIN failed (for example inside another transaction).
    bool active() const { return active_; }
    bool commit();
    bool rollback();

private:
    bool finish(std::string_view sql);
    std::weak_ptr<detail::Connection> conn_;
    bool active_ = false;
};

}  // namespace game
