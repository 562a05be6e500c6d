#include "service/pg_store.hpp"

#include <libpq-fe.h>
#include <poll.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace svc {
namespace {

// Stamps the schema so that a later version can tell which one it opens.
// Each version's step upgrades the one before it; a fresh database takes all.
constexpr int schemaVersion = 2;

// Any constant shared by every instance: it serialises their start-up
// migrations, which would otherwise race on CREATE TABLE.
constexpr const char* migrationLockKey = "720514417";

const char* const schemaV1Sql = R"sql(
CREATE TABLE IF NOT EXISTS missions (
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  level INTEGER NOT NULL CHECK (level BETWEEN 1 AND 9),
  text TEXT NOT NULL,
  added BIGINT NOT NULL
);
CREATE INDEX IF NOT EXISTS missions_added ON missions (added);
CREATE TABLE IF NOT EXISTS suggestions (
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  uid TEXT NOT NULL,
  text TEXT NOT NULL,
  extra TEXT NOT NULL,
  created BIGINT NOT NULL,
  xp INTEGER,
  decided BIGINT NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS suggestions_uid ON suggestions (uid);
CREATE INDEX IF NOT EXISTS suggestions_waiting ON suggestions (id) WHERE xp IS NULL;
CREATE TABLE IF NOT EXISTS reports (
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  filename TEXT NOT NULL UNIQUE,
  uid TEXT NOT NULL,
  mission_id BIGINT NOT NULL,
  text TEXT NOT NULL,
  bytes BIGINT NOT NULL,
  uploaded BIGINT NOT NULL,
  featured BOOLEAN NOT NULL DEFAULT FALSE,
  featured_at BIGINT NOT NULL DEFAULT 0
);
)sql";

// Games' secrets, as hashes, bound to their device ids.
const char* const schemaV2Sql = R"sql(
CREATE TABLE IF NOT EXISTS device_secrets (
  uid TEXT PRIMARY KEY,
  secret_hash TEXT NOT NULL,
  bound BIGINT NOT NULL
);
)sql";

const char* const schemaSteps[schemaVersion] = {schemaV1Sql, schemaV2Sql};

struct ConnDeleter {
    void operator()(PGconn* c) const { PQfinish(c); }
};
using Conn = std::unique_ptr<PGconn, ConnDeleter>;

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};

// libpq's message, one line, without the trailing newline it carries.
std::string message(PGconn* c) {
    // PQerrorMessage is not asked about a null connection: libpq returns one only when it could
    // not allocate it, hence the fixed text.
    std::string m = c != nullptr ? PQerrorMessage(c) : "out of memory";
    while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
    // Line breaks inside the message become spaces, so "a\nb\n" ends as "a b" and takes one line
    // in a log.
    for (char& ch : m)
        if (ch == '\n') ch = ' ';
    return m;
}

// A bound value: text, a number, or NULL.
class Value {
public:
    Value(std::string_view s) : text_(s) {}  // NOLINT: values read best as plain arguments
    Value(const std::string& s) : text_(s) {}
    // Needed besides the string_view overload: without it a const char* would convert to bool, a
    // built-in conversion that wins over a class constructor, and be bound as "true".
    Value(const char* s) : text_(s) {}
    Value(std::int64_t v) : text_(std::to_string(v)) {}
    Value(int v) : text_(std::to_string(v)) {}
    Value(bool v) : text_(v ? "true" : "false") {}
    // Leaves text_ empty, so data() gives a null pointer, which libpq sends as SQL NULL. An empty
    // string stays a real, empty text.
    Value(std::nullopt_t) {}
    const char* data() const {
        // Values travel as C strings, and PostgreSQL's text cannot hold a NUL
        // byte: refuse rather than store a shortened text.
        if (text_ && text_->find('\0') != std::string::npos) throw StoreError("a text holds a NUL byte");
        // The pointer reaches into this Value and is good only while the Value lives. In exec()
        // the parameter list outlives the libpq call, so no copy is needed.
        return text_ ? text_->c_str() : nullptr;
    }
    int size() const { return text_ ? static_cast<int>(text_->size()) : 0; }

private:
    std::optional<std::string> text_;
};

