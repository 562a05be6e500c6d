#include "game/services/server_checks.hpp"

#include <fmt/format.h>

#include "game/community/rules/suggestions.hpp"
#include "game/core/navigation.hpp"
#include "game/core/platform.hpp"
#include "game/core/progress.hpp"
#include "game/core/rules/mission_store.hpp"
#include "game/core/rules/service_secret.hpp"
#include "game/core/session.hpp"
#include "game/hub/rules/server_sync.hpp"

namespace game {

namespace {

// A failed answer keeps its reason for the log in place of a body.
ServiceAnswer toAnswer(const eng::HttpResponse& r) {
    ServiceAnswer a;
    a.failed = !r.ok();
    if (r.transportFailed)
        a.body = r.error;
    else if (a.failed)
        a.body = fmt::format("HTTP {} {}", r.status, r.body);
    else
        a.body = r.body;
    return a;
}

// A request to the game's own web service, with the game's secret.
eng::HttpRequest serviceRequest(const Platform& platform, std::string url) {
    eng::HttpRequest request;
    request.url = std::move(url);
    addDeviceSecret(request.headers, platform.device().secret);
    return request;
}

class GameSyncContext final : public SyncContext {
public:
    GameSyncContext(Platform& platform, Progress& progress) : platform_(platform), progress_(progress) {}
    eng::Logger& log() override { return platform_.log(); }
    std::unique_ptr<Database> openDatabase() override { return progress_.openDatabase(); }
    void markNewMissionsChecked() override {
        progress_.prefs.qv_checkedNewMissionDate = platform_.now();
        progress_.savePrefs();
    }
    std::optional<std::int64_t> newMissionsHighestId() override { return progress_.prefs.qv_newMissionsHighestId; }
    // Saved with the next preferences (the next page's date, at the
    // latest): the missions' own ids are already in the database, so a crash
    // before then only asks again for members that were refused.
    void setNewMissionsHighestId(std::int64_t id) override { progress_.prefs.qv_newMissionsHighestId = id; }
    // Beside the game in a window: a thousand missions and their commit
    // would take a frame of their own.
    void writeDatabase(DatabaseWrite write, std::function<void()> then) override {
        progress_.writeBeside(std::move(write), std::move(then));
    }

private:
    Platform& platform_;
    Progress& progress_;
};

}  // namespace

ServerChecks::ServerChecks(Platform& platform, Session& session, Progress& progress, Navigation& nav)
    : platform_(platform), session_(session), progress_(progress), nav_(nav) {}
ServerChecks::~ServerChecks() = default;

std::string ServerChecks::baseUrl() const { return serviceBaseUrl(platform_.settings().webServiceHost); }
bool ServerChecks::online() const { return !baseUrl().empty(); }

void ServerChecks::startSuggestionResultsCheck() {
    const std::string base = baseUrl();
    if (base.empty()) {
        platform_.log().line("SuggestXPCheck: no web service host set; offline, nothing asked");
        return;
    }
    if (suggestionResults_.pending()) {
        platform_.log().line("SuggestXPCheck: still waiting for the last answer");
        return;
    }
    eng::HttpRequest request = serviceRequest(platform_, suggestionResultsUrl(base, platform_.mission_userID));
    request.maxAnswerBytes = maxSyncAnswerBytes;
    suggestionResults_ =
        platform_.http().send(std::move(request), [this](const eng::HttpResponse& r) { onSuggestionResults(r); });
}

void ServerChecks::startNewMissionsCheck() {
    newMissionPages_ = 0;
    askForNewMissions();
}

void ServerChecks::askForNewMissions() {
    const std::string base = baseUrl();
    if (base.empty()) {
        platform_.log().line("New Missions Check: no web service host set; offline, nothing asked");
        return;
    }
    // A second request with the same date would bring every mission twice.
    if (newMissions_.pending()) {
        platform_.log().line("New Missions Check: still waiting for the last answer");
        return;
    }
    const auto& prefs = progress_.prefs;
    std::optional<std::int64_t> after = prefs.qv_newMissionsHighestId;
    if (auto db = progress_.openDatabase()) after = knownServiceMissionId(*db, after);
    const std::string url =
        newMissionsUrl(base, prefs.qv_checkedNewMissionDate.value_or(0), platform_.mission_userID, after);
    platform_.log().line("Check new missions URL: " + url);
    eng::HttpRequest request = serviceRequest(platform_, url);
    request.maxAnswerBytes = maxSyncAnswerBytes;
    newMissions_ = platform_.http().send(std::move(request), [this](const eng::HttpResponse& r) { onNewMissions(r); });
}

void ServerChecks::onNewMissions(const eng::HttpResponse& r) {
    GameSyncContext context(platform_, progress_);
    storingNewMissions_ = true;
    // The service answers a page at a time: while a page brings missions
    // the game has not seen, the next one is asked for once it is stored,
    // so a backlog arrives within one visit of the menu. The game may end
    // before then: the missions carry their ids, so nothing is asked twice.
    handleNewMissionsAnswer(toAnswer(r), context, [self = life_.weakRef(*this)](const NewMissionsResult& result) {
        ServerChecks* checks = self.get();
        if (!checks) return;
        checks->storingNewMissions_ = false;
        if (result.newHighestId)
            GameSyncContext(checks->platform_, checks->progress_).setNewMissionsHighestId(*result.newHighestId);
        if (result.askAgain && ++checks->newMissionPages_ < maxNewMissionPagesPerCheck) checks->askForNewMissions();
    });
}

void ServerChecks::onSuggestionResults(const eng::HttpResponse& r) {
    GameSyncContext context(platform_, progress_);
    const SuggestionResults results = handleSuggestionResultsAnswer(toAnswer(r), context);
    if (results.xpAward <= 0) return;
    platform_.log().line(fmt::format("SuggestionXPCheck AWARD of {} XP...", results.xpAward));
    // An award screen still showing an earlier set is replaced: what it has
    // not added yet is added now rather than lost with it.
    progress_.awardPendingSuggestionXp();
    session_.setSuggestionAwards(results.awards);
    // Whatever screen is showing.
    nav_.freshSfTrans(scenes::scene_suggest_xp);
}

std::string ServerChecks::suggestionUrl(std::string_view text) const {
    const auto& d = platform_.device();
    const std::string extra = suggestionExtra(platform_.isAndroid() ? "Android" : "iOS", d.manufacturer, d.model,
                                              platform_.actualContentWidth(), platform_.actualContentHeight());
    return submitSuggestionUrl(baseUrl(), text, platform_.mission_userID, extra);
}

bool ServerChecks::suggestionFitsService(std::string_view text) const {
    if (!suggestionShortEnough(text)) return false;
    // Offline the text's own limit is all there is to check.
    if (baseUrl().empty()) return true;
    const std::size_t target = requestTargetBytes(suggestionUrl(text));
    if (target <= maxServiceRequestTargetBytes) return true;
    platform_.log().line(fmt::format("Suggestion not sent: its request would be {} bytes, over the service's {}",
                                     target, maxServiceRequestTargetBytes));
    return false;
}

eng::Request ServerChecks::submitSuggestion(std::string text, std::function<void(const SubmitResult&)> onResult) {
    auto asked = eng::makeRequest<const SubmitResult&>(std::move(onResult));
    eng::Request request = std::move(asked.first);
    const eng::Answer<const SubmitResult&> tell = std::move(asked.second);
    const std::string base = baseUrl();
    if (base.empty()) {
        platform_.log().line("Network error: no web service host set; offline");
        // Answers never come from inside the call that asked.
        platform_.engine().post([tell] { tell(SubmitResult{}); });
        return request;
    }
    const std::string url = suggestionUrl(text);
    const std::uint64_t id = nextSubmit_++;
    const eng::HttpRequest rq = serviceRequest(platform_, url);
    submits_[id] = platform_.http().send(rq, [this, id, text = std::move(text), tell](const eng::HttpResponse& r) {
        const ServiceAnswer a = toAnswer(r);
        SubmitResult result;
        if (isNetworkError(a)) {
            platform_.log().line("Network error: " + bodyForLog(a.body));
        } else {
            platform_.log().line("NETWORK RESPONSE: " + bodyForLog(a.body));
            if (auto msid = msidFromAnswer(a.body)) {
                platform_.log().line("NETWORK RESPONSE MSID:" + *msid);
                auto db = progress_.openDatabase();
                if (db && storeSuggestion(*db, *msid, text)) {
                    result.confirmed = true;
                    result.msid = *msid;
                } else {
                    platform_.log().line("Suggestion could not be stored");
                }
            } else {
                // Without an id the suggestion could never get its result.
                platform_.log().line("Network error: the answer holds no MSID");
            }
        }
        submits_.erase(id);  // the callback was moved out of the handle: safe
        tell(result);
    });
    return request;
}

std::int64_t waitingSuggestionCount(Progress& progress) {
    auto db = progress.openDatabase();
    if (!db) return 0;
    return SuggestionStore(*db).countWaiting().value_or(0);
}

void startDueServerChecks(Platform& platform, Progress& progress, ServerChecks& checks) {
    if (suggestionResultsCheckDue(waitingSuggestionCount(progress))) {
        platform.log().line("Checking online for waiting suggestion results...");
        checks.startSuggestionResultsCheck();
    }
    if (newMissionsCheckDue(progress.qv_ma, platform.now(), progress.prefs.qv_checkedNewMissionDate)) {
        platform.log().line("Checking online for new missions...");
        checks.startNewMissionsCheck();
    }
}

}  // namespace game
