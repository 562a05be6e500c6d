#pragma once
#include <filesystem>
#include <memory>

#include "engine/platform/audio.hpp"
#include "engine/platform/clock.hpp"
#include "engine/platform/logger.hpp"
#include "engine/platform/work_pool.hpp"

namespace eng {

// Which device the desktop mixer opens.
enum class AudioDevice {
    // The computer's sound output; without one, SDL's silent "dummy" output,
    // which still keeps time, so a track ends after its length.
    System,
    // The computer's sound output, opened beside the game once
    // openDeviceInBackground() is called (a window opens it after its first
    // picture: finding the output can take a tenth of a second). Until it is
    // open, sounds load and play as they will then: a clip is decoded when
    // the device comes, and what plays (a stream, an effect not yet stopped)
    // starts then at its channel's volume, so nothing asked for is lost.
    SystemLater,
    // No device at all: nothing is decoded, an effect ends at the next pump
    // and a stream never ends on its own. Also what a second mixer gets while
    // another one holds the device.
    None,
};

// The mixer over SDL_mixer: channels 1..9 are SDL_mixer's channels of the
// same numbers; a stream is played through SDL_mixer's single music player,
// so only one stream sounds at a time, on whichever channel it was given.
// Fades are stepped from pump() against `clock`, which must outlive the
// mixer, as must `log`. Handlers still undelivered when the mixer goes are
// dropped.
class SdlAudio final : public AudioMixer {
public:
    static constexpr int kChannels = 9;

    SdlAudio(const Clock& clock, Logger& log, std::filesystem::path resources,
             AudioDevice device = AudioDevice::System);
    ~SdlAudio() override;
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    int channelCount() const override { return kChannels; }
    SoundHandle loadSound(const std::string& resourceName) override;
    SoundHandle loadStream(const std::string& resourceName) override;
    bool play(int channel, const SoundHandle& sound, int loops, PlaybackHandler onComplete) override;
    void stop(int channel) override;
    bool isPlaying(int channel) const override;
    void setVolume(int channel, double volume) override;
    double volume(int channel) const override;
    void fade(int channel, double toVolume, std::int64_t ms) override;
    bool otherAudioIsPlaying() const override { return false; }
    void setAmbientSessionMode() override;
    void pump() override;

    // True when an output device (possibly SDL's silent one) is mixing.
    bool deviceOpen() const;
    // With AudioDevice::SystemLater: starts opening the device on `work`
    // (once; later calls do nothing). The device is taken over at the pool's
    // pump once it is ready; `work` outlives the mixer.
    void openDeviceInBackground(WorkPool& work);
    // True from the construction of a SystemLater mixer until its device
    // is open or known to be missing.
    bool devicePending() const;
    // For a resource root that fills in after the start (a page fetches its
    // music after the first screens): a stream whose file has not arrived
    // gives a clip that waits for it. Played, it counts as playing and sounds
    // from its start once filesArrived() finds the file; stopped or cut off
    // meanwhile, it ends as any playback. Without this, such a stream is
    // nothing, as any missing file.
    void awaitLateFiles();
    // Files came into the resource root: the streams waiting for them open,
    // and the one waiting on its channel starts.
    void filesArrived();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace eng
