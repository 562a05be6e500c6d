#pragma once
// The web-service checks' answers, handled as the game's rules: what is
// stored, what is logged and what is awarded. The requests themselves are
// sent by the hub's ServerChecks.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/platform/logger.hpp"
#include "game/community/rules/suggestions.hpp"
#include "game/core/rules/database.hpp"
#include "game/core/rules/text_rules.hpp"  // maxMissionTextBytes

namespace game {

// An answer of the web service as the rules see it.
struct ServiceAnswer {
    // No usable answer: the transport failed or the status was not 2xx.
    bool failed = false;
    std::string body;
};
// A failed transport and the body "ERROR" are one and the same to callers.
bool isNetworkError(const ServiceAnswer& answer);

// Bounds on what one answer may bring in. More than this many members is no
// honest answer (the service pages its missions well below it); the rest is
// skipped so a huge answer cannot stall a frame.
inline constexpr std::size_t maxMembersPerAnswer = 1000;
inline constexpr std::int64_t maxSuggestionXp = 1000000;
// The service numbers its missions from 1; no catalogue comes near this, and
// it keeps the number exact where the preferences hold it.
inline constexpr std::int64_t maxServiceMissionId = 1'000'000'000'000;
// The checks' answers are cut off above this size (1000 missions of 1000
// bytes fit), so even the largest is decoded and stored in a few frames.
inline constexpr std::size_t maxSyncAnswerBytes = 1024 * 1024;
// Pages of new missions asked for one after the other in one visit of the
// menu; a backlog beyond them goes on at the next check.
inline constexpr int maxNewMissionPagesPerCheck = 200;
// Bodies are logged up to this many bytes.
inline constexpr std::size_t maxLoggedBodyBytes = 500;
std::string bodyForLog(std::string_view body);

// The service's address from the build setting: a bare host means https; a
// setting with its own scheme (a local service, say) is used as it is.
// Empty when no host is set (the game is offline then).
std::string serviceBaseUrl(std::string_view webServiceHost);
// `after`, the highest id of the service's missions the game holds, goes
// last; without it the service answers by date alone, as for older games.
std::string newMissionsUrl(std::string_view baseUrl, std::int64_t sincedate, std::string_view uid,
                           std::optional<std::int64_t> after = std::nullopt);
std::string suggestionResultsUrl(std::string_view baseUrl, std::string_view uid);

// What the handlers need from the game around them.
class SyncContext {
public:
    virtual ~SyncContext() = default;
    virtual eng::Logger& log() = 0;
    virtual std::unique_ptr<Database> openDatabase() = 0;
    // qv_checkedNewMissionDate = now, and the preferences saved.
    virtual void markNewMissionsChecked() = 0;
    // qv_newMissionsHighestId, the highest id of the service's missions that
    // an answer brought (stored or refused); set after the missions are
    // committed.
    virtual std::optional<std::int64_t> newMissionsHighestId() = 0;
    virtual void setNewMissionsHighestId(std::int64_t id) = 0;
    // Runs `write` on a connection of its own, then `then` on the caller's
    // thread: here at once (a game in a window runs it beside the game, as
    // its commit waits for the disk). `write` touches only what it is handed.
    using DatabaseWrite = std::function<void(Database&, eng::Logger&)>;
    virtual void writeDatabase(DatabaseWrite write, std::function<void()> then) {
        if (auto db = openDatabase()) write(*db, log());
        then();
    }
};

// The highest id of the service's missions the game has seen: the larger of
// the preference and the ids stored with the missions themselves (these are
// written in the transaction that stores the missions, so a crash between it
// and saving the preferences neither loses nor repeats a page). Nothing when
// neither knows one: an older game's first check, which goes by date.
std::optional<std::int64_t> knownServiceMissionId(Database& db, std::optional<std::int64_t> preference);

enum class SyncOutcome { NetworkError, DecodeFailed, Handled };

struct NewMissionsResult {
    SyncOutcome outcome = SyncOutcome::NetworkError;
    std::size_t inserted = 0;
    std::size_t skipped = 0;
    // The answer moved the highest known id on: the service may hold more,
    // so the game asks again at once.
    bool askAgain = false;
    // The highest id to keep (qv_newMissionsHighestId), once the page is stored.
    std::optional<std::int64_t> newHighestId;
};
// The new-missions answer: the check's date advances before the body is
// decoded; each member with a level 1-9 and a one-line text becomes a
// mission (Available when its level is already unlocked, Locked otherwise)
// and members whose id the game already holds are left out; the missions and
// their ids are stored in one transaction, then the highest id in the
// preferences.
// The missions go in through the context's writeDatabase, all or none (a
// game that ends before the commit keeps none of them, and the page comes
// again); `done` gets the result once they are stored (the highest id
// passed on as newHighestId for the caller to keep). The form without
// `done` keeps it through the context itself.
void handleNewMissionsAnswer(const ServiceAnswer& answer, SyncContext& context,
                             std::function<void(const NewMissionsResult&)> done);
NewMissionsResult handleNewMissionsAnswer(const ServiceAnswer& answer, SyncContext& context);

struct SuggestionResults {
    SyncOutcome outcome = SyncOutcome::NetworkError;
    std::int64_t xpAward = 0;             // total XP of the results that changed a row
    std::int64_t xpRows = 0;              // how many results changed a row
    std::vector<SuggestionAward> awards;  // those results, in the answer's order
    std::size_t skipped = 0;
};
// The suggestion results answer: each result is compared with every row of
// its msid; rows whose XP differs take the new XP and the time of recording.
SuggestionResults handleSuggestionResultsAnswer(const ServiceAnswer& answer, SyncContext& context);

}  // namespace game
