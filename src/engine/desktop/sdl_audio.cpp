#include "engine/desktop/sdl_audio.hpp"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#ifdef PLUMORA_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace eng {

namespace {

#ifdef PLUMORA_HAVE_ALSA
// ALSA tells of every card it looks for and does not find on standard error,
// a dozen lines on a computer without sound; whether there is sound is the
// one line the mixer logs.
void quietAlsaError(const char*, int, const char*, int, const char*, ...) {}
#endif

// What SDL_mixer decoded for one clip. The mixer frees every live clip's
// data before it closes the device, so a handle kept past the mixer only
// holds an empty clip. A clip loaded while the device was still opening is
// decoded from its file when the device comes.
class SdlClip final : public AudioClip {
public:
    SdlClip(std::string name, Kind kind, Mix_Chunk* chunk, Mix_Music* music, std::filesystem::path file = {},
            bool fileToCome = false)
        : AudioClip(std::move(name), kind),
          chunk_(chunk),
          music_(music),
          file_(std::move(file)),
          fileToCome_(fileToCome) {}
    ~SdlClip() override { release(); }

    Mix_Chunk* chunk() const { return chunk_; }
    Mix_Music* music() const { return music_; }
    // A stream loaded before its file arrived, still without it.
    bool awaitsFile() const { return fileToCome_ && !music_ && !file_.empty(); }
    // Decodes a clip that was loaded before the device was open, or before
    // its file arrived; false (with SDL_mixer's reason) when its file cannot
    // be decoded. A file still to come is no failure.
    bool decodeLater() {
        if (chunk_ || music_ || file_.empty()) return true;
        std::error_code ec;
        if (fileToCome_ && !std::filesystem::is_regular_file(file_, ec)) return true;
        const std::string path = file_.string();
        file_.clear();
        if (kind() == Kind::Loaded)
            chunk_ = Mix_LoadWAV(path.c_str());
        else
            music_ = Mix_LoadMUS(path.c_str());
        return chunk_ || music_;
    }
    void release() {
        file_.clear();
        if (chunk_) Mix_FreeChunk(chunk_);
        if (music_) Mix_FreeMusic(music_);
        chunk_ = nullptr;
        music_ = nullptr;
    }

private:
    Mix_Chunk* chunk_;
    Mix_Music* music_;
    std::filesystem::path file_;  // still to decode
    bool fileToCome_;
};

// Opens the computer's sound output; the reason when there is none. Runs on
// the game's thread or, for a mixer that opens later, beside the game on
// the work pool while the game makes no SDL_mixer or audio call.
std::optional<std::string> openSystemOutput() {
#ifdef PLUMORA_HAVE_ALSA
    snd_lib_error_set_handler(quietAlsaError);
#endif
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return std::string(SDL_GetError());
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) == 0) return std::nullopt;
    std::string why = Mix_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return why;
}

int sdlVolume(double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * MIX_MAX_VOLUME)); }

}  // namespace

struct SdlAudio::Impl {
    struct Playback {
        int channel = 0;
        SoundHandle sound;  // kept alive while it sounds
        PlaybackHandler onComplete;
        bool streamed = false;
        bool stopRequested = false;
        int loops = 0;
    };
    struct Fade {
        double from = 0, to = 0;
        std::int64_t startMs = 0, durationMs = 0;
    };

    Impl(const Clock& c, Logger& l, std::filesystem::path res) : clock(c), log(l), resources(std::move(res)) {
        volumes.fill(1.0);
        current.fill(0);
        for (auto& id : chunkIds) id.store(0);
    }

    bool openSystemDevice();
    bool openSilentDevice(const std::string& why);
    void adoptDevice();
    void finishOpening(const Outcome<std::optional<std::string>>& opened);
    bool start(int channel, std::uint64_t id, const Playback& p);
    void closeDevice();
    std::optional<std::filesystem::path> resolve(const std::string& name) const;
    SoundHandle load(const std::string& name, AudioClip::Kind kind);
    void applyVolume(int channel, double v);
    void halt(int channel);
    void queueFinished(std::uint64_t id);
    bool valid(int channel) const { return channel >= 1 && channel <= kChannels; }
    // The playback of a stream whose file has not arrived yet.
    bool waitsForFile(std::uint64_t id) const {
        const auto it = playbacks.find(id);
        return it != playbacks.end() && static_cast<const SdlClip*>(it->second.sound.get())->awaitsFile();
    }

