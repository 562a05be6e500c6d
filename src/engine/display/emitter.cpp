/*
 * Simulates and draws a particle emitter whose settings are read from JSON. A particle stores the
 * values drawn at its birth plus its age, and drawing works out position, size, colour and turn
 * from that age, so the motion does not depend on how many frames ran. Starting opens a time
 * window, each update ages the living particles and turns the elapsed part of that window into
 * births, and drawing sends the result as one batch of triangles. The times given to updates must
 * count from the same origin as the clock read on starting, because the two are compared directly.
 */
#include "engine/display/emitter.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace eng {

namespace {

// Thrown by the field readers below and caught in fromJson, which turns it into an error text, so
// bad input reaches callers as an empty result.
struct BadField {
    std::string message;
};

// A missing or null field gives the fallback; a field of another type is an error, not a fallback.
double number(const nlohmann::json& j, const char* key, double fallback) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return fallback;
    if (!it->is_number()) throw BadField{fmt::format("\"{}\" must be a number", key)};
    return it->get<double>();
}

// x and y are read separately, so an object holding only x leaves y as it was.
void pair(const nlohmann::json& j, const char* key, double& x, double& y) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return;
    if (!it->is_object()) throw BadField{fmt::format("\"{}\" must be an object with x and y", key)};
    x = number(*it, "x", x);
    y = number(*it, "y", y);
}

// Parts are written as they are read, so a bad third entry leaves the first two changed; fromJson
// then drops the whole definition. Values outside 0..1 are let in here and clamped in varyColor.
void color(const nlohmann::json& j, const char* key, Color& c) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return;
    if (!it->is_array() || it->size() != 4) throw BadField{fmt::format("\"{}\" must be a list of four numbers", key)};
    float* parts[4] = {&c.r, &c.g, &c.b, &c.a};
    for (std::size_t i = 0; i < 4; ++i) {
        if (!(*it)[i].is_number()) throw BadField{fmt::format("\"{}\" must be a list of four numbers", key)};
        *parts[i] = static_cast<float>((*it)[i].get<double>());
    }
}

float clamp01(double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); }

// A soft-edged square: what particles look like when their image is missing.
PixelBuffer softSquare() {
    constexpr int n = 16;
    PixelBuffer p;
    p.width = p.height = n;
    p.rgba.assign(n * n * 4, 255);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Distance from the centre, 0 to 1, measured at pixel centres. From the border inwards
            // alpha runs 39, 119, 199 and then 255, while the colour stays white.
            const double dx = std::abs(x + 0.5 - n / 2.0) / (n / 2.0);
            const double dy = std::abs(y + 0.5 - n / 2.0) / (n / 2.0);
            const double edge = 1 - std::max(dx, dy);
            p.at(x, y)[3] = static_cast<std::uint8_t>(std::clamp(edge * 2.5, 0.0, 1.0) * 255);
        }
    return p;
}

}  // namespace

// A missing, zero or negative rate is derived so that a steady stream just fills the limit: 100
// particles living 2 s give 50 births a second. With no positive lifetime either, nothing is born.
double EmitterDefinition::effectiveEmissionRate() const {
    if (emissionRate && *emissionRate > 0) return *emissionRate;
    if (lifetime > 0) return maxParticles / lifetime;
    return 0;
}

