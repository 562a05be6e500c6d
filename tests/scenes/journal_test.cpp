// The journal's export and import from the Options screen, through a
// headless game: the round trip over a full reset, a second import, and
// the files an import must refuse.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <tuple>

#include "app_fixture.hpp"
#include "engine/desktop/jpeg_decode.hpp"
#include "engine/platform/journal_files.hpp"
#include "game/core/navigation.hpp"
#include "game/core/progress.hpp"
#include "game/core/rules/database.hpp"
#include "game/core/screen_kit.hpp"
#include "game/missions/rules/mission_list.hpp"
#include "game/options/rules/journal_transfer.hpp"

using namespace testing_support;
using game::MissionStatus;

namespace {

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A small JPEG whose pixels tell it apart from the others.
std::string photoBytes(int seed) {
    eng::PixelBuffer px;
    px.width = 64;
    px.height = 48;
    px.rgba.resize(64 * 48 * 4);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            std::uint8_t* p = px.at(x, y);
            p[0] = static_cast<std::uint8_t>(x * 4 + seed * 40);
            p[1] = static_cast<std::uint8_t>(y * 5);
            p[2] = static_cast<std::uint8_t>(seed * 70);
            p[3] = 255;
        }
    return *eng::encodeJpeg(px, 85);
}

// What the player's journal is, as a list that compares.
struct Accomplishment {
    std::string text;
    std::int64_t level, date_assigned, date_complete;
    std::string report_text;
    std::int64_t report_xp;
    std::string twitter, facebook, instagram, photo;
    auto operator<=>(const Accomplishment&) const = default;
};

struct Records {
    std::optional<std::int64_t> xp, lvl, lvl_xp, dayCount, dayDate, weekCount, weekDate;
    bool operator==(const Records&) const = default;
};

}  // namespace

class JournalTest : public AppFixture {
protected:
    void begin(HarnessOptions o = {}) {
        make(std::move(o));
        start();
        leaveFirstRun();
        h->log().setKeep(true);
    }
    fs::path docs() { return app().platform().files().documentsDir(); }
    fs::path archive() { return docs() / eng::JournalFiles::archiveName; }

    // Three catalogue missions of levels 1 and 2 accomplished (two with a
    // photo, one shared), one the catalogue lacks, level 2 unlocked, and
    // records and XP a new game would not have.
    void play() {
        auto db = h->db();
        ASSERT_TRUE(db->exec("UPDATE levels SET status=1 WHERE id=2"));
        ASSERT_TRUE(db->exec("UPDATE missions SET status=1 WHERE level=2"));
        struct Done {
            std::int64_t level;
            std::int64_t completed;
            const char* report;
            const char* twitter;
            bool photo;
        };
        const Done done[] = {{1, 1767300000, "Done & <dusted>", "1234", true},
                             {1, 1767400000, "", "", false},
                             {2, 1767500000, "The \"family\" one", "", true}};
        int seed = 0;
        for (const Done& d : done) {
            auto pick = db->prepare("SELECT id FROM missions WHERE level=? AND status=1 ORDER BY id LIMIT 1");
            pick.bind(1, d.level);
            ASSERT_EQ(pick.step(), game::StepResult::Row);
            const std::int64_t id = pick.columnInt(0);
            auto st = db->prepare(
                "UPDATE missions SET status=3, date_assigned=?, date_complete=?, report_text=?, report_image='foo', "
                "report_xp=?, report_twitter=? WHERE id=?");
            st.bind(1, d.completed - 3600);
            st.bind(2, d.completed);
            st.bind(3, d.report);
            st.bind(4, 10 + seed);
            st.bind(5, d.twitter);
            st.bind(6, id);
            ASSERT_EQ(st.step(), game::StepResult::Done);
            if (d.photo) {
                std::ofstream(docs() / game::missionPhotoName(id), std::ios::binary) << photoBytes(seed);
            }
            ++seed;
        }
        ASSERT_TRUE(
            db->exec("INSERT INTO missions (text, level, status, date_assigned, date_complete, report_text, "
                     "report_image, report_xp, report_facebook) VALUES ('A mission from the web <b>', 3, 3, "
                     "1767550000, 1767560000, 'far away', 'foo', 30, '{\"id\":\"9\"}')"));
        db.reset();
        auto& p = app().progress().prefs;
        p.qv_xp = 420;
        p.qv_lvl = 2;
        p.qv_lvl_xp = 4;
        p.qv_mostDayCount = 2;
        p.qv_mostDayDate = 1767300000;
        p.qv_mostWeekCount = 3;
        p.qv_mostWeekDate = 1767225600;
        app().progress().savePrefs();
    }

