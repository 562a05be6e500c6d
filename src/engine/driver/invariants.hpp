#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace eng {

// What must hold after every step of a script or of a monkey's run, whatever
// the player did: the database passes its integrity check, no mission has a
// status the game never writes or is Accomplished in a locked level, every
// report photo stored is a whole picture of a mission the database holds,
// every preference file parses, and XP never goes down (a full reset ends
// the process, so within one run it never may). It remembers the XP between
// looks.
class InvariantWatch {
public:
    // `facts` is DriverHost::storedFacts(): {"xp", "database": {"integrity",
    // "levels", "missions"}, "photos", "preferences": DIR}; a part that is
    // absent is not checked. Gives one line per fault found.
    std::vector<std::string> check(const nlohmann::json& facts);

private:
    std::optional<std::int64_t> xp_;
};

}  // namespace eng