// Owns one PGresult. Its rows stay readable after the connection has gone back to the pool, since
// a result does not depend on its connection once received.
class Result {
public:
    explicit Result(PGresult* r) : r_(r) {}
    int rows() const { return PQntuples(r_.get()); }
    bool isNull(int row, int col) const { return PQgetisnull(r_.get(), row, col) != 0; }
    // The length comes from libpq instead of a search for the terminator. SQL NULL reads as an
    // empty string here, so a nullable column needs isNull() first.
    std::string text(int row, int col) const {
        return std::string(PQgetvalue(r_.get(), row, col), static_cast<std::size_t>(PQgetlength(r_.get(), row, col)));
    }
    // Results arrive as text, so the number is parsed from its digits. NULL arrives as an empty
    // string and throws, as does a value outside 64 bits; ask isNull() first where a column may be
    // NULL.
    std::int64_t integer(int row, int col) const {
        const char* p = PQgetvalue(r_.get(), row, col);
        std::int64_t v = 0;
        auto [end, ec] = std::from_chars(p, p + PQgetlength(r_.get(), row, col), v);
        if (ec != std::errc()) throw StoreError("not a number in column " + std::to_string(col));
        return v;
    }
    const PGresult* get() const { return r_.get(); }
    // PostgreSQL writes booleans in text form as "t" or "f", so the first character decides.
    bool boolean(int row, int col) const { return PQgetvalue(r_.get(), row, col)[0] == 't'; }
    std::int64_t affected() const {
        const char* p = PQcmdTuples(r_.get());
        // PQcmdTuples gives the count as text, "1" after an UPDATE of one row, and an empty string
        // for commands that have no count, which is taken as 0.
        return p[0] != '\0' ? std::stoll(p) : 0;
    }

private:
    std::unique_ptr<PGresult, ResultDeleter> r_;
};

// One connection in use by one thread for one operation.
class Session {
public:
    explicit Session(PGconn* c) : c_(c) {}

    // Sends one statement with its values kept apart from the SQL text. The three vectors run in
    // parallel, one entry for each parameter; format 0 means text, and the null type array lets
    // the server infer each type from where the parameter stands.
    Result exec(const char* sql, std::initializer_list<Value> params = {}) {
        std::vector<const char*> values;
        std::vector<int> lengths;
        std::vector<int> formats;
        for (const Value& v : params) {
            values.push_back(v.data());
            lengths.push_back(v.size());
            formats.push_back(0);
        }
        PGresult* raw = PQexecParams(c_, sql, static_cast<int>(values.size()), nullptr, values.data(), lengths.data(),
                                     formats.data(), 0);
        // Takes ownership before the status is looked at, so the throw below frees the result as
        // well. A null result means libpq got no answer at all and counts as a fatal error.
        Result r(raw);
        const ExecStatusType status = raw != nullptr ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) throw StoreError("database: " + message(c_));
        return r;
    }

    // Several statements in one string, without values (the simple protocol
    // takes no parameters, so only constants of this file come here).
    void script(const char* sql) {
        // PQexec stops at the first statement that fails and returns the last result it got, so
        // one status check covers the whole script.
        Result r(PQexec(c_, sql));
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) throw StoreError("database: " + message(c_));
    }

    // Runs `body` between BEGIN and COMMIT. When anything throws, the
    // transaction is rolled back (or dies with the connection), so no part of
    // it stays.
    template <typename F>
    auto transaction(F&& body) {
        // The body must return a value, because it is held in a variable across COMMIT; callers
        // with nothing to give return 0. COMMIT sits inside the try block, so its failure is
        // handled like one in the body.
        exec("BEGIN");
        try {
            auto result = body();
            exec("COMMIT");
            return result;
        } catch (...) {
            // The outcome of ROLLBACK is ignored so that the first exception is the one the caller
            // sees. After a successful rollback the connection is idle again and with() can keep
            // it.
            if (PQstatus(c_) == CONNECTION_OK) PQclear(PQexec(c_, "ROLLBACK"));
            throw;
        }
    }

