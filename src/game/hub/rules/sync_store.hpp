#pragma once
// What the web service's answers write: the missions it adds (with the
// service's own ids, so a page is stored once) and the decided results of
// suggestions. The sync rules decide; this is where their SQL lives.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "game/core/rules/database.hpp"

namespace game {

// The missions the service adds, on one connection.
class ServiceMissionStore {
public:
    explicit ServiceMissionStore(Database& db);

    // The column that keeps each mission's service id, added when missing.
    // False: the table cannot take it.
    bool ensureServiceIds();
    bool hasServiceIds();
    // The highest service id stored, if any mission has one.
    std::optional<std::int64_t> highestServiceId();
    std::set<std::int64_t> unlockedLevels();
    // One mission, as the answer gave it; the step's result tells a refused
    // row (Error, see errorCode()/errorMessage()) from a stored one.
    StepResult insert(std::string_view text, std::int64_t level, MissionStatus status,
                      std::optional<std::int64_t> serviceId);
    int errorCode() const { return insert_.errorCode(); }
    std::string errorMessage() const { return insert_.errorMessage(); }

private:
    Database& db_;
    Statement insert_;
};

// A suggestion's id at the service, as the answer gave it.
using Msid = std::variant<std::int64_t, std::string_view>;

// The decided results of suggestions, on one connection.
class SuggestionResultStore {
public:
    explicit SuggestionResultStore(Database& db);

    // The rows of `msid` whose XP differs from `xp`, and the first one's text.
    struct Changed {
        int rows = 0;
        std::string firstText;
    };
    Changed changed(const Msid& msid, std::int64_t xp);
    // Records `xp` on every row of `msid`; false with the database's message.
    bool record(const Msid& msid, std::int64_t xp, std::string& error);

private:
    Statement find_;
    Statement record_;
};

}  // namespace game
