/*
 * Wraps SQLite so that statements, transactions and scans can outlive their database without
 * touching freed handles, and so that SQL 'now' follows the game's clock. Database::open builds a
 * shared Connection; Statement and Transaction hold only weak references to it and turn into
 * failing no-ops once it is gone. Result codes from prepare, exec, step and the end of a
 * transaction go through Connection::heard, which reports corruption to the damage hook. RowScan
 * reads tables in small portions to find damage, and salvageDatabase copies what is still readable
 * into a new file over raw handles of its own.
 */
#include "game/core/rules/database.hpp"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <sqlite3.h>

namespace game {

namespace {

// SQLite asks its VFS for the current time whenever a statement says 'now'.
// To make that the game's clock, each connection is opened through its own
// small VFS that forwards every file, path, randomness and sleep call to the
// default VFS unchanged and answers only the two time calls from the clock.
//
// The VFS is per connection rather than shared per clock: it is registered
// when the connection opens and unregistered after the connection has
// closed, so there is no process-wide table of clocks to keep in step and
// nothing is left registered (or leaked) once the last Database is gone.
// SQLite's VFS list is global, so the name carries the object's address to
// stay unique among connections that are open at the same time.
struct ClockVfs {
    // SQLite keeps pointers to this struct and to the characters of `name` while it is registered,
    // so the object must stay at one address; it is therefore held by unique_ptr and not moved.
    sqlite3_vfs vfs{};
    // The VFS that was the default when this one was made; every forwarded call is handed this
    // pointer, so it sees its own struct and not ours.
    sqlite3_vfs* base = nullptr;
    // Not owned: the clock has to outlive the connection.
    const eng::Clock* clock = nullptr;
    std::string name;
    bool registered = false;
};

ClockVfs& self(sqlite3_vfs* v) { return *static_cast<ClockVfs*>(v->pAppData); }
sqlite3_vfs* base(sqlite3_vfs* v) { return self(v).base; }

// Julian day of the Unix epoch, in milliseconds.
constexpr sqlite3_int64 unixEpochJulianMs = 210866760000000LL;

// SQLite counts time in milliseconds of the Julian day, so the clock's whole seconds are scaled
// and moved to that epoch.
int clockCurrentTimeInt64(sqlite3_vfs* v, sqlite3_int64* out) {
    *out = unixEpochJulianMs + static_cast<sqlite3_int64>(self(v).clock->unixSeconds()) * 1000;
    return SQLITE_OK;
}

// The older form of the time call, in days: a clock at Unix second 0 gives 210866760000000 /
// 86400000 = 2440587.5. It goes through the integer version so both give the same moment.
int clockCurrentTime(sqlite3_vfs* v, double* out) {
    sqlite3_int64 ms = 0;
    clockCurrentTimeInt64(v, &ms);
    *out = static_cast<double>(ms) / 86400000.0;
    return SQLITE_OK;
}

// The default VFS fills in the file object together with its method table, so reads, writes and
// locks on an open file go straight to it and do not come back through this struct.
int fwdOpen(sqlite3_vfs* v, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    return base(v)->xOpen(base(v), name, f, flags, outFlags);
}
int fwdDelete(sqlite3_vfs* v, const char* name, int syncDir) { return base(v)->xDelete(base(v), name, syncDir); }
int fwdAccess(sqlite3_vfs* v, const char* name, int flags, int* out) {
    return base(v)->xAccess(base(v), name, flags, out);
}
int fwdFullPathname(sqlite3_vfs* v, const char* name, int n, char* out) {
    return base(v)->xFullPathname(base(v), name, n, out);
}
void* fwdDlOpen(sqlite3_vfs* v, const char* name) { return base(v)->xDlOpen(base(v), name); }
void fwdDlError(sqlite3_vfs* v, int n, char* out) { base(v)->xDlError(base(v), n, out); }
void (*fwdDlSym(sqlite3_vfs* v, void* handle, const char* symbol))(void) {
    return base(v)->xDlSym(base(v), handle, symbol);
}
void fwdDlClose(sqlite3_vfs* v, void* handle) { base(v)->xDlClose(base(v), handle); }
int fwdRandomness(sqlite3_vfs* v, int n, char* out) { return base(v)->xRandomness(base(v), n, out); }
int fwdSleep(sqlite3_vfs* v, int micros) { return base(v)->xSleep(base(v), micros); }
int fwdGetLastError(sqlite3_vfs* v, int n, char* out) {
    return base(v)->xGetLastError ? base(v)->xGetLastError(base(v), n, out) : 0;
}
int fwdSetSystemCall(sqlite3_vfs* v, const char* name, sqlite3_syscall_ptr p) {
    return base(v)->xSetSystemCall(base(v), name, p);
}
sqlite3_syscall_ptr fwdGetSystemCall(sqlite3_vfs* v, const char* name) {
    return base(v)->xGetSystemCall(base(v), name);
}
const char* fwdNextSystemCall(sqlite3_vfs* v, const char* name) { return base(v)->xNextSystemCall(base(v), name); }

// Builds the VFS without registering it; the caller does that and sets `registered`. Returns null
// when SQLite has no default VFS to forward to.
std::unique_ptr<ClockVfs> makeClockVfs(const eng::Clock& clock) {
    sqlite3_vfs* def = sqlite3_vfs_find(nullptr);
    if (!def) return nullptr;
    auto c = std::make_unique<ClockVfs>();
    c->base = def;
    c->clock = &clock;
    c->name = fmt::format("plumora-clock-{}", static_cast<const void*>(c.get()));
    sqlite3_vfs& v = c->vfs;
    // The struct is filled in only up to the version 3 fields, so a newer default must not make
    // SQLite look for later ones.
    v.iVersion = std::min(def->iVersion, 3);
    // SQLite allocates this many bytes for each file object and the default VFS's xOpen writes
    // into them, so the size has to be the default's own.
    v.szOsFile = def->szOsFile;
    v.mxPathname = def->mxPathname;
    v.zName = c->name.c_str();
    v.pAppData = c.get();
    v.xOpen = fwdOpen;
    v.xDelete = fwdDelete;
    v.xAccess = fwdAccess;
    v.xFullPathname = fwdFullPathname;
    v.xDlOpen = fwdDlOpen;
    v.xDlError = fwdDlError;
    v.xDlSym = fwdDlSym;
    v.xDlClose = fwdDlClose;
    v.xRandomness = fwdRandomness;
    v.xSleep = fwdSleep;
    v.xCurrentTime = clockCurrentTime;
    v.xGetLastError = fwdGetLastError;
    v.xCurrentTimeInt64 = clockCurrentTimeInt64;
    // The system call hooks exist from version 3 on, and a VFS may leave them null. Passing the
    // null on keeps the forwarders from calling through a missing pointer.
    if (v.iVersion >= 3) {
        v.xSetSystemCall = def->xSetSystemCall ? fwdSetSystemCall : nullptr;
        v.xGetSystemCall = def->xGetSystemCall ? fwdGetSystemCall : nullptr;
        v.xNextSystemCall = def->xNextSystemCall ? fwdNextSystemCall : nullptr;
    }
    return c;
}

}  // namespace

namespace detail {

// The one owner of the SQLite handle and its VFS. Database holds it by shared_ptr, so when the
// last strong reference goes, every weak reference in statements and transactions expires before
// the destructor body runs.
struct Connection {
    std::unique_ptr<ClockVfs> vfs;
    sqlite3* db = nullptr;
    std::function<void()> onDamage;
    // Raised by the commit hook through a raw pointer to this field, which is one more reason the
    // object must not be copied or moved.
    std::int64_t commits = 0;

