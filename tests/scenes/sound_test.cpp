/*
 * Checks the rules for music and effects first, then the SDL mixer that can carry them out. The
 * first half drives a Sound over a fake mixer that records calls and ends tracks on command, so
 * the rotation runs without audio or waiting. The second half drives the desktop mixer with a
 * clock moved by hand. In both, the end of a playback comes back through a handler: a completed
 * track brings the next one, a stopped track does not. A stop queues its handler and the mixer's
 * pump delivers it, so the tests pump before they look at the result.
 */
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include "engine/desktop/sdl_audio.hpp"
#include "engine/fake/fake_audio.hpp"
#include "engine/platform/clock.hpp"
#include "engine/platform/logger.hpp"
#include "game/core/sound.hpp"

namespace {

using eng::AudioClip;
using eng::FakeAudioMixer;
using eng::PlaybackEnd;
using game::MusicSwitch;
using game::Sound;

// The rotation's tracks in order, for music indices 1 to 3. They carry the MUS/ folder because the
// mixer records full names, while trackForIndex gives the bare file name.
const std::string kTrack1 = "MUS/Sweet Kiss-10_25_15.mp3";
const std::string kTrack2 = "MUS/05 Pellucidity.mp3";
const std::string kTrack3 = "MUS/07 Destiny.mp3";

// Member order matters here: sound is declared last, so it is destroyed first, and its destructor
// can still stop the music channel on a live mixer.
class SoundTest : public ::testing::Test {
protected:
    FakeAudioMixer mixer;
    eng::ConsoleLogger log{false, true};
    double qv_musicVolume = 0.5;
    // The volume is read through the lambda whenever it is needed, not copied, so a test can
    // change qv_musicVolume in the middle of a track and see the new value in the next fade.
    Sound sound{mixer, log, [this] { return qv_musicVolume; }};

