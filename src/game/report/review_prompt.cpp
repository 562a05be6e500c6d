/*
 * Asks the player for a review once a delay has passed, if the review rules allow it. The rules
 * pick the system's own request, an alert with three answers, or nothing; only an answer to the
 * alert changes when or whether the player is asked again, and only then are the preferences saved
 * here.
 */
#include "game/report/review_prompt.hpp"

#include <fmt/format.h>

#include "engine/platform/alerts.hpp"
#include "game/core/app.hpp"
#include "game/report/rules/report_rules.hpp"

namespace game {

void ReviewPrompt::scheduleAfter(std::int64_t ms) {
    timer_ = app_.engine().timers().after(ms, [this] { showReviewPrompt(); });
}

void ReviewPrompt::showReviewPrompt() {
    // The first two preferences are passed by reference and may be filled in by this call, so the
    // log line after it shows the value really used.
    const ReviewAsk ask = reviewAsk(app_.prefs.qv_reviewed1, app_.prefs.qv_reviewAskWhenMA, app_.qv_ma,
                                    !app_.isAndroid(), app_.device().osVersion);
    app_.log().line(
        fmt::format("showReviewPrompt: qv_ma {}, ask when {}", app_.qv_ma, app_.prefs.qv_reviewAskWhenMA.value_or(0)));
    if (ask == ReviewAsk::StorePrompt) {
        // The system decides whether to show; nothing is recorded.
        app_.storeReview().requestReview();
    } else if (ask == ReviewAsk::NativeAlert) {
        app_.alerts().show(std::string(reviewTitle), std::string(reviewMessage),
                           {"Review App", "No Thanks", "Maybe Later"},
                           [this](int button) { onReviewAskComplete(button); });
    }
}

void ReviewPrompt::onReviewAskComplete(int button) {
    switch (static_cast<ReviewAnswer>(button)) {
        case ReviewAnswer::ReviewApp:
            app_.storeReview().showRatePopup({app_.settings().storeId, "google"});
            app_.prefs.qv_reviewed1 = true;
            break;
        case ReviewAnswer::NoThanks:
            app_.prefs.qv_reviewed1 = true;
            break;
        case ReviewAnswer::MaybeLater:
            // Counts on from the old limit, not from qv_ma: 3 becomes 8, then 13.
            app_.prefs.qv_reviewAskWhenMA = app_.prefs.qv_reviewAskWhenMA.value_or(3) + 5;
            break;
        default:
            return;  // not a button click
    }
    app_.savePrefs();
}

}  // namespace game