    // Every result code a caller sees passes here.
    int heard(int rc) const {
        // Extended codes keep the primary code in the low byte: 267 (SQLITE_CORRUPT_VTAB) & 0xff
        // is 11, SQLITE_CORRUPT.
        const int primary = rc & 0xff;
        if ((primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) && onDamage) onDamage();
        return rc;
    }

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        if (db) {
            // Statements still held by callers are finalized here; their
            // handles see the connection gone and do nothing afterwards.
            // sqlite3_close (not _v2) then really closes, so the VFS below is
            // no longer in use when it is unregistered.
            while (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr)) sqlite3_finalize(s);
            sqlite3_close(db);
        }
        // `registered` stays false when open gave up before or during registration, so nothing is
        // unregistered that SQLite never accepted.
        if (vfs && vfs->registered) sqlite3_vfs_unregister(&vfs->vfs);
    }
};

}  // namespace detail

// ---------------------------------------------------------------- Statement

Statement::Statement(std::weak_ptr<detail::Connection> conn, sqlite3_stmt* stmt, int code, std::string message)
    : conn_(std::move(conn)), stmt_(stmt), errorCode_(code), errorMessage_(std::move(message)) {}

Statement::~Statement() { finalize(); }

Statement::Statement(Statement&& other) noexcept
    : conn_(std::move(other.conn_)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      errorCode_(other.errorCode_),
      errorMessage_(std::move(other.errorMessage_)) {}

// The old statement is finalized while conn_ still refers to its own connection, because
// finalize() asks conn_ whether the handle is still alive.
Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        finalize();
        conn_ = std::move(other.conn_);
        stmt_ = std::exchange(other.stmt_, nullptr);
        errorCode_ = other.errorCode_;
        errorMessage_ = std::move(other.errorMessage_);
    }
    return *this;
}

