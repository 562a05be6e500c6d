// The game against the real web service (plumora-service) on a loopback
// port: the checks, a suggestion sent from the suggestion box, and the
// operator's decisions reaching the player.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.hpp"
#include "game/core/navigation.hpp"
#include "game/core/platform.hpp"
#include "game/core/progress.hpp"
#include "game/core/session.hpp"
#include "game/services/server_checks.hpp"
#include "photo_files.hpp"

#ifdef PLUMORA_SERVICE_EXE

using namespace testing_support;

namespace {

std::string quoteForShell(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// plumora-service serve on a free loopback port, stopped at the end.
class ServiceProcess {
public:
    explicit ServiceProcess(fs::path dataDir) : dataDir_(std::move(dataDir)) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            ::close(fds[0]);
            ::close(fds[1]);
            ::execl(PLUMORA_SERVICE_EXE, PLUMORA_SERVICE_EXE, "serve", "--data-dir", dataDir_.c_str(), "--port", "0",
                    "--threads", "4", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        out_ = ::fdopen(fds[0], "r");
        // The first line names the port.
        char line[512];
        const std::regex listening(R"(listening on (http://127\.0\.0\.1:\d+))");
        if (out_ && std::fgets(line, sizeof line, out_)) {
            std::cmatch m;
            if (std::regex_search(line, m, listening)) url_ = m[1];
        }
        // The rest (one line per request) is drained so the service never blocks on it.
        drain_ = std::thread([f = out_] {
            char buf[4096];
            while (f && std::fgets(buf, sizeof buf, f)) {
            }
        });
    }
    ~ServiceProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (drain_.joinable()) drain_.join();
        if (out_) std::fclose(out_);
    }
    const std::string& url() const { return url_; }

    // An operator's command; its output.
    std::string admin(const std::string& args) const {
        const std::string cmd = std::string(PLUMORA_SERVICE_EXE) + " admin --data-dir " +
                                quoteForShell(dataDir_.string()) + " " + args + " 2>&1";
        std::string out;
        if (FILE* p = ::popen(cmd.c_str(), "r")) {
            char buf[4096];
            while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
            ::pclose(p);
        }
        return out;
    }

private:
    fs::path dataDir_;
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
    std::thread drain_;
    std::string url_;
};

class ServiceSyncTest : public AppFixture {
protected:
    void SetUp() override {
        serviceDir = freshTempDir();
        service = std::make_unique<ServiceProcess>(serviceDir / "service");
        ASSERT_FALSE(service->url().empty()) << "the service did not start";
        HarnessOptions o;
        o.realHttp = true;
        o.settings.webServiceHost = service->url();
        // The service stamps missions with the machine's time.
        o.now = static_cast<std::int64_t>(std::time(nullptr)) + 60;
        make(std::move(o));
        start();
        // A played game: the menu's buttons and the new-missions check are open.
        exec("UPDATE missions SET status=3 WHERE id=(SELECT min(id) FROM missions WHERE status=1)");
        app().progress().updateMACount();
    }
    void TearDown() override {
        h.reset();
        service.reset();
        std::error_code ec;
        fs::remove_all(serviceDir, ec);
    }

