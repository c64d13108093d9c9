// The movie path end to end: the engine rendered offline while the video engine's tick drains
// the capture ring into a movie writer, started, watched and stopped by the mix recorder. A
// fake writer shows exactly what was appended; the FFmpeg writer shows that the file is
// complete, also when the engine goes mid-movie.
#include "FakeVideoPlayer.h"
#include "engine/DeckFixtures.h"
#include "foundation/Texts.h"
#include "platform/FFmpegMedia.h"
#include "platform/MovieWriter.h"
#include "platform/Paths.h"
#include "support/TestHome.h"
#include "video/MixRecorder.h"
#include "video/VideoEngine.h"

extern "C"
{
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>

using namespace kvo;

namespace
{
/** A fake writer that, like a real one, makes its file on open, and counts the waits for
    its finish on a counter that outlives it. */
struct FileMakingWriter final : FakeMovieWriter
{
    explicit FileMakingWriter (std::atomic<int>& w) : waits (w) {}
    bool open (const juce::File& f, const MovieFormat& fm) override
    {
        return FakeMovieWriter::open (f, fm) && f.create().wasOk();
    }
    void finishAndWait() override
    {
        ++waits;
        FakeMovieWriter::finishAndWait();
    }
    std::atomic<int>& waits; ///< the finisher's thread counts here
};

struct MovieRig
{
    DJEngine engine;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    bool realWriter = false, refuse = false;
    FakeMovieWriter* fake = nullptr; ///< the fake made last (owned by the video engine's recorder)
    std::atomic<int> waits { 0 };    ///< finishes waited for, over every fake
    std::unique_ptr<VideoEngine> video;
    std::unique_ptr<MixRecorder> rec;
    juce::StringArray alerts, toasts;
    juce::Array<juce::File> reveals;
    std::vector<std::function<void()>> delayed;
    juce::AudioBuffer<float> buffer { 2, 512 };
    std::vector<float> master; ///< every rendered master frame while capture was on, interleaved
    juce::int64 renderedFrames = 0;

    explicit MovieRig (bool real = false) : realWriter (real)
    {
        engine.prepareToPlay (512, 48000.0);
        engine.decks[0].setTrack (enginetest::sineTrack (48000 * 30, 441.0, 48000.0, 0.6f));
        engine.decks[0].playing.store (true);
        video = std::make_unique<VideoEngine> (
            engine, [] (const juce::String&) { return std::unique_ptr<VideoPlayer>(); }, clock,
            [this]() -> std::unique_ptr<MovieWriter> {
                if (realWriter)
                    return makeFFmpegMovieWriter();
                auto w = std::make_unique<FileMakingWriter> (waits);
                w->refuseOpen = refuse;
                fake = w.get();
                return w;
            });
        video->stopTimer();
        RecorderHooks hooks;
        hooks.alert = [this] (const juce::String& t) { alerts.add (t); };
        hooks.toast = [this] (const juce::String& t) { toasts.add (t); };
        hooks.reveal = [this] (const juce::File& f) { reveals.add (f); };
        hooks.later = [this] (int ms, std::function<void()> f) {
            EXPECT_EQ (ms, 1500);
            delayed.push_back (std::move (f));
        };
        rec = std::make_unique<MixRecorder> (engine, clock, hooks, video.get());
    }

    ~MovieRig()
    {
        rec.reset();
        video.reset();
        paths::musicFolder().deleteRecursively();
    }

    /** One device block; the master is kept when the capture takes it. */
    void render (int n)
    {
        buffer.clear();
        const bool captured = engine.captureEnabled.load();
        engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, n));
        if (! captured)
            return;
        renderedFrames += n;
        for (int i = 0; i < n; ++i)
        {
            master.push_back (buffer.getSample (0, i));
            master.push_back (buffer.getSample (1, i));
        }
    }

    /** `frames` of sound in device blocks of 512, then the video engine's 33 ms tick. */
    void tick (int frames = 1600)
    {
        for (int done = 0; done < frames; done += 512)
            render (std::min (512, frames - done));
        clock->advance (33.0);
        video->timerCallback();
    }

    void runDelayed()
    {
        auto calls = std::move (delayed);
        delayed.clear();
        for (auto& f : calls)
            f();
    }
};