// Once the connection has expired its destructor has finalized the handle already, so here the
// pointer is only dropped; finalizing again would be a double free.
void Statement::finalize() {
    if (stmt_ && !conn_.expired()) sqlite3_finalize(stmt_);
    stmt_ = nullptr;
}

// Every use of the handle goes through here, so a statement whose database has closed behaves like
// one that was never prepared.
sqlite3_stmt* Statement::live() const { return conn_.expired() ? nullptr : stmt_; }

bool Statement::valid() const { return live() != nullptr; }

// Keeps the failure for the caller. The text comes from the code alone, since there may be no
// connection left to ask for a message.
bool Statement::checkBind(int rc) {
    if (rc == SQLITE_OK) return true;
    errorCode_ = rc;
    errorMessage_ = sqlite3_errstr(rc);
    return false;
}

bool Statement::bind(int index, std::int64_t value) {
    auto* s = live();
    return checkBind(s ? sqlite3_bind_int64(s, index, value) : SQLITE_MISUSE);
}

bool Statement::bind(int index, double value) {
    auto* s = live();
    return checkBind(s ? sqlite3_bind_double(s, index, value) : SQLITE_MISUSE);
}

bool Statement::bind(int index, std::string_view value) {
    auto* s = live();
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's view may end before step()
    // runs. The length is passed, so the view need not be zero-terminated.
    return checkBind(s ? sqlite3_bind_text64(s, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8)
                       : SQLITE_MISUSE);
}

bool Statement::bindBlob(int index, std::string_view bytes) {
    auto* s = live();
    return checkBind(s ? sqlite3_bind_blob64(s, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT) : SQLITE_MISUSE);
}

bool Statement::bind(int index, std::nullptr_t) {
    auto* s = live();
    return checkBind(s ? sqlite3_bind_null(s, index) : SQLITE_MISUSE);
}

// Advances by one row. Row means the column getters can be read until the next step or reset; Done
// also ends statements that return no rows. After Error the code and message are kept in the
// statement.
StepResult Statement::step() {
    auto* s = live();
    if (!s) {
        // A failed prepare or bind has already left its own code, which says more than a general
        // misuse and must not be overwritten.
        if (errorCode_ == 0) {
            errorCode_ = SQLITE_MISUSE;
            errorMessage_ = "statement is not prepared or its database is closed";
        }
        return StepResult::Error;
    }
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) return StepResult::Row;
    if (auto conn = conn_.lock()) conn->heard(rc);
    if (rc == SQLITE_DONE) return StepResult::Done;
    errorCode_ = rc;
    errorMessage_ = sqlite3_errmsg(sqlite3_db_handle(s));
    return StepResult::Error;
}

