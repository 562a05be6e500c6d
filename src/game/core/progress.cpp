#include "game/core/progress.hpp"

#include <fmt/format.h>

#include "game/core/platform.hpp"
#include "game/core/rules/db_setup.hpp"
#include "game/core/rules/mission_store.hpp"
#include "game/core/session.hpp"
#include "game/core/sound.hpp"

namespace game {

Progress::Progress(Platform& platform, Session& session, Sound& sound)
    : platform_(platform), session_(session), sound_(sound) {}

void Progress::savePrefs() { game::savePrefs(platform_.prefStore(), prefs, platform_.log()); }

void Progress::applyVolumes() {
    sound_.applyVolumes(prefs.qv_musicVolume.value_or(0.5), prefs.qv_soundVolume.value_or(0.5));
}

std::filesystem::path Progress::databaseFile() const { return databasePath(platform_.files()); }

std::unique_ptr<Database> Progress::openDatabase() {
    return Database::open(databaseFile(), platform_.engine().clock(), platform_.log());
}

void Progress::updateMACount() {
    if (auto db = openDatabase())
        if (auto n = MissionStore(*db).countWithStatus(MissionStatus::Accomplished)) qv_ma = *n;
    updateHUD();
}

void Progress::updateLevelName() {
    if (auto db = openDatabase())
        if (auto t = LevelStore(*db).text(prefs.qv_lvl.value_or(0))) levelName = *t;
    updateHUD();
}

void Progress::updateBadge() {
    platform_.log().line("updateBadge()");
    if (platform_.isAndroid()) return;
    if (!prefs.qv_acceptedNotify.value_or(false)) return;
    auto db = openDatabase();
    if (!db) return;
    const auto n = MissionStore(*db).countWithStatus(MissionStatus::Active).value_or(0);
    platform_.log().line(fmt::format("Setting badge: {}", n));
    platform_.notificationService().setBadge(static_cast<int>(n));
}

int Progress::xpRequiredForLevelup() const { return game::xpRequiredForLevelup(prefs.qv_lvl_xp.value_or(0)); }

void Progress::awardXP(std::int64_t amount) {
    prefs.qv_xp = prefs.qv_xp.value_or(0) + amount;
    if (*prefs.qv_xp >= xpRequiredForLevelup()) session_.raiseLevelup();
    savePrefs();
    updateHUD();
}

std::int64_t Progress::missionSecondsRemaining(std::optional<std::int64_t> date_assigned, std::int64_t level) const {
    return game::missionTimeRemaining(date_assigned, level, platform_.now(),
                                      doubleTime() ? DoubleTime::On : DoubleTime::Off);
}

std::string Progress::missionTimeRemaining(std::optional<std::int64_t> date_assigned, std::int64_t level,
                                           TimeTextForm form) const {
    return missionTimeRemainingText(date_assigned, level, platform_.now(),
                                    doubleTime() ? DoubleTime::On : DoubleTime::Off, form);
}

}  // namespace game
