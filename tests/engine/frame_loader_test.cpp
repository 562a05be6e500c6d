#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/facade/engine.hpp"
#include "engine/facade/frame_loader.hpp"
#include "engine_fixture.hpp"

using namespace eng;

namespace {

// Work a screen would hold: `left` pieces, each one noted in `log`.
struct Work {
    std::string name;
    int left = 0;
    std::vector<std::string>* log = nullptr;
    LoaderStage stage(int perFrame = 1) {
        return {.name = name,
                .pending = [this] { return left > 0; },
                .slice =
                    [this] {
                        --left;
                        log->push_back(name);
                    },
                .perFrame = perFrame};
    }
};

class FrameLoaderTest : public EngineFixture {
protected:
    // One frame of the real loop: 16 ms later, then its work.
    std::vector<std::string> frame() {
        log.clear();
        clock().advance(16);
        engine().frame();
        return log;
    }
    // Frames are timed against their budget by a second fake clock, moved
    // only by the work itself.
    void timeFramesBy(FakeClock& c) {
        engine().setFrameClock(
            [&c] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(c.millisSinceLaunch())); });
    }
    std::vector<std::string> log;
    using Frames = std::vector<std::string>;
};

}  // namespace

// The shape of a long list: the rest of the rows, a write of what they
// found, a watch on that write beside the game, and photos. Each stage waits
// for the ones before it, but for the watch, which holds up nothing.
TEST_F(FrameLoaderTest, StagesComeInTheirOrderASliceAFrameFromTheSecondFrameOn) {
    Work rows{"rows", 2, &log}, write{"write", 1, &log}, photos{"photos", 2, &log};
    bool writing = false, written = false;
    int looks = 0;
    const auto timersBefore = engine().timers().pending();
    FrameLoader loader(engine());
    loader.add(rows.stage());
    loader.add({.name = "write",
                .pending = [&] { return write.left > 0; },
                .slice =
                    [&] {
                        write.left = 0;
                        writing = true;
                        log.push_back("write");
                    }});
    loader.add({.name = "watch",
                .pending = [&] { return writing; },
                .slice =
                    [&] {
                        ++looks;
                        if (written) writing = false;
                    },
                .watches = true});
    loader.add(photos.stage());
    EXPECT_TRUE(loader.active());
    EXPECT_DOUBLE_EQ(loader.progress(), 0.25);  // only the watch has nothing to do yet

    EXPECT_EQ(frame(), Frames{}) << "the frame after the one that built the screen has had its share";
    EXPECT_EQ(frame(), Frames{"rows"});
    EXPECT_EQ(frame(), Frames{"rows"});
    EXPECT_EQ(frame(), Frames{"write"});
    EXPECT_EQ(looks, 0) << "the watch starts on the frame after the write";
    EXPECT_EQ(frame(), Frames{"photos"});
    EXPECT_EQ(looks, 1);
    written = true;
    EXPECT_EQ(frame(), Frames{"photos"});
    EXPECT_EQ(looks, 2);
    EXPECT_FALSE(loader.active());
    EXPECT_DOUBLE_EQ(loader.progress(), 1.0);
    EXPECT_EQ(loader.slicesMade(), 5);
    EXPECT_EQ(engine().timers().pending(), timersBefore) << "nothing left: no timer either";

    // Fed again (a photo queued as its row scrolls into view): on from the next frame.
    photos.left = 1;
    loader.wake();
    EXPECT_EQ(frame(), Frames{"photos"});
    EXPECT_EQ(frame(), Frames{});
}

