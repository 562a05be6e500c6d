/*
 * Asks the player for a store review once a timer runs out, and records the answer in the
 * preferences. reviewAsk() picks the system prompt, the game's own alert or neither when the timer
 * fires, so it sees the progress of that moment.
 */
#include "game/services/review_prompt.hpp"

#include <fmt/format.h>

#include "engine/platform/alerts.hpp"
#include "game/core/platform.hpp"
#include "game/core/progress.hpp"
#include "game/report/rules/report_rules.hpp"

namespace game {

void ReviewPrompt::scheduleAfter(std::int64_t ms) {
    timer_ = platform_.engine().timers().after(ms, [this] { showReviewPrompt(); });
}

void ReviewPrompt::showReviewPrompt() {
    const ReviewAsk ask = reviewAsk(progress_.prefs.qv_reviewed1, progress_.prefs.qv_reviewAskWhenMA, progress_.qv_ma,
                                    !platform_.isAndroid(), platform_.device().osVersion);
    platform_.log().line(fmt::format("showReviewPrompt: qv_ma {}, ask when {}", progress_.qv_ma,
                                     progress_.prefs.qv_reviewAskWhenMA.value_or(0)));
    if (ask == ReviewAsk::StorePrompt) {
        // The system decides whether to show; nothing is recorded.
        platform_.storeReview().requestReview();
    } else if (ask == ReviewAsk::NativeAlert) {
        ask_ = platform_.alerts().ask(std::string(reviewTitle), std::string(reviewMessage),
                                      {"Review App", "No Thanks", "Maybe Later"},
                                      [this](int button) { onReviewAskComplete(button); });
    }
}

void ReviewPrompt::onReviewAskComplete(int button) {
    switch (static_cast<ReviewAnswer>(button)) {
        case ReviewAnswer::ReviewApp:
            platform_.storeReview().showRatePopup({platform_.settings().storeId, "google"});
            // Set as soon as the rating popup is requested, whether or not a review follows.
            progress_.prefs.qv_reviewed1 = true;
            break;
        case ReviewAnswer::NoThanks:
            progress_.prefs.qv_reviewed1 = true;
            break;
        case ReviewAnswer::MaybeLater:
            // Puts off the next ask by 5: an unset value counts as 3 and becomes 8, and another
            // "Maybe Later" makes it 13.
            progress_.prefs.qv_reviewAskWhenMA = progress_.prefs.qv_reviewAskWhenMA.value_or(3) + 5;
            break;
        default:
            // Leaves before savePrefs(), so the preferences stay as they were.
            return;  // not a button click
    }
    progress_.savePrefs();
}

}  // namespace game