private:
    PGconn* c_;
};

Conn connect(const std::string& url) {
    // Defaults first: whatever the address itself sets wins over them.
    // No request should wait on a lock or a slow disk for longer than a
    // player's game waits for the answer (30 s).
    const char* keys[] = {"connect_timeout", "application_name", "client_encoding", "options", "dbname", nullptr};
    // These pair with keys by position. The statement timeout is in milliseconds, 25 s, so the
    // server gives up before the 30 s wait ends.
    const char* values[] = {"5", "plumora-service", "UTF8", "-c statement_timeout=25000", url.c_str(), nullptr};
    // The final 1 tells libpq to expand dbname: the whole URL is passed there and is parsed into
    // host, user and the rest.
    Conn c(PQconnectdbParams(keys, values, 1));
    if (!c || PQstatus(c.get()) != CONNECTION_OK)
        throw StoreError("database unavailable (" + redactedUrl(url) + "): " + message(c.get()));
    // Notices ("already exists, skipping") are not the service's log lines.
    PQsetNoticeProcessor(
        c.get(), [](void*, const char*) {}, nullptr);
    return c;
}

// The server sends nothing on an idle connection of ours unless it is closing
// it (a restart, an administrator's terminate), so anything waiting to be read
// means the connection is gone. Checked without a round trip.
bool idleAndAlive(PGconn* c) {
    if (PQstatus(c) != CONNECTION_OK) return false;
    pollfd p{PQsocket(c), POLLIN, 0};
    // A zero timeout makes poll return at once. Only 0, nothing to read and no error, counts as
    // alive; a closed socket or a failing poll makes take() drop the connection.
    return ::poll(&p, 1, 0) == 0;
}

// Column numbers follow the order of the SELECT list in reportColumns; a column added or moved
// there must be changed here too.
Report readReport(const Result& r, int row) {
    Report out;
    out.id = r.integer(row, 0);
    out.filename = r.text(row, 1);
    out.uid = r.text(row, 2);
    out.missionId = r.integer(row, 3);
    out.text = r.text(row, 4);
    out.bytes = r.integer(row, 5);
    out.uploaded = r.integer(row, 6);
    out.featured = r.boolean(row, 7);
    out.featuredAt = r.integer(row, 8);
    return out;
}

Suggestion readSuggestion(const Result& r, int row) {
    Suggestion out;
    out.id = r.integer(row, 0);
    out.uid = r.text(row, 1);
    out.text = r.text(row, 2);
    out.extra = r.text(row, 3);
    out.created = r.integer(row, 4);
    // xp stays empty for a suggestion nobody has decided; reading the NULL with integer() would
    // throw. The column numbers match suggestionColumns.
    if (!r.isNull(row, 5)) out.xp = static_cast<int>(r.integer(row, 5));
    out.decided = r.integer(row, 6);
    return out;
}

constexpr const char* suggestionColumns = "SELECT id, uid, text, extra, created, xp, decided FROM suggestions ";
constexpr const char* reportColumns =
    "SELECT id, filename, uid, mission_id, text, bytes, uploaded, featured, featured_at FROM reports ";

class PostgresStore final : public Store {
    // A thread takes a connection for the length of one operation. A
    // connection whose server went away is dropped, not returned, so the next
    // operation connects afresh.
    template <typename F>
    auto with(F&& body) {
        Conn c = take();
        // Declared after c, so it is destroyed first, while c still holds the connection. It runs
        // on a normal return and on an exception alike. A connection that is broken or still
        // inside a transaction is not put back, since the next operation would inherit that state;
        // an empty Conn then only releases its slot.
        struct Return {
            PostgresStore& self;
            Conn& c;
            ~Return() {
                const bool reusable =
                    PQstatus(c.get()) == CONNECTION_OK && PQtransactionStatus(c.get()) == PQTRANS_IDLE;
                self.give(reusable ? std::move(c) : Conn());
            }
        } back{*this, c};
        Session s(c.get());
        return body(s);
    }