    // One entry per recorded play, in order, so a channel used twice appears twice.
    std::vector<int> playedChannels() const {
        std::vector<int> out;
        for (const auto& p : mixer.plays()) out.push_back(p.channel);
        return out;
    }
    std::vector<std::string> playedNames() const {
        std::vector<std::string> out;
        for (const auto& p : mixer.plays()) out.push_back(p.name);
        return out;
    }
};

TEST_F(SoundTest, CoreEffectsAreLoadedWholeFromTheirFiles) {
    sound.loadCoreSounds();
    const std::vector<std::pair<const eng::SoundHandle*, std::string>> expected = {
        {&sound.buttonSound, "SFX/button_click.wav"},        {&sound.nopeSound, "SFX/DingNot.mp3"},
        {&sound.menuSound, "SFX/Main Menu SFX_8_7.mp3"},     {&sound.levelupAcceptedSound, "SFX/awaken03.mp3"},
        {&sound.sceneSound, "SFX/windchime_flourish06.mp3"},
    };
    for (const auto& [handle, name] : expected) {
        ASSERT_TRUE(*handle) << name;
        EXPECT_EQ((*handle)->name(), name);
        EXPECT_EQ((*handle)->kind(), AudioClip::Kind::Loaded) << name;
    }
    // sfxChannel holds the channel the next effect will take, so loading alone leaves it at the
    // first one.
    EXPECT_EQ(sound.sfxChannel, 5);
}

TEST_F(SoundTest, SixEffectsRotateThroughChannelsFiveToNineAndBack) {
    sound.loadCoreSounds();
    // Even turns play the button and odd turns the nope sound, so the sixth (i = 5) is the nope
    // sound. That is how the check on channel 5 below tells the newcomer from the button that was
    // there first.
    for (int i = 0; i < 6; ++i) sound.playSFX(i % 2 ? sound.nopeSound : sound.buttonSound);
    EXPECT_EQ(playedChannels(), (std::vector<int>{5, 6, 7, 8, 9, 5}));
    for (const auto& p : mixer.plays()) EXPECT_EQ(p.loops, 0);
    EXPECT_EQ(sound.sfxChannel, 6);
    // The sixth took channel 5 over from the first.
    EXPECT_EQ(mixer.nowPlaying(5), std::optional<std::string>("SFX/DingNot.mp3"));
}

TEST_F(SoundTest, ScreenEffectsAreLoadedOnceAndMissingOnesStayQuiet) {
    auto accepted = sound.loadEffect("SFX/Report Screen SFX_8_7.mp3");
    EXPECT_EQ(sound.loadEffect("SFX/Report Screen SFX_8_7.mp3"), accepted);

    mixer.missing.insert("SFX/gone.mp3");
    EXPECT_FALSE(sound.loadEffect("SFX/gone.mp3"));
    EXPECT_FALSE(sound.loadEffect("SFX/gone.mp3"));
    // Four calls made two loads: the success and the failure are both remembered, so a missing
    // file is not looked for again each time a screen asks for it.
    EXPECT_EQ(mixer.loads().size(), 2u);

    sound.playSFX(nullptr);
    sound.playSFX(accepted);
    EXPECT_EQ(playedNames(), (std::vector<std::string>{"SFX/Report Screen SFX_8_7.mp3"}));
    // The null effect played nothing but still used up its turn on channel 5, so the real one
    // lands on 6.
    EXPECT_EQ(playedChannels(), (std::vector<int>{6}));
}

// Indices count from 1. Anything outside 1 to 3, including 0 and negatives, gives no name instead
// of wrapping round.
TEST(TrackForIndex, NamesTheThreeTracksOnly) {
    EXPECT_EQ(Sound::trackForIndex(0), std::nullopt);
    EXPECT_EQ(Sound::trackForIndex(1), std::optional<std::string>("Sweet Kiss-10_25_15.mp3"));
    EXPECT_EQ(Sound::trackForIndex(2), std::optional<std::string>("05 Pellucidity.mp3"));
    EXPECT_EQ(Sound::trackForIndex(3), std::optional<std::string>("07 Destiny.mp3"));
    EXPECT_EQ(Sound::trackForIndex(4), std::nullopt);
    EXPECT_EQ(Sound::trackForIndex(-1), std::nullopt);
}

// The log expected at the end shows that a first start takes the same road as a natural end, with
// "first run" in place of the channel number. The index therefore steps to 1 just as it later
// steps to 2.
TEST_F(SoundTest, FirstRunEventStartsTrackOneStreamedOnceOnChannelOne) {
    sound.startFirstTrack();
    ASSERT_EQ(mixer.plays().size(), 1u);
    const auto& p = mixer.plays()[0];
    EXPECT_EQ(p.channel, 1);
    EXPECT_EQ(p.name, kTrack1);
    EXPECT_EQ(p.kind, AudioClip::Kind::Streamed);
    // No looping: the rotation depends on the track reaching its end and reporting it.
    EXPECT_EQ(p.loops, 0);
    EXPECT_EQ(sound.musicTrackIndex, 1);
    EXPECT_TRUE(sound.musicPlaying);
    // Played first, then faded to the music volume.
    const std::vector<std::string> tail(mixer.calls().end() - 2, mixer.calls().end());
    EXPECT_EQ(tail, (std::vector<std::string>{"play 1 " + kTrack1 + " loops=0", "fade 1 0.5 200ms"}));
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"Music Finished on channel first run", "Music completed playback naturally",
                                        "Next music track: " + kTrack1 + ", vol=0.5"}));
}

TEST_F(SoundTest, NaturalEndsRotateTwoThreeOneForever) {
    sound.startFirstTrack();
    // Each completed end makes the handler start the next track at once, on the same channel, so
    // the next finish finds something to end. Four ends after track 1 give 2, 3, 1, 2.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(mixer.finish(1, PlaybackEnd::Completed));
    EXPECT_EQ(playedNames(), (std::vector<std::string>{kTrack1, kTrack2, kTrack3, kTrack1, kTrack2}));
    EXPECT_EQ(sound.musicTrackIndex, 2);
    EXPECT_TRUE(log.contains("Music Finished on channel 1"));
    EXPECT_EQ(log.lines().back(), "Next music track: " + kTrack2 + ", vol=0.5");
}