// Slices beyond a frame's first are made only while the frame is short of
// its deadline, on the clock frames are timed by; without a budget a frame
// makes as many as the stage allows.
TEST_F(FrameLoaderTest, ExtraSlicesStayWithinTheFramesBudget) {
    struct Case {
        const char* what;
        std::optional<std::chrono::microseconds> budget;
        int perFrame;
        std::int64_t sliceMs;
        std::int64_t frameOwnWorkMs;  // what the frame did before the loader's turn
        int expected;
    };
    const Case cases[] = {
        {"8 ms budget, 3 ms slices", std::chrono::milliseconds(8), 0, 3, 0, 3},
        {"capped by the stage", std::chrono::milliseconds(8), 2, 3, 0, 2},
        {"one slice as long as the budget", std::chrono::milliseconds(8), 0, 8, 0, 1},
        {"frame already over its deadline: one slice all the same", std::chrono::milliseconds(8), 0, 1, 20, 1},
        {"no budget: as many as the stage allows", std::nullopt, 5, 3, 0, 5},
        {"no budget, no cap: all of it", std::nullopt, 0, 3, 0, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeClock frameTime;
        timeFramesBy(frameTime);
        engine().setDrawBudget(c.budget);
        // The frame's own earlier work: a timer due before the loader's.
        Timer ownWork = engine().timers().every(1, [&] { frameTime.advance(c.frameOwnWorkMs); });
        int left = 12, made = 0;
        FrameLoader loader(engine());
        loader.add({.name = "pieces",
                    .pending = [&] { return left > 0; },
                    .slice =
                        [&] {
                            --left;
                            ++made;
                            frameTime.advance(c.sliceMs);
                        },
                    .perFrame = c.perFrame});
        frame();
        frame();
        EXPECT_EQ(made, c.expected);
        ownWork.cancel();
        engine().setFrameClock({});
    }
    engine().setDrawBudget(std::nullopt);
}

// A screen that leaves takes its loader with it: what must not be lost is
// finished at once, the rest is dropped, and no slice runs afterwards.
TEST_F(FrameLoaderTest, AScreenThatGoesStopsItsLoaderAndKeepsOnlyWhatMustBeFinished) {
    struct Counts {
        int rowsLeft = 100, rowsRead = 0, toWrite = 0, written = 0;
        int readWhenDestroyed = -1;
    };
    class LongScreen : public Scene {
    public:
        LongScreen(Engine& e, Counts& c) : c_(c), loader_(e) {
            loader_.add({.name = "rows",
                         .pending = [this] { return c_.rowsLeft > 0; },
                         .slice =
                             [this] {
                                 --c_.rowsLeft;
                                 ++c_.rowsRead;
                                 ++c_.toWrite;
                             }});
            loader_.add({.name = "write",
                         .pending = [this] { return c_.toWrite > 0; },
                         .slice =
                             [this] {
                                 c_.written += c_.toWrite;
                                 c_.toWrite = 0;
                             },
                         .finishOnStop = true});
        }
        ~LongScreen() override { c_.readWhenDestroyed = c_.rowsRead; }

    private:
        Counts& c_;
        FrameLoader loader_;
    };
    Counts counts;
    engine().scenes().registerScene("long", [&] { return std::make_unique<LongScreen>(engine(), counts); });
    engine().scenes().registerScene("other", [] { return std::make_unique<Scene>(); });
    engine().scenes().gotoScene("long", SceneEffect::None, 0);
    for (int i = 0; i < 5; ++i) frame();
    ASSERT_EQ(counts.rowsRead, 3);
    ASSERT_EQ(counts.written, 0) << "the write waits for every row";

    engine().scenes().gotoScene("other", SceneEffect::None, 0);
    engine().scenes().removeScene("long");
    for (int i = 0; i < 3; ++i) frame();
    ASSERT_GE(counts.readWhenDestroyed, 3) << "the screen is gone";
    EXPECT_EQ(counts.written, counts.readWhenDestroyed) << "what was found is written all the same";
    EXPECT_EQ(counts.rowsRead, counts.readWhenDestroyed) << "the rows nobody will see are dropped";
    EXPECT_LT(counts.rowsRead, 10);
}

// Finishing now makes every stage's work at once, in order, whatever the
// stage's share of a frame, and waits for work beside the game through the
// stage's own finish.
TEST_F(FrameLoaderTest, FinishNowMakesEverythingAtOnceInOrder) {
    Work rows{"rows", 700, &log}, photos{"photos", 3, &log};
    bool writing = true;
    const auto timersBefore = engine().timers().pending();
    FrameLoader loader(engine());
    loader.add(rows.stage());
    loader.add({.name = "watch",
                .pending = [&] { return writing; },
                .slice = [] {},  // the write beside the game never ends on its own here
                .watches = true,
                .finish =
                    [&] {
                        writing = false;
                        log.push_back("waited");
                    }});
    loader.add(photos.stage());
    loader.finishNow();
    ASSERT_EQ(log.size(), 704u);
    EXPECT_EQ(log[699], "rows");
    EXPECT_EQ(log[700], "waited");
    EXPECT_EQ(log[701], "photos");
    EXPECT_FALSE(loader.active());
    EXPECT_DOUBLE_EQ(loader.progress(), 1.0);
    EXPECT_EQ(engine().timers().pending(), timersBefore);
    EXPECT_EQ(frame(), Frames{});
}

// A stage's own figure counts while it has work; the loader's is the mean.
TEST_F(FrameLoaderTest, ProgressIsTheMeanOfTheStagesFigures) {
    int rowsLeft = 4, photosLeft = 2;
    FrameLoader loader(engine());
    loader.add({.name = "rows",
                .pending = [&] { return rowsLeft > 0; },
                .slice = [&] { --rowsLeft; },
                .progress = [&] { return (4 - rowsLeft) / 4.0; }});
    loader.add({.name = "photos", .pending = [&] { return photosLeft > 0; }, .slice = [&] { --photosLeft; }});
    EXPECT_DOUBLE_EQ(loader.progress(), 0.0);
    frame();
    frame();
    frame();
    EXPECT_DOUBLE_EQ(loader.progress(), 0.5 * 0.5);
    frame();
    frame();
    EXPECT_DOUBLE_EQ(loader.progress(), 0.5);
    frame();
    frame();
    EXPECT_DOUBLE_EQ(loader.progress(), 1.0);
}
