#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace eng {

// A sound the mixer can play: either decoded whole into memory (short
// effects) or streamed from its file while it plays (music).
class AudioClip {
public:
    enum class Kind { Loaded, Streamed };
    virtual ~AudioClip() = default;
    AudioClip(const AudioClip&) = delete;
    AudioClip& operator=(const AudioClip&) = delete;

    // The resource name it was loaded by, e.g. "SFX/DingNot.mp3".
    const std::string& name() const { return name_; }
    Kind kind() const { return kind_; }

protected:
    AudioClip(std::string name, Kind kind) : name_(std::move(name)), kind_(kind) {}

private:
    std::string name_;
    Kind kind_;
};

// Shared by whoever keeps the sound and by the mixer while it plays it, so a
// caller may drop its handle while the sound is still sounding.
using SoundHandle = std::shared_ptr<const AudioClip>;

// How a playback ended: it reached its end, or something cut it off (a stop,
// or another sound played on its channel).
enum class PlaybackEnd { Completed, StoppedEarly };

// Called once per playback, always on the game's thread from pump(), never
// from inside another mixer call.
using PlaybackHandler = std::function<void(int channel, PlaybackEnd end)>;

// The phone's audio mixer: numbered channels 1..channelCount(), each playing
// one sound at a time with its own volume (0 to 1). A channel's volume is a
// property of the channel, kept across the sounds played on it.
class AudioMixer {
public:
    virtual ~AudioMixer() = default;

    virtual int channelCount() const = 0;

    // Loads a resource (a path under the resource root) whole. A file that is
    // missing or cannot be decoded gives nothing and is logged once per call.
    virtual SoundHandle loadSound(const std::string& resourceName) = 0;
    // Opens a resource to be streamed while it plays; same failure rule.
    virtual SoundHandle loadStream(const std::string& resourceName) = 0;

    // Plays `sound` on `channel`, cutting off whatever played there. `loops`
    // counts the extra repeats: 0 plays once, -1 repeats until stopped.
    // `onComplete` (may be empty) hears how the playback ended. False, and
    // nothing plays, for a missing sound or a channel out of range.
    virtual bool play(int channel, const SoundHandle& sound, int loops, PlaybackHandler onComplete) = 0;
    // Ends the channel's playback early; its handler hears StoppedEarly.
    virtual void stop(int channel) = 0;
    virtual bool isPlaying(int channel) const = 0;

    // Sets the channel's volume at once, ending any fade on it.
    virtual void setVolume(int channel, double volume) = 0;
    // The channel's volume now (part way through a fade, when one runs).
    virtual double volume(int channel) const = 0;
    // Moves the channel's volume to `toVolume` over `ms` milliseconds; the
    // sound keeps playing.
    virtual void fade(int channel, double toVolume, std::int64_t ms) = 0;

    // Whether another app is playing audio right now, where the platform can
    // tell.
    virtual bool otherAudioIsPlaying() const = 0;
    // Our audio mixes with other apps' audio instead of interrupting it.
    virtual void setAmbientSessionMode() = 0;

    // Called by the game loop once a frame: delivers the playback handlers
    // and moves running fades along.
    virtual void pump() = 0;

protected:
    AudioMixer() = default;
};

}  // namespace eng
