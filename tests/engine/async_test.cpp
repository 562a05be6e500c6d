#include "engine/platform/async.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace eng;

namespace {

// A service that keeps answers for later, as every platform service does.
struct LateService {
    std::vector<Answer<int>> kept;
    void ask(std::function<void(int)> fn, Request& out) {
        auto [request, answer] = makeRequest<int>(std::move(fn));
        kept.push_back(answer);
        out = std::move(request);
    }
};

struct Asker {
    std::vector<int> got;
    Request request;
};

}  // namespace

TEST(Async, AnAnswerReachesOnlyAStillWaitingAskerAndOnlyOnce) {
    struct Case {
        const char* name;
        std::function<void(std::unique_ptr<Asker>&)> before;  // what happens before the answer
        bool delivered;
    };
    const Case cases[] = {
        {"waiting", [](std::unique_ptr<Asker>&) {}, true},
        {"cancelled", [](std::unique_ptr<Asker>& a) { a->request.cancel(); }, false},
        {"asker destroyed", [](std::unique_ptr<Asker>& a) { a.reset(); }, false},
        {"request replaced", [](std::unique_ptr<Asker>& a) { a->request = Request(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LateService service;
        auto asker = std::make_unique<Asker>();
        std::vector<int> seen;
        Asker* raw = asker.get();
        service.ask(
            [raw, &seen](int v) {
                raw->got.push_back(v);  // would be a use after free if it ran for a dead asker
                seen.push_back(v);
            },
            asker->request);
        ASSERT_TRUE(service.kept.back().wanted());
        c.before(asker);
        EXPECT_EQ(service.kept.back()(7), c.delivered);
        EXPECT_EQ(seen.size(), c.delivered ? 1u : 0u);
        // A second answer to a one-time request goes nowhere.
        EXPECT_FALSE(service.kept.back()(8));
        EXPECT_EQ(seen.size(), c.delivered ? 1u : 0u);
        if (asker) {
            EXPECT_FALSE(asker->request.pending());
        }
    }
}

TEST(Async, AStreamOfAnswersStopsWithItsRequest) {
    int events = 0;
    auto [request, answer] = makeRequest<int>([&events](int) { ++events; });
    EXPECT_TRUE(answer.deliver(1));
    EXPECT_TRUE(answer.deliver(2));
    EXPECT_TRUE(request.pending());
    request.cancel();
    EXPECT_FALSE(answer.deliver(3));
    EXPECT_EQ(events, 2);
}

TEST(Async, ACallbackMayEndItsOwnRequest) {
    Request request;
    int calls = 0;
    auto made = makeRequest<int>([&](int) {
        ++calls;
        request.cancel();  // drops the callback that is running
    });
    request = std::move(made.first);
    EXPECT_TRUE(made.second.deliver(1));
    EXPECT_FALSE(made.second.deliver(2));
    EXPECT_EQ(calls, 1);
}

TEST(Async, AWeakReferenceResolvesToNothingOnceItsObjectIsGone) {
    struct Owner {
        int value = 5;
        Lifetime life;
    };
    auto owner = std::make_unique<Owner>();
    WeakRef<Owner> ref = owner->life.weakRef(*owner);
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref.get()->value, 5);
    // A copy has a life of its own.
    Owner copy = *owner;
    WeakRef<Owner> copyRef = copy.life.weakRef(copy);
    owner.reset();
    EXPECT_FALSE(ref);
    EXPECT_TRUE(ref.get() == nullptr);  // the dangling address is not printed
    EXPECT_TRUE(copyRef);
    copy.life.end();
    EXPECT_FALSE(copyRef);
    EXPECT_FALSE(WeakRef<Owner>());
}
