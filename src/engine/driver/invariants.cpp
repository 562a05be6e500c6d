/*
 * Turns a snapshot of the game's stored state into a list of fault lines, empty when nothing is
 * found. The database, photo and preference checks start afresh on each look and append to one
 * shared list, so one fault does not hide the next. Photos are judged twice: against the
 * database's missions, when a database part is given, and as files on disk. Only the XP check
 * depends on earlier looks.
 */
#include "engine/driver/invariants.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include <fmt/format.h>

namespace eng {

namespace {

// Values of missions.status and levels.status the game writes.
const std::set<std::int64_t> missionStatuses{0, 1, 2, 3, 5};
constexpr std::int64_t accomplished = 3, lockedLevel = 0;

// Rows are positional: levels are [id, status], missions [id, level, status], photos [mission id,
// path]. An absent table counts as empty, so photos given without any missions are each reported.
void checkDatabase(const nlohmann::json& db, const nlohmann::json& photos, std::vector<std::string>& faults) {
    if (db.contains("integrity") && db["integrity"].is_string() && db["integrity"] != "ok")
        faults.push_back("the database fails its integrity check: " + db["integrity"].get<std::string>());
    std::map<std::int64_t, std::int64_t> levels;
    for (const auto& l : db.value("levels", nlohmann::json::array())) {
        levels[l.at(0).get<std::int64_t>()] = l.at(1).get<std::int64_t>();
        if (l.at(1) != 0 && l.at(1) != 1)
            faults.push_back(
                fmt::format("level {} has status {}, which the game never writes", l.at(0).dump(), l.at(1).dump()));
    }
    std::set<std::int64_t> missions;
    for (const auto& m : db.value("missions", nlohmann::json::array())) {
        const auto id = m.at(0).get<std::int64_t>(), level = m.at(1).get<std::int64_t>(),
                   status = m.at(2).get<std::int64_t>();
        missions.insert(id);
        if (!missionStatuses.count(status))
            faults.push_back(fmt::format("mission {} has status {}, which the game never writes", id, status));
        // A mission whose level has no row passes this test. With level 4 stored as 0, its mission
        // with status 3 is reported; with level 4 stored as 1 it is not.
        const auto l = levels.find(level);
        if (status == accomplished && l != levels.end() && l->second == lockedLevel)
            faults.push_back(fmt::format("mission {} is Accomplished in level {}, which is locked", id, level));
    }
    for (const auto& p : photos)
        if (!missions.count(p.at(0).get<std::int64_t>()))
            faults.push_back(fmt::format("the report photo {} belongs to no mission in the database", p.at(1).dump()));
}

// A stored photo the game would show: a JPEG from its first marker to its last.
bool wholeJpeg(const std::filesystem::path& file) {
    // A file that cannot be opened reads as empty and fails the size test, so a missing photo is
    // reported too. Four bytes are the least that hold both markers without overlap.
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.size() >= 4 && bytes.compare(0, 2, "\xFF\xD8") == 0 &&
           bytes.compare(bytes.size() - 2, 2, "\xFF\xD9") == 0;
}

void checkPreferences(const std::filesystem::path& dir, std::vector<std::string>& faults) {
    std::error_code ec;
    // With the error code given, a directory that cannot be opened yields no entries instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".unreadable-") != std::string::npos) {
            faults.push_back("a preference file did not parse and was set aside as " + name);
            continue;
        }
        if (!name.ends_with(".json")) continue;  // the atomic writer's files in progress
        std::ifstream in(entry.path());
        // Parsing without exceptions gives a discarded value on bad JSON, which is no object and
        // so ends in the same fault as a nested value.
        const auto j = nlohmann::json::parse(in, nullptr, false);
        bool flat = j.is_object();
        if (flat)
            for (const auto& [key, value] : j.items()) flat = flat && (value.is_boolean() || value.is_number());
        if (!flat) faults.push_back("the preference file " + name + " is not an object of booleans and numbers");
    }
}

}  // namespace

std::vector<std::string> InvariantWatch::check(const nlohmann::json& facts) {
    std::vector<std::string> faults;
    if (!facts.is_object()) return faults;
    const auto photos = facts.value("photos", nlohmann::json::array());
    if (facts.contains("database") && facts["database"].is_object()) checkDatabase(facts["database"], photos, faults);
    for (const auto& p : photos)
        if (!wholeJpeg(p.at(1).get<std::string>()))
            faults.push_back("the report photo " + p.at(1).get<std::string>() + " is not a whole JPEG");
    if (facts.contains("preferences") && facts["preferences"].is_string())
        checkPreferences(facts["preferences"].get<std::string>(), faults);
    if (facts.contains("xp") && facts["xp"].is_number_integer()) {
        const auto xp = facts["xp"].get<std::int64_t>();
        if (xp_ && xp < *xp_) faults.push_back(fmt::format("XP went down from {} to {}", *xp_, xp));
        // Stored even after a drop, so one loss is reported once: looks at 500, 300 and 300 give
        // one line, at the second.
        xp_ = xp;
    }
    return faults;
}

}  // namespace eng