double streamSeconds (const AVStream* s) { return (double)s->duration * av_q2d (s->time_base); }
} // namespace

TEST (MovieRecording, FakeWriterGetsEveryRenderedFrameInOrder)
{
    MovieRig rig;
    ASSERT_TRUE (rig.rec->startMovie (0, 30, 0));
    EXPECT_TRUE (rig.rec->isRecording());
    EXPECT_TRUE (rig.video->recording);
    EXPECT_TRUE (rig.engine.captureEnabled.load());
    ASSERT_NE (rig.fake, nullptr);
    auto* fake = rig.fake;

    for (int t = 0; t < 90; ++t)
        rig.tick (t % 3 == 0 ? 1700 : 1550); // uneven device timing around 30 ticks a second
    EXPECT_EQ (rig.video->output.getWidth(), 1280);
    EXPECT_EQ (rig.video->output.getHeight(), 720);
    rig.rec->stop();
    EXPECT_FALSE (rig.rec->isRecording());
    EXPECT_FALSE (rig.engine.captureEnabled.load());
    EXPECT_TRUE (fake->finished);
    EXPECT_TRUE (rig.toasts.isEmpty()) << rig.toasts.joinIntoString ("|");

    // Every rendered frame, in order, sample for sample, at continuous positions.
    ASSERT_EQ (fake->audio.size(), rig.master.size());
    EXPECT_TRUE (fake->audio == rig.master);
    juce::int64 position = 0;
    for (size_t k = 0; k < fake->audioPositions.size(); ++k)
    {
        EXPECT_EQ (fake->audioPositions[k], position);
        position = k + 1 < fake->audioPositions.size() ? fake->audioPositions[k + 1] : (juce::int64)fake->audio.size() / 2;
    }
    // Every slot whose sound has begun (its picture shows the sound at its first frame), none
    // skipped, none twice.
    const auto lastDue = (rig.renderedFrames - 1) * 30 / 48000;
    ASSERT_EQ ((juce::int64)fake->frames.size(), lastDue + 1);
    for (size_t i = 0; i < fake->frames.size(); ++i)
        ASSERT_EQ (fake->frames[i], (juce::int64)i);
    EXPECT_EQ (rig.video->nextFrame, lastDue + 1);

    rig.runDelayed();
    EXPECT_EQ (rig.reveals, juce::Array<juce::File> { rig.rec->file() });
}

TEST (MovieRecording, PicturesAreTheCanvasesTheTicksComposedNotCopies)
{
    // The writer gets the canvas each slot was composed into, still held by the recorder (its
    // pool), never a copy of it.
    MovieRig rig;
    ASSERT_TRUE (rig.rec->startMovie (1, 30, 0)); // 8 MB a picture (33 MB at 4K)
    for (int t = 0; t < 12; ++t)
        rig.tick (t == 6 ? 6400 : 1600); // one late tick owes several slots
    ASSERT_GT (rig.fake->storage.size(), 10u);
    for (size_t i = 0; i < rig.fake->shares.size(); ++i)
        EXPECT_GE (rig.fake->shares[i], 2) << "slot " << rig.fake->frames[i] << " got a copy";
    // A handful of canvases go round: the writer's and the recorder's, and the one drawn next.
    const std::set<const void*> canvases (rig.fake->storage.begin(), rig.fake->storage.end());
    EXPECT_LE (canvases.size(), 6u);
    rig.rec->stop();
}