    // A long history: `n` accomplished missions, one in ten with a photo.
    void playLong(int n) {
        auto db = h->db();
        game::Transaction tx(*db);
        auto st = db->prepare(
            "INSERT INTO missions (text, level, status, date_assigned, date_complete, report_text, report_image, "
            "report_xp) VALUES (?, 1, 3, ?, ?, 'done', 'foo', 10)");
        const std::string photo = photoBytes(1);
        for (int i = 0; i < n; ++i) {
            st.reset();
            st.bind(1, "Long mission " + std::to_string(i));
            st.bind(2, std::int64_t{1767000000} + i * 60);
            st.bind(3, std::int64_t{1767000030} + i * 60);
            ASSERT_EQ(st.step(), game::StepResult::Done);
            if (i % 10 == 0)
                std::ofstream(docs() / game::missionPhotoName(db->lastInsertRowId()), std::ios::binary) << photo;
        }
        ASSERT_TRUE(tx.commit());
    }
    // The accomplished missions and their photos gone, as in a game that
    // never had them.
    void forgetAccomplished() {
        {
            auto db = h->db();
            ASSERT_TRUE(db->exec("DELETE FROM missions WHERE status=3"));
        }
        for (const auto& e : fs::directory_iterator(docs()))
            if (e.path().filename().string().rfind("mimage_", 0) == 0) fs::remove(e.path());
    }
    // Photos and the durable writer's temporaries in the documents.
    std::vector<std::string> photoFiles() {
        std::vector<std::string> out;
        for (const std::string& name : documents())
            if (name.rfind("mimage_", 0) == 0 || name.find(".tmp-") != std::string::npos) out.push_back(name);
        return out;
    }
    // Taps a journal row and runs frames until the alert that tells how it
    // ended, keeping what the progress alert said at each frame.
    struct Frames {
        std::string title;
        int count = 0;
        std::vector<int> percents;  // each change of the progress shown
    };
    Frames tapAndCountFrames(const std::string& row) {
        openOptions();
        EXPECT_TRUE(run("tap \"" + row + "\""));
        Frames f;
        for (; f.count < 20000; ++f.count) {
            if (!app().kit().overlay_buttons.empty()) break;
            const std::string shown = app().kit().overlayProgressText();
            if (!shown.empty() && (f.percents.empty() || std::stoi(shown) != f.percents.back()))
                f.percents.push_back(std::stoi(shown));
            advance(16);
        }
        f.title = app().kit().overlay_title;
        advance(1000);
        return f;
    }
    static HarnessOptions withoutThreads() {
        HarnessOptions o;
        o.workThreads = 0;
        o.workSlice = std::chrono::milliseconds(1);
        return o;
    }

