#include "game/core/progress.hpp"

#include <fmt/format.h>

#include "engine/display/emitter.hpp"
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

// A window's frame must not wait for the disk's sync: its saves are made
// durable beside the game, and flushPrefs() waits for them where that
// matters. Without a deadline (tests, a headless run) they land at once.
SaveTiming Progress::saveTiming() const {
    return platform_.engine().drawBudget() ? SaveTiming::Beside : SaveTiming::Now;
}

void Progress::savePrefs() { game::savePrefs(platform_.prefStore(), prefs, platform_.log(), saveTiming()); }

void Progress::flushPrefs() { platform_.prefStore().flush(); }

void Progress::saveComfort() {
    saveComfortPrefs(platform_.prefStore(), comfort, platform_.log(), saveTiming());
    applyComfort();
}

void Progress::loadComfort() {
    comfort = loadComfortPrefs(platform_.prefStore(), platform_.log());
    applyComfort();
}

void Progress::applyComfort() {
    platform_.engine().tweens().setReducedMotion(comfort.reduceMotion());
    // Stars already made (kept screens, the kit's own) follow the setting too.
    eng::setEmittersStill(platform_.engine().stage().root(), comfort.reduceMotion());
    platform_.setLargerText(comfort.largerText());
}

void Progress::applyVolumes() {
    sound_.applyVolumes(prefs.qv_musicVolume.value_or(0.5), prefs.qv_soundVolume.value_or(0.5));
}

std::filesystem::path Progress::databaseFile() const { return databasePath(platform_.files()); }

Progress::~Progress() {
    // A write in slices that has not ended is dropped rather than finished
    // here: it undoes what it began, and what was to follow it is gone too.
    if (beside_ && beside_->sliced) {
        beside_->done.cancel();
        beside_.reset();
    }
    finishWriting();
    // What the failed saves log goes to the game's log while it is there.
    flushPrefs();
}

std::unique_ptr<Database> Progress::openDatabase() {
    finishWriting();
    if (damageHeard_->load()) salvageHeardDamage();
    return Database::open(databaseFile(), platform_.engine().clock(), platform_.log(), damageHook());
}

void Progress::writeBeside(Write write, std::function<void()> then) {
    finishWriting();  // one at a time, in the order they were asked for
    if (!platform_.engine().drawBudget()) {
        if (auto db = openDatabase()) write(*db, platform_.log());
        if (then) then();
        return;
    }
    // Its own logger and clock (the time it began): the game's are the game
    // thread's.
    auto log = std::make_shared<eng::ConsoleLogger>(false, true);
    auto task = [file = databaseFile(), log, now = platform_.engine().clock().unixSeconds(), write = std::move(write)] {
        eng::FakeClock clock(now);
        if (auto db = Database::open(file, clock, *log)) write(*db, *log);
        return true;
    };
    BesideWrite& w = beside_.emplace();
    w.log = log;
    w.then = std::move(then);
    w.done = platform_.engine().work().submit("a database write", std::move(task),
                                              [this](const eng::Outcome<bool>&) { passOnWrite(true); });
}

void Progress::writeInSlices(SlicedWrite write, std::function<void()> then) {
    finishWriting();
    if (!platform_.engine().drawBudget()) {
        if (auto db = openDatabase())
            while (write(*db, platform_.log(), std::nullopt)) {
            }
        if (then) then();
        return;
    }
    // The connection outlives the write, which may hold a transaction on it.
    struct Steps {
        std::filesystem::path file;
        std::shared_ptr<eng::ConsoleLogger> log;
        std::unique_ptr<eng::FakeClock> clock;
        std::unique_ptr<Database> db;
        SlicedWrite write;
        Steps(std::filesystem::path f, std::shared_ptr<eng::ConsoleLogger> l, std::int64_t now, SlicedWrite w)
            : file(std::move(f)),
              log(std::move(l)),
              clock(std::make_unique<eng::FakeClock>(now)),
              write(std::move(w)) {}
        Steps(Steps&&) = default;
        ~Steps() {
            write = nullptr;
            db.reset();
        }
        std::optional<bool> operator()(std::optional<eng::SliceDeadline> until) {
            if (!db && write) db = Database::open(file, *clock, *log);
            if (db && write && write(*db, *log, until)) return std::nullopt;
            write = nullptr;
            db.reset();
            return true;
        }
    };
    auto log = std::make_shared<eng::ConsoleLogger>(false, true);
    BesideWrite& w = beside_.emplace();
    w.log = log;
    w.then = std::move(then);
    w.sliced = true;
    w.done = platform_.engine().work().submitSliced(
        "a database write in slices",
        Steps(databaseFile(), log, platform_.engine().clock().unixSeconds(), std::move(write)),
        [this](const eng::Outcome<bool>&) { passOnWrite(true); });
}

void Progress::finishWriting() {
    if (!beside_) return;
    // What it threw is logged by the pool: the game goes on without the write.
    beside_->done.wait();
    passOnWrite(false);
}

void Progress::passOnWrite(bool atPump) {
    if (!beside_) return;
    const std::shared_ptr<eng::ConsoleLogger> log = std::move(beside_->log);
    std::function<void()> then = std::move(beside_->then);
    beside_.reset();
    for (const auto& line : log->lines()) platform_.log().line(line);
    if (!then) return;
    // A connection that waited for the write is in the middle of something
    // else: what follows the write comes at the next frame.
    if (atPump)
        then();
    else
        platform_.engine().post(std::move(then));
}

void Progress::updateMACount() {
    // If the open or the count fails, the old qv_ma stays and the bar is redrawn with it.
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
    // A count that fails becomes 0, and the badge is then set to 0.
    const auto n = MissionStore(*db).countWithStatus(MissionStatus::Active).value_or(0);
    platform_.log().line(fmt::format("Setting badge: {}", n));
    platform_.notificationService().setBadge(static_cast<int>(n));
}

int Progress::xpRequiredForLevelup() const { return game::xpRequiredForLevelup(prefs.qv_lvl_xp.value_or(0)); }

void Progress::awardXP(std::int64_t amount) {
    prefs.qv_xp = prefs.qv_xp.value_or(0) + amount;
    // Reaching the threshold is enough: 90 XP plus an award of 10 against 100 required gives 100
    // >= 100 and raises the level-up.
    if (*prefs.qv_xp >= xpRequiredForLevelup()) session_.raiseLevelup();
    savePrefs();
    updateHUD();
}

void Progress::awardSuggestionXp(std::uint64_t serial, std::size_t index) {
    const auto xp = session_.takeSuggestionAward(serial, index);
    if (!xp) return;
    platform_.log().line(fmt::format("Awarding suggestion XP: {}", *xp));
    awardXP(*xp);
}

void Progress::awardPendingSuggestionXp() {
    const auto serial = session_.suggestionAwardsSerial();
    for (std::size_t i = 0; i < session_.suggestionAwards().size(); ++i) awardSuggestionXp(serial, i);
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