    // At most maxConnections are open at once, however many threads serve
    // requests: more backends than that only make PostgreSQL slower, and
    // every instance's share must fit the server's max_connections.
    Conn take() {
        // Takes the most recently returned connection, or reserves a slot for a new one. open_
        // counts idle, used and still connecting ones. With 24 open and 3 idle but dead, the inner
        // loop lowers open_ to 21 and a fresh connection is made.
        std::unique_lock lock(mutex_);
        for (;;) {
            while (!idle_.empty()) {
                Conn c = std::move(idle_.back());
                idle_.pop_back();
                if (idleAndAlive(c.get())) return c;
                --open_;
            }
            if (open_ < maxConnections) break;
            // The wait releases the mutex, so other threads can give connections back. After a
            // wake-up the loop starts over, because the idle connection that ended the wait may
            // itself be dead. Twenty seconds without one raises StoreError.
            if (!freed_.wait_for(lock, std::chrono::seconds(20),
                                 [&] { return !idle_.empty() || open_ < maxConnections; }))
                throw StoreError("database busy: no free connection");
        }
        // The slot is claimed before the lock is released, so threads connecting at the same
        // moment cannot pass the limit together. Connecting may take seconds and must not hold up
        // threads that return or reuse a connection.
        ++open_;
        lock.unlock();
        try {
            return connect(url_);
        } catch (...) {
            // Returns the claimed slot and wakes a waiter; without it each failed attempt would
            // shrink the pool for good.
            give(Conn());
            throw;
        }
    }

    // Back to the idle ones, or (empty) the slot of a connection closed.
    void give(Conn c) {
        {
            std::lock_guard lock(mutex_);
            if (c)
                idle_.push_back(std::move(c));
            else
                --open_;
        }
        // One returned connection or slot can serve one waiter, so waking one is enough. The lock
        // is already released, so the woken thread need not wait for it.
        freed_.notify_one();
    }

public:
    explicit PostgresStore(std::string url) : url_(std::move(url)) {
        with([&](Session& s) {
            return s.transaction([&] {
                s.exec("SELECT pg_advisory_xact_lock($1)", {migrationLockKey});
                s.exec("CREATE TABLE IF NOT EXISTS plumora_schema (version INTEGER NOT NULL)");
                Result v = s.exec("SELECT max(version) FROM plumora_schema");
                const std::int64_t found = v.isNull(0, 0) ? 0 : v.integer(0, 0);
                if (found > schemaVersion)
                    throw StoreError("the database holds schema version " + std::to_string(found) +
                                     ", newer than this program's " + std::to_string(schemaVersion));
                if (found < schemaVersion) {
                    for (std::int64_t step = found; step < schemaVersion; ++step) s.script(schemaSteps[step]);
                    s.exec("DELETE FROM plumora_schema");
                    s.exec("INSERT INTO plumora_schema (version) VALUES ($1)", {schemaVersion});
                }
                return 0;
            });
        });
    }

    bool remote() const override { return true; }

    std::vector<CatalogueMission> missionsSince(std::int64_t since, const MissionPage& page) override {
        const std::int64_t limit =
            page.limit == 0 ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(page.limit);
        return with([&](Session& s) {
            return s.transaction([&] {
                // Ids come from a sequence as rows are inserted, so two
                // writers may commit them out of order: a reader that saw id
                // 8 before 7 was committed would send a player past 7 for
                // good. This lock waits for every insert in flight to end and
                // holds new ones back until the page is read.
                s.exec("LOCK TABLE missions IN SHARE MODE");
                Result r = s.exec(
                    "SELECT id, level, text, added FROM missions WHERE added > $1 AND added < $2 AND id > $3 "
                    "ORDER BY id LIMIT $4",
                    {since, page.before, page.afterId, limit});
                std::vector<CatalogueMission> out;
                for (int i = 0; i < r.rows(); ++i)
                    out.push_back({r.integer(i, 0), static_cast<int>(r.integer(i, 1)), r.text(i, 2), r.integer(i, 3)});
                return out;
            });
        });
    }

