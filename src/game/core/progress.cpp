#include "game/core/progress.hpp"

#include <chrono>

#include <fmt/format.h>

#include "engine/platform/clock.hpp"
#include "engine/platform/logger.hpp"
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

Progress::~Progress() { finishWriting(); }

std::unique_ptr<Database> Progress::openDatabase() {
    finishWriting();
    if (damageHeard_->load()) salvageHeardDamage();
    return Database::open(databaseFile(), platform_.engine().clock(), platform_.log(), damageHook());
}

void Progress::writeBeside(Write write) {
    finishWriting();  // one at a time, in the order they were asked for
    if (!platform_.engine().drawBudget()) {
        if (auto db = openDatabase()) write(*db, platform_.log());
        return;
    }
    BesideWrite& w = beside_.emplace();
    w.log = std::make_unique<eng::ConsoleLogger>(false, true);
    w.clock = std::make_unique<eng::FakeClock>(platform_.engine().clock().unixSeconds());
    w.done = std::async(std::launch::async,
                        [file = databaseFile(), &log = *w.log, &clock = *w.clock, write = std::move(write)] {
                            if (auto db = Database::open(file, clock, log)) write(*db, log);
                        });
}

bool Progress::writingBeside() {
    if (beside_ && beside_->done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return true;
    finishWriting();
    return false;
}

void Progress::finishWriting() {
    if (!beside_) return;
    BesideWrite w = std::move(*beside_);
    beside_.reset();
    w.done.wait();
    for (const auto& line : w.log->lines()) platform_.log().line(line);
    w.done.get();  // a write that threw does so here, on the game's thread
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
