// The game's frames while an answer of one of the two web-service checks is
// handled, for hostile answers just under the 1 MB the checks let through
// and for the biggest honest ones. Each iteration sends the check, answers
// it through the fake transport and runs frames (real time passing, as in a
// window) until the answer has been dealt with.
// The figures to read: max_frame_ms (the longest frame of game work, against
// 16.7 ms) and answer_ms (all the game-thread work one answer cost). With
// flush_ms, every flush of the disk (fsync, fdatasync) takes that much
// longer, as on a slow phone's disk.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "../tests/scenes/app_fixture.hpp"
#include "flush_hook.hpp"
#include "game/core/navigation.hpp"
#include "game/core/progress.hpp"
#include "game/hub/rules/server_sync.hpp"
#include "game/services/server_checks.hpp"

using namespace testing_support;

namespace {

enum Check { NewMissions, SuggestionResults };
enum Body { DeeplyNested, ManySmallMembers, LongString, HonestPage, HonestMaximum };

constexpr std::size_t nearCap = game::maxSyncAnswerBytes - 64;

// `first`: the service id of an honest page's first mission, so that each
// page brings missions the game has not seen yet.
std::string hostileBody(Check check, Body body, int first = 1) {
    std::string s;
    switch (body) {
        case DeeplyNested:
            s.assign(nearCap / 2, '[');
            s.append(nearCap / 2, ']');
            return s;
        case ManySmallMembers:
            s = "[";
            while (s.size() < nearCap) s += "{},";
            s.back() = ']';
            return s;
        case LongString:
            return check == NewMissions ? R"([{"level":1,"text":")" + std::string(nearCap - 40, 'a') + R"("}])"
                                        : R"([{"msid":")" + std::string(nearCap - 40, '7') + R"(","xp":5}])";
        case HonestPage:
        case HonestMaximum: {
            const int n = body == HonestPage ? 500 : 1000;
            s = "[";
            for (int i = 1; i <= n; ++i) {
                if (check == NewMissions)
                    s += R"({"id":)" + std::to_string(first + i - 1) +
                         R"(,"level":3,"text":"Ask a stranger for a book tip and )" +
                         "read the first page of it before the week is out, then tell them\"},";
                else
                    s += R"({"msid":)" + std::to_string(i) + R"(,"xp":5},)";
            }
            s.back() = ']';
            return s;
        }
    }
    return s;
}

void BM_ServiceAnswerFrames(benchmark::State& state) {
    const auto check = static_cast<Check>(state.range(0));
    const auto kind = static_cast<Body>(state.range(1));
    const auto flushMs = static_cast<int>(state.range(2));
    HarnessOptions o;
    o.settings.webServiceHost = "plumora.test";
    AppHarness h(std::move(o));
    // A window's frames: what may go beside the game does.
    h.engine().setDrawBudget(eng::windowDrawBudget);
    h.start();
    h.app().nav().sfTrans(game::scenes::scene_list);
    h.advance(2000);
    if (check == SuggestionResults) {
        // Waiting suggestions for every result, so each one is recorded.
        auto db = h.db();
        db->exec("BEGIN");
        for (int i = 1; i <= 1000; ++i)
            db->exec("INSERT INTO suggestions (text, msid, xp, datetime) VALUES ('idea', " + std::to_string(i) +
                     ", -1, 100)");
        db->exec("COMMIT");
    }
    std::string body = hostileBody(check, kind);
    const bool freshPages = check == NewMissions && (kind == HonestPage || kind == HonestMaximum);
    int page = 0;
    auto& checks = h.app().serverChecks();
    const char* path = check == NewMissions ? "export.php" : "suggest_xpcheck.php";
    double maxFrameMs = 0, answerMsTotal = 0;
    std::int64_t over = 0, answers = 0;
    auto frame = [&] {
        h.clock().advance(16);
        const auto t0 = std::chrono::steady_clock::now();
        h.engine().frame();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        maxFrameMs = std::max(maxFrameMs, ms);
        if (ms > 1000.0 / 60) ++over;
        return ms;
    };
    bench_flush::setDelayMs(flushMs);
    for (auto _ : state) {
        // Every honest page is stored anew: a thousand missions inserted each time.
        if (freshPages) body = hostileBody(check, kind, 1 + 1000 * page++);
        if (check == NewMissions) {
            // The same suggestions wait again, so every result counts anew.
            checks.startNewMissionsCheck();
        } else {
            h.db()->exec("UPDATE suggestions SET xp = -1");
            checks.startSuggestionResultsCheck();
        }
        if (!h.http().respond(path, eng::FakeHttpClient::answer(200, body))) {
            state.SkipWithError("the check was not sent");
            break;
        }
        double answerMs = 0;
        const auto waiting = [&] {
            return check == NewMissions ? checks.newMissionsCheckWaiting() : checks.suggestionResultsCheckWaiting();
        };
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            answerMs += frame();
            // Whatever a further page asks for is answered empty (and measured too).
            if (check == NewMissions && h.http().pendingCount() > 0)
                h.http().respond(path, eng::FakeHttpClient::answer(200, "[]"));
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        } while ((waiting() || h.http().pendingCount() > 0) && std::chrono::steady_clock::now() < giveUp);
        for (int i = 0; i < 3; ++i) answerMs += frame();
        answerMsTotal += answerMs;
        ++answers;
        // The award screen an honest answer opens is left for the next round.
        if (h.app().nav().currentSceneName() != game::scenes::scene_list) {
            h.app().nav().sfTrans(game::scenes::scene_list);
            h.advance(2000);
        }
    }
    bench_flush::setDelayMs(0);
    state.counters["body_bytes"] = static_cast<double>(body.size());
    state.counters["max_frame_ms"] = maxFrameMs;
    state.counters["frames_over_16ms"] = static_cast<double>(over);
    state.counters["answer_ms"] = answers ? answerMsTotal / static_cast<double>(answers) : 0;
}
BENCHMARK(BM_ServiceAnswerFrames)
    ->ArgNames({"check", "body", "flush_ms"})
    ->ArgsProduct({{NewMissions, SuggestionResults},
                   {DeeplyNested, ManySmallMembers, LongString, HonestPage, HonestMaximum},
                   {0, 5}})
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
