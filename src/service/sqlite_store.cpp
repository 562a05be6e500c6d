/*
 * Keeps missions, suggestions, reports and device secret hashes in one SQLite file behind the
 * Store interface. Reads borrow a pooled connection through with(), run a cached statement on it
 * and hand both back when the call ends. Writes go through writing(), which queues them and lets
 * one of the waiting threads commit a whole group on a single connection. The constructor must
 * succeed first, since it creates or upgrades the schema the cached statements are prepared
 * against. SQLite failures surface as StoreError, and a failed write reaches the thread that asked
 * for it even when another thread ran it.
 */
#include "service/sqlite_store.hpp"

#include <sqlite3.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace svc {
namespace {

// Stamps the schema so that a later version can tell which one it opens.
// Each version's step upgrades the one before it; a fresh file takes all.
constexpr int schemaVersion = 2;

// IF NOT EXISTS lets this step run on a file that already holds the tables but still has version
// 0. AUTOINCREMENT never hands out an id twice, so ids keep growing, which paging by id relies on.
// The CHECK makes an insert with a level outside 1 to 9 throw.
const char* const schemaV1Sql = R"sql(
CREATE TABLE IF NOT EXISTS missions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  level INTEGER NOT NULL CHECK (level BETWEEN 1 AND 9),
  text TEXT NOT NULL,
  added INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS missions_added ON missions (added);
CREATE TABLE IF NOT EXISTS suggestions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uid TEXT NOT NULL,
  text TEXT NOT NULL,
  extra TEXT NOT NULL,
  created INTEGER NOT NULL,
  xp INTEGER,
  decided INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS suggestions_uid ON suggestions (uid);
CREATE TABLE IF NOT EXISTS reports (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  filename TEXT NOT NULL UNIQUE,
  uid TEXT NOT NULL,
  mission_id INTEGER NOT NULL,
  text TEXT NOT NULL,
  bytes INTEGER NOT NULL,
  uploaded INTEGER NOT NULL,
  featured INTEGER NOT NULL DEFAULT 0,
  featured_at INTEGER NOT NULL DEFAULT 0
);
)sql";

// Games' secrets, as hashes, bound to their device ids.
const char* const schemaV2Sql = R"sql(
CREATE TABLE IF NOT EXISTS device_secrets (
  uid TEXT PRIMARY KEY,
  secret_hash TEXT NOT NULL,
  bound INTEGER NOT NULL
);
)sql";

// Entry i takes a file from version i to i + 1, so new steps go at the end, together with a higher
// schemaVersion.
const char* const schemaSteps[schemaVersion] = {schemaV1Sql, schemaV2Sql};

// Call it straight after the failing call, because the next call on the connection replaces the
// message. A null handle means SQLite could not even allocate the connection.
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    throw StoreError(what + ": " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory"));
}

// One connection and the statements prepared on it, kept for the next call:
// parsing a statement anew costs a read as much as running it.
class Db {
public:
    explicit Db(sqlite3* raw) : raw_(raw) {}
    ~Db() {
        // Statements go before the connection, which SQLite would otherwise keep half alive until
        // the last of them is finalized.
        for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
        sqlite3_close_v2(raw_);
    }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    // Lets a Db be passed wherever SQLite or exec() wants the raw handle. For Stmt the choice
    // matters: a Db picks the cached statement, while get() picks one prepared for a single use.
    operator sqlite3*() const { return raw_; }
    sqlite3* get() const { return raw_; }

