// The database's health: the clean-end mark, the start's check, the rows
// read beside the game and the salvage of a damaged file.
#include <chrono>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "game/core/platform.hpp"
#include "game/core/progress.hpp"
#include "game/core/rules/db_setup.hpp"

namespace game {

namespace {
constexpr const char* cleanEndName = "clean_end";
// Rows read at a time, and the game work a frame gives the reading: a slice
// of a few hundred rows is well under a millisecond.
constexpr int rowsPerSlice = 500;
constexpr auto scanPerFrame = std::chrono::milliseconds(4);
// The start's own frames (the loading screen, the first screen's build and
// its transition) are the busiest; the reading begins once they are over.
constexpr std::int64_t scanAfterMs = 2000;
}  // namespace

std::filesystem::path Progress::cleanEndFile() const { return platform_.files().document(cleanEndName); }

void Progress::markCleanEnd() {
    // A file met damaged and not salvaged yet is checked whole next time.
    if (damageHeard_->load()) return;
    std::ofstream(cleanEndFile()) << "the last run ended cleanly\n";
}

void Progress::clearCleanEnd() {
    std::error_code ec;
    std::filesystem::remove(cleanEndFile(), ec);
}

bool Progress::takeCleanEndMark() {
    std::error_code ec;
    const bool clean = std::filesystem::is_regular_file(cleanEndFile(), ec);
    clearCleanEnd();
    return clean;
}

Database::DamageHook Progress::damageHook() const {
    return [heard = damageHeard_] { heard->store(true); };
}

bool Progress::salvageDamagedFile() {
    const auto file = databaseFile();
    const auto aside = file.string() + ".damaged-" + std::to_string(platform_.now());
    std::error_code ec;
    std::filesystem::rename(file, aside, ec);
    // What was heard was of the file now aside.
    damageHeard_->store(false);
    if (ec) {
        platform_.log().line("QVE database is damaged and could not be kept aside: " + ec.message());
        return false;
    }
    // A journal left beside it belongs to the damaged file, never to the new one.
    std::filesystem::rename(file.string() + "-journal", aside + "-journal", ec);
    platform_.log().line("QVE database is damaged; kept it as " + aside + " and salvaged what it still holds");
    const bool salvaged = salvageDatabase(aside, file, platform_.log()).ok;
    if (!salvaged) std::filesystem::remove(file, ec);
    return salvaged;
}

void Progress::salvageHeardDamage() {
    scan_.reset();
    scanTimer_.cancel();
    if (!platform_.files().exists(databaseFile())) {
        damageHeard_->store(false);
        return;
    }
    if (!salvageDamagedFile()) return;
    if (auto db = Database::open(databaseFile(), platform_.engine().clock(), platform_.log(), damageHook()))
        restoreLostCatalogueMissions(*db, platform_.files().resource("MissionList.txt"), platform_.log());
}

Progress::StartDatabase Progress::openAtStart(WholeCheck check) {
    StartDatabase out;
    out.db = openDatabase();
    if (!out.db && platform_.files().exists(databaseFile()) && Database::isDamaged(databaseFile())) {
        // A file that is not a usable database would fail every start: keep
        // it aside for whoever wants to rescue it and begin a new one.
        const auto aside = databaseFile().string() + ".unreadable-" + std::to_string(platform_.now());
        std::error_code ec;
        std::filesystem::rename(databaseFile(), aside, ec);
        damageHeard_->store(false);
        if (!ec) {
            platform_.log().line("QVE database could not be opened; kept it as " + aside + " and started a new one");
            out.db = openDatabase();
        }
    }
    if (!out.db) return out;
    bool damaged = false;
    if (check == WholeCheck::Now) {
        // Damaged data pages under a readable schema would fail every later
        // statement, at every start.
        damaged = !out.db->isIntact();
    } else {
        if (platform_.engine().drawBudget()) {
            // Its connection is opened when the reading begins.
            scanFromMs_ = platform_.engine().clock().millisSinceLaunch() + scanAfterMs;
            scanTimer_ = platform_.engine().timers().every(1, [this] { scanSlice(); });
        } else {
            scan_ = std::make_unique<RowScan>(
                Database::open(databaseFile(), platform_.engine().clock(), platform_.log(), damageHook()));
            RowScan::State st;
            while ((st = scan_->step(rowsPerSlice)) == RowScan::State::More) {
            }
            scan_.reset();
            damaged = st == RowScan::State::Damaged;
        }
    }
    if (damaged || damageHeard_->load()) {
        // Go on with every row that can still be read.
        out.db.reset();
        out.salvaged = salvageDamagedFile();
        out.db = openDatabase();
    }
    return out;
}

void Progress::scanSlice() {
    if (platform_.engine().clock().millisSinceLaunch() < scanFromMs_) return;
    // A read now could make a write beside the game find the file busy at
    // its commit: the reading waits for it.
    if (writingBeside()) return;
    if (!scan_)
        scan_ = std::make_unique<RowScan>(
            Database::open(databaseFile(), platform_.engine().clock(), platform_.log(), damageHook()));
    const auto until = std::chrono::steady_clock::now() + scanPerFrame;
    RowScan::State st = RowScan::State::More;
    while (scan_ && (st = scan_->step(rowsPerSlice)) == RowScan::State::More &&
           std::chrono::steady_clock::now() < until) {
    }
    if (st == RowScan::State::More) return;
    scan_.reset();
    scanTimer_.cancel();
    if (st == RowScan::State::Damaged || damageHeard_->load()) salvageHeardDamage();
}

}  // namespace game