    void exec(const std::string& sql) {
        auto db = h->db();
        ASSERT_TRUE(db && db->exec(sql)) << sql;
    }
    std::int64_t count(const std::string& sql) {
        auto db = h->db();
        auto st = db->prepare(sql);
        st.step();
        return st.columnInt(0);
    }
    // Runs the game in real time until `done` (the service answers meanwhile).
    bool pumpUntil(const std::function<bool()>& done, int seconds = 10) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done() && std::chrono::steady_clock::now() < until) {
            advance(16);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    void enterMenu() {
        app().nav().freshSbTrans(game::scenes::scene_menu);
        advance(app().nav().sftime + 100);
        advance(1100);
    }
    void sendSuggestion(const std::string& text) {
        const auto before = count("SELECT count(*) FROM suggestions");
        ASSERT_TRUE(run("tap name=suggestionText"));
        h->engine().textInput(text);
        ASSERT_TRUE(run("tap \"SEND TO PLUMORA\""));
        ASSERT_TRUE(pumpUntil([&] { return count("SELECT count(*) FROM suggestions") > before; }));
        advance(800);
        ASSERT_TRUE(run("tap \"SUGGEST ANOTHER\""));
        advance(1000);
    }
    std::vector<std::pair<std::int64_t, std::string>> stored() {
        std::vector<std::pair<std::int64_t, std::string>> out;
        auto db = h->db();
        auto st = db->prepare("SELECT msid, text FROM suggestions ORDER BY id");
        while (st.step() == game::StepResult::Row) out.emplace_back(st.columnInt(0), st.columnText(1));
        return out;
    }
    // How the service's admin listing shows a text.
    static std::string asListed(const std::string& s) {
        std::string out;
        for (unsigned char c : s) {
            // Letters of other languages are listed as they are (the texts
            // here hold no control characters).
            if ((c >= 0x20 && c < 0x7f && c != '\\') || c >= 0x80)
                out += static_cast<char>(c);
            else {
                char b[5];
                std::snprintf(b, sizeof b, "\\x%02x", c);
                out += b;
            }
        }
        return out;
    }

    fs::path serviceDir;
    std::unique_ptr<ServiceProcess> service;
};

TEST_F(ServiceSyncTest, NewMissionsFromTheService) {
    auto& prefs = app().progress().prefs;
    // First check of the player, on an empty catalogue: sincedate 0, and the
    // empty list still counts as a check.
    prefs.qv_checkedNewMissionDate.reset();
    const auto missions0 = count("SELECT count(*) FROM missions");
    const auto asked = app().platform().now();
    enterMenu();
    EXPECT_TRUE(h->log().contains("Check new missions URL: " + service->url() +
                                  "/api/export.php?sincedate=0&uid=0123456789abcdef0123456789abcdef"));
    ASSERT_TRUE(pumpUntil([&] { return prefs.qv_checkedNewMissionDate.has_value(); }));
    EXPECT_GE(*prefs.qv_checkedNewMissionDate, asked);
    EXPECT_LE(*prefs.qv_checkedNewMissionDate, app().platform().now());
    EXPECT_EQ(count("SELECT count(*) FROM missions"), missions0);

    // The operator adds missions with quotes and semicolons; a week later
    // they arrive exactly as written, Locked.
    const std::string text = "Say \"cheese\"; then smile at 3 strangers; it's fine";
    ASSERT_NE(service->admin("add-mission 4 " + quoteForShell(text)).find("Added 1 mission"), std::string::npos);
    ASSERT_NE(service->admin("add-mission 9 " + quoteForShell("Climb; rest; climb")).find("Added"), std::string::npos);
    // The service hands out missions up to the second before its own now,
    // so that one added in an answer's second comes with the next answer.
    const std::time_t added = std::time(nullptr);
    while (std::time(nullptr) <= added) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    prefs.qv_checkedNewMissionDate = 0;
    enterMenu();
    ASSERT_TRUE(pumpUntil([&] { return count("SELECT count(*) FROM missions") == missions0 + 2; }));
    auto db = h->db();
    auto st = db->prepare("SELECT level, status FROM missions WHERE text = ?");
    st.bind(1, text);
    ASSERT_EQ(st.step(), game::StepResult::Row);
    EXPECT_EQ(st.columnInt(0), 4);
    EXPECT_EQ(st.columnInt(1), game::toInt(game::MissionStatus::Locked));
}

TEST_F(ServiceSyncTest, ABacklogArrivesInOneVisitAndLaterMissionsWhateverTheClock) {
    auto& prefs = app().progress().prefs;
    const auto missions0 = count("SELECT count(*) FROM missions");
    // More than one answer carries: 4,800 missions, some 400 KB of JSON.
    const fs::path list = serviceDir / "backlog.txt";
    {
        std::ofstream out(list);
        for (int i = 1; i <= 4800; ++i) out << "Backlog mission " << i << ": say thank you to someone unexpected\n";
    }
    ASSERT_NE(service->admin("add-missions 1 " + quoteForShell(list.string())).find("Added 4800 missions"),
              std::string::npos);
    prefs.qv_checkedNewMissionDate = 0;
    enterMenu();
    ASSERT_TRUE(pumpUntil([&] { return count("SELECT count(*) FROM missions") == missions0 + 4800; }, 120));
    ASSERT_TRUE(pumpUntil([&] { return !app().serverChecks().newMissionsCheckWaiting(); }));
    EXPECT_EQ(count("SELECT count(DISTINCT service_id) FROM missions WHERE service_id IS NOT NULL"), 4800);
    EXPECT_EQ(count("SELECT count(*) FROM missions WHERE text LIKE 'Backlog mission %' AND status = 1"), 4800)
        << "level 1 is open";

    // Missions the operator adds later reach a phone whose clock is a day
    // ahead, and then one a day behind, each once.
    int added = 0;
    for (const std::int64_t skew : {std::int64_t{86400}, std::int64_t{-86400}}) {
        SCOPED_TRACE(skew);
        const std::string text = "Later mission " + std::to_string(++added);
        ASSERT_NE(service->admin("add-mission 2 " + quoteForShell(text)).find("Added 1 mission"), std::string::npos);
        h->clock().setUnixSeconds(static_cast<std::int64_t>(std::time(nullptr)) + skew);
        prefs.qv_checkedNewMissionDate = app().platform().now() - 8 * 86400;
        enterMenu();
        ASSERT_TRUE(pumpUntil([&] { return count("SELECT count(*) FROM missions") == missions0 + 4800 + added; }));
        ASSERT_TRUE(pumpUntil([&] { return !app().serverChecks().newMissionsCheckWaiting(); }));
        EXPECT_EQ(count("SELECT count(*) FROM missions"), missions0 + 4800 + added) << "nothing twice";
    }
}

TEST_F(ServiceSyncTest, SuggestionsSentAndTheirResultsAwarded) {
    app().nav().freshSfTrans(game::scenes::scene_suggest);
    advance(app().nav().sftime + 100);
    advance(1100);
    ASSERT_EQ(app().nav().currentSceneName(), "scene_suggest");
    const std::vector<std::string> texts = {"Bake bread for the neighbours", "Tell Zo\xC3\xAB it's \"great\" & mean it",
                                            "Count every red car today"};
    for (const auto& t : texts) sendSuggestion(t);
    const auto rows = stored();
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(rows[i].second, texts[i]) << "stored as typed";
    const std::string waiting = service->admin("suggestions");
    for (const auto& t : texts) EXPECT_NE(waiting.find(asListed(t)), std::string::npos) << waiting;
    EXPECT_NE(waiting.find("[iOS/Apple/iPhone/320/"), std::string::npos) << waiting;

    // The operator decides: 5 and 10 XP. The answer reaches the player on
    // the list screen and opens the award screen there.
    service->admin("accept " + std::to_string(rows[0].first) + " 5");
    service->admin("accept " + std::to_string(rows[1].first) + " 10");
    app().nav().sfTrans(game::scenes::scene_list);
    advance(app().nav().sftime + 100);
    ASSERT_EQ(app().nav().currentSceneName(), "scene_list");
    app().serverChecks().startSuggestionResultsCheck();
    ASSERT_TRUE(pumpUntil([&] { return app().nav().currentSceneName() == "scene_suggest_xp"; }));
    EXPECT_EQ(app().session().xpAward(), 15);
    EXPECT_EQ(app().session().xpRows(), 2);
    EXPECT_EQ(count("SELECT count(*) FROM suggestions WHERE xp < 0"), 1);

    // The same results again change nothing; a rejection is 0 XP and opens nothing.
    app().nav().sfTrans(game::scenes::scene_list);
    advance(app().nav().sftime + 100);
    service->admin("reject " + std::to_string(rows[2].first));
    app().serverChecks().startSuggestionResultsCheck();
    ASSERT_TRUE(pumpUntil([&] { return count("SELECT count(*) FROM suggestions WHERE xp < 0") == 0; }));
    advance(app().nav().sftime + 100);
    EXPECT_EQ(app().nav().currentSceneName(), "scene_list");
    EXPECT_EQ(count("SELECT xp FROM suggestions WHERE msid = " + std::to_string(rows[2].first)), 0);
    EXPECT_EQ(count("SELECT sum(xp) FROM suggestions"), 15);

    // The game's first request bound its secret: whoever knows only the
    // device id (every shared photo's address shows it) gets nothing.
    httplib::Client other(service->url());
    auto results = other.Get("/api/suggest_xpcheck.php?uid=0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(results);
    EXPECT_EQ(results->status, 403);
}

// A report of 1,333 "あ" (3,999 bytes, the most the game takes) with its
// photo reaches the real service whole, and the Facebook dialog opens with
// the photo's address there: no header of its encoded text stands in the way.
TEST_F(ServiceSyncTest, ALongNonLatinReportUploadsWithItsPhoto) {
    std::string text;
    for (int i = 0; i < 1333; ++i) text += "\xE3\x81\x82";
    std::int64_t id = 0;
    {
        auto db = h->db();
        auto st = db->prepare("SELECT min(id) FROM missions WHERE status=3");
        ASSERT_EQ(st.step(), game::StepResult::Row);
        id = st.columnInt(0);
    }
    exec("UPDATE missions SET status=2, date_assigned=" + std::to_string(app().platform().now() - 60) +
         " WHERE id=" + std::to_string(id));
    app().progress().prefs.qv_acceptedNotify = true;  // no ask in the way
    app().session().chooseCurrentMission(id, "a mission");
    app().nav().gotoScene("scene_report", eng::SceneEffect::None, 0);
    advance(100);
    const auto photo = h->dataDir() / "p.jpg";
    ASSERT_TRUE(writeTestJpeg(h->graphics(), photo, 400, 300));
    ASSERT_TRUE(run("tap name=switchFB"));
    ASSERT_TRUE(run("tap \"choose photo\""));
    ASSERT_TRUE(h->media().answer(photo.string()));
    advance(50);
    ASSERT_TRUE(run("tap name=reportText"));
    h->engine().textInput(text);
    ASSERT_TRUE(run("tap \"MISSION ACCOMPLISHED\""));

    // The paste hint comes once the photo is kept; then the dialog.
    ASSERT_TRUE(pumpUntil([&] { return run("expect text \"Paste For Text\""); }))
        << "the upload did not end in the dialog";
    ASSERT_TRUE(run("tap \"OK\""));
    advance(50);
    ASSERT_EQ(h->extras().facebook.dialogs.size(), 1u);
    const std::string name = app().platform().mission_userID + "_mimage_" + std::to_string(id) + ".jpg";
    EXPECT_EQ(h->extras().facebook.dialogs[0].fields.photos.at(0).url, service->url() + "/api/upload_drop/" + name);
    EXPECT_TRUE(fs::exists(serviceDir / "service" / "upload_drop" / name));
    const std::string listed = service->admin("reports");
    EXPECT_NE(listed.find("1 uploaded report"), std::string::npos) << listed;
    EXPECT_NE(listed.find(name), std::string::npos) << listed;
    EXPECT_NE(listed.find(text.substr(0, 300)), std::string::npos) << listed;
}

}  // namespace

#endif  // PLUMORA_SERVICE_EXE