    const Clock& clock;
    Logger& log;
    std::filesystem::path resources;
    bool open = false;
    bool lateFiles = false;  // a missing stream may still arrive
    // A SystemLater mixer until its device is open or known to be missing;
    // `opening` runs once openDeviceInBackground() was called, and the pool's
    // pump hands its answer (why there is no output, or nothing) over.
    bool pending = false;
    bool openingAsked = false;
    BackgroundTask<std::optional<std::string>> opening;

    // Everything below is the game thread's, except the two id slots that the
    // audio thread reads and the finished queue.
    std::map<std::uint64_t, Playback> playbacks;
    std::array<std::uint64_t, kChannels + 1> current{};  // playback id per channel, 0 = none
    int musicChannel = 0;                                // channel the stream plays on, 0 = none
    std::array<double, kChannels + 1> volumes{};
    std::array<std::optional<Fade>, kChannels + 1> fades{};
    std::uint64_t nextId = 1;
    std::vector<std::weak_ptr<SdlClip>> clips;

    // Set before a sound is started and read by SDL_mixer's finished
    // callbacks, which name a channel but not the playback. A channel is always
    // halted (its callback run) before its id changes, so a callback never
    // sees the id of a later playback.
    std::array<std::atomic<std::uint64_t>, kChannels + 1> chunkIds;
    std::atomic<std::uint64_t> musicId{0};

    // SDL_mixer calls its finished callbacks on the audio thread (or inside a
    // halt, under its audio lock). They only append here; pump() hands the
    // endings to the game on its own thread. This is the one lock of the
    // game, and no SDL call is ever made while holding it, so it cannot
    // deadlock against SDL's audio lock.
    std::mutex finishedMutex;
    std::vector<std::uint64_t> finished;
};

namespace {

// SDL_mixer's callbacks carry no user data, so the mixer that holds the
// device is found here. Set and cleared only by that mixer, with the
// callbacks unhooked before it is cleared.
std::atomic<SdlAudio::Impl*> activeMixer{nullptr};

void SDLCALL onChannelFinished(int channel) {
    SdlAudio::Impl* m = activeMixer.load();
    if (!m || channel < 1 || channel > SdlAudio::kChannels) return;
    m->queueFinished(m->chunkIds[channel].load());
}

void SDLCALL onMusicFinished() {
    if (SdlAudio::Impl* m = activeMixer.load()) m->queueFinished(m->musicId.load());
}

}  // namespace

void SdlAudio::Impl::queueFinished(std::uint64_t id) {
    if (id == 0) return;
    std::lock_guard<std::mutex> lock(finishedMutex);
    finished.push_back(id);
}

bool SdlAudio::Impl::openSystemDevice() {
    const auto why = openSystemOutput();
    return !why || openSilentDevice(*why);
}

bool SdlAudio::Impl::openSilentDevice(const std::string& why) {
    // A computer without a sound card still gets a running mixer: SDL's dummy
    // output consumes samples in real time, so tracks end and the music
    // rotation goes on, just silently.
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    const bool ok = !openSystemOutput();
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    log.line(ok ? fmt::format("Audio: no sound device ({}); mixing silently", why)
                : fmt::format("Audio: no sound device ({}); sounds are not played", why));
    return ok;
}

void SdlAudio::Impl::adoptDevice() {
    open = true;
    Mix_Init(MIX_INIT_MP3);
    // Channel 0 stays unused so that the game's channel numbers are SDL's.
    Mix_AllocateChannels(kChannels + 1);
    Mix_ChannelFinished(onChannelFinished);
    Mix_HookMusicFinished(onMusicFinished);
    for (int c = 1; c <= kChannels; ++c) Mix_Volume(c, sdlVolume(volumes[c]));
}

// Starts a playback on the open device; false when SDL_mixer refuses it.
bool SdlAudio::Impl::start(int channel, std::uint64_t id, const Playback& p) {
    const auto* clip = static_cast<const SdlClip*>(p.sound.get());
    if (p.streamed) {
        musicId.store(id);
        musicChannel = channel;
        Mix_VolumeMusic(sdlVolume(volumes[channel]));
        // For the music player 0 and 1 both mean "once"; -1 is forever.
        if (clip->music() && Mix_PlayMusic(clip->music(), p.loops < 0 ? -1 : p.loops + 1) == 0) return true;
        musicChannel = 0;
        return false;
    }
    chunkIds[channel].store(id);
    Mix_Volume(channel, sdlVolume(volumes[channel]));
    return clip->chunk() && Mix_PlayChannel(channel, clip->chunk(), p.loops < 0 ? -1 : p.loops) == channel;
}