    // The statement of `sql`, prepared on first use; the caller resets it.
    sqlite3_stmt* statement(const char* sql) {
        // The map's transparent comparison searches by view, so a hit copies no text. The stored
        // key is a copy of its own, which is why reports() can pass SQL from a temporary string.
        const auto found = statements_.find(std::string_view(sql));
        if (found != statements_.end()) return found->second;
        sqlite3_stmt* stmt = nullptr;
        // The persistent flag tells SQLite that the statement will live long, so it avoids
        // spending its small pool of fast memory on it.
        if (sqlite3_prepare_v3(raw_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
            fail(raw_, "prepare");
        statements_.emplace(sql, stmt);
        return stmt;
    }

private:
    sqlite3* raw_;
    std::map<std::string, sqlite3_stmt*, std::less<>> statements_;
};

// A statement in use, either owned or borrowed from a Db. Two live borrowed Stmt objects with the
// same SQL on one connection would share a single cursor and its bindings, so finish one before
// making the next.
class Stmt {
public:
    // Prepared for this one use.
    Stmt(sqlite3* db, const char* sql) : db_(db) {
        // A failed prepare leaves stmt_ null, so nothing leaks although the destructor does not
        // run after a throwing constructor.
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail(db, "prepare");
    }
    // Borrowed from the connection's statements, and handed back reset.
    Stmt(Db& db, const char* sql) : db_(db), stmt_(db.statement(sql)), borrowed_(true) {}
    ~Stmt() {
        if (borrowed_) {
            // A statement left in the middle of its rows would keep its read open on the pooled
            // connection. The result is ignored because reset repeats the error that step() has
            // already thrown.
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        } else {
            sqlite3_finalize(stmt_);
        }
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    // Parameters count from 1, while the columns read below count from 0. SQLite refuses to bind
    // on a statement that has been stepped and not reset.
    Stmt& bind(int i, std::int64_t v) {
        check(sqlite3_bind_int64(stmt_, i, v));
        return *this;
    }
    Stmt& bind(int i, std::string_view v) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the view may die before
        // the statement runs.
        check(sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
        return *this;
    }
    // True while there is a row; throws on an error.
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        fail(db_, "step");
    }
    // Steps to the end and drops the rows, so read whatever a RETURNING clause gives before
    // calling it.
    void run() {
        while (step()) {
        }
    }
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    std::int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
    bool isNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
    std::string text(int col) const {
        // The text is fetched before its length, because the fetch may convert the value and
        // change the byte count. NULL reads as an empty string; use isNull() where the difference
        // matters.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
        return p != nullptr ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
                            : std::string();
    }

private:
    void check(int rc) {
        if (rc != SQLITE_OK) fail(db_, "bind");
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    bool borrowed_ = false;
};

// Runs all the statements in the text, separated by semicolons, which the schema steps depend on.
// It stops at the first that fails.
void exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        // Copied first, since the message belongs to SQLite and is freed on the next line.
        std::string msg = err != nullptr ? err : "unknown error";
        sqlite3_free(err);
        throw StoreError(std::string("exec: ") + msg);
    }
}

using Connection = std::unique_ptr<Db>;

Connection connect(const std::string& file) {
    sqlite3* raw = nullptr;
    // NOMUTEX drops SQLite's own lock on the connection, so two threads must not use it at once;
    // with() ensures that by taking it out of the pool.
    const int rc =
        sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Wrapped before the result is checked, because a failed open usually still returns a handle
    // that has to be closed. The error text is read from it before the unwinding closes it.
    auto db = std::make_unique<Db>(raw);
    if (rc != SQLITE_OK) fail(raw, "open " + file);
    // Another process (the admin commands) may hold the write lock for a moment.
    sqlite3_busy_timeout(db->get(), 10000);
    // This setting and the next belong to the connection and not to the file, so they are made
    // again for every one opened.
    exec(db->get(), "PRAGMA foreign_keys = ON");
    // A player keeps the id the answer gave, so a confirmed row must survive
    // a power cut: full sync, at the price of one flush per write.
    exec(db->get(), "PRAGMA synchronous = FULL");
    return db;
}

// Runs `body` inside BEGIN IMMEDIATE ... COMMIT; rolls back when it throws.
template <typename F>
auto inTransaction(sqlite3* db, F&& body) {
    // Taking the write lock at the start means that what the body reads cannot change before it
    // writes. Of two processes opening a fresh file, the second waits and then finds the version
    // already raised.
    exec(db, "BEGIN IMMEDIATE");
    try {
        auto result = body();
        exec(db, "COMMIT");
        return result;
    } catch (...) {
        // Called directly and not through exec(), so a failing rollback cannot replace the
        // exception being passed on.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Reads by position, so the order must match reportColumns.
Report readReport(const Stmt& s) {
    Report r;
    r.id = s.integer(0);
    r.filename = s.text(1);
    r.uid = s.text(2);
    r.missionId = s.integer(3);
    r.text = s.text(4);
    r.bytes = s.integer(5);
    r.uploaded = s.integer(6);
    r.featured = s.integer(7) != 0;
    r.featuredAt = s.integer(8);
    return r;
}

// Positions follow the column lists in waitingSuggestions() and suggestion(). A NULL xp leaves the
// field unset, which keeps an undecided suggestion apart from one decided with 0.
Suggestion readSuggestion(const Stmt& s) {
    Suggestion r;
    r.id = s.integer(0);
    r.uid = s.text(1);
    r.text = s.text(2);
    r.extra = s.text(3);
    r.created = s.integer(4);
    if (!s.isNull(5)) r.xp = static_cast<int>(s.integer(5));
    r.decided = s.integer(6);
    return r;
}

constexpr const char* reportColumns =
    "SELECT id, filename, uid, mission_id, text, bytes, uploaded, featured, featured_at FROM reports ";

// Thread-safe through two separate locks, one for the pool of idle connections and one for the
// write queue.
class SqliteStore final : public Store {
public:
    explicit SqliteStore(std::string file) : file_(std::move(file)) {
        Connection db = connect(file_);
        // WAL lets the pages be read while a submit writes.
        exec(db->get(), "PRAGMA journal_mode = WAL");
        inTransaction(db->get(), [&] {
            Stmt v(db->get(), "PRAGMA user_version");
            const std::int64_t found = v.step() ? v.integer(0) : 0;
            // A fresh file reports 0 and takes both steps; one at version 1 runs schemaSteps[1]
            // alone and is then stamped 2. A file from a newer version skips the loop and keeps
            // its stamp. Steps and stamp share the transaction, so an interrupted upgrade starts
            // over from the old version.
            for (std::int64_t step = found < 0 ? 0 : found; step < schemaVersion; ++step)
                exec(db->get(), schemaSteps[step]);
            if (found < schemaVersion)
                exec(db->get(), ("PRAGMA user_version = " + std::to_string(schemaVersion)).c_str());
            return 0;
        });
        give(std::move(db));
    }

    std::vector<CatalogueMission> missionsSince(std::int64_t since, const MissionPage& page) override {
        // One writer at a time assigns ids in the order it commits them.
        return with([&](Db& db) {
            Stmt s(db,
                   "SELECT id, level, text, added FROM missions WHERE added > ? AND added < ? AND id > ? "
                   "ORDER BY id LIMIT ?");
            s.bind(1, since).bind(2, page.before).bind(3, page.afterId);
            // SQLite takes a negative LIMIT as no limit, so a page limit of 0 returns all. With
            // afterId 40 and limit 20 the page holds at most 20 missions, starting from id 41 or
            // later.
            s.bind(4, page.limit == 0 ? std::int64_t{-1} : static_cast<std::int64_t>(page.limit));
            std::vector<CatalogueMission> out;
            while (s.step()) out.push_back({s.integer(0), static_cast<int>(s.integer(1)), s.text(2), s.integer(3)});
            return out;
        });
    }

    std::vector<std::int64_t> addMissions(int level, const std::vector<std::string>& texts, std::int64_t now) override {
        // The write's own savepoint makes it all or none.
        return writing([&](Db& db) {
            Stmt s(db, "INSERT INTO missions (level, text, added) VALUES (?, ?, ?)");
            std::vector<std::int64_t> ids;
            for (const std::string& text : texts) {
                // The loop reuses one statement, which must be reset before it can be bound again.
                s.reset();
                s.bind(1, level).bind(2, text).bind(3, now).run();
                // The value belongs to the connection, and no other thread uses this one
                // meanwhile, so it is the row just inserted.
                ids.push_back(sqlite3_last_insert_rowid(db));
            }
            return ids;
        });
    }

    std::int64_t addSuggestion(const NewSuggestion& in) override {
        return writing([&](Db& db) {
            Stmt s(db, "INSERT INTO suggestions (uid, text, extra, created) VALUES (?, ?, ?, ?) RETURNING id");
            s.bind(1, in.uid).bind(2, in.text).bind(3, in.extra).bind(4, in.created);
            if (!s.step()) throw StoreError("insert suggestion: no id");
            // The first step did the insert and stands on the returned row; run() moves past it,
            // so the id is read before.
            const std::int64_t id = s.integer(0);
            s.run();
            return id;
        });
    }

    std::vector<SuggestionResult> resultsFor(std::string_view uid) override {
        return with([&](Db& db) {
            Stmt s(db, "SELECT id, xp FROM suggestions WHERE uid = ? AND xp IS NOT NULL ORDER BY id");
            s.bind(1, uid);
            std::vector<SuggestionResult> out;
            while (s.step()) out.push_back({s.integer(0), static_cast<int>(s.integer(1))});
            return out;
        });
    }

    std::vector<Suggestion> waitingSuggestions(int limit) override {
        return with([&](Db& db) {
            Stmt s(db,
                   "SELECT id, uid, text, extra, created, xp, decided FROM suggestions WHERE xp IS NULL "
                   "ORDER BY id LIMIT ?");
            s.bind(1, limit);
            std::vector<Suggestion> out;
            while (s.step()) out.push_back(readSuggestion(s));
            return out;
        });
    }

    std::optional<Suggestion> suggestion(std::int64_t id) override {
        return with([&](Db& db) -> std::optional<Suggestion> {
            Stmt s(db, "SELECT id, uid, text, extra, created, xp, decided FROM suggestions WHERE id = ?");
            s.bind(1, id);
            if (!s.step()) return std::nullopt;
            return readSuggestion(s);
        });
    }

    bool decideSuggestion(std::int64_t id, int xp, std::int64_t now) override {
        return writing([&](Db& db) {
            Stmt s(db, "UPDATE suggestions SET xp = ?, decided = ? WHERE id = ?");
            s.bind(1, xp).bind(2, now).bind(3, id).run();
            // Counts matched rows even when the values stay the same, so false means that no
            // suggestion has this id. Deciding again overwrites the earlier decision.
            return sqlite3_changes(db) > 0;
        });
    }

    std::int64_t saveReport(const NewReport& r) override {
        return writing([&](Db& db) {
            // Saving under a known filename updates that row and keeps its id, featured and
            // featured_at. RETURNING gives the id in both cases, whereas the last insert id would
            // not follow an update.
            Stmt s(db,
                   "INSERT INTO reports (filename, uid, mission_id, text, bytes, uploaded) VALUES (?, ?, ?, ?, ?, ?) "
                   "ON CONFLICT (filename) DO UPDATE SET uid = excluded.uid, mission_id = excluded.mission_id, "
                   "text = excluded.text, bytes = excluded.bytes, uploaded = excluded.uploaded RETURNING id");
            s.bind(1, r.filename).bind(2, r.uid).bind(3, r.missionId).bind(4, r.text).bind(5, r.bytes);
            s.bind(6, r.uploaded);
            if (!s.step()) throw StoreError("save report: no id");
            const std::int64_t id = s.integer(0);
            s.run();
            return id;
        });
    }

    std::vector<Report> reports(ReportFilter filter, int limit) override {
        return with([&](Db& db) {
            // The text has two possible forms and the limit is bound, so the statement cache does
            // not grow with the values callers pass.
            const std::string sql =
                std::string(reportColumns) + (filter == ReportFilter::Featured
                                                  ? "WHERE featured = 1 ORDER BY featured_at DESC, id DESC LIMIT ?"
                                                  : "ORDER BY uploaded DESC, id DESC LIMIT ?");
            Stmt s(db, sql.c_str());
            s.bind(1, limit);
            std::vector<Report> out;
            while (s.step()) out.push_back(readReport(s));
            return out;
        });
    }

    std::optional<Report> reportByFilename(std::string_view filename) override {
        return with([&](Db& db) -> std::optional<Report> {
            Stmt s(db, (std::string(reportColumns) + "WHERE filename = ?").c_str());
            s.bind(1, filename);
            if (!s.step()) return std::nullopt;
            return readReport(s);
        });
    }

    bool setFeatured(std::int64_t id, bool featured, std::int64_t now) override {
        return writing([&](Db& db) {
            Stmt s(db, "UPDATE reports SET featured = ?, featured_at = ? WHERE id = ?");
            // Featuring a report again renews its time and moves it to the front of the featured
            // list; unfeaturing clears the time to 0.
            s.bind(1, featured ? 1 : 0).bind(2, featured ? now : 0).bind(3, id).run();
            return sqlite3_changes(db) > 0;
        });
    }

    std::string bindDeviceSecret(std::string_view uid, std::string_view secretHash, std::int64_t now) override {
        return writing([&](Db& db) {
            // The first binding wins. If a uid is bound to hash A, a call with B inserts nothing
            // and returns A, so the caller learns from the returned hash whether its own is the
            // one in force.
            Stmt add(db,
                     "INSERT INTO device_secrets (uid, secret_hash, bound) VALUES (?, ?, ?) ON CONFLICT DO NOTHING");
            add.bind(1, uid).bind(2, secretHash).bind(3, now).run();
            Stmt s(db, "SELECT secret_hash FROM device_secrets WHERE uid = ?");
            s.bind(1, uid);
            if (!s.step()) throw StoreError("bind device secret: no row");
            return s.text(0);
        });
    }

    std::optional<std::string> boundSecretHash(std::string_view uid) override {
        return with([&](Db& db) -> std::optional<std::string> {
            Stmt s(db, "SELECT secret_hash FROM device_secrets WHERE uid = ?");
            s.bind(1, uid);
            if (!s.step()) return std::nullopt;
            return s.text(0);
        });
    }

private:
    // Connections are kept for reuse; a thread takes one for the length of
    // one operation, so readers run side by side and writers queue in SQLite.
    template <typename F>
    std::invoke_result_t<F&, Db&> with(F&& body) {
        Connection db = take();
        // Gives the connection back on return and on a throw alike. The body's statements are
        // already gone by then, so they are reset before another thread can take the connection.
        struct Return {
            SqliteStore& self;
            Connection& db;
            ~Return() { self.give(std::move(db)); }
        } back{*this, db};
        return body(*db);
    }

    // Writes of this process queue here, not in SQLite's busy handler
    // (whose growing sleeps let the unlucky wait far longer than the queue
    // is deep), and are committed in groups: whoever finds no commit under
    // way takes every write waiting and commits them in one transaction,
    // each inside its own savepoint. One flush then confirms many submits.
    struct PendingWrite {
        // Lives on the stack of the thread in writing(), and the queue holds a pointer to it, so
        // that call must not return before done is set. The body may run on another thread.
        std::function<void(Db&)> run;
        std::exception_ptr error;
        bool done = false;
    };

    template <typename F>
    std::invoke_result_t<F&, Db&> writing(F&& body) {
        using Result = std::invoke_result_t<F&, Db&>;
        std::optional<Result> result;
        PendingWrite mine;
        mine.run = [&](Db& db) { result.emplace(body(db)); };
        std::unique_lock lock(queueMutex_);
        queue_.push_back(&mine);
        // A thread either waits for the running commit or leads the next one, and its own write
        // may miss the batch it leads. With 300 waiting and its own last, it commits 256, finds
        // itself not done, and leads again for the other 44.
        while (!mine.done) {
            if (committing_) {
                queueDone_.wait(lock);
                continue;
            }
            committing_ = true;
            std::vector<PendingWrite*> batch;
            while (!queue_.empty() && batch.size() < maxBatch) {
                batch.push_back(queue_.front());
                queue_.pop_front();
            }
            // Released during the commit so that new writes can queue up and form the next group.
            // commitBatch() must not throw here: committing_ would stay set and later writers
            // would wait forever.
            lock.unlock();
            commitBatch(batch);
            lock.lock();
            committing_ = false;
            // Set after the commit, so no caller gets an id that is not yet on disk. Once the lock
            // is released, an entry may vanish with its thread's stack and must not be touched.
            for (PendingWrite* w : batch) w->done = true;
            queueDone_.notify_all();
        }
        lock.unlock();
        // Checked before the result, which may be filled in even though the commit failed
        // afterwards.
        if (mine.error) std::rethrow_exception(mine.error);
        return std::move(*result);
    }

    void commitBatch(const std::vector<PendingWrite*>& batch) {
        try {
            with([&](Db& db) {
                exec(db, "BEGIN IMMEDIATE");
                for (PendingWrite* w : batch) {
                    // If the second of three writes throws, its rows alone are undone and the
                    // other two are still committed.
                    exec(db, "SAVEPOINT one_write");
                    try {
                        w->run(db);
                        exec(db, "RELEASE one_write");
                    } catch (...) {
                        w->error = std::current_exception();
                        // ROLLBACK TO undoes the changes but leaves the savepoint open, so it is
                        // released as well before the next write opens its own.
                        sqlite3_exec(db, "ROLLBACK TO one_write; RELEASE one_write", nullptr, nullptr, nullptr);
                    }
                }
                try {
                    exec(db, "COMMIT");
                } catch (...) {
                    // Ends the transaction, so the connection does not return to the pool with one
                    // open, where the next BEGIN would fail.
                    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                    throw;
                }
                return 0;
            });
        } catch (...) {
            // Nothing of the group was kept: every write in it failed.
            for (PendingWrite* w : batch) w->error = std::current_exception();
        }
    }

    Connection take() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                // The connection returned last goes out first, as it is the likeliest to have its
                // statements and pages warm.
                Connection db = std::move(idle_.back());
                idle_.pop_back();
                return db;
            }
        }
        // Opened outside the lock, so a slow open does not hold up threads that could reuse a
        // connection. The number in use at once has no cap here; maxIdle limits those kept.
        return connect(file_);
    }

