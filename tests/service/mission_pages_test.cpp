// New missions a page at a time: what the game asks for and what it gets,
// for a backlog larger than one answer and for phones whose clocks are off.

#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

#include "service_fixture.hpp"

namespace svctest {
namespace {

const std::string device = "0123456789abcdef0123456789abcdef";

using MissionPages = EachStoreFixture;

struct Page {
    int status = 0;
    std::size_t bytes = 0;
    nlohmann::json members;
};

Page ask(httplib::Client& c, std::int64_t sincedate, std::optional<std::int64_t> after) {
    std::string path = "/api/export.php?sincedate=" + std::to_string(sincedate) + "&uid=" + device;
    if (after) path += "&after=" + std::to_string(*after);
    auto r = c.Get(path);
    if (!r) return {};
    Page p{r->status, r->body.size(), nlohmann::json()};
    if (r->status == 200) p.members = nlohmann::json::parse(r->body);
    return p;
}

// The game's side of one check: the first answer by date unless it holds an
// id, then page after page above the highest id, until a page brings nothing.
std::vector<std::int64_t> check(httplib::Client& c, std::int64_t sincedate, std::optional<std::int64_t>& highest,
                                int& requests) {
    std::vector<std::int64_t> ids;
    // Bounded, so a service that keeps answering the same fails the test.
    for (int pages = 0; pages < 50; ++pages) {
        const Page p = ask(c, sincedate, highest);
        ++requests;
        EXPECT_EQ(p.status, 200);
        if (p.status != 200 || p.members.empty()) break;
        EXPECT_LE(p.members.size(), 500u);
        EXPECT_LT(p.bytes, 1024u * 1024u) << "inside what any game reads in one answer";
        for (const auto& m : p.members) {
            // What an older game reads, and the id a newer one goes on from.
            EXPECT_TRUE(m["level"].is_number_integer());
            EXPECT_TRUE(m["text"].is_string());
            const std::int64_t id = m["id"];
            EXPECT_TRUE(ids.empty() || id > ids.back()) << "in id order";
            if (!ids.empty() && id <= ids.back()) return ids;
            ids.push_back(id);
        }
        highest = ids.back();
    }
    return ids;
}

void addMissions(svc::Store& store, int count, std::int64_t now) {
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i)
        texts.push_back("Mission " + std::to_string(i) + ": ask someone what made them smile today, and listen");
    // The longest the catalogue takes, so the pages are as big as they get.
    texts.back() = std::string(500, 'x');
    for (int level = 1; level <= 4; ++level)
        store.addMissions(
            level, std::vector<std::string>(texts.begin() + (level - 1) * count / 4, texts.begin() + level * count / 4),
            now);
}

TEST_P(MissionPages, ABacklogArrivesWholeAndOnceWhateverThePhonesClock) {
    constexpr std::int64_t day = 86400;
    struct Case {
        std::int64_t skew;  // the phone's clock minus the service's
        bool newGame;       // it holds an id (0 when new); an older game's first check goes by date
    };
    for (const Case round : {Case{0, false}, Case{day, true}, Case{-day, true}}) {
        const std::int64_t skew = round.skew;
        SCOPED_TRACE(skew);
        // Each round starts with a catalogue of its own ids.
        const auto before = store().missionsSince(-1);
        const std::int64_t base = before.empty() ? 0 : before.back().id;
        now += 30 * day;
        addMissions(store(), 4800, now);
        now += 10;
        auto c = client();
        std::optional<std::int64_t> highest;
        if (round.newGame) highest = base;
        int requests = 0;
        std::vector<std::int64_t> got = check(c, now - 3600 + skew, highest, requests);
        ASSERT_EQ(got.size(), 4800u);
        EXPECT_EQ(got.front(), base + 1);
        EXPECT_EQ(got.back(), base + 4800);
        EXPECT_EQ(requests, 11) << "ten full pages and the empty one";

        // A week later, missions added in between arrive once, whatever date
        // the phone sends beside its id.
        now += 3600;
        store().addMissions(7, {"Plant a seed", "Name a cloud"}, now);
        now += 7 * day;
        got = check(c, now + skew, highest, requests);
        EXPECT_EQ(got, (std::vector<std::int64_t>{base + 4801, base + 4802}));
        EXPECT_TRUE(check(c, now + skew, highest, requests).empty());
    }
}

TEST_P(MissionPages, WithoutAnIdTheAnswerGoesByDateAndIsPaged) {
    store().addMissions(3, {"Old one"}, 1000);
    addMissions(store(), 600, 2000);
    now = 3000;
    auto c = client();
    const Page first = ask(c, 1001, std::nullopt);
    ASSERT_EQ(first.members.size(), 500u);
    EXPECT_EQ(first.members[0]["id"], 2) << "the mission before the date is left out";
    // The next page of the same window, for a game that goes on by id.
    const Page next = ask(c, 1001, 501);
    ASSERT_EQ(next.members.size(), 100u);
    EXPECT_EQ(next.members[0]["id"], 502);
    // Ids start above `after`, dates play no part then.
    EXPECT_EQ(ask(c, 999999, 0).members.size(), 500u);
}

TEST_P(MissionPages, AnAfterThatIsNoIdIsRefused) {
    auto c = client();
    for (const char* after : {"-1", "abc", "", "1.5", "99999999999999999999"}) {
        SCOPED_TRACE(after);
        auto r = c.Get("/api/export.php?sincedate=0&uid=" + device + "&after=" + after);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400);
        EXPECT_EQ(r->body, "ERROR");
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, MissionPages, eachStore, storeName);

}  // namespace
}  // namespace svctest