// On the game's thread, at the pool's pump once the opening ended (what it
// threw counts as the reason there is no output): the device is taken over,
// the clips loaded meanwhile decoded and what plays started.
void SdlAudio::Impl::finishOpening(const Outcome<std::optional<std::string>>& opened) {
    const std::optional<std::string> why = opened.ok() ? *opened.value : opened.error;
    pending = false;
    if (why && !openSilentDevice(*why)) {
        // No output at all: the mixer goes on as one without a device, where
        // an effect is over at once.
        activeMixer.store(nullptr);
        for (int c = 1; c <= kChannels; ++c)
            if (current[c] != 0 && c != musicChannel) queueFinished(current[c]);
        return;
    }
    adoptDevice();
    for (auto& weak : clips)
        if (auto clip = weak.lock(); clip && !clip->decodeLater())
            log.line(fmt::format("Audio: cannot load {}: {}", clip->name(), Mix_GetError()));
    const int streamChannel = musicChannel;
    for (int c = 1; c <= kChannels; ++c) {
        const std::uint64_t id = current[c];
        const auto it = playbacks.find(id);
        if (id == 0 || it == playbacks.end() || waitsForFile(id)) continue;
        if (start(c, id, it->second)) continue;
        log.line(fmt::format("Audio: cannot play {} on channel {}: {}", it->second.sound->name(), c, Mix_GetError()));
        current[c] = 0;
        if (c == streamChannel) musicChannel = 0;
        queueFinished(id);
    }
}

void SdlAudio::Impl::closeDevice() {
    if (!open) return;
    // Unhooking takes SDL's audio lock, so no callback is still running once
    // these return.
    Mix_ChannelFinished(nullptr);
    Mix_HookMusicFinished(nullptr);
    Mix_HaltChannel(-1);
    Mix_HaltMusic();
    activeMixer.store(nullptr);
    for (auto& weak : clips)
        if (auto clip = weak.lock()) clip->release();
    clips.clear();
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    open = false;
}

// Resource names come from the game itself, but a name that climbs out of
// the resource root is refused all the same.
std::optional<std::filesystem::path> SdlAudio::Impl::resolve(const std::string& name) const {
    const std::filesystem::path p(name);
    if (name.empty() || p.is_absolute() || p.has_root_name()) return std::nullopt;
    for (const auto& part : p)
        if (part == "..") return std::nullopt;
    return resources / p;
}

SoundHandle SdlAudio::Impl::load(const std::string& name, AudioClip::Kind kind) {
    const char* what = kind == AudioClip::Kind::Loaded ? "sound" : "stream";
    const auto path = resolve(name);
    if (!path) {
        log.line(fmt::format("Audio: refused {} name {}", what, name));
        return nullptr;
    }
    std::shared_ptr<SdlClip> clip;
    std::error_code missing;
    if (lateFiles && kind == AudioClip::Kind::Streamed && !std::filesystem::is_regular_file(*path, missing)) {
        log.line(fmt::format("Audio: stream {} has not arrived yet; it plays once it does", name));
        clip = std::make_shared<SdlClip>(name, kind, nullptr, nullptr, *path, true);
    } else if (!open) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(*path, ec)) {
            log.line(fmt::format("Audio: cannot load {} {}: no such file", what, name));
            return nullptr;
        }
        clip = std::make_shared<SdlClip>(name, kind, nullptr, nullptr, pending ? *path : std::filesystem::path());
    } else if (kind == AudioClip::Kind::Loaded) {
        Mix_Chunk* chunk = Mix_LoadWAV(path->string().c_str());
        if (!chunk) {
            log.line(fmt::format("Audio: cannot load {} {}: {}", what, name, Mix_GetError()));
            return nullptr;
        }
        clip = std::make_shared<SdlClip>(name, kind, chunk, nullptr);
    } else {
        Mix_Music* music = Mix_LoadMUS(path->string().c_str());
        if (!music) {
            log.line(fmt::format("Audio: cannot load {} {}: {}", what, name, Mix_GetError()));
            return nullptr;
        }
        clip = std::make_shared<SdlClip>(name, kind, nullptr, music);
    }
    std::erase_if(clips, [](const std::weak_ptr<SdlClip>& w) { return w.expired(); });
    clips.push_back(clip);
    return clip;
}

