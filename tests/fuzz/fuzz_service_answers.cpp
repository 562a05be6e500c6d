// The game's handling of the web service's two check answers on any body,
// against a game database made as a first start makes it (the shipped
// catalogue imported, level 1 open) with suggestions waiting for results.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_scratch.hpp"
#include "game/core/rules/db_setup.hpp"
#include "game/core/rules/prefs.hpp"
#include "game/hub/rules/server_sync.hpp"

namespace fs = std::filesystem;

namespace {

class FuzzSync final : public game::SyncContext {
public:
    explicit FuzzSync(fs::path file) : file_(std::move(file)) {}
    eng::Logger& log() override { return log_; }
    std::unique_ptr<game::Database> openDatabase() override {
        auto db = game::Database::open(file_, clock_, log_);
        // Each run writes; waiting for the disk would only slow the fuzzing.
        if (db) db->exec("PRAGMA synchronous = OFF");
        return db;
    }
    void markNewMissionsChecked() override {}
    std::optional<std::int64_t> newMissionsHighestId() override { return highest; }
    void setNewMissionsHighestId(std::int64_t id) override { highest = id; }

    std::optional<std::int64_t> highest;

private:
    fs::path file_;
    eng::FakeClock clock_{1767225600};
    eng::ConsoleLogger log_{false, false};
};

struct Game {
    FuzzScratch scratch{"plumora-fuzz-answers-"};
    FuzzSync sync{scratch.dir / "QV_data.db"};
    std::int64_t catalogueMissions = 0;

    Game() {
        auto db = sync.openDatabase();
        game::Prefs prefs;
        eng::FakeClock clock(1767225600);
        game::setupDatabase(*db, prefs, PLUMORA_CATALOGUE, clock, sync.log());
        db->exec("UPDATE levels SET status = 1 WHERE id IN (1, 4)");
        db->exec("INSERT INTO suggestions (text, msid) VALUES ('a', 1), ('b', 42), ('c', 'x7'), ('d', 9)");
        catalogueMissions = count(*db, "SELECT max(id) FROM missions");
    }
    static std::int64_t count(game::Database& db, const char* sql) {
        auto st = db.prepare(sql);
        return st.step() == game::StepResult::Row ? st.columnInt(0) : -1;
    }
};

bool oneLine(const std::string& t) {
    return t.find('\0') == std::string::npos && t.find_first_of("\r\n") == std::string::npos &&
           t.find("\xE2\x80\xA8") == std::string::npos && t.find("\xE2\x80\xA9") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Game g;
    const game::ServiceAnswer answer{false, std::string(reinterpret_cast<const char*>(data), size)};
    g.sync.highest = 0;
    const auto missions = game::handleNewMissionsAnswer(answer, g.sync);
    const auto results = game::handleSuggestionResultsAnswer(answer, g.sync);
    if (results.xpAward < 0 || results.xpRows < 0 || results.xpRows > 4) __builtin_trap();

    auto db = g.sync.openDatabase();
    if (!db) __builtin_trap();
    // What was stored is what the game can show and draw: a level it has, a
    // one-line text of a length it takes, Available only in an open level.
    auto st = db->prepare(
        "SELECT m.level, m.text, m.status, l.status FROM missions m LEFT JOIN levels l ON l.id = m.level "
        "WHERE m.id > ?");
    st.bind(1, g.catalogueMissions);
    std::size_t stored = 0;
    while (st.step() == game::StepResult::Row) {
        ++stored;
        const auto level = st.columnInt(0);
        const std::string text = st.columnText(1);
        if (level < 1 || level > 9 || text.empty() || text.size() > game::maxMissionTextBytes || !oneLine(text))
            __builtin_trap();
        if (st.columnInt(2) != (st.columnInt(3) == 1 ? 1 : 0)) __builtin_trap();
    }
    if (stored != missions.inserted) __builtin_trap();
    if (Game::count(*db, "SELECT count(*) FROM suggestions WHERE xp < -1 OR xp > 1000000") != 0) __builtin_trap();

    auto del = db->prepare("DELETE FROM missions WHERE id > ?");
    del.bind(1, g.catalogueMissions);
    del.step();
    db->exec("UPDATE suggestions SET xp = -1");
    return 0;
}