TEST (MovieRecording, SettingsAndNamesByThePreferences)
{
    struct Case
    {
        int res, fps, codec;
        int width, height, wantFps;
        MovieFormat::Codec want;
        const char* name;
    };
    const Case cases[] = {
        { 0, 30, 0, 1280, 720, 30, MovieFormat::Codec::h264, "Mezcla video 2024-05-31 22-04-09.mp4" },
        { -1, 50, 1, 1280, 720, 30, MovieFormat::Codec::hevc, "Mezcla video 2024-05-31 22-04-09 (2).mp4" },
        { 5, 60, 2, 3840, 2160, 60, MovieFormat::Codec::prores422, "Mezcla video 2024-05-31 22-04-09.mov" },
        { 1, 60, 7, 1920, 1080, 60, MovieFormat::Codec::prores422, "Mezcla video 2024-05-31 22-04-09 (2).mov" },
    };
    MovieRig rig;
    rig.clock->wallMs.store (juce::Time (2024, 4, 31, 22, 4, 9, 0, true).toMilliseconds());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (rig.rec->startMovie (c.res, c.fps, c.codec)); // stops the one before, same second
        EXPECT_EQ (rig.rec->file().getFileName(), juce::String (c.name));
        EXPECT_EQ (rig.rec->file().getParentDirectory(), paths::musicFolder());
        EXPECT_EQ (rig.fake->file, rig.rec->file());
        EXPECT_EQ (rig.fake->format.width, c.width);
        EXPECT_EQ (rig.fake->format.height, c.height);
        EXPECT_EQ (rig.fake->format.fps, c.wantFps);
        EXPECT_EQ (rig.fake->format.codec, c.want);
        EXPECT_EQ (rig.fake->format.sampleRate, 48000.0);
        EXPECT_EQ (rig.fake->format.videoBitRate,
                   c.want == MovieFormat::Codec::prores422 ? 0 : (juce::int64)(c.wantFps * c.width * c.height * 0.12));
        rig.tick();
        // The screen's canvas keeps its size: the movie is composed at its own.
        EXPECT_EQ (rig.video->output.getWidth(), 1280);
        EXPECT_EQ (rig.video->output.getHeight(), 720);
    }
    rig.rec->stop();
    // Four movies, none replaced by the next one.
    EXPECT_EQ (paths::musicFolder().getNumberOfChildFiles (juce::File::findFiles), 4);
}

