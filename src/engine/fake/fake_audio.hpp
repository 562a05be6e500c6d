#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/platform/audio.hpp"

namespace eng {

// The mixer for tests: plays nothing, records every call, and lets the test
// decide when a playback ends. Fades take effect at once. Like the real
// mixer, the handler of a stopped or cut-off playback runs from pump(), never
// inside the call that stopped it; finish() is the test's own hand and runs
// the handler at once.
class FakeAudioMixer final : public AudioMixer {
public:
    struct Load {
        std::string name;
        AudioClip::Kind kind;
    };
    struct Play {
        int channel;
        std::string name;
        AudioClip::Kind kind;
        int loops;
    };
    struct VolumeSet {
        int channel;
        double volume;
    };
    struct Fade {
        int channel;
        double toVolume;
        std::int64_t ms;
    };

    explicit FakeAudioMixer(int channels = 9);

    int channelCount() const override { return channels_; }
    SoundHandle loadSound(const std::string& resourceName) override;
    SoundHandle loadStream(const std::string& resourceName) override;
    bool play(int channel, const SoundHandle& sound, int loops, PlaybackHandler onComplete) override;
    void stop(int channel) override;
    bool isPlaying(int channel) const override;
    void setVolume(int channel, double volume) override;
    double volume(int channel) const override;
    void fade(int channel, double toVolume, std::int64_t ms) override;
    bool otherAudioIsPlaying() const override { return otherAudio; }
    void setAmbientSessionMode() override;
    void pump() override;

    // --- The test's side ---------------------------------------------------
    // What otherAudioIsPlaying() answers.
    bool otherAudio = false;
    // Names that load as nothing, as a missing file would.
    std::set<std::string> missing;

    // Ends the channel's playback as `end` says, running its handler now.
    // False when nothing plays there.
    bool finish(int channel, PlaybackEnd end);
    // Name of what the channel plays, if anything.
    std::optional<std::string> nowPlaying(int channel) const;

    const std::vector<Load>& loads() const { return loads_; }
    const std::vector<Play>& plays() const { return plays_; }
    const std::vector<VolumeSet>& volumeSets() const { return volumeSets_; }
    const std::vector<Fade>& fades() const { return fades_; }
    const std::vector<int>& stops() const { return stops_; }
    int ambientModeCalls() const { return ambientModeCalls_; }
    // Every call in order, one line each ("play 1 MUS/x.mp3 loops=0",
    // "fade 1 0.5 200ms", "volume 5 0.5", "stop 1", "load SFX/y.wav",
    // "stream MUS/x.mp3", "ambient"), for tests that care about order.
    const std::vector<std::string>& calls() const { return calls_; }
    void clearRecords();

private:
    struct Playback {
        SoundHandle sound;
        PlaybackHandler onComplete;
    };
    bool valid(int channel) const { return channel >= 1 && channel <= channels_; }
    SoundHandle load(const std::string& name, AudioClip::Kind kind);
    // Takes the channel's playback off it; its handler hears StoppedEarly at
    // the next pump.
    void cutOff(int channel);

    int channels_;
    std::map<int, Playback> playing_;
    std::map<int, double> volumes_;
    std::vector<std::pair<int, PlaybackHandler>> stoppedHandlers_;
    std::vector<Load> loads_;
    std::vector<Play> plays_;
    std::vector<VolumeSet> volumeSets_;
    std::vector<Fade> fades_;
    std::vector<int> stops_;
    std::vector<std::string> calls_;
    int ambientModeCalls_ = 0;
};

}  // namespace eng
