#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/display/display_object.hpp"
#include "engine/platform/clock.hpp"
#include "engine/platform/logger.hpp"
#include "engine/platform/random.hpp"

namespace eng {

// What an emitter does, as read from a particle definition file:
//
//   {
//     "texture": "particle_star.png",        image in the resource root
//     "maxParticles": 60,                    alive at once
//     "duration": -1,                        seconds of emission; -1 = without end
//     "emissionRate": 80,                    per second; absent = maxParticles / lifetime
//     "positionVariance": {"x": 20, "y": 10},  birth within ± these of the emitter
//     "angle": 90, "angleVariance": 180,     degrees; 0 = right, 90 = up the screen
//     "speed": 80, "speedVariance": 40,      content units per second
//     "gravity": {"x": 0, "y": 60},          units per second²; positive y pulls down
//     "lifetime": 0.9, "lifetimeVariance": 0.3,            seconds
//     "startColor": [r, g, b, a], "startColorVariance": [r, g, b, a],   0–1 scale
//     "finishColor": [r, g, b, a], "finishColorVariance": [r, g, b, a],
//     "startSize": 14, "startSizeVariance": 6,              content units
//     "finishSize": 2, "finishSizeVariance": 1,
//     "rotationStart": 0, "rotationStartVariance": 180,     degrees
//     "rotationEnd": 270, "rotationEndVariance": 90,
//     "blendAdditive": true
//   }
//
// Every field is optional. A variance v gives a value uniformly within ± v.
struct EmitterDefinition {
    std::string texture = "particle_star.png";
    int maxParticles = 50;
    double duration = -1;
    std::optional<double> emissionRate;
    double positionVarianceX = 0, positionVarianceY = 0;
    double angle = 90, angleVariance = 180;
    double speed = 60, speedVariance = 0;
    double gravityX = 0, gravityY = 0;
    double lifetime = 1, lifetimeVariance = 0;
    Color startColor{1, 1, 1, 1}, startColorVariance{0, 0, 0, 0};
    Color finishColor{1, 1, 1, 0}, finishColorVariance{0, 0, 0, 0};
    double startSize = 10, startSizeVariance = 0;
    double finishSize = 10, finishSizeVariance = 0;
    double rotationStart = 0, rotationStartVariance = 0;
    double rotationEnd = 0, rotationEndVariance = 0;
    BlendMode blend = BlendMode::Normal;

    // Particles per second actually used.
    double effectiveEmissionRate() const;

    // A field of the wrong type is an error (the files are ours, so a typo
    // should show at once rather than as odd-looking stars).
    static std::optional<EmitterDefinition> fromJson(const nlohmann::json& j, std::string* error = nullptr);
    static std::optional<EmitterDefinition> parse(std::string_view jsonText, std::string* error = nullptr);
};

// A particle emitter. Particles live in the emitter's own coordinates, so
// moving the emitter moves the stars already in flight with it. The
// simulation follows the frame time handed to update() (the engine's clock),
// so a fake clock gives the same particles every run for one stream of
// chance (and on every build: see Random).
class Emitter : public DisplayObject {
public:
    Emitter(Graphics& graphics, const Clock& clock, Logger& log, EmitterDefinition def, Random random = Random(1));

    // Changes take effect for particles born from then on (a different
    // texture from the next frame drawn).
    EmitterDefinition& definition() { return def_; }
    const EmitterDefinition& definition() const { return def_; }

    // Starts emitting now for the definition's duration; a running emission
    // starts over. Particles already in flight carry on.
    void start();
    // Stops emitting; particles in flight live out their lives.
    void stop();
    bool isEmitting() const { return emitting_; }
    // For a player who asked for less motion: no particle is made, and those
    // in flight go at once, whatever the definition says.
    void setStill(bool on);
    bool still() const { return still_; }

    std::size_t particleCount() const { return particles_.size(); }
    struct Stats {
        std::uint64_t born = 0;
        std::uint64_t freed = 0;
    };
    const Stats& stats() const { return stats_; }

    const char* typeName() const override { return "emitter"; }
    bool containsPoint(double, double) const override { return false; }
    void update(std::int64_t nowMs) override;
    void draw(DrawContext& ctx, const Affine& world, double alpha) override;

private:
    struct Particle {
        double x0, y0, vx, vy;  // at birth, emitter coordinates
        double age, life;       // seconds
        Color c0, c1;
        double size0, size1, rot0, rot1;
    };
    void spawn(double ageSeconds);
    void ensureTexture();
    double vary(double value, double variance);
    Color varyColor(const Color& c, const Color& v);

    Graphics& graphics_;
    const Clock& clock_;
    Logger& log_;
    EmitterDefinition def_;
    Random rng_;
    std::vector<Particle> particles_;
    std::vector<Vertex> vertices_;  // reused between frames
    bool emitting_ = false;
    bool still_ = false;
    std::int64_t startMs_ = 0;
    std::optional<std::int64_t> lastMs_;
    double pending_ = 0;  // fraction of a particle owed by the emission rate
    std::shared_ptr<Texture> texture_;
    std::string textureName_;
    bool loggedMissing_ = false;
    Stats stats_;
};

// setStill on every emitter of a tree.
void setEmittersStill(DisplayObject& root, bool on);

}  // namespace eng