TEST (MovieRecording, EveryLossStopsOrIsToldExactly)
{
    {
        // The message thread away for ten and a half seconds: the full ring's frames are
        // counted by the audio thread and told at the stop.
        MovieRig rig;
        rig.video->mode = 2; // the output off: one black picture for every slot
        ASSERT_TRUE (rig.rec->startMovie (0, 30, 0));
        for (int i = 0; i < 950; ++i)
            rig.render (512);
        const juce::int64 lost = 950 * 512 - (rig.engine.captureFifo.capacity - 1);
        EXPECT_EQ (rig.engine.captureDroppedFrames.load(), lost);
        rig.tick (0);
        rig.rec->stop();
        // The ten seconds that came reach 300 picture slots at once: each has its picture.
        EXPECT_EQ (rig.fake->frames.size(), 300u);
        EXPECT_EQ (rig.toasts, juce::StringArray (tr ("recLost").replace ("%s", recording::secondsText ((double)lost / 48000.0))));
    }
    struct Case
    {
        const char* name;
        std::function<void (MovieRig&)> fault;
        juce::String told;
    };
    const Case cases[] = {
        { "writer failed", [] (MovieRig& r) { r.fake->failing = true; }, tr ("recDiskFailed") },
        { "a minute queued", [] (MovieRig& r) { r.fake->queued = 60.0; }, tr ("recTooSlow") },
        { "device rate changed", [] (MovieRig& r) { r.engine.prepareToPlay (512, 44100.0); },
          tr ("recRateChanged").replace ("%s", "48000") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MovieRig rig;
        ASSERT_TRUE (rig.rec->startMovie (0, 30, 0));
        auto* fake = rig.fake;
        rig.tick();
        rig.rec->poll();
        EXPECT_TRUE (rig.rec->isRecording());
        c.fault (rig);
        rig.rec->poll();
        EXPECT_FALSE (rig.rec->isRecording());
        EXPECT_FALSE (rig.engine.captureEnabled.load());
        EXPECT_TRUE (fake->finished);
        ASSERT_EQ (rig.toasts.size(), 1);
        EXPECT_TRUE (rig.toasts[0].startsWith (c.told)) << rig.toasts[0];
        rig.runDelayed();
        EXPECT_EQ (rig.reveals.size(), 1); // what was written is kept and shown
    }
    {
        // Between the device's rate change and the poll that stops the movie, blocks at the
        // new rate never reach the movie's sound.
        MovieRig rig;
        ASSERT_TRUE (rig.rec->startMovie (0, 30, 0));
        rig.tick (2048);
        const auto before = rig.fake->audio.size();
        EXPECT_EQ (before, (size_t) 2048 * 2);
        rig.engine.prepareToPlay (512, 44100.0);
        rig.tick (1024);
        EXPECT_EQ (rig.fake->audio.size(), before);
    }
    {
        // A busy writer still takes all the sound: nothing is lost, only pictures skipped.
        MovieRig rig;
        ASSERT_TRUE (rig.rec->startMovie (0, 30, 0));
        rig.fake->ready = false;
        for (int t = 0; t < 10; ++t)
            rig.tick();
        rig.rec->poll();
        EXPECT_TRUE (rig.rec->isRecording());
        EXPECT_TRUE (rig.fake->frames.empty());
        EXPECT_TRUE (rig.fake->audio == rig.master);
        // Ten ticks of sound begin ten slots: ten pictures skipped, and the DJ is told.
        rig.rec->stop();
        EXPECT_EQ (rig.toasts, juce::StringArray (tr ("recSkipped").replace ("%s", "10")));
    }
}

TEST (MovieRecording, StartFailureAlertsAndLeavesCaptureOff)
{
    MovieRig rig;
    rig.refuse = true;
    EXPECT_FALSE (rig.rec->startMovie (1, 30, 0));
    EXPECT_EQ (rig.alerts, juce::StringArray (tr ("couldNotRec")));
    EXPECT_FALSE (rig.rec->isRecording());
    EXPECT_FALSE (rig.video->recording);
    EXPECT_FALSE (rig.engine.captureEnabled.load());
    rig.tick();
    EXPECT_EQ (rig.video->output.getWidth(), 1280); // the idle canvas
    rig.rec->stop();
    EXPECT_TRUE (rig.delayed.empty());

    // The music folder's place is taken by a file.
    rig.refuse = false;
    const auto folder = paths::musicFolder();
    folder.deleteRecursively();
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    ASSERT_TRUE (folder.create());
    EXPECT_FALSE (rig.rec->startMovie (1, 30, 0));
    EXPECT_EQ (rig.alerts.size(), 2);
    EXPECT_FALSE (rig.engine.captureEnabled.load());
    folder.deleteFile();
}

TEST (MovieRecording, AnAudioStartStopsTheMovieFirst)
{
    MovieRig rig;
    ASSERT_TRUE (rig.rec->startMovie (0, 30, 0));
    auto* fake = rig.fake;
    rig.tick();
    ASSERT_TRUE (rig.rec->startAudio (24, false));
    EXPECT_TRUE (fake->finished);
    EXPECT_FALSE (rig.video->recording);
    EXPECT_FALSE (rig.engine.captureEnabled.load());
    EXPECT_NE (rig.engine.writer, nullptr);
    rig.rec->stop();
}

TEST (MovieRecording, ShutdownWaitsForTheMovie)
{
    MovieRig rig;
    ASSERT_TRUE (rig.rec->startMovie (0, 30, 0));
    auto* first = rig.fake;
    rig.tick();
    rig.rec->stop(); // finishing in the background
    EXPECT_TRUE (first->finished);
    rig.delayed.clear();
    ASSERT_TRUE (rig.rec->startMovie (0, 30, 0));
    rig.tick();
    // What the main component's destructor does: the running movie and the one still
    // finishing from the first stop are complete when it returns.
    rig.rec->finish();
    EXPECT_EQ (rig.waits.load(), 2);
    EXPECT_FALSE (rig.video->recording);
    EXPECT_FALSE (rig.engine.captureEnabled.load());
    EXPECT_TRUE (rig.delayed.empty()); // no reveal at shutdown
    EXPECT_TRUE (rig.toasts.isEmpty());
}

TEST (MovieRecording, RealWriterHoldsTheRenderedSound)
{
    juce::File file;
    juce::int64 rendered = 0;
    {
        MovieRig rig (true);
        ASSERT_TRUE (rig.rec->startMovie (0, 30, 0));
        file = rig.rec->file();
        for (int t = 0; t < 45; ++t)
            rig.tick();
        rig.rec->stop();
        rendered = rig.renderedFrames;
        rig.rec->finish(); // waits for the background finish
        EXPECT_TRUE (rig.toasts.isEmpty()) << rig.toasts.joinIntoString ("|");

        auto in = ffmpeg::MediaInput::openFile (file);
        ASSERT_NE (in, nullptr);
        const int vi = in->bestStream (AVMEDIA_TYPE_VIDEO), ai = in->bestStream (AVMEDIA_TYPE_AUDIO);
        ASSERT_GE (vi, 0);
        ASSERT_GE (ai, 0);
        EXPECT_EQ (in->stream (vi)->codecpar->width, 1280);
        EXPECT_EQ (in->stream (vi)->codecpar->height, 720);
        EXPECT_EQ (in->stream (ai)->codecpar->sample_rate, 48000);
        EXPECT_NEAR (streamSeconds (in->stream (ai)), (double)rendered / 48000.0, 1024.0 / 48000.0);
        EXPECT_NEAR (streamSeconds (in->stream (vi)), streamSeconds (in->stream (ai)), 1.0 / 30.0 + 1024.0 / 48000.0);
    }
}

TEST (MovieRecording, EngineDestroyedMidMovieLeavesACompleteFile)
{
    test::TempFolder temp;
    const auto file = temp.file ("cut.mp4");
    {
        DJEngine engine;
        engine.prepareToPlay (512, 48000.0);
        auto clock = std::make_shared<ManualClock>();
        VideoEngine video (engine, [] (const juce::String&) { return std::unique_ptr<VideoPlayer>(); }, clock);
        video.stopTimer();
        ASSERT_TRUE (video.startRecording (file, MovieSettings::from (0, 30, 0)));
        juce::AudioBuffer<float> buffer (2, 512);
        for (int t = 0; t < 20; ++t)
        {
            for (int b = 0; b < 3; ++b)
            {
                buffer.clear();
                engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, 512));
            }
            clock->advance (33.0);
            video.timerCallback();
        }
    } // no stop: the engine goes with the movie running
    auto in = ffmpeg::MediaInput::openFile (file);
    ASSERT_NE (in, nullptr);
    EXPECT_GT (in->durationSeconds(), 0.5);
}