TEST_F(SoundTest, TrackCutOffEarlyEndsTheRotation) {
    sound.startFirstTrack();
    // The handler runs here too, but the reason it is given decides: anything but a completed end
    // leaves the channel silent.
    mixer.finish(1, PlaybackEnd::StoppedEarly);
    EXPECT_EQ(mixer.plays().size(), 1u);
    EXPECT_FALSE(mixer.isPlaying(1));
    EXPECT_EQ(log.lines().back(), "Music was stopped before completion");

    // A stop through the mixer reaches the listener on the next pump, the same way.
    sound.startFirstTrack();
    mixer.stop(1);
    // Counted after the second start and before the pump, so the comparison covers just what the
    // queued handler does.
    const auto playsBefore = mixer.plays().size();
    mixer.pump();
    EXPECT_EQ(mixer.plays().size(), playsBefore);
    EXPECT_EQ(log.lines().back(), "Music was stopped before completion");
}

TEST_F(SoundTest, TrackEndingAtMusicVolumeZeroIsFollowedAtZero) {
    sound.startFirstTrack();
    // Changing the setting touches nothing by itself; the next track start reads it. Zero volume
    // is not the same as music switched off: the rotation goes on, unheard.
    qv_musicVolume = 0;
    mixer.finish(1, PlaybackEnd::Completed);
    EXPECT_EQ(mixer.nowPlaying(1), std::optional<std::string>(kTrack2));
    EXPECT_EQ(mixer.calls().back(), "fade 1 0 200ms");
    EXPECT_EQ(mixer.volume(1), 0);
    EXPECT_EQ(log.lines().back(), "Next music track: " + kTrack2 + ", vol=0");
}

TEST_F(SoundTest, SuspendFadesOutWithoutStoppingAndResumeFadesBack) {
    sound.startFirstTrack();
    qv_musicVolume = 0.8;
    // Drops the records of the start, so the exact lists below hold the suspend's and the resume's
    // calls alone.
    mixer.clearRecords();

    sound.onSuspend();
    EXPECT_EQ(mixer.calls(), (std::vector<std::string>{"fade 1 0 200ms"}));
    EXPECT_EQ(mixer.nowPlaying(1), std::optional<std::string>(kTrack1));

    // Set by hand to show that the resume clears it. As the track never stopped, the resume adds a
    // fade but no new play, and the index stays where it was.
    sound.otherAudioPlaying = true;
    sound.onResume(MusicSwitch::On);
    EXPECT_EQ(mixer.calls(), (std::vector<std::string>{"fade 1 0 200ms", "fade 1 0.8 200ms"}));
    EXPECT_FALSE(sound.otherAudioPlaying);
    EXPECT_EQ(log.lines().back(), "QVE NO Other audio is playing at resume. ");
    EXPECT_EQ(sound.musicTrackIndex, 1);
}

TEST_F(SoundTest, TrackEndingInTheBackgroundIsFollowedSilentlyUntilResume) {
    sound.startFirstTrack();
    sound.onSuspend();
    mixer.finish(1, PlaybackEnd::Completed);
    EXPECT_EQ(mixer.nowPlaying(1), std::optional<std::string>(kTrack2));
    // The setting is still 0.5, yet the new track fades to 0: while suspended, silence overrides
    // the music volume, or a track change would be heard in the background.
    EXPECT_EQ(mixer.calls().back(), "fade 1 0 200ms");
    EXPECT_EQ(mixer.volume(1), 0);
    sound.onResume(MusicSwitch::On);
    EXPECT_EQ(mixer.calls().back(), "fade 1 0.5 200ms");
    EXPECT_EQ(mixer.nowPlaying(1), std::optional<std::string>(kTrack2));
}