    std::vector<Accomplishment> journal() {
        std::vector<Accomplishment> out;
        auto db = h->db();
        auto st = db->prepare(
            "SELECT id, text, level, date_assigned, date_complete, report_text, report_xp, report_twitter, "
            "report_facebook, report_instagram FROM missions WHERE status=3");
        while (st.step() == game::StepResult::Row) {
            const fs::path photo = docs() / game::missionPhotoName(st.columnInt(0));
            out.push_back({st.columnText(1), st.columnInt(2), st.columnInt(3), st.columnInt(4), st.columnText(5),
                           st.columnInt(6), st.columnText(7), st.columnText(8), st.columnText(9),
                           fs::exists(photo) ? readAll(photo) : std::string()});
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::int64_t> unlockedLevels() {
        std::vector<std::int64_t> out;
        auto db = h->db();
        auto st = db->prepare("SELECT id FROM levels WHERE status=1 ORDER BY id");
        while (st.step() == game::StepResult::Row) out.push_back(st.columnInt(0));
        return out;
    }
    std::int64_t count(const std::string& sql) {
        auto db = h->db();
        auto st = db->prepare(sql);
        return st.step() == game::StepResult::Row ? st.columnInt(0) : -1;
    }
    Records records() {
        const auto& p = app().progress().prefs;
        return {p.qv_xp,          p.qv_lvl,           p.qv_lvl_xp,      p.qv_mostDayCount,
                p.qv_mostDayDate, p.qv_mostWeekCount, p.qv_mostWeekDate};
    }
    std::vector<std::string> documents() {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(docs())) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    void openOptions() {
        app().nav().removeScene("scene_store");
        app().nav().gotoScene("scene_store", eng::SceneEffect::None, 0);
        advance(1000);
        ASSERT_TRUE(run("expect scene scene_store\nscroll name=\"options list\" 100000\nwait 500"));
    }
    // Taps a journal row and runs the game in real time until the alert that
    // tells how it ended shows (the work beside the game takes what the
    // machine gives it).
    std::string tapAndWait(const std::string& row) {
        openOptions();
        EXPECT_TRUE(run("tap \"" + row + "\""));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            advance(16);
            const std::string& title = app().kit().overlay_title;
            if (!app().kit().overlay_buttons.empty() && app().platform().engine().scenes().overlay()) {
                advance(1000);  // the alert that took the progress alert's place is shown
                return title;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return "(no alert)";
    }
    void closeAlert() {
        ASSERT_TRUE(run("tap \"OK\""));
        advance(1000);
    }
};

TEST_F(JournalTest, ExportThenFullResetThenImportGivesBackTheListRecordsAndPhotos) {
    begin();
    play();
    const auto before = journal();
    const auto levelsBefore = unlockedLevels();
    const Records recordsBefore = records();
    ASSERT_EQ(before.size(), 4u);

    ASSERT_EQ(tapAndWait("Export my journal"), "Journal Exported");
    EXPECT_NE(app().kit().overlay_text.find("4 missions and 2 photos"), std::string::npos) << app().kit().overlay_text;
    closeAlert();
    ASSERT_TRUE(fs::exists(archive()));
    ASSERT_TRUE(fs::exists(docs() / eng::JournalFiles::pageName));
    ASSERT_FALSE(h->extras().urls.opened.empty());
    EXPECT_EQ(h->extras().urls.opened.back(), "file://" + (docs() / eng::JournalFiles::pageName).string());
    // Nothing of the export is left in the temporary directory.
    EXPECT_TRUE(fs::is_empty(app().platform().files().temporaryDir()));

    // The page holds every mission, escaped, and two pictures of its own.
    const std::string page = readAll(docs() / eng::JournalFiles::pageName);
    EXPECT_NE(page.find("A mission from the web &lt;b&gt;"), std::string::npos);
    EXPECT_NE(page.find("Done &amp; &lt;dusted&gt;"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("http"), std::string::npos);
    std::size_t pictures = 0;
    for (std::size_t at = 0; (at = page.find("src=\"data:image/jpeg;base64,", at)) != std::string::npos; ++at)
        ++pictures;
    EXPECT_EQ(pictures, 2u);

    app().progress().fullReset();
    ASSERT_TRUE(h->extras().process.ended);
    h->restart();
    h->start();
    leaveFirstRun();
    ASSERT_TRUE(journal().empty());
    ASSERT_TRUE(fs::exists(archive()));  // the reset leaves the player's export

    ASSERT_EQ(tapAndWait("Import a journal"), "Journal Imported");
    EXPECT_NE(app().kit().overlay_text.find("4 missions added, with 2 photos."), std::string::npos)
        << app().kit().overlay_text;
    closeAlert();
    EXPECT_EQ(journal(), before);
    EXPECT_EQ(unlockedLevels(), levelsBefore);
    EXPECT_EQ(records(), recordsBefore);
    // Taken over, not duplicated: the catalogue's rows of those missions are
    // not offered again.
    EXPECT_EQ(count("SELECT count(*) FROM missions WHERE level=3"), count("SELECT count(*) FROM missions WHERE level=3 "
                                                                          "AND status=0") +
                                                                        1);
    EXPECT_EQ(app().progress().qv_ma, 4);

    // A second import adds nothing and changes nothing.
    const auto files = documents();
    ASSERT_EQ(tapAndWait("Import a journal"), "Journal Imported");
    EXPECT_NE(app().kit().overlay_text.find("already in your game"), std::string::npos);
    closeAlert();
    EXPECT_EQ(journal(), before);
    EXPECT_EQ(documents(), files);
    EXPECT_EQ(records(), recordsBefore);
}

// A game of its own is kept: the journal's missions join it, and nothing
// the player has here is lowered by a journal of less.
TEST_F(JournalTest, ImportIntoAGameWithItsOwnMissionsKeepsTheHigherProgress) {
    begin();
    play();
    ASSERT_EQ(tapAndWait("Export my journal"), "Journal Exported");
    closeAlert();
    const auto exported = journal();
    // This game goes on: one more accomplishment, more XP, a better day.
    {
        auto db = h->db();
        ASSERT_TRUE(
            db->exec("INSERT INTO missions (text, level, status, date_complete, report_text, report_xp) "
                     "VALUES ('Here only', 1, 3, 1767600000, '', 5)"));
        ASSERT_TRUE(db->exec("DELETE FROM missions WHERE report_facebook != ''"));
    }
    app().progress().prefs.qv_xp = 500;
    app().progress().prefs.qv_mostDayCount = 5;
    app().progress().prefs.qv_mostDayDate = 1767600000;
    app().progress().prefs.qv_lvl_xp = 3;  // lower than the journal's
    app().progress().savePrefs();

    ASSERT_EQ(tapAndWait("Import a journal"), "Journal Imported");
    EXPECT_NE(app().kit().overlay_text.find("1 mission added"), std::string::npos) << app().kit().overlay_text;
    EXPECT_NE(app().kit().overlay_text.find("3 already there"), std::string::npos) << app().kit().overlay_text;
    closeAlert();
    EXPECT_EQ(journal().size(), exported.size() + 1);
    const Records r = records();
    EXPECT_EQ(r.xp, 500);
    EXPECT_EQ(r.dayCount, 5);
    EXPECT_EQ(r.dayDate, 1767600000);
    EXPECT_EQ(r.lvl_xp, 4);
    EXPECT_EQ(r.weekCount, 3);
}

// A file that is damaged, of another program, or no database at all is
// refused with words for the player, and the game is left as it was, with
// threads and without them (in a window: the import goes a slice a frame).
class JournalRefusalTest : public JournalTest, public ::testing::WithParamInterface<bool> {};

TEST_P(JournalRefusalTest, ADamagedOrForeignFileIsRefusedAndNothingChanges) {
    const bool sliced = GetParam();
    begin(sliced ? withoutThreads() : HarnessOptions{});
    if (sliced) h->engine().setDrawBudget(eng::windowDrawBudget);
    play();
    ASSERT_EQ(tapAndWait("Export my journal"), "Journal Exported");
    closeAlert();
    const std::string good = readAll(archive());
    {
        auto db = h->db();
        ASSERT_TRUE(db->exec("DELETE FROM missions WHERE status=3"));
    }
    for (const auto& e : fs::directory_iterator(docs()))
        if (e.path().filename().string().rfind("mimage_", 0) == 0) fs::remove(e.path());

    std::string damaged = good;
    for (std::size_t i = 4096; i < damaged.size(); i += 7) damaged[i] = static_cast<char>(damaged[i] ^ 0x5a);
    const struct {
        const char* name;
        std::function<void(const fs::path&)> write;
        const char* says;
    } cases[] = {
        {"damaged pages", [&](const fs::path& p) { std::ofstream(p, std::ios::binary) << damaged; }, "damaged"},
        {"cut short", [&](const fs::path& p) { std::ofstream(p, std::ios::binary) << good.substr(0, good.size() / 2); },
         "damaged"},
        {"no database", [](const fs::path& p) { std::ofstream(p) << "my shopping list\nmilk\n"; }, "damaged"},
        {"another program's database",
         [&](const fs::path& p) {
             eng::FakeClock clock;
             auto db = game::Database::open(p, clock, h->log());
             ASSERT_TRUE(db);
             ASSERT_TRUE(
                 db->exec("CREATE TABLE missions (id INTEGER PRIMARY KEY, text TEXT); "
                          "INSERT INTO missions (text) VALUES ('not ours')"));
         },
         "not a Plumora journal"},
        {"a journal of a newer game",
         [&](const fs::path& p) {
             std::ofstream(p, std::ios::binary) << good;
             eng::FakeClock clock;
             auto db = game::Database::open(p, clock, h->log());
             ASSERT_TRUE(db);
             ASSERT_TRUE(db->exec("UPDATE journal_info SET version = 2"));
         },
         "newer version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(archive());
        c.write(archive());
        const auto files = documents();
        const std::int64_t rows = count("SELECT count(*) FROM missions");
        const std::int64_t available = count("SELECT count(*) FROM missions WHERE status=1");
        const Records before = records();
        ASSERT_EQ(tapAndWait("Import a journal"), "Journal Not Imported");
        EXPECT_NE(app().kit().overlay_text.find(c.says), std::string::npos) << app().kit().overlay_text;
        EXPECT_NE(app().kit().overlay_text.find("Nothing was changed."), std::string::npos);
        closeAlert();
        EXPECT_EQ(documents(), files);
        EXPECT_EQ(count("SELECT count(*) FROM missions"), rows);
        EXPECT_EQ(count("SELECT count(*) FROM missions WHERE status=1"), available);
        EXPECT_TRUE(journal().empty());
        EXPECT_EQ(records(), before);
    }

    // And with no file at all the player is told where to put one.
    fs::remove(archive());
    ASSERT_EQ(tapAndWait("Import a journal"), "Import a journal");
    EXPECT_NE(app().kit().overlay_text.find(eng::JournalFiles::archiveName), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Threads, JournalRefusalTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "WithoutThreadsInSlices" : "Threaded"; });

// The commit is the last step: when it does not happen, the photos already
// written go again and the database keeps nothing.
TEST_F(JournalTest, AnImportWhoseCommitFailsLeavesNoPhotoAndNoRow) {
    begin();
    play();
    ASSERT_EQ(tapAndWait("Export my journal"), "Journal Exported");
    closeAlert();
    {
        auto db = h->db();
        ASSERT_TRUE(db->exec("DELETE FROM missions WHERE status=3"));
    }
    for (const auto& e : fs::directory_iterator(docs()))
        if (e.path().filename().string().rfind("mimage_", 0) == 0) fs::remove(e.path());
    const auto files = documents();
    bool reachedCommit = false;
    game::JournalImportJob job;
    job.archive = archive();
    job.photosDir = docs();
    job.beforeCommit = [&] {
        reachedCommit = true;
        // The photos are on disk, durably, before the commit.
        std::size_t photos = 0;
        for (const auto& e : fs::directory_iterator(docs()))
            photos += e.path().filename().string().rfind("mimage_", 0) == 0;
        EXPECT_EQ(photos, 2u);
        return false;
    };
    auto db = h->db();
    eng::FakeClock clock;
    const game::JournalImportResult r = game::importJournal(*db, job, clock, h->log());
    EXPECT_TRUE(reachedCommit);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.added, 0);
    db.reset();
    EXPECT_EQ(documents(), files);
    EXPECT_TRUE(journal().empty());
}

// Without threads (a browser's build) the export and the import run a
// slice a frame: the frames go on, and the progress alert moves on them.
TEST_F(JournalTest, WithoutThreadsTheExportAndTheImportGoOnOverFramesWithTheirProgressMoving) {
    begin(withoutThreads());
    h->engine().setDrawBudget(eng::windowDrawBudget);
    ASSERT_FALSE(app().platform().engine().work().threaded());
    playLong(1500);
    const auto before = journal();
    for (const char* row : {"Export my journal", "Import a journal"}) {
        SCOPED_TRACE(row);
        if (std::string(row) == "Import a journal") forgetAccomplished();
        const Frames f = tapAndCountFrames(row);
        EXPECT_EQ(f.title, std::string(row) == "Export my journal" ? "Journal Exported" : "Journal Imported");
        EXPECT_GE(f.count, 4) << "not all in one frame";
        EXPECT_GE(f.percents.size(), 3u) << "the progress moved";
        EXPECT_TRUE(std::is_sorted(f.percents.begin(), f.percents.end()));
        closeAlert();
    }
    EXPECT_EQ(journal(), before);
}

// A game that ends while an import goes on a slice a frame leaves the game
// as it was: no row, no photo, no temporary; the same file imports whole
// at the next start.
TEST_F(JournalTest, WithoutThreadsAGameEndingMidImportLeavesNothingHalfDone) {
    begin(withoutThreads());
    h->engine().setDrawBudget(eng::windowDrawBudget);
    playLong(1500);
    const auto exported = journal();
    ASSERT_EQ(tapAndCountFrames("Export my journal").title, "Journal Exported");
    closeAlert();
    forgetAccomplished();
    const auto photos = photoFiles();
    const Records before = records();
    const std::int64_t rows = count("SELECT count(*) FROM missions");

    openOptions();
    ASSERT_TRUE(run("tap \"Import a journal\""));
    int shown = 0;
    for (int i = 0; i < 2000 && shown < 30; ++i) {
        advance(16);
        const std::string text = app().kit().overlayProgressText();
        shown = text.empty() ? 0 : std::stoi(text);
    }
    ASSERT_GE(shown, 30) << "under way";
    ASSERT_LT(shown, 100) << "not ended yet";
    h->restart();  // the game ends half-way
    h->start();
    EXPECT_EQ(count("SELECT count(*) FROM missions WHERE status=3"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM missions"), rows);
    EXPECT_EQ(photoFiles(), photos);
    EXPECT_EQ(records(), before);

    h->engine().setDrawBudget(eng::windowDrawBudget);
    const Frames again = tapAndCountFrames("Import a journal");
    ASSERT_EQ(again.title, "Journal Imported");
    EXPECT_NE(app().kit().overlay_text.find("1500 missions added"), std::string::npos) << app().kit().overlay_text;
    closeAlert();
    EXPECT_EQ(journal(), exported);
}

// An export is whole or absent: a game that ends while it goes on a slice a
// frame leaves no file of it, finished or not.
TEST_F(JournalTest, WithoutThreadsAGameEndingMidExportLeavesNoFileOfIt) {
    begin(withoutThreads());
    h->engine().setDrawBudget(eng::windowDrawBudget);
    playLong(1500);
    openOptions();
    ASSERT_TRUE(run("tap \"Export my journal\""));
    int shown = 0;
    for (int i = 0; i < 2000 && shown < 20; ++i) {
        advance(16);
        const std::string text = app().kit().overlayProgressText();
        shown = text.empty() ? 0 : std::stoi(text);
    }
    ASSERT_GE(shown, 20) << "under way";
    ASSERT_LT(shown, 100) << "not ended yet";
    const fs::path temporary = app().platform().files().temporaryDir();
    const fs::path archiveFile = archive(), page = docs() / eng::JournalFiles::pageName;
    ASSERT_FALSE(fs::is_empty(temporary)) << "the archive is being built";
    h->endGame();
    EXPECT_TRUE(fs::is_empty(temporary));
    EXPECT_FALSE(fs::exists(archiveFile));
    EXPECT_FALSE(fs::exists(page));
}