    void give(Connection db) {
        if (!db) return;
        std::lock_guard lock(mutex_);
        // When the pool is full, the connection is closed as the parameter goes out of scope.
        if (idle_.size() < maxIdle) idle_.push_back(std::move(db));
    }

    static constexpr std::size_t maxIdle = 32;
    std::string file_;
    // Guards idle_.
    std::mutex mutex_;
    std::vector<Connection> idle_;
    static constexpr std::size_t maxBatch = 256;
    // Guards queue_, committing_ and the done flags. It is not held while a batch runs, so it is
    // never nested with mutex_.
    std::mutex queueMutex_;
    std::condition_variable queueDone_;
    std::deque<PendingWrite*> queue_;
    bool committing_ = false;
};

}  // namespace

// Call it before the first store is opened: SQLite accepts this setting only while the library is
// not yet initialized.
void configureSqliteForServing() {
    // SQLite counts its memory under one lock of the whole process, taken
    // by every allocation of every connection: with reads on all cores it
    // is the lock they queue on. The service never asks for the counts.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

// Opens and upgrades the file at once, so a file that cannot be used throws StoreError here and
// not at the first request.
std::unique_ptr<Store> openSqliteStore(const std::filesystem::path& dataDir) {
    return std::make_unique<SqliteStore>((dataDir / sqliteFileName).string());
}

}  // namespace svc
