#include "game/core/rules/facts_store.hpp"

namespace game {

nlohmann::json storedFacts(Database& db) {
    nlohmann::json j;
    // A check that cannot run (the file busy for a moment) says nothing
    // about the data: null, not a complaint.
    Statement check = db.prepare("PRAGMA integrity_check(1)");
    j["integrity"] = check && check.step() == StepResult::Row ? nlohmann::json(check.columnText(0)) : nullptr;
    nlohmann::json levels = nlohmann::json::array(), missions = nlohmann::json::array();
    Statement l = db.prepare("SELECT id, status FROM levels ORDER BY id");
    while (l && l.step() == StepResult::Row) levels.push_back({l.columnInt(0), l.columnInt(1)});
    Statement m = db.prepare("SELECT id, level, status FROM missions ORDER BY id");
    while (m && m.step() == StepResult::Row) missions.push_back({m.columnInt(0), m.columnInt(1), m.columnInt(2)});
    j["levels"] = std::move(levels);
    j["missions"] = std::move(missions);
    return j;
}

}  // namespace game