void SdlAudio::Impl::applyVolume(int channel, double v) {
    volumes[channel] = std::clamp(v, 0.0, 1.0);
    if (!open) return;
    Mix_Volume(channel, sdlVolume(v));
    if (channel == musicChannel) Mix_VolumeMusic(sdlVolume(v));
}

// Cuts off what the channel plays. The halt takes SDL's audio lock, so a
// finished callback of the sound (run inside the halt, or just before it for
// a sound that ended on its own) has queued its ending before the channel
// takes another id.
void SdlAudio::Impl::halt(int channel) {
    const std::uint64_t id = current[channel];
    if (id == 0) return;
    const bool streamed = channel == musicChannel;
    // A stream waiting for its file has not reached SDL_mixer yet.
    const bool waiting = streamed && waitsForFile(id);
    // A sound that already ended on its own keeps its natural ending even
    // when its handler has not been delivered yet. Without a device an effect
    // is over the moment it starts; while the device opens it waits for it.
    const bool sounding =
        waiting || (open ? (streamed ? Mix_PlayingMusic() != 0 : Mix_Playing(channel) != 0) : (streamed || pending));
    if (auto it = playbacks.find(id); it != playbacks.end() && sounding) it->second.stopRequested = true;
    current[channel] = 0;
    if (streamed) musicChannel = 0;
    if (!open || waiting) {
        if (streamed || pending) queueFinished(id);
        return;
    }
    if (streamed)
        Mix_HaltMusic();
    else
        Mix_HaltChannel(channel);
}

SdlAudio::SdlAudio(const Clock& clock, Logger& log, std::filesystem::path resources, AudioDevice device)
    : impl_(std::make_unique<Impl>(clock, log, std::move(resources))) {
    if (device == AudioDevice::None) return;
    Impl* expected = nullptr;
    if (!activeMixer.compare_exchange_strong(expected, impl_.get())) {
        log.line("Audio: the sound device is in use by another mixer; sounds are not played");
        return;
    }
    if (device == AudioDevice::SystemLater) {
        impl_->pending = true;
        return;
    }
    if (!impl_->openSystemDevice()) {
        activeMixer.store(nullptr);
        return;
    }
    impl_->adoptDevice();
}

