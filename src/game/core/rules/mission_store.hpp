#pragma once
// The game's queries on its own tables, one function each, on the
// connection the caller opened. Screens and services call these and hold
// no SQL of their own; every value goes in bound.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/random.hpp"
#include "game/core/rules/database.hpp"

namespace game {

// A stored status read back. A number the game never writes (4, say) is
// kept as it is: it equals no named status, so no rule acts on it.
constexpr MissionStatus missionStatusFrom(std::int64_t value) { return static_cast<MissionStatus>(value); }
constexpr LevelStatus levelStatusFrom(std::int64_t value) { return static_cast<LevelStatus>(value); }

// One row of `missions`, as far as the screens read it.
struct MissionRow {
    std::int64_t id = 0;
    std::string text;
    std::int64_t level = 0;
    MissionStatus status = MissionStatus::Locked;
    // Absent, or stored as text no time can be read from: nullopt.
    std::optional<std::int64_t> date_assigned;
    std::string report_text;
    friend bool operator==(const MissionRow&, const MissionRow&) = default;
};

// Where a read of the taken missions stopped: the last row's place in their
// order, its assigned time as stored (a number, the text older versions
// wrote, or nothing) and its id.
struct TakenKey {
    enum class Kind { Null, Integer, Real, Text };
    Kind kind = Kind::Null;
    std::int64_t integer = 0;
    double real = 0;
    std::string text;
    std::int64_t id = 0;
    friend bool operator==(const TakenKey&, const TakenKey&) = default;
};

// A read of the taken missions: the rows, and where the next read begins
// (nothing when there were none).
struct TakenPage {
    std::vector<MissionRow> rows;
    std::optional<TakenKey> last;
};

// A write the player is told about: the rows it changed, or SQLite's
// message when it failed (changing no row is not a failure).
struct WriteOutcome {
    std::optional<std::int64_t> changed;
    std::string error;
    bool ok() const { return changed.has_value(); }
};

// Chooses an index below n (n > 0): the mission draw's only source of
// chance, so that a test can fix it.
using PickIndex = std::function<std::size_t(std::size_t n)>;
// Uniform over [0, n), from `random` (a stream of the engine's chance).
PickIndex randomPick(eng::Random random);

class MissionStore {
public:
    explicit MissionStore(Database& db) : db_(db) {}

    // Missions with that status (qv_ma counts Accomplished ones, the badge
    // and the menu's count the Active ones); nullopt when the database
    // could not answer.
    std::optional<std::int64_t> countWithStatus(MissionStatus status);
    // Missions ever taken on: Active, Accomplished or Expired.
    std::optional<std::int64_t> countTaken();
    // Those same missions, the most recently assigned first (the list), the
    // first `limit` of them after the first `offset` when given; missions
    // assigned at the same second in the order they were added, so limited
    // reads one after the other make up the whole.
    std::optional<std::vector<MissionRow>> taken(std::optional<std::int64_t> limit = std::nullopt,
                                                 std::int64_t offset = 0);
    // At most `limit` of them in the same order, those after `after` (from
    // the first without it). Each read starts where the last one stopped in
    // the index of that order, so reading all of a long history a few
    // hundred at a time costs no more than one read of the whole; rows the
    // reads went past are never read again, and none is skipped.
    std::optional<TakenPage> takenAfter(const std::optional<TakenKey>& after, std::int64_t limit);
    // The Active missions, the most recently assigned first, at most `limit`
    // (the notification schedule).
    std::optional<std::vector<MissionRow>> newestActive(int limit);
    // Every Available mission, by level and then id (the draw chooses).
    std::optional<std::vector<MissionRow>> available();

    // Active from the database's now: accepting a drawn mission, or
    // re-activating an expired one. False when the statement failed or no
    // such mission exists.
    bool activate(std::int64_t id);
    // The missions whose limit passed become Expired, all in one
    // transaction. Gives the ids whose update failed, each with SQLite's
    // message.
    struct Failure {
        std::int64_t id;
        std::string message;
    };
    std::vector<Failure> markExpired(const std::vector<std::int64_t>& ids);
    // The Locked missions of a level become Available (unlocking it).
    bool openLevel(std::int64_t level);
    // Every Expired mission Active again from the database's now (the
    // store's "another chance").
    WriteOutcome reactivateExpired();

private:
    Database& db_;
};

// One row of `levels`.
struct LevelRecord {
    std::int64_t id = 0;
    std::string text;
    LevelStatus status = LevelStatus::Locked;
    friend bool operator==(const LevelRecord&, const LevelRecord&) = default;
};

class LevelStore {
public:
    explicit LevelStore(Database& db) : db_(db) {}

    // Every level, by id.
    std::optional<std::vector<LevelRecord>> all();
    // The name of a level; nullopt when there is no such row (or no name).
    std::optional<std::string> text(std::int64_t id);
    bool setStatus(std::int64_t id, LevelStatus status);
    // The `count` lowest-numbered Locked levels, lowest first.
    std::optional<std::vector<LevelRecord>> lowestLocked(int count);
    // A chosen level Unlocked from the database's now and its Locked missions
    // Available, both or neither: an unlocked level whose missions stayed
    // Locked would offer nothing to draw, for good.
    bool unlockWithMissions(std::int64_t id);
    // The first start: level 1 unlocked and its Locked missions Available.
    bool firstRunUnlock();

private:
    Database& db_;
};

class SuggestionStore {
public:
    explicit SuggestionStore(Database& db) : db_(db) {}

    // Suggestions whose XP the web service has not decided yet (xp below 0).
    std::optional<std::int64_t> countWaiting();

private:
    Database& db_;
};

}  // namespace game
