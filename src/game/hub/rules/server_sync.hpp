#pragma once
// The web-service checks' answers, handled as the game's rules: what is
// stored, what is logged and what is awarded. The requests themselves are
// sent by the hub's ServerChecks.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/platform/logger.hpp"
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
// honest answer; the rest is skipped so a huge answer cannot stall a frame.
inline constexpr std::size_t maxMembersPerAnswer = 1000;
inline constexpr std::int64_t maxSuggestionXp = 1000000;
// The checks' answers are cut off above this size (1000 missions of 1000
// bytes fit), so even the largest is decoded and stored in a few frames.
inline constexpr std::size_t maxSyncAnswerBytes = 1024 * 1024;
// Bodies are logged up to this many bytes.
inline constexpr std::size_t maxLoggedBodyBytes = 500;
std::string bodyForLog(std::string_view body);

// The service's address from the build setting: a bare host means https; a
// setting with its own scheme (a local service, say) is used as it is.
// Empty when no host is set (the game is offline then).
std::string serviceBaseUrl(std::string_view webServiceHost);
std::string newMissionsUrl(std::string_view baseUrl, std::int64_t sincedate, std::string_view uid);
std::string suggestionResultsUrl(std::string_view baseUrl, std::string_view uid);

// What the handlers need from the game around them.
class SyncContext {
public:
    virtual ~SyncContext() = default;
    virtual eng::Logger& log() = 0;
    virtual std::unique_ptr<Database> openDatabase() = 0;
    // qv_checkedNewMissionDate = now, and the preferences saved.
    virtual void markNewMissionsChecked() = 0;
};

enum class SyncOutcome { NetworkError, DecodeFailed, Handled };

struct NewMissionsResult {
    SyncOutcome outcome = SyncOutcome::NetworkError;
    std::size_t inserted = 0;
    std::size_t skipped = 0;
};
// The new-missions answer: the check's date advances before the body is
// decoded; each member with a level 1-9 and a text becomes a Locked mission,
// all in one transaction.
NewMissionsResult handleNewMissionsAnswer(const ServiceAnswer& answer, SyncContext& context);

struct SuggestionResults {
    SyncOutcome outcome = SyncOutcome::NetworkError;
    std::int64_t xpAward = 0;  // total XP of the results that changed a row
    std::int64_t xpRows = 0;   // how many results changed a row
    std::size_t skipped = 0;
};
// The suggestion results answer: each result is compared with every row of
// its msid; rows whose XP differs take the new XP and the time of recording.
SuggestionResults handleSuggestionResultsAnswer(const ServiceAnswer& answer, SyncContext& context);

}  // namespace game