SdlAudio::~SdlAudio() {
    Impl& m = *impl_;
    // Opened beside the game but never taken over: closed all the same. Not
    // begun yet, it is not opened at all.
    if (auto opened = m.opening.waitIfStarted(); opened && opened->ok() && !*opened->value) {
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    m.closeDevice();
    Impl* self = impl_.get();
    activeMixer.compare_exchange_strong(self, nullptr);
}

bool SdlAudio::deviceOpen() const { return impl_->open; }

bool SdlAudio::devicePending() const { return impl_->pending; }

void SdlAudio::openDeviceInBackground(WorkPool& work) {
    Impl& m = *impl_;
    if (!m.pending || m.openingAsked) return;
    m.openingAsked = true;
    m.opening = work.submit(
        "opening the sound device",
        [] {
            auto why = openSystemOutput();
            // SDL keeps its error text per thread; a thread it did not start
            // hands that back itself.
            SDL_TLSCleanup();
            return why;
        },
        [&m](Outcome<std::optional<std::string>> opened) { m.finishOpening(opened); });
}

void SdlAudio::awaitLateFiles() { impl_->lateFiles = true; }

void SdlAudio::filesArrived() {
    Impl& m = *impl_;
    // A device still opening decodes them when it comes; without one there
    // is nothing to decode.
    if (!m.open) return;
    for (auto& weak : m.clips) {
        auto clip = weak.lock();
        if (!clip || !clip->awaitsFile()) continue;
        if (!clip->decodeLater()) m.log.line(fmt::format("Audio: cannot load {}: {}", clip->name(), Mix_GetError()));
    }
    const int c = m.musicChannel;
    if (c == 0) return;
    const std::uint64_t id = m.current[c];
    const auto it = m.playbacks.find(id);
    if (id == 0 || it == m.playbacks.end() || m.waitsForFile(id)) return;
    if (Mix_PlayingMusic() != 0) return;
    if (m.start(c, id, it->second)) {
        m.log.line(fmt::format("Audio: stream {} arrived; playing it", it->second.sound->name()));
        return;
    }
    m.log.line(fmt::format("Audio: cannot play {} on channel {}: {}", it->second.sound->name(), c, Mix_GetError()));
    m.current[c] = 0;
    m.musicChannel = 0;
    m.queueFinished(id);
}

SoundHandle SdlAudio::loadSound(const std::string& resourceName) {
    return impl_->load(resourceName, AudioClip::Kind::Loaded);
}

SoundHandle SdlAudio::loadStream(const std::string& resourceName) {
    return impl_->load(resourceName, AudioClip::Kind::Streamed);
}

bool SdlAudio::play(int channel, const SoundHandle& sound, int loops, PlaybackHandler onComplete) {
    Impl& m = *impl_;
    if (!sound || !m.valid(channel)) return false;
    const auto* clip = dynamic_cast<const SdlClip*>(sound.get());
    if (!clip) return false;
    const bool streamed = sound->kind() == AudioClip::Kind::Streamed;
    if (m.open && !clip->awaitsFile() &&
        !(streamed ? static_cast<bool>(clip->music()) : static_cast<bool>(clip->chunk())))
        return false;

    m.halt(channel);
    // SDL_mixer has one music player: a new stream cuts off the one before,
    // whichever channel it was on.
    if (streamed && m.musicChannel != 0) m.halt(m.musicChannel);

    const std::uint64_t id = m.nextId++;
    auto& playback = m.playbacks[id] = Impl::Playback{channel, sound, std::move(onComplete), streamed, false, loops};
    m.current[channel] = id;

    if (!m.open || clip->awaitsFile()) {
        if (streamed)
            m.musicChannel = channel;
        else if (!m.pending)
            m.queueFinished(id);  // no device: an effect is over at once
        return true;
    }

    if (!m.start(channel, id, playback)) {
        m.log.line(fmt::format("Audio: cannot play {} on channel {}: {}", sound->name(), channel, Mix_GetError()));
        m.current[channel] = 0;
        m.playbacks.erase(id);
        return false;
    }
    return true;
}

void SdlAudio::stop(int channel) {
    if (impl_->valid(channel)) impl_->halt(channel);
}

bool SdlAudio::isPlaying(int channel) const {
    const Impl& m = *impl_;
    if (!m.valid(channel) || m.current[channel] == 0) return false;
    if (!m.open || m.waitsForFile(m.current[channel])) return true;
    return channel == m.musicChannel ? Mix_PlayingMusic() != 0 : Mix_Playing(channel) != 0;
}

void SdlAudio::setVolume(int channel, double v) {
    if (!impl_->valid(channel)) return;
    impl_->fades[channel].reset();
    impl_->applyVolume(channel, v);
}

double SdlAudio::volume(int channel) const { return impl_->valid(channel) ? impl_->volumes[channel] : 0.0; }

void SdlAudio::fade(int channel, double toVolume, std::int64_t ms) {
    Impl& m = *impl_;
    if (!m.valid(channel)) return;
    if (ms <= 0) {
        setVolume(channel, toVolume);
        return;
    }
    m.fades[channel] = Impl::Fade{m.volumes[channel], std::clamp(toVolume, 0.0, 1.0), m.clock.millisSinceLaunch(), ms};
}

void SdlAudio::setAmbientSessionMode() {
    impl_->log.line("Audio: ambient session mode (a desktop always mixes with other apps' audio)");
}

void SdlAudio::pump() {
    Impl& m = *impl_;
    std::vector<std::uint64_t> ended;
    {
        std::lock_guard<std::mutex> lock(m.finishedMutex);
        ended.swap(m.finished);
    }
    for (std::uint64_t id : ended) {
        auto it = m.playbacks.find(id);
        if (it == m.playbacks.end()) continue;  // already delivered
        Impl::Playback p = std::move(it->second);
        m.playbacks.erase(it);
        if (m.current[p.channel] == id) {
            m.current[p.channel] = 0;
            if (p.streamed && m.musicChannel == p.channel) m.musicChannel = 0;
        }
        // The handler may play the next sound at once; the state above is
        // already settled for it.
        if (p.onComplete) p.onComplete(p.channel, p.stopRequested ? PlaybackEnd::StoppedEarly : PlaybackEnd::Completed);
    }

    const std::int64_t now = m.clock.millisSinceLaunch();
    for (int c = 1; c <= kChannels; ++c) {
        auto& f = m.fades[c];
        if (!f) continue;
        const double t =
            std::clamp(static_cast<double>(now - f->startMs) / static_cast<double>(f->durationMs), 0.0, 1.0);
        m.applyVolume(c, t >= 1.0 ? f->to : f->from + (f->to - f->from) * t);
        if (t >= 1.0) f.reset();
    }
}

}  // namespace eng
