#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/platform/async.hpp"
#include "engine/platform/audio.hpp"
#include "engine/platform/logger.hpp"

namespace game {

// The music switch `qv_music` as an argument.
enum class MusicSwitch { Off, On };

// The game's audio: the core effects, the effect channel rotation and the
// endless music rotation. Channel 1 carries the music, channels 5 to 9 the
// effects; 2 to 4 stay unused.
class Sound {
public:
    static constexpr int kMusicChannel = 1;
    static constexpr int kFirstEffectChannel = 5;
    static constexpr int kLastEffectChannel = 9;
    static constexpr std::int64_t kMusicFadeMs = 200;

    // `musicVolume` reads `qv_musicVolume` from the preference mirror when a
    // track starts or the music comes back from a pause. Without it the music
    // volume is the one last given to applyVolumes or fadeMusicTo (0.5 before
    // either). `mixer` and `log` must outlive the Sound.
    Sound(eng::AudioMixer& mixer, eng::Logger& log, std::function<double()> musicVolume = {});
    ~Sound();
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    // --- Launch --------------------------------------------------------------
    // Our audio mixes with other apps' audio; asks whether another app is
    // playing now (then the music waits for the first resume).
    void setUpAudioSession();
    // Loads the five core effects (kept for the whole run) and starts the
    // effect rotation at channel 5.
    void loadCoreSounds();
    // Resets the rotation and starts track 1, unless the music is switched off
    // or another app was playing at launch.
    void startMusicOnLaunch(MusicSwitch qv_music);

    // --- Effects -------------------------------------------------------------
    // A screen's own effect from "SFX/", loaded on first use and kept for the
    // rest of the run (nothing, logged by the mixer, for a missing file).
    eng::SoundHandle loadEffect(const std::string& resourceName);
    // Plays an effect once on channel `sfxChannel`, then moves the rotation on
    // (9 is followed by 5). Up to five effects sound together; a sixth cuts off
    // the oldest.
    void playSFX(const eng::SoundHandle& sound);

    // --- Music ---------------------------------------------------------------
    // The file of music track 1 to 3 in "MUS/"; nothing for other indexes.
    static std::optional<std::string> trackForIndex(int index);
    // The end of a track on `channel` (or the made-up "first run" event):
    // after a natural end the next track of the rotation starts; after a
    // track was cut off, nothing more happens.
    void musicListener(std::string_view channel, eng::PlaybackEnd end);
    // The first track, through the made-up "first run" event.
    void startFirstTrack();

    // --- Volumes and the app's pauses -----------------------------------------
    // Channel 1 to `music`, channels 5 to 9 to `sound`, at once.
    void applyVolumes(double music, double sound);
    // Channel 1 to `volume` over `ms`; the music volume from now on.
    void fadeMusicTo(double volume, std::int64_t ms);
    // The music fades out under a pause and back in after it; the track goes
    // on playing meanwhile.
    void onSuspend();
    void onResume(MusicSwitch qv_music);
    double musicVolume() const;

    // Application-wide audio values, named as the rest of the game knows them.
    bool musicPlaying = false;
    int musicTrackIndex = 0;  // the track playing, 1 to 3; 0 before the first
    int sfxChannel = kFirstEffectChannel;
    bool otherAudioPlaying = false;

    eng::SoundHandle buttonSound;           // every button press, closing the alert
    eng::SoundHandle nopeSound;             // a refused action
    eng::SoundHandle menuSound;             // the main menu
    eng::SoundHandle levelupAcceptedSound;  // a level chosen or switched, rewards
    eng::SoundHandle sceneSound;            // a screen about to appear

private:
    eng::AudioMixer& mixer_;
    eng::Logger& log_;
    std::function<double()> musicVolumeSource_;
    double lastMusicVolume_ = 0.5;
    bool suspended_ = false;
    eng::SoundHandle currentTrack_;
    std::map<std::string, eng::SoundHandle> effects_;
    // The mixer may hold a track's end handler past this object; the handler
    // resolves its weak reference first.
    eng::Lifetime life_;
};

}  // namespace game