// Makes the statement ready to run again. All parameters go back to NULL, so each has to be bound
// anew, and an earlier error code is not cleared.
bool Statement::reset() {
    auto* s = live();
    if (!s) return false;
    sqlite3_reset(s);  // its code repeats the last step's error, already recorded
    sqlite3_clear_bindings(s);
    return true;
}

int Statement::columnCount() const {
    auto* s = live();
    return s ? sqlite3_column_count(s) : 0;
}

std::string Statement::columnName(int index) const {
    auto* s = live();
    const char* n = s ? sqlite3_column_name(s, index) : nullptr;
    return n ? n : "";
}

// Compares names exactly, case included, and returns the first match or -1. The search runs on
// each call, so long loops do better to look the index up once.
int Statement::columnIndex(std::string_view name) const {
    auto* s = live();
    if (!s) return -1;
    for (int i = 0, n = sqlite3_column_count(s); i < n; ++i) {
        const char* c = sqlite3_column_name(s, i);
        if (c && name == c) return i;
    }
    return -1;
}

// A closed statement and an index out of range both read as NULL, so the overload by name answers
// true for a column that does not exist.
bool Statement::columnIsNull(int index) const {
    auto* s = live();
    return !s || index < 0 || index >= sqlite3_column_count(s) || sqlite3_column_type(s, index) == SQLITE_NULL;
}

std::int64_t Statement::columnInt(int index) const {
    auto* s = live();
    return s ? sqlite3_column_int64(s, index) : 0;
}

double Statement::columnDouble(int index) const {
    auto* s = live();
    return s ? sqlite3_column_double(s, index) : 0.0;
}

std::string Statement::columnText(int index) const {
    auto* s = live();
    if (!s) return {};
    const unsigned char* t = sqlite3_column_text(s, index);
    if (!t) return {};
    // The byte count is asked for after sqlite3_column_text because that call may convert the
    // value and change its length. Using the count keeps text with embedded zero bytes whole.
    return std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(s, index)));
}

std::string Statement::columnBlob(int index) const {
    auto* s = live();
    if (!s) return {};
    const void* b = sqlite3_column_blob(s, index);
    // SQLite returns null for a zero-length blob as well as for NULL; both come back empty, and
    // only columnIsNull tells them apart.
    if (!b) return {};
    return std::string(static_cast<const char*>(b), static_cast<std::size_t>(sqlite3_column_bytes(s, index)));
}

bool Statement::columnIsNull(std::string_view name) const { return columnIsNull(columnIndex(name)); }

std::int64_t Statement::columnInt(std::string_view name) const {
    int i = columnIndex(name);
    return i < 0 ? 0 : columnInt(i);
}

double Statement::columnDouble(std::string_view name) const {
    int i = columnIndex(name);
    return i < 0 ? 0.0 : columnDouble(i);
}

std::string Statement::columnText(std::string_view name) const {
    int i = columnIndex(name);
    return i < 0 ? std::string{} : columnText(i);
}

std::string Statement::sql() const {
    auto* s = live();
    const char* t = s ? sqlite3_sql(s) : nullptr;
    return t ? t : "";
}

std::string Statement::expandedSql() const {
    auto* s = live();
    if (!s) return {};
    char* t = sqlite3_expanded_sql(s);
    // SQLite gives null when memory runs out or the text would pass its length limit; the SQL with
    // its placeholders is returned instead.
    if (!t) return sql();
    std::string out{t};
    sqlite3_free(t);
    return out;
}

// ----------------------------------------------------------------- Database

SqlFailure classifySqlFailure(int resultCode) {
    // Masking removes the extended part: 2067 (SQLITE_CONSTRAINT_UNIQUE) & 0xff is 19,
    // SQLITE_CONSTRAINT. Codes not listed count against the database, including busy and full.
    switch (resultCode & 0xff) {
        case SQLITE_CONSTRAINT:
        case SQLITE_MISMATCH:
        case SQLITE_TOOBIG:
        case SQLITE_RANGE:
            return SqlFailure::OfTheValues;
        default:
            return SqlFailure::OfTheDatabase;
    }
}