// Fields that are absent keep the defaults of a fresh definition. The first bad field ends the
// reading, and error may be null when the caller needs no reason.
std::optional<EmitterDefinition> EmitterDefinition::fromJson(const nlohmann::json& j, std::string* error) {
    if (!j.is_object()) {
        if (error) *error = "a particle definition must be a JSON object";
        return std::nullopt;
    }
    EmitterDefinition d;
    try {
        if (auto it = j.find("texture"); it != j.end() && !it->is_null()) {
            if (!it->is_string()) throw BadField{"\"texture\" must be a file name"};
            d.texture = it->get<std::string>();
        }
        // Within int before the conversion: a larger double would not fit.
        d.maxParticles = static_cast<int>(
            std::clamp(number(j, "maxParticles", d.maxParticles), 0.0, double(std::numeric_limits<int>::max())));
        d.duration = number(j, "duration", d.duration);
        // Presence is checked here because an unset rate must stay empty for effectiveEmissionRate
        // to derive one; the fallback of 0 is never used.
        if (auto it = j.find("emissionRate"); it != j.end() && !it->is_null())
            d.emissionRate = number(j, "emissionRate", 0);
        pair(j, "positionVariance", d.positionVarianceX, d.positionVarianceY);
        d.angle = number(j, "angle", d.angle);
        d.angleVariance = number(j, "angleVariance", d.angleVariance);
        d.speed = number(j, "speed", d.speed);
        d.speedVariance = number(j, "speedVariance", d.speedVariance);
        pair(j, "gravity", d.gravityX, d.gravityY);
        d.lifetime = number(j, "lifetime", d.lifetime);
        d.lifetimeVariance = number(j, "lifetimeVariance", d.lifetimeVariance);
        color(j, "startColor", d.startColor);
        color(j, "startColorVariance", d.startColorVariance);
        color(j, "finishColor", d.finishColor);
        color(j, "finishColorVariance", d.finishColorVariance);
        d.startSize = number(j, "startSize", d.startSize);
        d.startSizeVariance = number(j, "startSizeVariance", d.startSizeVariance);
        d.finishSize = number(j, "finishSize", d.finishSize);
        d.finishSizeVariance = number(j, "finishSizeVariance", d.finishSizeVariance);
        d.rotationStart = number(j, "rotationStart", d.rotationStart);
        d.rotationStartVariance = number(j, "rotationStartVariance", d.rotationStartVariance);
        d.rotationEnd = number(j, "rotationEnd", d.rotationEnd);
        d.rotationEndVariance = number(j, "rotationEndVariance", d.rotationEndVariance);
        if (auto it = j.find("blendAdditive"); it != j.end() && !it->is_null()) {
            if (!it->is_boolean()) throw BadField{"\"blendAdditive\" must be true or false"};
            d.blend = it->get<bool>() ? BlendMode::Additive : BlendMode::Normal;
        }
    } catch (const BadField& e) {
        if (error) *error = e.message;
        return std::nullopt;
    }
    return d;
}

std::optional<EmitterDefinition> EmitterDefinition::parse(std::string_view text, std::string* error) {
    // The false argument makes the parser return a discarded value on a syntax error instead of
    // throwing.
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) {
        if (error) *error = "not valid JSON";
        return std::nullopt;
    }
    return fromJson(j, error);
}

Emitter::Emitter(Graphics& graphics, const Clock& clock, Logger& log, EmitterDefinition def, Random random)
    : graphics_(graphics), clock_(clock), log_(log), def_(std::move(def)), rng_(random) {}

void Emitter::start() {
    emitting_ = true;
    startMs_ = clock_.millisSinceLaunch();
    // An emitter never updated yet counts its time from here.
    if (!lastMs_) lastMs_ = startMs_;
    // The fraction of a birth left by an earlier run is dropped, while particles still alive carry
    // on.
    pending_ = 0;
}

// Only births end; update goes on ageing the living particles until they die.
void Emitter::stop() { emitting_ = false; }

// A zero variance takes no random number, so changing one from zero shifts every later draw of the
// sequence.
double Emitter::vary(double value, double variance) {
    if (variance == 0) return value;
    return value + variance * rng_.real(-1.0, 1.0);
}

Color Emitter::varyColor(const Color& c, const Color& v) {
    return {clamp01(vary(c.r, v.r)), clamp01(vary(c.g, v.g)), clamp01(vary(c.b, v.b)), clamp01(vary(c.a, v.a))};
}

