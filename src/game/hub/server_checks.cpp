#include "game/hub/server_checks.hpp"

#include <fmt/format.h>

#include "game/community/rules/suggestions.hpp"
#include "game/core/app.hpp"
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

class AppSyncContext final : public SyncContext {
public:
    explicit AppSyncContext(App& app) : app_(app) {}
    eng::Logger& log() override { return app_.log(); }
    std::unique_ptr<Database> openDatabase() override { return app_.openDatabase(); }
    void markNewMissionsChecked() override {
        app_.prefs.qv_checkedNewMissionDate = app_.now();
        app_.savePrefs();
    }

private:
    App& app_;
};

}  // namespace

ServerChecks::ServerChecks(App& app) : app_(app) {}
ServerChecks::~ServerChecks() = default;

std::string ServerChecks::baseUrl() const { return serviceBaseUrl(app_.settings().webServiceHost); }
bool ServerChecks::online() const { return !baseUrl().empty(); }

void ServerChecks::startSuggestionResultsCheck() {
    const std::string base = baseUrl();
    if (base.empty()) {
        app_.log().line("SuggestXPCheck: no web service host set; offline, nothing asked");
        return;
    }
    if (suggestionResults_.pending()) {
        app_.log().line("SuggestXPCheck: still waiting for the last answer");
        return;
    }
    suggestionResults_ = app_.http().get(suggestionResultsUrl(base, app_.mission_userID),
                                         [this](const eng::HttpResponse& r) { onSuggestionResults(r); });
}

void ServerChecks::startNewMissionsCheck() {
    const std::string base = baseUrl();
    if (base.empty()) {
        app_.log().line("New Missions Check: no web service host set; offline, nothing asked");
        return;
    }
    // A second request with the same date would bring every mission twice.
    if (newMissions_.pending()) {
        app_.log().line("New Missions Check: still waiting for the last answer");
        return;
    }
    const std::string url = newMissionsUrl(base, app_.prefs.qv_checkedNewMissionDate.value_or(0), app_.mission_userID);
    app_.log().line("Check new missions URL: " + url);
    newMissions_ = app_.http().get(url, [this](const eng::HttpResponse& r) { onNewMissions(r); });
}

void ServerChecks::onNewMissions(const eng::HttpResponse& r) {
    AppSyncContext context(app_);
    handleNewMissionsAnswer(toAnswer(r), context);
}

void ServerChecks::onSuggestionResults(const eng::HttpResponse& r) {
    AppSyncContext context(app_);
    const SuggestionResults results = handleSuggestionResultsAnswer(toAnswer(r), context);
    if (results.xpAward <= 0) return;
    app_.log().line(fmt::format("SuggestionXPCheck AWARD of {} XP...", results.xpAward));
    app_.xpAward = results.xpAward;
    app_.xpRows = results.xpRows;
    // Whatever screen is showing.
    app_.removeScene("scene_suggest_xp");
    app_.sfTrans("scene_suggest_xp");
}

void ServerChecks::submitSuggestion(std::string text, std::weak_ptr<void> listener,
                                    std::function<void(const SubmitResult&)> onResult) {
    auto tell = [listener, onResult](const SubmitResult& r) {
        if (!listener.expired() && onResult) onResult(r);
    };
    const std::string base = baseUrl();
    if (base.empty()) {
        app_.log().line("Network error: no web service host set; offline");
        // Answers never come from inside the call that asked.
        app_.engine().post([tell] { tell(SubmitResult{}); });
        return;
    }
    const auto& d = app_.device();
    const std::string extra = suggestionExtra(app_.isAndroid() ? "Android" : "iOS", d.manufacturer, d.model,
                                              app_.actualContentWidth(), app_.actualContentHeight());
    const std::string url = submitSuggestionUrl(base, text, app_.mission_userID, extra);
    const std::uint64_t id = nextSubmit_++;
    submits_[id] = app_.http().get(url, [this, id, text = std::move(text), tell](const eng::HttpResponse& r) {
        const ServiceAnswer a = toAnswer(r);
        SubmitResult result;
        if (isNetworkError(a)) {
            app_.log().line("Network error: " + bodyForLog(a.body));
        } else {
            app_.log().line("NETWORK RESPONSE: " + bodyForLog(a.body));
            if (auto msid = msidFromAnswer(a.body)) {
                app_.log().line("NETWORK RESPONSE MSID:" + *msid);
                auto db = app_.openDatabase();
                if (db && storeSuggestion(*db, *msid, text)) {
                    result.confirmed = true;
                    result.msid = *msid;
                } else {
                    app_.log().line("Suggestion could not be stored");
                }
            } else {
                // Without an id the suggestion could never get its result.
                app_.log().line("Network error: the answer holds no MSID");
            }
        }
        submits_.erase(id);  // the callback was moved out of the handle: safe
        tell(result);
    });
}

std::int64_t waitingSuggestionCount(App& app) {
    auto db = app.openDatabase();
    if (!db) return 0;
    Statement st = db->prepare("SELECT xp FROM suggestions WHERE xp < 0");
    std::int64_t n = 0;
    while (st.step() == StepResult::Row) ++n;
    return n;
}

void startDueServerChecks(App& app, ServerChecks& checks) {
    if (suggestionResultsCheckDue(waitingSuggestionCount(app))) {
        app.log().line("Checking online for waiting suggestion results...");
        checks.startSuggestionResultsCheck();
    }
    if (newMissionsCheckDue(app.qv_ma, app.now(), app.prefs.qv_checkedNewMissionDate)) {
        app.log().line("Checking online for new missions...");
        checks.startNewMissionsCheck();
    }
}

}  // namespace game