namespace
{
/** A fake writer that also notes the size of each picture it is given. */
struct SizingWriter final : FakeMovieWriter
{
    bool appendPicture (MoviePicture picture, juce::int64 frame) override
    {
        sizes.push_back (picture != nullptr ? juce::Point<int> (picture->width, picture->height) : juce::Point<int>());
        return FakeMovieWriter::appendPicture (std::move (picture), frame);
    }
    std::vector<juce::Point<int>> sizes;
};

/** Deck A plays a 60 s clip through fake clip players (the screen's and the recorder's):
    clip frame n shows [n, n + 1) / fps s of the deck and is coloured by n. The track's left
    channel is a ramp, so the movie's own sound tells where the deck played each frame of it
    (left = 0.8 x seconds / 60), its right channel a 40 ms 1 kHz beep at each whole second.
    Sound is rendered in blocks of 400 frames, a tick's worth before each tick, also while
    the screen's tick takes a frame (the audio thread goes on while the message thread
    composes). */
struct ClipRig
{
    static constexpr int block = 400;
    static constexpr double seconds = 60.0;
    DJEngine dj;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::vector<std::shared_ptr<test::FakePlayerState>> players; ///< the screen's first, then the recorder's
    double clipFps = 30.0;
    double decodeMs = 0.0;      ///< a player's decoding after a seek
    double screenAhead = 0.0;   ///< the screen's player shows its frames this far ahead of its clock
    SizingWriter* writer = nullptr;
    std::unique_ptr<VideoEngine> video;
    juce::AudioBuffer<float> buffer { 2, block };
    int blocksWhileTaking = 0;  ///< blocks rendered while the screen's tick takes a frame
    double takingMs = 0.0;      ///< how long that hand-over takes
    double renderedMs = 0.0;    ///< the sound rendered, in ms of the device
    double restsAt = 0.0;       ///< where the deck stopped last (seconds)
    test::TempFolder temp;