void Emitter::spawn(double age) {
    Particle p;
    p.life = vary(def_.lifetime, def_.lifetimeVariance);
    // Beyond skipping short lives, this keeps life above zero for every stored particle, which
    // draw relies on when it divides by it.
    if (p.life <= 0 || age >= p.life) {
        // Born and gone within the frame.
        ++stats_.born;
        ++stats_.freed;
        return;
    }
    p.age = age;
    p.x0 = vary(0, def_.positionVarianceX);
    p.y0 = vary(0, def_.positionVarianceY);
    const double a = vary(def_.angle, def_.angleVariance) * M_PI / 180.0;
    const double s = vary(def_.speed, def_.speedVariance);
    p.vx = s * std::cos(a);
    p.vy = -s * std::sin(a);  // up the screen is negative y
    p.c0 = varyColor(def_.startColor, def_.startColorVariance);
    p.c1 = varyColor(def_.finishColor, def_.finishColorVariance);
    // The variance can push a size below zero, which would turn the quad inside out.
    p.size0 = std::max(0.0, vary(def_.startSize, def_.startSizeVariance));
    p.size1 = std::max(0.0, vary(def_.finishSize, def_.finishSizeVariance));
    p.rot0 = vary(def_.rotationStart, def_.rotationStartVariance);
    p.rot1 = vary(def_.rotationEnd, def_.rotationEndVariance);
    particles_.push_back(p);
    ++stats_.born;
}

void Emitter::update(std::int64_t nowMs) {
    // Time is still followed while held still, so letting go does not bring one huge step.
    if (still_) {
        lastMs_ = nowMs;
        return;
    }
    if (!lastMs_) {
        lastMs_ = nowMs;
        return;
    }
    const std::int64_t prev = *lastMs_;
    if (nowMs <= prev) return;
    lastMs_ = nowMs;
    const double dt = (nowMs - prev) / 1000.0;

    // Age everything; the dead are freed at once (order does not matter).
    for (std::size_t i = 0; i < particles_.size();) {
        particles_[i].age += dt;
        if (particles_[i].age >= particles_[i].life) {
            // The last particle takes the freed place and has not been aged yet, so the index
            // stays put.
            particles_[i] = particles_.back();
            particles_.pop_back();
            ++stats_.freed;
        } else {
            ++i;
        }
    }

    if (!emitting_) return;
    const bool endless = def_.duration < 0;
    const std::int64_t endMs =
        endless ? nowMs : startMs_ + static_cast<std::int64_t>(std::llround(def_.duration * 1000));
    // Births count only where the frame overlaps the emission window. With a frame from 1000 to
    // 1050 ms, a start at 1010 and a duration of 0.02 s, that is 1010 to 1030.
    const std::int64_t from = std::max(prev, startMs_);
    const std::int64_t to = std::min(nowMs, endMs);
    const double rate = def_.effectiveEmissionRate();
    if (to > from && rate > 0) {
        // Fractions carry over: at 50 births a second a 16 ms frame adds 0.8, so the first frame
        // makes none and the second, at 1.6, makes one and keeps 0.6.
        pending_ += rate * (to - from) / 1000.0;
        // Births older than the longest life are over before this frame:
        // counted, never made. After a long idle jump that is nearly all of
        // them, and the few still alive look as if every frame had run.
        const double stillAlive = rate * (def_.lifetime + std::abs(def_.lifetimeVariance)) + 1;
        // At a rate of 10 with a lifetime of 2 and a variance of 0.5 the bound is 26, so 1000
        // pending births become 974 counted and 26 to make.
        if (pending_ > stillAlive) {
            const auto gone = static_cast<std::uint64_t>(pending_ - stillAlive);
            stats_.born += gone;
            stats_.freed += gone;
            pending_ -= static_cast<double>(gone);
        }
        const auto cap = static_cast<std::size_t>(std::max(0, def_.maxParticles));
        while (pending_ >= 1) {
            pending_ -= 1;
            // Spread births over the frame so a burst does not come in rings.
            const double bornAt = to / 1000.0 - pending_ / rate;
            // The oldest birth comes first: five at 100 a second get ages of 40, 30, 20, 10 and 0
            // ms. At the limit a birth is dropped, not kept for later.
            if (particles_.size() < cap) spawn(std::max(0.0, nowMs / 1000.0 - bornAt));
        }
    }
    // Checked after the births, so the frame that passes the end still makes those due before it.
    if (!endless && nowMs >= endMs) emitting_ = false;
}