Database::Database(std::shared_ptr<detail::Connection> conn) : conn_(std::move(conn)) {}

Database::~Database() = default;

// Returns a database that has already answered a read of its schema, or null after logging the
// reason. On each failure path the Connection's destructor undoes whatever steps were completed.
std::unique_ptr<Database> Database::open(const std::filesystem::path& path, const eng::Clock& clock,
                                         eng::Logger& logger, DamageHook onDamage) {
    const std::string file = path.string();
    auto conn = std::make_shared<detail::Connection>();
    conn->onDamage = std::move(onDamage);
    conn->vfs = makeClockVfs(clock);
    if (!conn->vfs) {
        logger.line(fmt::format("QVE Database: cannot open {}: SQLite has no default file system", file));
        return nullptr;
    }
    // The 0 keeps this VFS from becoming the default. Otherwise other connections would take this
    // clock, and the next makeClockVfs would forward to a VFS that disappears with this
    // connection.
    int rc = sqlite3_vfs_register(&conn->vfs->vfs, 0);
    if (rc != SQLITE_OK) {
        logger.line(fmt::format("QVE Database: cannot open {}: {} (code {})", file, sqlite3_errstr(rc), rc));
        return nullptr;
    }
    conn->vfs->registered = true;

    // A connection is only ever used by one thread at a time (each write
    // beside the game opens its own), so SQLite need not lock it around
    // every call: a long list reads each of its columns through one.
    rc = sqlite3_open_v2(file.c_str(), &conn->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                         conn->vfs->name.c_str());
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and that handle holds the
        // more exact message.
        std::string why = conn->db ? sqlite3_errmsg(conn->db) : sqlite3_errstr(rc);
        logger.line(fmt::format("QVE Database: cannot open {}: {} (code {})", file, why, rc));
        return nullptr;  // the connection's destructor closes what was opened
    }

    sqlite3_commit_hook(
        conn->db,
        [](void* counter) {
            // Returning 0 lets the commit go on; any other value would turn it into a rollback.
            // Writes outside an explicit transaction commit on their own and are counted too.
            ++*static_cast<std::int64_t*>(counter);
            return 0;
        },
        &conn->commits);
    std::unique_ptr<Database> db{new Database(std::move(conn))};
    if (!db->isUsable()) {
        logger.line(fmt::format("QVE Database: {} is not a usable database: {} (code {})", file, db->lastErrorMessage(),
                                db->lastErrorCode()));
        return nullptr;
    }
    return db;
}

bool Database::isUsable() {
    // SQLite opens any file lazily; only reading the header and the schema
    // finds a file that is not a database (NOTADB) or a damaged one (CORRUPT).
    for (std::string_view sql : {"PRAGMA schema_version", "SELECT count(*) FROM sqlite_master"}) {
        Statement s = prepare(sql);
        if (!s.valid() || s.step() != StepResult::Row) return false;
    }
    return true;
}

// Reads through the whole file, so the time grows with its size. The argument 1 stops at the first
// problem found, and a sound file gives the single row "ok".
bool Database::isIntact() {
    Statement s = prepare("PRAGMA quick_check(1)");
    return s.valid() && s.step() == StepResult::Row && s.columnText(0) == "ok";
}

// Runs every statement in the text up to the first that fails; those before it keep their effect
// unless a transaction is open around them. The copy supplies the terminating zero sqlite3_exec
// needs.
bool Database::exec(std::string_view sql) {
    const std::string text{sql};
    return conn_->heard(sqlite3_exec(conn_->db, text.c_str(), nullptr, nullptr, nullptr)) == SQLITE_OK;
}

// Compiles only the first statement of the text. A failure still returns a Statement, without a
// connection, so it is never valid and its step() reports the code stored here.
Statement Database::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(conn_->db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (conn_->heard(rc) != SQLITE_OK) return Statement({}, nullptr, rc, sqlite3_errmsg(conn_->db));
    // Text with only blanks or comments compiles without error to no statement at all, so it is
    // turned into an error here.
    if (!stmt) return Statement({}, nullptr, SQLITE_MISUSE, "empty statement");
    return Statement(conn_, stmt, 0, {});
}