    ClipRig()
    {
        clock->ms.store (100000.0);
        dj.prepareToPlay (block, 48000.0);
        const auto frames = (size_t)(seconds * 48000.0);
        auto track = std::make_shared<Track>();
        track->sampleRate = 48000.0;
        track->left.resize (frames);
        track->right.resize (frames);
        for (size_t i = 0; i < frames; ++i)
        {
            const double t = (double)i / 48000.0;
            track->left[i] = (float)(0.8 * t / seconds);
            track->right[i] = std::fmod (t, 1.0) < 0.04 ? (float)(0.8 * std::sin (2.0 * M_PI * 1000.0 * t)) : 0.0f;
        }
        track->length = seconds;
        track->bpm = 120.0;
        track->isVideo = true;
        track->path = "clip.mp4";
        dj.decks[0].setTrack (track);
        dj.crossfader.store (-1.0f);
    }

    /** Makes the video engine (after the rig's settings are chosen) and plays from `from`. */
    void play (double from = 5.0)
    {
        video = std::make_unique<VideoEngine> (
            dj,
            [this] (const juce::String&) -> std::unique_ptr<VideoPlayer>
            {
                auto s = std::make_shared<test::FakePlayerState>();
                s->clipFps = clipFps;
                s->clock = clock;
                s->seekDelayMs = decodeMs;
                if (players.empty())
                {
                    s->aheadSeconds = screenAhead;
                    s->onFrame = [this]
                    {
                        for (int b = 0; b < blocksWhileTaking; ++b)
                            render();
                        clock->advance (takingMs);
                    };
                }
                players.push_back (s);
                return std::make_unique<test::FakeVideoPlayer> (s);
            },
            clock,
            [this]() -> std::unique_ptr<MovieWriter>
            {
                auto w = std::make_unique<SizingWriter>();
                writer = w.get();
                return w;
            });
        video->stopTimer();
        dj.decks[0].seekTo.store (from);
        dj.decks[0].playing.store (true);
        for (int t = 0; t < 30; ++t) // a second of play: the deck runs at its full speed
            tick();
    }

    void render()
    {
        buffer.clear();
        dj.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, block));
        renderedMs += block / 48.0;
    }

    bool record (int width = 320, int height = 180)
    {
        auto settings = MovieSettings::from (0, 30, 0);
        settings.width = width;
        settings.height = height;
        return video->startRecording (temp.file ("clip.mp4"), settings);
    }

    /** One screen tick `ms` after the last, the sound of that time first (what is left of it
        after the blocks rendered during the last hand-over). */
    void tick (double ms = 1600.0 / 48.0)
    {
        const double due = clock->ms.load() - 100000.0 + ms;
        while (renderedMs + block / 48.0 <= due + 1.0e-6)
            render();
        clock->advance (ms);
        video->timerCallback();
    }

    /** What the deck played at the movie's sound frame s: the ramp of the left channel. */
    double playedAt (juce::int64 s) const { return (double)writer->audio[2 * (size_t)s] / 0.8 * seconds; }

    /** The movie's sound frames where a beep starts (on the right channel, after 0.3 s of quiet). */
    std::vector<juce::int64> beeps() const
    {
        std::vector<juce::int64> onsets;
        juce::int64 quietSince = 0;
        const auto n = (juce::int64)writer->audio.size() / 2;
        for (juce::int64 i = 0; i < n; ++i)
        {
            if (std::abs (writer->audio[2 * (size_t)i + 1]) < 0.1f)
                continue;
            if (i - quietSince > 14400)
                onsets.push_back (i);
            quietSince = i;
        }
        return onsets;
    }
};

/** The clip frame a picture shows (its first pixel), -1 for one that shows none (black). */
int clipFrameOf (juce::uint32 pixel)
{
    return (pixel & 0xffff0000u) == 0xffc80000u ? (int)(pixel & 0xffffu) : -1;
}
} // namespace

