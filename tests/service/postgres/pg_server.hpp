#pragma once
#include <string>

namespace svc_test {

// A real PostgreSQL server of its own for a test program: a fresh cluster in a
// temporary folder on a free loopback port, run by scripts/pg_temp.sh (which
// picks an unprivileged user when the tests run as root). It is stopped and
// its folder removed when the object goes. Construction throws with the
// server's own words when it cannot start, so the tests that need it fail
// rather than pass unseen.
class PgServer {
public:
    PgServer();
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // One server for the whole test program, started on first use. Throws
    // again on every call when it could not start.
    static PgServer& shared();

    // The address of the database "plumora", or of another database of this
    // server made by createDatabase.
    std::string url(const std::string& database = "plumora") const;
    // A new empty database (a test's own), returning its address. Names are
    // lower-case letters, digits and "_".
    std::string createDatabase(const std::string& name);
    // A database name not used before in this program, made and returned.
    std::string freshDatabase(const std::string& prefix);

    enum class StopMode { Fast, Immediate };
    void stop(StopMode mode = StopMode::Fast);
    // Starts the stopped server again on the same port and data.
    void start();
    bool running() const { return running_; }
    int port() const { return port_; }

private:
    void runScript(const std::string& command, const std::string& extra);

    std::string dir_;
    int port_ = 0;
    bool running_ = false;
    int databases_ = 0;
};

}  // namespace svc_test
