/*
 * Simulates a channel mixer with maps and logs: playing_ holds what occupies each channel,
 * volumes_ the levels that were set. Stopping or replacing a playback only parks its handler in
 * stoppedHandlers_, and pump() later runs it with StoppedEarly, while finish() bypasses that list.
 * No time passes here, so a playback stays on its channel until finish(), stop() or a new play()
 * removes it.
 */
#include "engine/fake/fake_audio.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace eng {

namespace {

class FakeClip final : public AudioClip {
public:
    FakeClip(std::string name, Kind kind) : AudioClip(std::move(name), kind) {}
};

double clampVolume(double v) { return std::clamp(v, 0.0, 1.0); }

}  // namespace

FakeAudioMixer::FakeAudioMixer(int channels) : channels_(channels) {}

SoundHandle FakeAudioMixer::load(const std::string& name, AudioClip::Kind kind) {
    loads_.push_back({name, kind});
    calls_.push_back(fmt::format("{} {}", kind == AudioClip::Kind::Loaded ? "load" : "stream", name));
    // Both logs already hold the attempt, so a test can see loads of missing names too.
    if (missing.count(name) != 0) return nullptr;
    return std::make_shared<FakeClip>(name, kind);
}

SoundHandle FakeAudioMixer::loadSound(const std::string& resourceName) {
    return load(resourceName, AudioClip::Kind::Loaded);
}

SoundHandle FakeAudioMixer::loadStream(const std::string& resourceName) {
    return load(resourceName, AudioClip::Kind::Streamed);
}

bool FakeAudioMixer::play(int channel, const SoundHandle& sound, int loops, PlaybackHandler onComplete) {
    // Refused before anything is logged or cut off: with nine channels, 0 and 10 fail and running
    // playbacks are untouched.
    if (!sound || !valid(channel)) return false;
    // Must come before the assignment to playing_ below, which would overwrite the old handler
    // before it could be parked for pump().
    cutOff(channel);
    plays_.push_back({channel, sound->name(), sound->kind(), loops});
    calls_.push_back(fmt::format("play {} {} loops={}", channel, sound->name(), loops));
    playing_[channel] = Playback{sound, std::move(onComplete)};
    return true;
}

void FakeAudioMixer::cutOff(int channel) {
    auto it = playing_.find(channel);
    if (it == playing_.end()) return;
    if (it->second.onComplete) stoppedHandlers_.emplace_back(channel, std::move(it->second.onComplete));
    playing_.erase(it);
}

void FakeAudioMixer::stop(int channel) {
    // Logged even when the channel is idle or out of range; cutOff() then finds nothing to do.
    stops_.push_back(channel);
    calls_.push_back(fmt::format("stop {}", channel));
    cutOff(channel);
}

bool FakeAudioMixer::isPlaying(int channel) const { return playing_.count(channel) != 0; }

void FakeAudioMixer::setVolume(int channel, double v) {
    if (!valid(channel)) return;
    // The logs keep the raw value and volumes_ the clamped one: setting 1.5 records 1.5, but
    // volume() returns 1.0.
    volumeSets_.push_back({channel, v});
    calls_.push_back(fmt::format("volume {} {}", channel, v));
    volumes_[channel] = clampVolume(v);
}

double FakeAudioMixer::volume(int channel) const {
    auto it = volumes_.find(channel);
    // A channel whose volume was never set reads as 1.0 if it exists and as 0.0 if it does not.
    return it == volumes_.end() ? (valid(channel) ? 1.0 : 0.0) : it->second;
}

void FakeAudioMixer::fade(int channel, double toVolume, std::int64_t ms) {
    if (!valid(channel)) return;
    fades_.push_back({channel, toVolume, ms});
    calls_.push_back(fmt::format("fade {} {} {}ms", channel, toVolume, ms));
    volumes_[channel] = clampVolume(toVolume);
}

void FakeAudioMixer::setAmbientSessionMode() {
    ++ambientModeCalls_;
    calls_.push_back("ambient");
}

void FakeAudioMixer::pump() {
    // A handler may stop or play again; those land in the next pump.
    auto handlers = std::exchange(stoppedHandlers_, {});
    // Looping over the local list keeps the iteration valid when a handler calls stop() and so
    // appends to stoppedHandlers_.
    for (auto& [channel, handler] : handlers) handler(channel, PlaybackEnd::StoppedEarly);
}

bool FakeAudioMixer::finish(int channel, PlaybackEnd end) {
    auto it = playing_.find(channel);
    if (it == playing_.end()) return false;
    // Off the channel before the handler runs: it may well play the next
    // sound there.
    Playback p = std::move(it->second);
    playing_.erase(it);
    if (p.onComplete) p.onComplete(channel, end);
    return true;
}

std::optional<std::string> FakeAudioMixer::nowPlaying(int channel) const {
    auto it = playing_.find(channel);
    if (it == playing_.end()) return std::nullopt;
    return it->second.sound->name();
}

// Clears the logs alone: playbacks, volumes and handlers waiting for pump() remain.
void FakeAudioMixer::clearRecords() {
    loads_.clear();
    plays_.clear();
    volumeSets_.clear();
    fades_.clear();
    stops_.clear();
    calls_.clear();
    ambientModeCalls_ = 0;
}

}  // namespace eng