    std::vector<std::int64_t> addMissions(int level, const std::vector<std::string>& texts, std::int64_t now) override {
        return with([&](Session& s) {
            // One transaction for the whole list: if one insert fails, for instance on a level
            // outside 1 to 9, none is kept. The ids come back in the order of the texts, and an
            // empty list gives an empty result.
            return s.transaction([&] {
                std::vector<std::int64_t> ids;
                for (const std::string& text : texts) {
                    Result r = s.exec("INSERT INTO missions (level, text, added) VALUES ($1, $2, $3) RETURNING id",
                                      {level, text, now});
                    ids.push_back(r.integer(0, 0));
                }
                return ids;
            });
        });
    }

    std::int64_t addSuggestion(const NewSuggestion& in) override {
        return with([&](Session& s) {
            // xp and decided are left to their defaults, NULL and 0, which makes the new row a
            // waiting suggestion.
            Result r =
                s.exec("INSERT INTO suggestions (uid, text, extra, created) VALUES ($1, $2, $3, $4) RETURNING id",
                       {in.uid, in.text, in.extra, in.created});
            return r.integer(0, 0);
        });
    }

    std::vector<SuggestionResult> resultsFor(std::string_view uid) override {
        return with([&](Session& s) {
            Result r = s.exec("SELECT id, xp FROM suggestions WHERE uid = $1 AND xp IS NOT NULL ORDER BY id", {uid});
            std::vector<SuggestionResult> out;
            for (int i = 0; i < r.rows(); ++i) out.push_back({r.integer(i, 0), static_cast<int>(r.integer(i, 1))});
            return out;
        });
    }

    std::vector<Suggestion> waitingSuggestions(int limit) override {
        return with([&](Session& s) {
            Result r =
                s.exec((std::string(suggestionColumns) + "WHERE xp IS NULL ORDER BY id LIMIT $1").c_str(), {limit});
            std::vector<Suggestion> out;
            for (int i = 0; i < r.rows(); ++i) out.push_back(readSuggestion(r, i));
            return out;
        });
    }

    std::optional<Suggestion> suggestion(std::int64_t id) override {
        return with([&](Session& s) -> std::optional<Suggestion> {
            Result r = s.exec((std::string(suggestionColumns) + "WHERE id = $1").c_str(), {id});
            if (r.rows() == 0) return std::nullopt;
            return readSuggestion(r, 0);
        });
    }

    bool decideSuggestion(std::int64_t id, int xp, std::int64_t now) override {
        return with([&](Session& s) {
            // The row is matched by id alone, so deciding again replaces the earlier xp and time.
            // False means no suggestion has this id.
            return s.exec("UPDATE suggestions SET xp = $1, decided = $2 WHERE id = $3", {xp, now, id}).affected() > 0;
        });
    }

    std::int64_t saveReport(const NewReport& in) override {
        return with([&](Session& s) {
            // A repeated filename updates the existing row and keeps its id, featured and
            // featured_at. DO UPDATE also makes RETURNING yield a row in both cases, so reading
            // row 0 holds.
            Result r = s.exec(
                "INSERT INTO reports (filename, uid, mission_id, text, bytes, uploaded) "
                "VALUES ($1, $2, $3, $4, $5, $6) "
                "ON CONFLICT (filename) DO UPDATE SET uid = excluded.uid, mission_id = excluded.mission_id, "
                "text = excluded.text, bytes = excluded.bytes, uploaded = excluded.uploaded RETURNING id",
                {in.filename, in.uid, in.missionId, in.text, in.bytes, in.uploaded});
            return r.integer(0, 0);
        });
    }

