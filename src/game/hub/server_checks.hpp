#pragma once
#include "engine/platform/logger.hpp"
#include "game/hub/rules/menu_layout.hpp"

namespace game {

class Platform;
class Progress;

// The two web-service checks the main menu starts when it has appeared. The
// requests themselves and the handling of their answers come with the web
// service; until then this default only says that it was asked, so the menu's
// timing can be seen (and tested) already. Answers will arrive wherever the
// player is, so the App owns the checks, never the menu.
class ServerChecks {
public:
    explicit ServerChecks(eng::Logger& log) : log_(log) {}
    virtual ~ServerChecks() = default;
    ServerChecks(const ServerChecks&) = delete;
    ServerChecks& operator=(const ServerChecks&) = delete;

    // Asks for the XP decided for suggestions that still wait.
    virtual void startSuggestionResultsCheck();
    // Asks for missions added on the web service since the last answer.
    virtual void startNewMissionsCheck();

private:
    eng::Logger& log_;
};

// Rows of suggestions whose XP is still waiting (xp below 0); 0 when the
// database cannot be opened.
std::int64_t waitingSuggestionCount(Progress& progress);

// What the menu runs each time it has appeared, in this order: the
// suggestion results check while any suggestion waits, then the new-missions
// check when a mission was accomplished and the last answer is over 7 days old.
void startDueServerChecks(Platform& platform, Progress& progress, ServerChecks& checks);

}  // namespace game