TEST_F(SoundTest, OtherAppPlayingAtLaunchKeepsUsSilentUntilTheFirstResume) {
    mixer.otherAudio = true;
    sound.setUpAudioSession();
    EXPECT_TRUE(sound.otherAudioPlaying);
    // The ambient mode is set once on a quiet launch, and a second time when another app is found
    // playing.
    EXPECT_EQ(mixer.ambientModeCalls(), 2);
    EXPECT_TRUE(log.contains("QVE Other audio is playing at startup. set mix mode:"));

    sound.startMusicOnLaunch(MusicSwitch::On);
    EXPECT_TRUE(mixer.plays().empty());
    EXPECT_FALSE(sound.musicPlaying);

    sound.onSuspend();
    // The mixer still reports other audio at this point, and the music starts all the same. With
    // no track running, a resume starts track 1 instead of merely fading up.
    sound.onResume(MusicSwitch::On);
    EXPECT_EQ(playedNames(), (std::vector<std::string>{kTrack1}));
    EXPECT_EQ(sound.musicTrackIndex, 1);
    EXPECT_TRUE(sound.musicPlaying);
    // Back up from the suspend's 0 to the music volume.
    EXPECT_EQ(mixer.volume(1), 0.5);
}

TEST_F(SoundTest, QuietLaunchStartsTrackOneAtOnce) {
    sound.setUpAudioSession();
    EXPECT_FALSE(sound.otherAudioPlaying);
    EXPECT_EQ(mixer.ambientModeCalls(), 1);
    sound.musicTrackIndex = 2;  // whatever it held, the launch starts over
    sound.startMusicOnLaunch(MusicSwitch::On);
    EXPECT_EQ(playedNames(), (std::vector<std::string>{kTrack1}));
    EXPECT_TRUE(log.contains("QVE starting up music on launch..."));
}

TEST_F(SoundTest, MusicSwitchedOffStaysOffAtLaunchAndResume) {
    sound.setUpAudioSession();
    sound.startMusicOnLaunch(MusicSwitch::Off);
    // The switch is passed in on each call, so the resume must honour it separately from the
    // launch; otherwise returning to the game would start the music.
    sound.onResume(MusicSwitch::Off);
    EXPECT_TRUE(mixer.plays().empty());
    EXPECT_FALSE(sound.musicPlaying);
}

TEST_F(SoundTest, VolumesGoToTheMusicChannelAndTheFiveEffectChannels) {
    sound.applyVolumes(0.25, 0.75);
    EXPECT_EQ(mixer.volume(1), 0.25);
    for (int c = 5; c <= 9; ++c) EXPECT_EQ(mixer.volume(c), 0.75) << c;
    for (const auto& v : mixer.volumeSets()) EXPECT_TRUE(v.channel == 1 || (v.channel >= 5 && v.channel <= 9));
    // One set for music plus five for effects. Together with the loop above, this shows that no
    // other channel is touched and none is set twice.
    EXPECT_EQ(mixer.volumeSets().size(), 6u);
    EXPECT_TRUE(mixer.fades().empty());
}

TEST(SoundWithoutVolumeSource, FollowsTheVolumeLastAppliedOrFaded) {
    FakeAudioMixer mixer;
    eng::ConsoleLogger log{false, true};
    // Built without the volume callback, so Sound has to fall back on the last music volume it was
    // given.
    Sound sound{mixer, log};
    sound.applyVolumes(0.4, 1);
    sound.startFirstTrack();
    EXPECT_EQ(log.lines().back(), "Next music track: " + kTrack1 + ", vol=0.4");
    // A fade's target counts as the new music volume: the next track starts at 0.2, not at the 0.4
    // applied earlier.
    sound.fadeMusicTo(0.2, 200);
    EXPECT_EQ(mixer.calls().back(), "fade 1 0.2 200ms");
    mixer.finish(1, PlaybackEnd::Completed);
    EXPECT_EQ(log.lines().back(), "Next music track: " + kTrack2 + ", vol=0.2");
}

