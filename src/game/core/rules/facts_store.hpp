#pragma once
#include <nlohmann/json.hpp>

#include "game/core/rules/database.hpp"

namespace game {

// What the database holds that must always make sense, for the checks a
// test run makes after every step (the game itself never reads it):
// {"integrity": "ok" or SQLite's first complaint (null when the check could
// not run), "levels": [[id, status]...], "missions": [[id, level, status]...]}.
nlohmann::json storedFacts(Database& db);

}  // namespace game
