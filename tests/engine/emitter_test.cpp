/*
 * Checks the particle emitter from its JSON definition to the pixels on the screen. The parser
 * tests need no engine; the others place an emitter with a fixed random seed on a stage and move
 * time on by hand with advance(). Births, deaths and live particles are then compared with rate,
 * duration and lifetime, with a small margin for how steps fall. Where the drawing matters, a
 * snapshot is read at a point converted from content units to pixels, so time must be advanced
 * after start() before there is anything to see.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/display/emitter.hpp"
#include "engine_fixture.hpp"

using namespace eng;

namespace {

// A failed parse is recorded with EXPECT and a default definition is returned, so the calling test
// goes on and may report further failures that follow from the first.
EmitterDefinition readDefinition(const std::string& name) {
    std::ifstream in(std::string(PLUMORA_TEST_RESOURCES) + "/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string error;
    auto def = EmitterDefinition::parse(ss.str(), &error);
    EXPECT_TRUE(def) << name << ": " << error;
    return def.value_or(EmitterDefinition{});
}

// Bright pixels of a frame: counts per quadrant around a centre pixel.
struct Spread {
    int quadrant[4] = {0, 0, 0, 0};
    int total = 0;
};
// The index adds 1 for the right half and 2 for the rows from cy on, so 0 and 3 lie diagonally
// opposite. A pixel counts only with red of at least 150 and green of at least 120; the sky at
// (41, 75, 160) fails both.
Spread brightAround(const PixelBuffer& p, int cx, int cy) {
    Spread s;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const auto* px = p.at(x, y);
            if (px[0] < 150 || px[1] < 120) continue;  // yellowish white, not the blue behind
            ++s.total;
            ++s.quadrant[(x >= cx ? 1 : 0) + (y >= cy ? 2 : 0)];
        }
    return s;
}

}  // namespace

TEST(EmitterDefinition, ReadsEveryFieldAndDerivesTheRate) {
    auto def = EmitterDefinition::parse(R"({
        "texture": "dot.png", "maxParticles": 30, "duration": 0.5,
        "positionVariance": {"x": 12, "y": 4}, "angle": 45, "angleVariance": 10,
        "speed": 100, "speedVariance": 20, "gravity": {"x": 1, "y": 50},
        "lifetime": 1.5, "lifetimeVariance": 0.5,
        "startColor": [1, 0.5, 0, 1], "startColorVariance": [0, 0.1, 0, 0],
        "finishColor": [0, 0, 1, 0], "finishColorVariance": [0.1, 0, 0, 0],
        "startSize": 12, "startSizeVariance": 3, "finishSize": 2, "finishSizeVariance": 1,
        "rotationStart": 10, "rotationStartVariance": 5, "rotationEnd": 90, "rotationEndVariance": 15,
        "blendAdditive": true })");
    ASSERT_TRUE(def);
    EXPECT_EQ(def->texture, "dot.png");
    EXPECT_EQ(def->maxParticles, 30);
    EXPECT_DOUBLE_EQ(def->duration, 0.5);
    EXPECT_DOUBLE_EQ(def->positionVarianceX, 12);
    EXPECT_DOUBLE_EQ(def->positionVarianceY, 4);
    EXPECT_DOUBLE_EQ(def->gravityY, 50);
    EXPECT_FLOAT_EQ(def->startColor.g, 0.5f);
    EXPECT_FLOAT_EQ(def->finishColorVariance.r, 0.1f);
    EXPECT_DOUBLE_EQ(def->rotationEndVariance, 15);
    EXPECT_EQ(def->blend, BlendMode::Additive);
    EXPECT_DOUBLE_EQ(def->effectiveEmissionRate(), 20);  // 30 alive over 1.5 s lives
    // A rate set by hand wins over the derived one, although maxParticles and lifetime are still
    // 30 and 1.5.
    def->emissionRate = 7;
    EXPECT_DOUBLE_EQ(def->effectiveEmissionRate(), 7);
}

TEST(EmitterDefinition, RejectsWrongTypesAndBrokenJson) {
    // The cases cover a string for a number, a number for a point, a colour with three parts
    // instead of four, a number for a boolean, a root that is no object, and text that is not
    // JSON.
    const char* bad[] = {R"({"speed": "fast"})",    R"({"gravity": 3})", R"({"startColor": [1, 1, 1]})",
                         R"({"blendAdditive": 1})", R"([1, 2])",         "{ nope"};
    for (const char* text : bad) {
        std::string error;
        EXPECT_FALSE(EmitterDefinition::parse(text, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
    // Every field may be left out. The duration then is -1, which means emitting without end.
    auto empty = EmitterDefinition::parse("{}");
    ASSERT_TRUE(empty);
    EXPECT_DOUBLE_EQ(empty->duration, -1);
}

TEST(EmitterDefinition, GameDefinitionsLoad) {
    for (const char* name : {"part_air_stars.json", "part_wdemitter.json"}) {
        auto def = readDefinition(name);
        EXPECT_GT(def.maxParticles, 0) << name;
        EXPECT_DOUBLE_EQ(def.duration, -1) << name;
        EXPECT_GT(def.effectiveEmissionRate(), 0) << name;
    }
}

class EmitterTest : public EngineFixture {
protected:
    // At 100 births a second and lives of 0.3 seconds, about 30 particles are alive at once, far
    // below the cap of 1000. The duration keeps its default of -1, so a test that needs an end
    // must set one.
    EmitterDefinition quick() {
        EmitterDefinition d;
        d.maxParticles = 1000;
        d.emissionRate = 100;
        d.lifetime = 0.3;
        d.speed = 50;
        d.startSize = 8;
        return d;
    }
    // The layer owns the emitter and the reference is only borrowed: it must not be used after the
    // emitter is removed. The fixed seed gives the same particles in every run.
    Emitter& place(EmitterDefinition d) {
        auto& e = stage().topLayer().add<Emitter>(engine().graphics(), engine().clock(), engine().log(), std::move(d),
                                                  Random(7));
        e.x = 160;
        e.y = 240;
        return e;
    }
};

TEST_F(EmitterTest, NeverHoldsMoreThanMaxParticles) {
    auto d = quick();
    d.maxParticles = 20;
    d.emissionRate = 1000;
    d.lifetime = 5;
    auto& e = place(d);
    e.start();
    std::size_t most = 0;
    // 60 steps of 16 ms make 0.96 seconds, in which the rate asks for about 960 births. As lives
    // last 5 seconds, no place becomes free and born must stay at exactly 20.
    for (int i = 0; i < 60; ++i) {
        advance(16);
        most = std::max(most, e.particleCount());
    }
    EXPECT_EQ(most, 20u);
    EXPECT_EQ(e.stats().born, 20u) << "births at the cap are dropped, not queued";
}

TEST_F(EmitterTest, EmitsAtItsRateForItsDurationThenFreesEveryParticle) {
    auto d = quick();
    d.duration = 0.5;
    auto& e = place(d);
    e.start();
    advance(250);
    EXPECT_TRUE(e.isEmitting());
    advance(250);
    EXPECT_FALSE(e.isEmitting());
    const auto born = e.stats().born;
    EXPECT_NEAR(static_cast<double>(born), 50, 1);  // 100 a second for half a second
    advance(100);
    EXPECT_EQ(e.stats().born, born) << "no births after the duration";
    EXPECT_GT(e.particleCount(), 0u) << "those in flight live on";
    // The last births are at about 0.5 seconds and live 0.3 seconds. Now, at 0.9 seconds, all must
    // be gone, and as many freed as were born.
    advance(300);  // longer than any life
    EXPECT_EQ(e.particleCount(), 0u);
    EXPECT_EQ(e.stats().freed, born);
}

TEST_F(EmitterTest, EndlessEmissionGoesOnUntilStopped) {
    auto& e = place(quick());  // duration -1
    e.start();
    advance(10000);
    EXPECT_TRUE(e.isEmitting());
    EXPECT_NEAR(static_cast<double>(e.stats().born), 1000, 2);
    // Steady state: about rate × lifetime alive.
    EXPECT_NEAR(static_cast<double>(e.particleCount()), 30, 3);
    e.stop();
    advance(400);
    EXPECT_EQ(e.particleCount(), 0u);
    // Starting again after a quiet spell owes nothing for the quiet time.
    advance(5000);
    const auto before = e.stats().born;
    // 100 ms at 100 a second gives 10 births. If the 5 quiet seconds were counted as owed, some
    // 500 more would appear at once.
    e.start();
    advance(100);
    EXPECT_NEAR(static_cast<double>(e.stats().born - before), 10, 1);
}

TEST_F(EmitterTest, RestartingABurstUsesTheNewDuration) {
    auto d = quick();
    d.duration = 0.2;
    auto& e = place(d);
    e.start();
    advance(500);
    EXPECT_FALSE(e.isEmitting());
    // The definition is changed in place, and start() begins a new run with it. At 800 ms the old
    // 0.2 seconds would long be over; at 1100 ms the new full second is.
    e.definition().duration = 1;
    e.start();
    advance(800);
    EXPECT_TRUE(e.isEmitting());
    advance(300);
    EXPECT_FALSE(e.isEmitting());
}

TEST_F(EmitterTest, StarBurstSpreadsInEveryDirectionAndIsGoneAfterwards) {
    auto def = readDefinition("part_air_stars.json");
    def.maxParticles = 60;
    def.duration = 0.5;
    def.positionVarianceX = 20;
    def.positionVarianceY = 10;
    // A dark blue sky behind the stars keeps the background out of the count of bright pixels.
    auto& sky = stage().backgroundLayer().add<Rect>(400, 700);
    sky.fill = Color::rgb255(41, 75, 160);
    sky.x = 160;
    sky.y = 240;
    auto& e = place(def);
    e.start();
    advance(450);  // mid-flight
    const auto frame = host.snapshot();
    const double scale = engine().viewport().scale;
    double cxPx, cyPx;
    engine().viewport().contentToPixels().apply(160, 240, cxPx, cyPx);
    const auto s = brightAround(frame, static_cast<int>(cxPx), static_cast<int>(cyPx));
    for (int q = 0; q < 4; ++q) EXPECT_GT(s.quadrant[q], 20) << "quadrant " << q;
    // The limit is an area: 100 square content units, turned into pixels by the square of the
    // scale, so it holds at any screen size.
    EXPECT_GT(s.total, 400 * scale * scale / 4);
    if (const char* dir = std::getenv("PLUMORA_SHOT_DIR")) host.screenshot(std::string(dir) + "/stars.png");
    advance(2000);
    EXPECT_EQ(e.particleCount(), 0u);
    // Only the total is of interest here, so the centre given to brightAround does not matter.
    EXPECT_EQ(brightAround(host.snapshot(), 0, 0).total, 0);
}

TEST_F(EmitterTest, MissingParticleImageDrawsSoftSquaresAndSaysSoOnce) {
    auto d = quick();
    d.texture = "no_such_particle.png";
    d.startSize = 20;
    d.speed = 0;
    d.finishColor = {1, 1, 1, 1};
    auto& e = place(d);
    e.start();
    advance(100);
    host.snapshot();
    advance(100);
    // A second frame after more births gives the drawing another chance to report the missing
    // image. The name must still be in the log only once.
    const auto frame = host.snapshot();
    double cxPx, cyPx;
    engine().viewport().contentToPixels().apply(160, 240, cxPx, cyPx);
    EXPECT_GT(frame.at(static_cast<int>(cxPx), static_cast<int>(cyPx))[0], 100);
    int mentions = 0;
    for (const auto& l : host.log().lines())
        if (l.find("no_such_particle.png") != std::string::npos) ++mentions;
    EXPECT_EQ(mentions, 1);
}

TEST_F(EmitterTest, ParticlesFollowTheEmitterAndRemovingItFreesThem) {
    auto d = quick();
    d.speed = 0;
    d.startSize = d.finishSize = 10;
    d.finishColor = {1, 1, 1, 1};
    auto& e = place(d);
    e.start();
    advance(100);
    // No time is advanced between the move and the snapshot, so a bright pixel at x = 40 can only
    // be a particle born while the emitter stood at 160.
    e.x = 40;  // stars in flight move along
    const auto frame = host.snapshot();
    double px, py;
    engine().viewport().contentToPixels().apply(40, 240, px, py);
    EXPECT_GT(frame.at(static_cast<int>(px), static_cast<int>(py))[0], 200);
    // The handle is taken before the removal, as e must not be touched after it. It then tests
    // false, which shows that the emitter is gone.
    auto h = e.handle<Emitter>();
    e.removeSelf();
    EXPECT_FALSE(h);
    advance(100);  // nothing left to update
}

// Less motion: a still emitter shows nothing, those in flight go at once, and
// nothing is owed when it moves again: it starts from that moment.
TEST_F(EmitterTest, AStillEmitterShowsNothingUntilItMovesAgain) {
    auto& e = place(quick());
    e.start();
    advance(100);
    ASSERT_GT(e.particleCount(), 0u);
    setEmittersStill(stage().root(), true);
    EXPECT_TRUE(e.still());
    EXPECT_EQ(e.particleCount(), 0u);
    e.definition().maxParticles = 5000;  // a screen's own settings change nothing
    e.start();
    advance(500);
    EXPECT_EQ(e.particleCount(), 0u);
    const auto born = e.stats().born;
    setEmittersStill(stage().root(), false);
    advance(16);
    // 16 ms at 100 a second is 1.6 births, so 3 leaves room for rounding. Paying back the 500
    // still milliseconds would have given about 50.
    EXPECT_LE(e.stats().born - born, 3u);
    advance(100);
    EXPECT_GT(e.particleCount(), 0u);
}