TEST(SoundLifetime, TrackEndAfterTheSoundIsGoneReachesNothing) {
    FakeAudioMixer mixer;
    eng::ConsoleLogger log{false, true};
    {
        // The inner block destroys the Sound while its track is playing, with the mixer and the
        // log still alive. The destructor stops channel 1, which queues the cut-off handler.
        Sound sound{mixer, log};
        sound.startFirstTrack();
    }
    // The cut-off handler is still queued in the mixer; delivering it must not
    // touch the destroyed Sound (the sanitizer build would catch it).
    EXPECT_EQ(mixer.stops(), (std::vector<int>{1}));
    mixer.pump();
    EXPECT_EQ(mixer.plays().size(), 1u);
    // Nothing is left on the channel to finish, so the fake mixer answers false and no second
    // track follows.
    EXPECT_FALSE(mixer.finish(1, PlaybackEnd::Completed));
}

// --- The desktop mixer --------------------------------------------------------

class SdlAudioTest : public ::testing::Test {
protected:
    // Runs once, before the suite's first test. SDL reads the variable when its audio starts, so
    // it has to be set before any SdlAudio is made; the last argument replaces a value already in
    // the environment.
    static void SetUpTestSuite() {
        // Never make a noise on a developer's machine.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }

    struct Ended {
        int channel;
        PlaybackEnd end;
    };
    // The handler appends to the fixture's list through this. That holds because each test keeps
    // its SdlAudio as a local, which is gone before the fixture is.
    eng::PlaybackHandler recorder() {
        return [this](int channel, PlaybackEnd end) { ended.push_back({channel, end}); };
    }

    // Time moves only when a test advances it, so fades give the same numbers on a slow machine as
    // on a fast one.
    eng::FakeClock clock;
    eng::ConsoleLogger log{false, true};
    std::vector<Ended> ended;
};

TEST_F(SdlAudioTest, MissingOrEscapingFilesLoadAsNothingWithOneLine) {
    eng::SdlAudio audio(clock, log, PLUMORA_TEST_RESOURCES);
    // Taken after the mixer is built, because opening the device may write a line of its own.
    const auto before = log.lines().size();
    EXPECT_FALSE(audio.loadSound("SFX/no such sound.mp3"));
    ASSERT_EQ(log.lines().size(), before + 1);
    EXPECT_NE(log.lines().back().find("SFX/no such sound.mp3"), std::string::npos);
    EXPECT_FALSE(audio.loadStream("MUS/no such track.mp3"));
    // A path that climbs out of the resource folder, or an absolute one, is refused like a missing
    // file, with one line each: four refusals in all by the count below.
    EXPECT_FALSE(audio.loadSound("../outside.wav"));
    EXPECT_FALSE(audio.loadSound("/etc/passwd"));
    EXPECT_EQ(log.lines().size(), before + 4);
    // A failed load gives a null sound, and playing it is refused with false instead of crashing,
    // so callers may pass a load's result straight on.
    EXPECT_FALSE(audio.play(5, nullptr, 0, recorder()));
}

// ALSA writes a dozen lines to standard error when it finds no card; the
// game says it in one line of its own. (On a computer with sound the device
// opens, and nothing is written either.)
TEST_F(SdlAudioTest, AStartWithoutASoundCardPrintsOneLineAndNothingOfAlsa) {
    // Asks for the real ALSA driver in this one test. The variable belongs to the whole process,
    // so it is put back before the checks, and the later tests get the dummy driver again.
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    ::testing::internal::CaptureStderr();
    std::size_t said = 0;
    bool open = false;
    {
        // The mixer lives and dies inside the block, so the captured output covers its closing as
        // well as its opening.
        eng::SdlAudio audio(clock, log, PLUMORA_TEST_RESOURCES);
        open = audio.deviceOpen();
        for (const auto& l : log.lines()) said += l.find("no sound device") != std::string::npos;
    }
    const std::string printed = ::testing::internal::GetCapturedStderr();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_EQ(printed.find("ALSA lib"), std::string::npos) << printed;
    EXPECT_LE(said, 1u);
    // Either the device opened, or the log said once that there is none; a silent failure does not
    // pass.
    EXPECT_TRUE(open || said == 1u);
}

TEST_F(SdlAudioTest, FadesStepWithTheClockAndASetVolumeEndsThem) {
    eng::SdlAudio audio(clock, log, PLUMORA_TEST_RESOURCES);
    audio.setVolume(1, 1.0);
    audio.fade(1, 0.0, 200);
    // Halfway through a 200 ms fade from 1 to 0 the volume is 0.5. The next step brings the total
    // to 250 ms, past the end, and the volume must stop at exactly 0 instead of going below.
    clock.advance(100);
    audio.pump();
    EXPECT_NEAR(audio.volume(1), 0.5, 1e-9);
    clock.advance(150);
    audio.pump();
    EXPECT_EQ(audio.volume(1), 0.0);

    audio.fade(7, 0.0, 200);
    clock.advance(50);
    audio.pump();
    // Set 50 ms into the fade. Had the fade lived on, the 500 ms that follow would have carried
    // the volume to 0.
    audio.setVolume(7, 0.9);
    clock.advance(500);
    audio.pump();
    EXPECT_EQ(audio.volume(7), 0.9);
}

TEST_F(SdlAudioTest, RealFilesPlayAndAStopIsReportedAsEarly) {
    const std::filesystem::path res = PLUMORA_TEST_RESOURCES;
    if (!std::filesystem::exists(res / "SFX/button_click.wav") || !std::filesystem::exists(res / kTrack1) ||
        !std::filesystem::exists(res / kTrack2))
        GTEST_SKIP() << "sound resources not built yet";
    eng::SdlAudio audio(clock, log, res);
    if (!audio.deviceOpen()) GTEST_SKIP() << "no audio device, not even SDL's dummy one";

    auto click = audio.loadSound("SFX/button_click.wav");
    auto track = audio.loadStream(kTrack1);
    auto next = audio.loadStream(kTrack2);
    ASSERT_TRUE(click && track && next);
    EXPECT_EQ(track->kind(), AudioClip::Kind::Streamed);

    // Looped without end (-1), so the short click is sure to be playing still when it is stopped.
    // Played once, it might finish by itself and be reported as completed.
    ASSERT_TRUE(audio.play(5, click, -1, recorder()));
    ASSERT_TRUE(audio.play(1, track, 0, recorder()));
    EXPECT_TRUE(audio.isPlaying(5));
    EXPECT_TRUE(audio.isPlaying(1));
    audio.stop(5);
    // Only one stream plays at a time: a second one cuts the first off.
    ASSERT_TRUE(audio.play(2, next, 0, recorder()));
    EXPECT_TRUE(ended.empty()) << "handlers wait for the game's pump";
    audio.pump();
    // The ends arrive in the order they happened: the click stopped by hand, then the first track
    // pushed out by the second. The second track reports nothing, as it is still playing.
    ASSERT_EQ(ended.size(), 2u);
    EXPECT_EQ(ended[0].channel, 5);
    EXPECT_EQ(ended[0].end, PlaybackEnd::StoppedEarly);
    EXPECT_EQ(ended[1].channel, 1);
    EXPECT_EQ(ended[1].end, PlaybackEnd::StoppedEarly);
    EXPECT_FALSE(audio.isPlaying(5));
    EXPECT_FALSE(audio.isPlaying(1));
    EXPECT_TRUE(audio.isPlaying(2));
}

TEST_F(SdlAudioTest, AMixerThatOpensLaterStartsWhatWasAskedForMeanwhile) {
    const std::filesystem::path res = PLUMORA_TEST_RESOURCES;
    if (!std::filesystem::exists(res / "SFX/button_click.wav") || !std::filesystem::exists(res / kTrack1))
        GTEST_SKIP() << "sound resources not built yet";
    eng::WorkPool work(log);  // outlives the mixer, as in the host
    // With SystemLater no device opens yet, but files are already looked up, so a missing one
    // still fails at load and not at some later time.
    eng::SdlAudio audio(clock, log, res, eng::AudioDevice::SystemLater);
    EXPECT_TRUE(audio.devicePending());
    EXPECT_FALSE(audio.deviceOpen());
    auto click = audio.loadSound("SFX/button_click.wav");
    auto track = audio.loadStream(kTrack1);
    ASSERT_TRUE(click && track);
    EXPECT_FALSE(audio.loadSound("SFX/no such sound.wav"));

    audio.setVolume(1, 0.25);
    audio.fade(5, 0.5, 100);
    ASSERT_TRUE(audio.play(1, track, 0, recorder()));
    ASSERT_TRUE(audio.play(5, click, -1, recorder()));
    ASSERT_TRUE(audio.play(6, click, 0, recorder()));
    // Stopped before there is a device: the end is reported on the next pump all the same, and
    // this effect must not start when the device opens.
    audio.stop(6);
    clock.advance(100);
    audio.pump();
    ASSERT_EQ(ended.size(), 1u) << "an effect waits for the device instead of ending at once";
    EXPECT_EQ(ended[0].channel, 6);
    EXPECT_EQ(ended[0].end, PlaybackEnd::StoppedEarly);
    EXPECT_TRUE(audio.isPlaying(1));
    EXPECT_TRUE(audio.isPlaying(5));
    EXPECT_EQ(audio.volume(5), 0.5) << "fades run while the device opens";
    EXPECT_TRUE(audio.devicePending()) << "nothing opens before it is asked to";

    audio.openDeviceInBackground(work);
    // The device opens on a worker, so both the pool and the mixer are pumped from this thread
    // until the wait is over. The limit is 1000 rounds of 10 ms, about ten seconds, so a stuck
    // open fails the test instead of hanging it.
    for (int i = 0; i < 1000 && audio.devicePending(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        work.pump();
        audio.pump();
    }
    ASSERT_FALSE(audio.devicePending());
    if (!audio.deviceOpen()) GTEST_SKIP() << "no audio device, not even SDL's dummy one";
    // Now really sounding: the device's players answer these.
    EXPECT_TRUE(audio.isPlaying(1));
    EXPECT_TRUE(audio.isPlaying(5));
    EXPECT_FALSE(audio.isPlaying(6));
    EXPECT_EQ(audio.volume(1), 0.25);
    // Handing the waiting playbacks to the device reports no end; the one entry is still channel 6
    // from before.
    EXPECT_EQ(ended.size(), 1u);
    audio.stop(5);
    audio.stop(1);
    audio.pump();
    ASSERT_EQ(ended.size(), 3u);
    EXPECT_EQ(ended[1].channel, 5);
    EXPECT_EQ(ended[1].end, PlaybackEnd::StoppedEarly);
    EXPECT_EQ(ended[2].channel, 1);
    EXPECT_EQ(ended[2].end, PlaybackEnd::StoppedEarly);
}

// A page's music comes after its first screens: the track asked for before
// its file is there sounds once it arrives, and one stopped meanwhile ends
// as any playback. Effects are never waited for.
TEST_F(SdlAudioTest, AStreamAskedForBeforeItsFileArrivesPlaysOnceItDoes) {
    const std::filesystem::path res = PLUMORA_TEST_RESOURCES;
    if (!std::filesystem::exists(res / kTrack1)) GTEST_SKIP() << "sound resources not built yet";
    const auto dir = std::filesystem::temp_directory_path() /
                     ("plumora_late_sound_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir / "MUS");
    {
        eng::SdlAudio audio(clock, log, dir);
        if (!audio.deviceOpen()) GTEST_SKIP() << "no audio device, not even SDL's dummy one";
        // From here on a missing stream loads as a promise of a file to come, while a missing
        // effect still loads as nothing.
        audio.awaitLateFiles();
        EXPECT_FALSE(audio.loadSound("SFX/no such sound.mp3"));
        auto early = audio.loadStream(kTrack2);
        auto track = audio.loadStream(kTrack1);
        ASSERT_TRUE(early && track);

        ASSERT_TRUE(audio.play(1, early, 0, recorder()));
        EXPECT_TRUE(audio.isPlaying(1));
        // Takes the same channel from the first stream, which never sounded but still owes its
        // handler an early end.
        ASSERT_TRUE(audio.play(1, track, 0, recorder()));
        audio.pump();
        ASSERT_EQ(ended.size(), 1u) << "the one cut off while waiting ends early";
        EXPECT_EQ(ended[0].end, PlaybackEnd::StoppedEarly);
        // Called while the file is still absent: the stream must go on waiting, not be dropped as
        // failed.
        audio.filesArrived();
        EXPECT_TRUE(audio.isPlaying(1)) << "still waiting, and still counted as playing";
        // Asks SDL_mixer directly, because isPlaying also counts a stream that is merely waiting.
        EXPECT_EQ(Mix_PlayingMusic(), 0);

        std::filesystem::copy_file(res / kTrack1, dir / kTrack1);
        audio.filesArrived();
        EXPECT_TRUE(audio.isPlaying(1));
        EXPECT_NE(Mix_PlayingMusic(), 0) << "the mixer's player has it now";
        audio.pump();
        EXPECT_EQ(ended.size(), 1u);
        audio.stop(1);
        audio.pump();
        ASSERT_EQ(ended.size(), 2u);
        EXPECT_EQ(ended[1].channel, 1);
        EXPECT_EQ(ended[1].end, PlaybackEnd::StoppedEarly);
    }
    // The block above has closed the mixer by now, so none of its files is still in use when the
    // folder goes.
    std::filesystem::remove_all(dir);
}

TEST_F(SdlAudioTest, WithoutADeviceEffectsEndAtOnceAndStreamsWaitForAStop) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("plumora_sound_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir / "SFX");
    std::filesystem::create_directories(dir / "MUS");
    // Without a device only the presence of the file counts, so any text will do. The temporary
    // stream closes at the end of the statement, which puts the file on disk before the load.
    std::ofstream(dir / "SFX/a.wav") << "not decoded without a device";
    std::ofstream(dir / "MUS/t.mp3") << "not decoded without a device";
    {
        eng::SdlAudio audio(clock, log, dir, eng::AudioDevice::None);
        EXPECT_FALSE(audio.deviceOpen());
        auto effect = audio.loadSound("SFX/a.wav");
        auto stream = audio.loadStream("MUS/t.mp3");
        ASSERT_TRUE(effect && stream);
        EXPECT_FALSE(audio.loadSound("SFX/b.wav"));

        ASSERT_TRUE(audio.play(6, effect, 0, recorder()));
        ASSERT_TRUE(audio.play(1, stream, 0, recorder()));
        // One pump ends the effect as completed, so code waiting for its end goes on. The stream
        // stays: if it ended at once as well, the music rotation would race through its tracks on
        // every pump.
        audio.pump();
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].channel, 6);
        EXPECT_EQ(ended[0].end, PlaybackEnd::Completed);
        EXPECT_TRUE(audio.isPlaying(1));

        // One hour in milliseconds, far longer than a song: no amount of time ends a stream here,
        // just a stop.
        clock.advance(60 * 60 * 1000);
        audio.pump();
        EXPECT_EQ(ended.size(), 1u);
        audio.stop(1);
        audio.pump();
        ASSERT_EQ(ended.size(), 2u);
        EXPECT_EQ(ended[1].channel, 1);
        EXPECT_EQ(ended[1].end, PlaybackEnd::StoppedEarly);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
