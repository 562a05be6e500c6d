#pragma once
// Where the service keeps what players send it and what the operator decides.
// The handlers and the admin commands see only this interface, so a second
// database can stand in for SQLite without touching them.
//
// Rules every implementation keeps:
// - ids are assigned by the database and never reused;
// - every value reaches SQL as a bound parameter;
// - an operation that changes several rows does so in one transaction;
// - a failure of the database throws StoreError (nothing half-written stays);
// - the object may be used from many threads at once.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace svc {

class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A mission of the shared catalogue, handed to every player once.
struct CatalogueMission {
    std::int64_t id = 0;
    int level = 0;  // 1 to 9
    std::string text;
    std::int64_t added = 0;  // Unix seconds
};

// Which part of the catalogue one answer carries.
struct MissionPage {
    std::int64_t afterId = 0;                                        // ids strictly above
    std::int64_t before = std::numeric_limits<std::int64_t>::max();  // added strictly before
    std::size_t limit = 0;                                           // at most this many; 0: all
};

// A player's mission idea as it arrived.
struct NewSuggestion {
    std::string uid;    // the player's device id
    std::string text;   // as typed (already decoded from the query)
    std::string extra;  // device facts joined by "/"
    std::int64_t created = 0;
};

struct Suggestion {
    std::int64_t id = 0;  // the "MSID" the player's game keeps
    std::string uid;
    std::string text;
    std::string extra;
    std::int64_t created = 0;
    std::optional<int> xp;  // empty while waiting; 0 = not taken; above 0 = awarded
    std::int64_t decided = 0;
};

// What the player's game asks for: the decision on one of its suggestions.
struct SuggestionResult {
    std::int64_t msid = 0;
    int xp = 0;
};

// A shared report photo as the upload described it. The photo bytes live in
// the upload folder under `filename`; the store keeps what goes with them.
struct NewReport {
    std::string filename;  // <device id>_mimage_<mission id>.jpg
    std::string uid;
    std::int64_t missionId = 0;
    std::string text;  // decoded report text
    std::int64_t bytes = 0;
    std::int64_t uploaded = 0;
};

struct Report {
    std::int64_t id = 0;
    std::string filename;
    std::string uid;
    std::int64_t missionId = 0;
    std::string text;
    std::int64_t bytes = 0;
    std::int64_t uploaded = 0;
    bool featured = false;
    std::int64_t featuredAt = 0;
};

enum class ReportFilter { All, Featured };

class Store {
public:
    virtual ~Store() = default;

    // True when every call is a round trip to another process (a database
    // server), so even a read may wait for longer than an event thread
    // should be held.
    virtual bool remote() const { return false; }

    // Missions added strictly after `since`, in id order, narrowed by `page`.
    // Nothing committed later ever gets an id below the highest one returned,
    // so a player who asks for the ids above it misses none.
    virtual std::vector<CatalogueMission> missionsSince(std::int64_t since, const MissionPage& page = {}) = 0;
    // Adds every text as a mission of `level`, all or none; returns their ids.
    virtual std::vector<std::int64_t> addMissions(int level, const std::vector<std::string>& texts,
                                                  std::int64_t now) = 0;

    // Stores a suggestion and returns its id.
    virtual std::int64_t addSuggestion(const NewSuggestion& s) = 0;
    // Decided suggestions of one player, oldest first. Waiting ones are left out.
    virtual std::vector<SuggestionResult> resultsFor(std::string_view uid) = 0;
    // Suggestions not decided yet, oldest first, at most `limit`.
    virtual std::vector<Suggestion> waitingSuggestions(int limit) = 0;
    virtual std::optional<Suggestion> suggestion(std::int64_t id) = 0;
    // Records the operator's decision (0 = not taken); false when no such id.
    // A decided suggestion may be decided again: the player's game records the
    // new value.
    virtual bool decideSuggestion(std::int64_t id, int xp, std::int64_t now) = 0;

    // Records an upload; a second upload of the same file name replaces the
    // first one's details and keeps its id and featured state.
    virtual std::int64_t saveReport(const NewReport& r) = 0;
    // Newest first (featured: most recently featured first), at most `limit`.
    virtual std::vector<Report> reports(ReportFilter filter, int limit) = 0;
    virtual std::optional<Report> reportByFilename(std::string_view filename) = 0;
    // False when no such id.
    virtual bool setFeatured(std::int64_t id, bool featured, std::int64_t now) = 0;

    // Binds a game's secret (its hash) to its device id unless one is bound
    // already, and returns the hash bound now: `secretHash` when this call or
    // an earlier one with it bound it, another one otherwise. Two requests
    // with different secrets racing for one id, on one instance or several,
    // bind exactly one of them.
    virtual std::string bindDeviceSecret(std::string_view uid, std::string_view secretHash, std::int64_t now) = 0;
    // The hash bound to the device id, if any.
    virtual std::optional<std::string> boundSecretHash(std::string_view uid) = 0;
};

}  // namespace svc