    std::vector<Report> reports(ReportFilter filter, int limit) override {
        return with([&](Session& s) {
            const std::string sql =
                std::string(reportColumns) + (filter == ReportFilter::Featured
                                                  ? "WHERE featured ORDER BY featured_at DESC, id DESC LIMIT $1"
                                                  : "ORDER BY uploaded DESC, id DESC LIMIT $1");
            Result r = s.exec(sql.c_str(), {limit});
            std::vector<Report> out;
            for (int i = 0; i < r.rows(); ++i) out.push_back(readReport(r, i));
            return out;
        });
    }

    std::optional<Report> reportByFilename(std::string_view filename) override {
        return with([&](Session& s) -> std::optional<Report> {
            Result r = s.exec((std::string(reportColumns) + "WHERE filename = $1").c_str(), {filename});
            if (r.rows() == 0) return std::nullopt;
            return readReport(r, 0);
        });
    }

    bool setFeatured(std::int64_t id, bool featured, std::int64_t now) override {
        return with([&](Session& s) {
            return s.exec("UPDATE reports SET featured = $1, featured_at = $2 WHERE id = $3",
                          {featured, featured ? now : std::int64_t{0}, id})
                       .affected() > 0;
        });
    }

    std::string bindDeviceSecret(std::string_view uid, std::string_view secretHash, std::int64_t now) override {
        return with([&](Session& s) {
            // Of two instances inserting at once, the second waits for the
            // first one's commit and inserts nothing; its read, a statement
            // of its own, then sees the row that won.
            s.exec("INSERT INTO device_secrets (uid, secret_hash, bound) VALUES ($1, $2, $3) ON CONFLICT DO NOTHING",
                   {uid, secretHash, now});
            Result r = s.exec("SELECT secret_hash FROM device_secrets WHERE uid = $1", {uid});
            if (r.rows() == 0) throw StoreError("bind device secret: no row");
            return r.text(0, 0);
        });
    }

    std::optional<std::string> boundSecretHash(std::string_view uid) override {
        return with([&](Session& s) -> std::optional<std::string> {
            Result r = s.exec("SELECT secret_hash FROM device_secrets WHERE uid = $1", {uid});
            if (r.rows() == 0) return std::nullopt;
            return r.text(0, 0);
        });
    }

private:
    static constexpr int maxConnections = 24;
    std::string url_;
    // Guards idle_ and open_. It is not held while a connection is being made or an operation
    // runs.
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<Conn> idle_;
    int open_ = 0;  // idle and in use
};

}  // namespace

bool isPostgresUrl(std::string_view url) { return url.starts_with("postgresql://") || url.starts_with("postgres://"); }

std::string redactedUrl(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(url);
    const auto authorityStart = scheme + 3;
    const auto authorityEnd = url.find_first_of("/?", authorityStart);
    const std::string_view authority =
        url.substr(authorityStart,
                   authorityEnd == std::string_view::npos ? std::string_view::npos : authorityEnd - authorityStart);
    // The last @ ends the user part, so a password that itself contains an @ is masked whole.
    const auto at = authority.rfind('@');
    std::string out(url);
    if (at != std::string_view::npos) {
        const auto colon = authority.find(':');
        // A colon after the @ belongs to the port: in user@host:5432 nothing is replaced.
        if (colon != std::string_view::npos && colon < at)
            out.replace(authorityStart + colon + 1, at - colon - 1, "***");
    }
    // A password may also come as a query value.
    const auto q = out.find("password=");
    if (q != std::string::npos) {
        const auto end = out.find('&', q);
        // 9 is the length of "password=", so the replacement starts at the value and runs to the
        // next & or to the end.
        out.replace(q + 9, end == std::string::npos ? std::string::npos : end - q - 9, "***");
    }
    return out;
}

std::unique_ptr<Store> openPostgresStore(const std::string& url) { return std::make_unique<PostgresStore>(url); }

}  // namespace svc
