#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/platform/async.hpp"
#include "engine/platform/http_client.hpp"
#include "game/hub/rules/menu_layout.hpp"

namespace game {

class Platform;
class Session;
class Progress;
class Navigation;

// What the player's screen learns of a sent suggestion.
struct SubmitResult {
    bool confirmed = false;  // stored: the service gave it an id
    std::string msid;
};

// The game's conversations with its web service: the two checks the menu
// starts when it has appeared, and sending a suggestion. Their answers may
// come after the player has left the screen that asked, so the App owns this
// (never a screen) and the answers are handled wherever the player is.
// Without a web service host the game is offline: nothing is sent.
class ServerChecks {
public:
    ServerChecks(Platform& platform, Session& session, Progress& progress, Navigation& nav);
    virtual ~ServerChecks();
    ServerChecks(const ServerChecks&) = delete;
    ServerChecks& operator=(const ServerChecks&) = delete;

    // Asks for the XP decided for suggestions that still wait.
    virtual void startSuggestionResultsCheck();
    // Asks for missions added on the web service since the last answer, page
    // after page.
    virtual void startNewMissionsCheck();

    // Sends a suggestion. A confirmed one is stored whoever still listens;
    // `onResult` is called only while the returned Request lives.
    [[nodiscard]] eng::Request submitSuggestion(std::string text, std::function<void(const SubmitResult&)> onResult);
    // Whether the web service would take this suggestion's size: its own
    // limit on the text, and on the whole request it would travel in.
    bool suggestionFitsService(std::string_view text) const;

    bool online() const;
    // Asked for, or its answer still being stored.
    bool newMissionsCheckWaiting() const { return newMissions_.pending() || storingNewMissions_; }
    bool suggestionResultsCheckWaiting() const { return suggestionResults_.pending(); }

private:
    std::string baseUrl() const;
    std::string suggestionUrl(std::string_view text) const;
    void askForNewMissions();
    void onNewMissions(const eng::HttpResponse& r);
    void onSuggestionResults(const eng::HttpResponse& r);

    Platform& platform_;
    Session& session_;
    Progress& progress_;
    Navigation& nav_;
    eng::HttpRequestHandle newMissions_, suggestionResults_;
    std::map<std::uint64_t, eng::HttpRequestHandle> submits_;
    std::uint64_t nextSubmit_ = 0;
    int newMissionPages_ = 0;  // asked for since the menu started the check
    bool storingNewMissions_ = false;
    // Last: the end of a store beside the game finds it gone.
    eng::Lifetime life_;
};

// Rows of suggestions whose XP is still waiting (xp below 0); 0 when the
// database cannot be opened.
std::int64_t waitingSuggestionCount(Progress& progress);

// What the menu runs each time it has appeared, in this order: the
// suggestion results check while any suggestion waits, then the new-missions
// check when a mission was accomplished and the last answer is over 7 days old.
void startDueServerChecks(Platform& platform, Progress& progress, ServerChecks& checks);

}  // namespace game