std::int64_t Database::commits() const { return conn_->commits; }
int Database::changes() const { return sqlite3_changes(conn_->db); }
std::int64_t Database::lastInsertRowId() const { return sqlite3_last_insert_rowid(conn_->db); }
bool Database::inTransaction() const { return sqlite3_get_autocommit(conn_->db) == 0; }
int Database::lastErrorCode() const { return sqlite3_errcode(conn_->db); }
std::string Database::lastErrorMessage() const { return sqlite3_errmsg(conn_->db); }

// -------------------------------------------------------------- Transaction

Transaction::Transaction(Database& db) : conn_(db.conn_) {
    active_ = sqlite3_exec(db.conn_->db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
}

Transaction::~Transaction() {
    // Leaving the scope without a successful commit undoes the writes, early returns included.
    if (active_) rollback();
}

// Common end of commit and rollback. A second call, or one after the database has closed, returns
// false without running any SQL.
bool Transaction::finish(std::string_view sql) {
    auto conn = conn_.lock();
    if (!active_ || !conn) {
        active_ = false;
        return false;
    }
    const std::string text{sql};
    bool ok = conn->heard(sqlite3_exec(conn->db, text.c_str(), nullptr, nullptr, nullptr)) == SQLITE_OK;
    // A failed COMMIT (busy) leaves the transaction open for a rollback;
    // one the database already ended on its own is over either way.
    if (ok || sqlite3_get_autocommit(conn->db) != 0) active_ = false;
    return ok;
}

bool Transaction::commit() { return finish("COMMIT"); }
bool Transaction::rollback() { return finish("ROLLBACK"); }

// ------------------------------------------------------------------ RowScan

RowScan::RowScan(std::unique_ptr<Database> db) : db_(std::move(db)) {
    if (!db_) {
        state_ = State::Stopped;
        return;
    }
    Statement s = db_->prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rootpage");
    StepResult r;
    while ((r = s.step()) == StepResult::Row) tables_.push_back(s.columnText(0));
    if (r == StepResult::Error) {
        const int primary = s.errorCode() & 0xff;
        // Damaged is kept for codes that speak of the file itself; a busy or failing read only
        // stops the scan and proves nothing about the content.
        state_ = primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB ? State::Damaged : State::Stopped;
    }
}

// Reads at most `rows` rows and remembers the place for the next call. With 100 asked and 30 left
// in a table, it reads those 30 and spends the other 70 on the tables after it.
RowScan::State RowScan::step(int rows) {
    while (state_ == State::More && rows > 0) {
        if (table_ == tables_.size()) return state_ = State::Done;
        // A name from the file itself, quoted as an identifier.
        std::string quoted = "\"";
        for (char c : tables_[table_]) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        quoted += '"';
        Statement s = db_->prepare("SELECT rowid, * FROM " + quoted + " WHERE rowid > ? ORDER BY rowid LIMIT ?");
        if (!s) {  // a table without rowids: nothing to read this way
            ++table_;
            after_.reset();
            continue;
        }
        // With no rowid read yet the bound is the lowest 64-bit value, so tables with negative
        // rowids are read from their start as well.
        s.bind(1, after_.value_or(std::numeric_limits<std::int64_t>::min()));
        s.bind(2, rows);
        int read = 0;
        StepResult r;
        while ((r = s.step()) == StepResult::Row) {
            after_ = s.columnInt(0);
            ++read;
        }
        if (r == StepResult::Error) {
            const int primary = s.errorCode() & 0xff;
            return state_ = primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB ? State::Damaged : State::Stopped;
        }
        rows -= read;
        // Fewer rows than the limit means the table has ended. If it ended exactly at the limit,
        // the next call reads nothing from it and moves on.
        if (rows > 0) {  // the table is read to its end
            ++table_;
            after_.reset();
        }
    }
    if (state_ == State::More && table_ == tables_.size()) state_ = State::Done;
    return state_;
}

// Looks through a separate read-only connection on the default VFS, so the check creates no file.
// A file that is missing or locked is not reported as damaged.
bool Database::isDamaged(const std::filesystem::path& path) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.string().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(raw, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

namespace {

struct RawClose {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StmtFinalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using RawDb = std::unique_ptr<sqlite3, RawClose>;
using RawStmt = std::unique_ptr<sqlite3_stmt, StmtFinalize>;

// Gives null when the SQL cannot be compiled. The result must be destroyed before its database
// handle, since sqlite3_close refuses while statements remain.
RawStmt prepareRaw(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
    return RawStmt(s);
}

// A name from the damaged file's own schema, quoted for use as an
// identifier (it cannot be bound).
std::string quoted(const std::string& name) {
    std::string out = "\"";
    for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

struct TableCopy {
    std::int64_t saved = 0, lost = 0;
};

// Rows are copied by rowid: a scan stops at the first unreadable page, but
// a lookup of one rowid reaches every page the damage spares.
TableCopy copyRows(sqlite3* from, sqlite3* to, const std::string& table) {
    TableCopy out;
    const std::string q = quoted(table);
    int columns = 0;
    if (auto s = prepareRaw(from, "SELECT * FROM " + q + " LIMIT 0")) columns = sqlite3_column_count(s.get());
    // A table that cannot even be compiled against yields no columns and is left with zero saved
    // and zero lost.
    if (columns == 0) return out;
    std::string names, marks = "?";
    if (auto s = prepareRaw(from, "SELECT * FROM " + q + " LIMIT 0"))
        for (int i = 0; i < columns; ++i) {
            names += "," + quoted(sqlite3_column_name(s.get(), i));
            marks += ",?";
        }
    // For table t with columns a and b this is INSERT INTO "t" (rowid,"a","b") VALUES (?,?,?).
    // Carrying the rowid over keeps references to it valid.
    auto insert = prepareRaw(to, "INSERT INTO " + q + " (rowid" + names + ") VALUES (" + marks + ")");
    if (!insert) return out;
    auto copy = [&](sqlite3_stmt* row) {
        sqlite3_bind_int64(insert.get(), 1, sqlite3_column_int64(row, 0));
        // Source column 0 is the rowid and parameters count from 1, so column i + 1 goes to
        // parameter i + 2. Binding the value itself keeps its type.
        for (int i = 0; i < columns; ++i) sqlite3_bind_value(insert.get(), i + 2, sqlite3_column_value(row, i + 1));
        const bool ok = sqlite3_step(insert.get()) == SQLITE_DONE;
        sqlite3_reset(insert.get());
        return ok;
    };

    // The highest rowid anything still tells.
    std::int64_t highest = 0;
    if (auto s = prepareRaw(from, "SELECT max(rowid) FROM " + q); s && sqlite3_step(s.get()) == SQLITE_ROW)
        highest = std::max<std::int64_t>(highest, sqlite3_column_int64(s.get(), 0));
    // This table exists only if some table uses AUTOINCREMENT; otherwise the prepare gives null
    // and the step is skipped.
    if (auto s = prepareRaw(from, "SELECT seq FROM sqlite_sequence WHERE name = ?")) {
        sqlite3_bind_text(s.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(s.get()) == SQLITE_ROW)
            highest = std::max<std::int64_t>(highest, sqlite3_column_int64(s.get(), 0));
    }
    std::int64_t next = std::numeric_limits<std::int64_t>::min();
    {
        auto scan = prepareRaw(from, "SELECT rowid, * FROM " + q + " ORDER BY rowid");
        int rc = SQLITE_ERROR;
        while (scan && (rc = sqlite3_step(scan.get())) == SQLITE_ROW) {
            // Always one past the last row the scan delivered: if it breaks off after rowid 3 and
            // the highest known is 10, the lookups below try 4 to 10.
            next = static_cast<std::int64_t>(sqlite3_column_int64(scan.get(), 0)) + 1;
            highest = std::max(highest, next - 1);
            if (copy(scan.get()))
                ++out.saved;
            else
                ++out.lost;
        }
        if (rc == SQLITE_DONE) return out;
    }
    // Past the damage, one rowid at a time; a rowid that was never used (or
    // deleted) is no loss. Bounded so a wild rowid cannot stall the start.
    constexpr std::int64_t maxLookups = 2'000'000;
    auto lookup = prepareRaw(from, "SELECT rowid, * FROM " + q + " WHERE rowid = ?");
    if (!lookup) return out;
    // The scan gave no row at all, so the lookups start at 1, where SQLite begins numbering.
    if (next == std::numeric_limits<std::int64_t>::min()) next = 1;
    for (std::int64_t id = next, n = 0; id <= highest && n < maxLookups; ++id, ++n) {
        sqlite3_bind_int64(lookup.get(), 1, id);
        const int rc = sqlite3_step(lookup.get());
        if (rc == SQLITE_ROW)
            copy(lookup.get()) ? ++out.saved : ++out.lost;
        else if (rc != SQLITE_DONE)
            ++out.lost;
        // Needed before the next id can be bound, after a failed step too.
        sqlite3_reset(lookup.get());
    }
    return out;
}

}  // namespace

// Rebuilds the readable part of `damaged` in a new file at `fresh`, table by table. The damaged
// file is opened read-only and stays as it is; an existing `fresh` is not overwritten but ends the
// attempt.
SalvageResult salvageDatabase(const std::filesystem::path& damaged, const std::filesystem::path& fresh,
                              eng::Logger& logger) {
    SalvageResult result;
    sqlite3* raw = nullptr;
    sqlite3_open_v2(damaged.string().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    RawDb from(raw);
    // Cleared so that `to` stays null when the target exists, instead of taking the handle `from`
    // already owns.
    raw = nullptr;
    std::error_code ec;
    if (!std::filesystem::exists(fresh, ec))
        sqlite3_open_v2(fresh.string().c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    RawDb to(raw);
    if (!from || !to) {
        logger.line("QVE database salvage: cannot open " + damaged.string() + " or create " + fresh.string());
        return result;
    }

    struct Entry {
        std::string type, name, sql;
    };
    std::vector<Entry> schema;
    // Entries without SQL are indexes SQLite makes itself for UNIQUE and PRIMARY KEY, and names
    // starting with sqlite_ are reserved; both come back with their tables.
    if (auto s = prepareRaw(from.get(),
                            "SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE "
                            "'sqlite_%' ORDER BY CASE type WHEN 'table' THEN 0 WHEN 'index' THEN 1 ELSE 2 END")) {
        while (sqlite3_step(s.get()) == SQLITE_ROW) {
            auto text = [&](int i) {
                const auto* t = sqlite3_column_text(s.get(), i);
                return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
            };
            schema.push_back({text(0), text(1), text(2)});
        }
    }
    // One transaction for the whole copy spares a disk sync per row and makes the new content
    // appear at once or not at all.
    sqlite3_exec(to.get(), "BEGIN", nullptr, nullptr, nullptr);
    for (const auto& e : schema) {
        if (e.type != "table") continue;
        if (sqlite3_exec(to.get(), e.sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            logger.line("QVE database salvage: table " + e.name + " could not be made again; skipped");
            continue;
        }
        const TableCopy c = copyRows(from.get(), to.get(), e.name);
        result.saved += c.saved;
        result.lost += c.lost;
        logger.line(fmt::format("QVE database salvage: table {}: {} rows saved, {} lost", e.name, c.saved, c.lost));
    }
    // Indexes and triggers last, so the copy neither checks nor fires them.
    for (const auto& e : schema)
        if (e.type != "table") sqlite3_exec(to.get(), e.sql.c_str(), nullptr, nullptr, nullptr);
    // Success means the new file was committed; rows may still have been lost, which the counts
    // tell.
    result.ok = sqlite3_exec(to.get(), "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    logger.line(fmt::format("QVE database salvage: {} rows saved, {} lost{}", result.saved, result.lost,
                            result.ok ? "" : "; the new database could not be written"));
    return result;
}

}  // namespace game
