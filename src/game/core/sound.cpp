#include "game/core/sound.hpp"

#include <utility>

#include <fmt/format.h>

namespace game {

Sound::Sound(eng::AudioMixer& mixer, eng::Logger& log, std::function<double()> musicVolume)
    : mixer_(mixer), log_(log), musicVolumeSource_(std::move(musicVolume)) {}

Sound::~Sound() {
    // The music belongs to this object; its handler resolves to nothing from
    // here on anyway.
    life_.end();
    if (currentTrack_) mixer_.stop(kMusicChannel);
}

void Sound::setUpAudioSession() {
    musicPlaying = false;
    mixer_.setAmbientSessionMode();
    otherAudioPlaying = false;
    if (mixer_.otherAudioIsPlaying()) {
        otherAudioPlaying = true;
        log_.line("QVE Other audio is playing at startup. set mix mode:");
        mixer_.setAmbientSessionMode();
    }
}

void Sound::loadCoreSounds() {
    buttonSound = loadEffect("SFX/button_click.wav");
    nopeSound = loadEffect("SFX/DingNot.mp3");
    menuSound = loadEffect("SFX/Main Menu SFX_8_7.mp3");
    levelupAcceptedSound = loadEffect("SFX/awaken03.mp3");
    sceneSound = loadEffect("SFX/windchime_flourish06.mp3");
    sfxChannel = kFirstEffectChannel;
}

void Sound::startMusicOnLaunch(MusicSwitch qv_music) {
    musicTrackIndex = 0;
    if (qv_music == MusicSwitch::On && !otherAudioPlaying) {
        log_.line("QVE starting up music on launch...");
        startFirstTrack();
    }
}

eng::SoundHandle Sound::loadEffect(const std::string& resourceName) {
    if (auto it = effects_.find(resourceName); it != effects_.end()) return it->second;
    // A missing file is remembered too, so it is reported once, not on every
    // use.
    auto sound = mixer_.loadSound(resourceName);
    effects_.emplace(resourceName, sound);
    return sound;
}

void Sound::playSFX(const eng::SoundHandle& sound) {
    if (sfxChannel < kFirstEffectChannel || sfxChannel > kLastEffectChannel) sfxChannel = kFirstEffectChannel;
    if (sound) mixer_.play(sfxChannel, sound, 0, {});
    sfxChannel = sfxChannel == kLastEffectChannel ? kFirstEffectChannel : sfxChannel + 1;
}

std::optional<std::string> Sound::trackForIndex(int index) {
    switch (index) {
        case 1:
            return "Sweet Kiss-10_25_15.mp3";
        case 2:
            return "05 Pellucidity.mp3";
        case 3:
            return "07 Destiny.mp3";
        default:
            return std::nullopt;
    }
}

void Sound::musicListener(std::string_view channel, eng::PlaybackEnd end) {
    log_.line(fmt::format("Music Finished on channel {}", channel));
    if (end != eng::PlaybackEnd::Completed) {
        log_.line("Music was stopped before completion");
        return;
    }
    log_.line("Music completed playback naturally");
    ++musicTrackIndex;
    if (musicTrackIndex < 1 || musicTrackIndex > 3) musicTrackIndex = 1;
    const std::string file = "MUS/" + *trackForIndex(musicTrackIndex);
    const double volume = musicVolume();
    log_.line(fmt::format("Next music track: {}, vol={}", file, volume));

    // The finished stream goes before the next one is opened.
    currentTrack_.reset();
    currentTrack_ = mixer_.loadStream(file);
    if (currentTrack_) {
        mixer_.play(kMusicChannel, currentTrack_, 0, [self = life_.weakRef(*this)](int ch, eng::PlaybackEnd how) {
            if (Sound* s = self.get()) s->musicListener(std::to_string(ch), how);
        });
    }
    // A track that ends while the app is in the background is followed by
    // the next one, but silently: the suspend's fade-out must still hold
    // until the app comes back.
    mixer_.fade(kMusicChannel, suspended_ ? 0.0 : volume, kMusicFadeMs);
    // Set even when the track could not be opened: the rotation then rests
    // until the next launch instead of being retried at every resume.
    musicPlaying = true;
}

void Sound::startFirstTrack() { musicListener("first run", eng::PlaybackEnd::Completed); }

void Sound::applyVolumes(double music, double sound) {
    lastMusicVolume_ = music;
    mixer_.setVolume(kMusicChannel, music);
    for (int c = kFirstEffectChannel; c <= kLastEffectChannel; ++c) mixer_.setVolume(c, sound);
}

void Sound::fadeMusicTo(double volume, std::int64_t ms) {
    lastMusicVolume_ = volume;
    mixer_.fade(kMusicChannel, volume, ms);
}

// The track keeps playing under the pause; it is only faded out.
void Sound::onSuspend() {
    suspended_ = true;
    mixer_.fade(kMusicChannel, 0, kMusicFadeMs);
}

void Sound::onResume(MusicSwitch qv_music) {
    // Other apps' audio is not asked about again.
    otherAudioPlaying = false;
    suspended_ = false;
    log_.line("QVE NO Other audio is playing at resume. ");
    if (!musicPlaying && qv_music == MusicSwitch::On)
        startFirstTrack();
    else
        mixer_.fade(kMusicChannel, musicVolume(), kMusicFadeMs);
}

double Sound::musicVolume() const { return musicVolumeSource_ ? musicVolumeSource_() : lastMusicVolume_; }

}  // namespace game
