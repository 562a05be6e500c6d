#pragma once
// The one read the records make of the missions: accomplishments counted by
// the time they were completed.
#include <cstdint>
#include <optional>

#include "game/core/rules/database.hpp"

namespace game {

// Counts accomplishments by date_complete on one connection, through one
// prepared statement that every count of a visit reuses.
class CompletionCounter {
public:
    explicit CompletionCounter(Database& db);
    // Missions whose date_complete lies in [start, end); 0 when the
    // database cannot answer (logged by nobody: the screen goes on).
    std::int64_t count(std::int64_t start, std::int64_t end);
    std::int64_t operator()(std::int64_t start, std::int64_t end) { return count(start, end); }
    // The earliest date_complete of an accomplishment; nothing when none.
    std::optional<std::int64_t> earliest();
    // How many counts it ran (for the benchmark and the tests).
    int queries() const { return queries_; }

private:
    Database& db_;
    Statement stmt_;
    int queries_ = 0;
};

}  // namespace game