TEST (MovieRecording, EachSlotShowsThePictureOfItsSound)
{
    // Whatever the DJ does and however the screen's ticks come, slot k of the movie shows the
    // clip frame of what the deck played at the first frame of its sound, from the first
    // slot on: never one ahead, never one behind, the same slot for a jump as its sound, no
    // freeze in a passage played again. No slot is told as skipped.
    struct Case
    {
        const char* name;
        std::function<void (ClipRig&)> setUp;
        std::function<void (ClipRig&, int)> before; ///< what the DJ does before tick k
        int ticks = 90;
        double tickMs = 1600.0 / 48.0;
    };
    const auto nothing = [] (ClipRig&) {};
    const auto asIs = [] (ClipRig&, int) {};
    const Case cases[] = {
        { "the screen's ticks late with sound queued", [] (ClipRig& r) { r.blocksWhileTaking = 2, r.takingMs = 12.0; }, asIs },
        { "the screen's player ahead of the deck", [] (ClipRig& r) { r.screenAhead = 0.012; }, asIs },
        { "a dropped screen tick", nothing, [] (ClipRig& r, int k) { r.takingMs = k == 9 ? 50.0 : 0.0; } },
        { "the screen's tick every 33 ms on an idle machine", nothing, asIs, 750, 33.0 },
        { "the screen's timer with its jitter", nothing, asIs, 700, -1.0 },
        { "hot cues played again", [] (ClipRig& r) { r.decodeMs = 100.0, r.screenAhead = 0.012; },
          [] (ClipRig& r, int k)
          {
              if (k % 40 == 20)
                  r.dj.decks[0].seekTo.store (20.0); // the hot cue, pressed again
          },
          170 },
        { "an 8-beat loop over three turns", [] (ClipRig& r) { r.decodeMs = 100.0, r.screenAhead = 0.012; },
          [] (ClipRig& r, int k)
          {
              if (k == 0)
              {
                  r.dj.decks[0].loopIn.store (5.5);
                  r.dj.decks[0].loopOut.store (9.5);
                  r.dj.decks[0].loopActive.store (true);
              }
          },
          400 },
        { "beat jumps, a key frame every 30 frames", [] (ClipRig& r) { r.decodeMs = 100.0; },
          [] (ClipRig& r, int k)
          {
              if (k % 25 == 10)
                  r.dj.decks[0].beatJump (k % 50 == 10 ? -4.0 : 8.0);
          },
          160 },
        { "jumps, a key frame every 250 frames", [] (ClipRig& r) { r.decodeMs = 1000.0; },
          [] (ClipRig& r, int k)
          {
              if (k % 60 == 10)
                  r.dj.decks[0].seekTo.store (k % 120 == 10 ? 30.0 : 12.5);
          },
          280 },
        { "8 % faster", nothing, [] (ClipRig& r, int k) { if (k == 0) r.dj.decks[0].pitch.store (0.08); } },
        { "8 % slower", nothing, [] (ClipRig& r, int k) { if (k == 0) r.dj.decks[0].pitch.store (-0.08); } },
        { "a 24 fps source", [] (ClipRig& r) { r.clipFps = 24.0; }, asIs },
        { "paused for a second", nothing,
          [] (ClipRig& r, int k)
          {
              if (k == 20)
                  r.dj.decks[0].playing.store (false);
              if (k == 21)
                  r.restsAt = r.dj.decks[0].position.load();
              if (k == 50)
              {
                  r.render(); // off the slot's edge: the sound of its first frame is not fading in
                  r.dj.decks[0].playing.store (true);
              }
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ClipRig rig;
        c.setUp (rig);
        rig.play();
        ASSERT_TRUE (rig.record());
        // A message thread's 33 ms timer comes a few ms early or late now and then.
        const double jitter[] = { 33.0, 38.0, 29.0, 34.0, 41.0, 30.0, 33.0, 36.0, 27.0, 33.0, 35.0 };
        for (int k = 0; k < c.ticks; ++k)
        {
            c.before (rig, k);
            rig.tick (c.tickMs > 0.0 ? c.tickMs : jitter[k % 11]);
        }
        // The last jump's frames have come.
        for (int k = 0; k < 40; ++k)
            rig.tick();
        const auto skipped = (juce::int64)rig.video->recorder.skippedFrames;
        rig.video->stopRecording();
        const auto& w = *rig.writer;
        EXPECT_GT (w.frames.size(), (size_t)c.ticks * 3 / 4);
        int wrong = 0;
        for (size_t i = 0; i < w.frames.size(); ++i)
        {
            const auto k = w.frames[i];
            if (k != (juce::int64)i || k * 1600 >= (juce::int64)w.audio.size() / 2)
            {
                ADD_FAILURE() << "slot " << k << " where slot " << i << " was due, " << w.audio.size() / 2 << " frames of sound";
                break;
            }
            // The clip frame its sound starts with (either one where the position lies within
            // a few microseconds of a frame's edge); a paused deck is silent where it stopped.
            const double at = (w.audio[2 * (size_t)k * 1600] != 0.0f ? rig.playedAt (k * 1600) : rig.restsAt) * rig.clipFps;
            const int low = (int)std::floor (at - 1.0e-4), high = (int)std::floor (at + 1.0e-4);
            const int shown = clipFrameOf (w.pixels[i]);
            if (shown != low && shown != high && ++wrong <= 5)
                ADD_FAILURE() << "slot " << k << " shows clip frame " << shown << ", its sound plays frame " << high;
        }
        EXPECT_EQ (wrong, 0) << "slots with another picture than their sound's";
        EXPECT_EQ (skipped, 0);
    }
}

TEST (MovieRecording, KeyLockNeverPutsThePictureAhead)
{
    // The key-lock shifter delays the sound by a varying amount (its grains). The frame of a
    // whole second shows first in the slot whose sound lets that second's beep be heard:
    // never before the beep, less than a slot after it.
    struct Case
    {
        const char* name;
        double pitch;
        bool keyLock;
    };
    const Case cases[] = {
        { "key lock, 8 % faster", 0.08, true },
        { "key lock, 8 % slower", -0.08, true },
        { "8 % faster", 0.08, false },
        { "8 % slower", -0.08, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ClipRig rig;
        rig.dj.decks[0].pitch.store (c.pitch);
        rig.dj.decks[0].keyLock.store (c.keyLock);
        rig.play (4.5);
        ASSERT_TRUE (rig.record());
        for (int k = 0; k < 330; ++k)
            rig.tick();
        rig.video->stopRecording();
        const auto& w = *rig.writer;
        const auto onsets = rig.beeps();
        ASSERT_GE (onsets.size(), 9u);
        // The beeps are those of seconds 6, 7, 8... in turn (the recording starts at 5.5 s or so).
        const int firstSecond = (int)std::ceil (rig.playedAt (0) + 0.05);
        for (size_t b = 0; b < onsets.size(); ++b)
        {
            const int second = firstSecond + (int)b;
            SCOPED_TRACE ("the beep of second " + std::to_string (second));
            juce::int64 slot = -1;
            for (size_t i = 0; i < w.frames.size() && slot < 0; ++i)
                if (clipFrameOf (w.pixels[i]) >= second * 30)
                    slot = w.frames[i];
            ASSERT_GE (slot, 0);
            const double leadMs = (double)(onsets[b] - slot * 1600) / 48.0;
            EXPECT_LE (leadMs, 1.0) << "the picture is ahead of its sound";
            EXPECT_GT (leadMs, -1600 / 48.0 - 1.0) << "the picture lags by a slot or more";
        }
    }
}

TEST (MovieRecording, TheFirstSlotShowsWhatPlaysAtTheRecordingSize)
{
    // The screen's tick before REC worked past its period (a slow hand-over) on a small
    // screen's canvas, and the recorder's player takes 200 ms to decode its first frame: the
    // movie still starts with the picture of what plays, at its own size.
    ClipRig rig;
    rig.decodeMs = 200.0;
    rig.play();
    rig.video->shownSize = { 160, 90 };
    rig.takingMs = 50.0;
    rig.tick();
    ASSERT_EQ (rig.video->output.getWidth(), 160);
    ASSERT_TRUE (rig.record (640, 360));
    rig.tick(); // right after the overrun
    ASSERT_GT (rig.video->droppedTicks, 0);
    rig.takingMs = 0.0;
    for (int k = 0; k < 20; ++k)
        rig.tick();
    rig.video->stopRecording();
    const auto& w = *rig.writer;
    ASSERT_GT (w.sizes.size(), 10u);
    for (size_t i = 0; i < w.sizes.size(); ++i)
    {
        SCOPED_TRACE ("slot " + std::to_string (w.frames[i]));
        EXPECT_EQ (w.sizes[i], juce::Point<int> (640, 360));
        const double at = rig.playedAt (w.frames[i] * 1600) * 30.0;
        EXPECT_NEAR (clipFrameOf (w.pixels[i]), std::floor (at), 1.0) << "black or another picture";
    }
    EXPECT_EQ (rig.video->output.getWidth(), 160) << "the screen composes at the size it shows";
}