void Emitter::ensureTexture() {
    if (texture_ && textureName_ == def_.texture) return;
    // The name is noted before loading, so a missing image is not looked for again on each draw
    // once the soft square stands in.
    textureName_ = def_.texture;
    if (auto img = graphics_.loadImage(def_.texture)) {
        texture_ = img->texture;
        return;
    }
    if (!loggedMissing_) {
        log_.line(fmt::format("particle image {} is missing; drawing soft squares", def_.texture));
        loggedMissing_ = true;
    }
    texture_ = graphics_.textureFromPixels(softSquare());
}

void Emitter::draw(DrawContext& ctx, const Affine& world, double alpha) {
    if (particles_.empty()) return;
    ensureTexture();
    if (!texture_) return;
    const Affine m = ctx.contentToPixels * world;
    vertices_.clear();
    vertices_.reserve(particles_.size() * 6);
    for (const Particle& p : particles_) {
        const double t = std::clamp(p.age / p.life, 0.0, 1.0);
        const double size = p.size0 + (p.size1 - p.size0) * t;
        if (size <= 0) continue;
        auto mix = [t](float a, float b) { return static_cast<float>(a + (b - a) * t); };
        Color c{mix(p.c0.r, p.c1.r), mix(p.c0.g, p.c1.g), mix(p.c0.b, p.c1.b),
                static_cast<float>(mix(p.c0.a, p.c1.a) * alpha)};
        if (c.a <= 0) continue;
        // Constant acceleration in closed form: a start speed of -100 with gravity 200 puts a
        // particle at -25 after half a second.
        const double px = p.x0 + p.vx * p.age + 0.5 * def_.gravityX * p.age * p.age;
        const double py = p.y0 + p.vy * p.age + 0.5 * def_.gravityY * p.age * p.age;
        const double rot = p.rot0 + (p.rot1 - p.rot0) * t;
        const Affine q = m * Affine::make(px, py, 1, 1, rot);
        const double h = size / 2;
        auto vtx = [&](double lx, double ly, float u, float v) {
            double ox, oy;
            q.apply(lx, ly, ox, oy);
            return Vertex{static_cast<float>(ox), static_cast<float>(oy), c, u, v};
        };
        // The corners lie around the local origin, so the particle turns about its own centre. Two
        // triangles share the diagonal from top left to bottom right.
        const Vertex tl = vtx(-h, -h, 0, 0), tr = vtx(h, -h, 1, 0), br = vtx(h, h, 1, 1), bl = vtx(-h, h, 0, 1);
        vertices_.insert(vertices_.end(), {tl, tr, br, tl, br, bl});
    }
    if (!vertices_.empty()) ctx.graphics.drawTriangles(vertices_, texture_.get(), def_.blend);
}

void Emitter::setStill(bool on) {
    still_ = on;
    if (on) {
        // The emitting state is left alone, so an emitter still within its duration gives births
        // again once released.
        particles_.clear();
        pending_ = 0;
    }
}

// Walks the whole tree below root, so emitters nested in groups are reached too.
void setEmittersStill(DisplayObject& root, bool on) {
    if (auto* e = dynamic_cast<Emitter*>(&root)) e->setStill(on);
    if (auto* g = dynamic_cast<Group*>(&root))
        for (auto& c : g->children()) setEmittersStill(*c, on);
}

}  // namespace eng
