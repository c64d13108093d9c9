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
    // Every picture the sound's clock reached, none skipped, none twice.
    const auto lastDue = (juce::int64)(30.0 * (double)rig.renderedFrames / 48000.0);
    ASSERT_EQ ((juce::int64)fake->frames.size(), lastDue + 1);
    for (size_t i = 0; i < fake->frames.size(); ++i)
        ASSERT_EQ (fake->frames[i], (juce::int64)i);
    EXPECT_EQ (rig.video->nextFrame, lastDue + 1);

    rig.runDelayed();
    EXPECT_EQ (rig.reveals, juce::Array<juce::File> { rig.rec->file() });
}

TEST (MovieRecording, PicturesAreTheCanvasesTheTicksComposedNotCopies)
{
    MovieRig rig;
    ASSERT_TRUE (rig.rec->startMovie (1, 30, 0)); // 8 MB a picture (33 MB at 4K)
    std::set<const void*> canvases;
    for (int t = 0; t < 12; ++t)
    {
        rig.tick (t == 6 ? 6400 : 1600); // one late tick owes several slots
        const juce::Image::BitmapData bits (rig.video->output, juce::Image::BitmapData::readOnly);
        canvases.insert (bits.data);
    }
    ASSERT_GT (rig.fake->storage.size(), 10u);
    for (size_t i = 0; i < rig.fake->storage.size(); ++i)
    {
        if (rig.fake->storage[i] != nullptr)
        {
            EXPECT_EQ (canvases.count (rig.fake->storage[i]), 1u) << "slot " << rig.fake->frames[i] << " got a copy";
        }
    }
    // A handful of canvases go round: the writer's and the recorder's, and the one drawn next.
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
        EXPECT_EQ (rig.video->output.getWidth(), c.width);
        EXPECT_EQ (rig.video->output.getHeight(), c.height);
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
        ASSERT_TRUE (rig.rec->startMovie (0, 30, 0));
        for (int i = 0; i < 950; ++i)
            rig.render (512);
        const juce::int64 lost = 950 * 512 - (rig.engine.captureFifo.capacity - 1);
        EXPECT_EQ (rig.engine.captureDroppedFrames.load(), lost);
        rig.tick (0);
        rig.rec->stop();
        // The ten seconds reach 300 picture slots in one tick: eight are appended.
        ASSERT_EQ (rig.toasts.size(), 1);
        EXPECT_EQ (rig.toasts[0], tr ("recLost").replace ("%s", recording::secondsText ((double)lost / 48000.0)) + "  "
                                      + tr ("recSkipped").replace ("%s", "292"));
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
        // Ten ticks of sound reach slot 10: eleven pictures skipped, and the DJ is told.
        rig.rec->stop();
        EXPECT_EQ (rig.toasts, juce::StringArray (tr ("recSkipped").replace ("%s", "11")));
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

/** Deck A plays a video through a fake player whose frames the test hands over, each in a
    colour of its own and with the time of the deck it shows; the audio is rendered in
    blocks of 400 frames, also while the tick takes the frame (as the audio thread goes on
    while the message thread composes). */
struct SyncRig
{
    static constexpr int block = 400;
    DJEngine dj;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<test::FakePlayerState> player;
    SizingWriter* writer = nullptr;
    std::unique_ptr<VideoEngine> video;
    juce::AudioBuffer<float> buffer { 2, block };
    juce::int64 captured = 0;                  ///< frames of sound in the movie so far
    std::map<juce::uint32, juce::int64> soundOf; ///< a frame's first pixel -> the movie frame of its sound
    int blocksWhileTaking = 0;                 ///< blocks rendered while the tick takes the frame
    double takingMs = 0.0;                     ///< how long the hand-over takes
    test::TempFolder temp;

    SyncRig()
    {
        clock->ms.store (100000.0);
        dj.prepareToPlay (block, 48000.0);
        auto track = enginetest::sineTrack (48000 * 60, 441.0, 48000.0, 0.5f);
        track->isVideo = true;
        track->path = "clip.mp4";
        dj.decks[0].setTrack (track);
        dj.decks[0].hotCues[2].store (20.0);
        dj.decks[0].playing.store (true);
        dj.crossfader.store (-1.0f);
        video = std::make_unique<VideoEngine> (
            dj,
            [this] (const juce::String&) -> std::unique_ptr<VideoPlayer>
            {
                player = std::make_shared<test::FakePlayerState>();
                player->onFrame = [this]
                {
                    for (int b = 0; b < blocksWhileTaking; ++b)
                        render();
                    clock->advance (takingMs);
                };
                return std::make_unique<test::FakeVideoPlayer> (player);
            },
            clock,
            [this]() -> std::unique_ptr<MovieWriter>
            {
                auto w = std::make_unique<SizingWriter>();
                writer = w.get();
                return w;
            });
        video->stopTimer();
        for (int b = 0; b < 120; ++b) // a second of play: the deck runs at its full speed
            render();
        video->timerCallback(); // the player is made
    }

    void render()
    {
        buffer.clear();
        const bool on = dj.captureEnabled.load();
        dj.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, block));
        if (on)
            captured += block;
    }

    bool record (int width = 320, int height = 180)
    {
        auto settings = MovieSettings::from (0, 30, 0);
        settings.width = width;
        settings.height = height;
        return video->startRecording (temp.file ("sync.mp4"), settings);
    }

    /** The player's next frame shows the deck's time `t`, whose sound is movie frame `sound`. */
    void showFrame (juce::uint32 id, double t, juce::int64 sound)
    {
        player->setFrame (16, 9, (uint8_t)id, 90, 40);
        player->frameTime = t;
        soundOf[0xff000000u | 40u << 16 | 90u << 8 | id] = sound;
    }

    /** The next frame shows the sound `behind` frames before the deck's playhead now (ahead
        when negative). */
    void showFrameBehind (juce::uint32 id, int behind)
    {
        showFrame (id, dj.decks[0].position.load() - behind / 48000.0, captured - behind);
    }

    void tick()
    {
        clock->advance (33.0);
        video->timerCallback();
    }
};
} // namespace

TEST (MovieRecording, EachPictureCarriesTheSoundTimeOfWhatItShows)
{
    // Every tick brings 1600 frames of sound (a 30 fps slot): half before the tick, half while
    // the tick takes the frame, which shows the sound a little further behind the playhead
    // each tick. Rows change one thing: the player runs ahead of the deck, a hand-over takes
    // 50 ms so that the next tick is dropped, a hot cue jumps between two ticks (the player
    // then lands on the cue's own frame).
    struct Case
    {
        const char* name;
        int ahead = 0;        ///< frames the player shows ahead of the playhead
        int slowTick = -1;    ///< the tick whose hand-over takes 50 ms
        int jumpTick = -1;    ///< the tick after whose third block the hot cue jumps
        bool keepsUp = true;  ///< every slot lags its sound by less than one slot
    };
    const Case cases[] = {
        { "late ticks with sound queued" },
        { "the player ahead of the deck", 300 },
        { "a dropped tick", 0, 9, -1, false },
        { "a hot-cue jump", 0, -1, 12, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SyncRig rig;
        ASSERT_TRUE (rig.record());
        rig.blocksWhileTaking = 2;
        struct Slot
        {
            juce::int64 frame;
            juce::uint32 pixel;
            std::vector<juce::int64> composed; ///< the sound of each picture composed by then
            std::vector<juce::uint32> pixels;
        };
        std::vector<Slot> slots;
        std::vector<juce::int64> composedSound;
        std::vector<juce::uint32> composedPixel;
        juce::uint32 lastShown = 0;
        juce::int64 jumpSound = -1;
        for (int k = 0; k < 24; ++k)
        {
            rig.takingMs = k == c.slowTick ? 50.0 : 12.0;
            const int behind = 100 + 50 * k - c.ahead;
            for (int b = 0; b < 2; ++b)
            {
                if (k == c.jumpTick && b == 1)
                {
                    // The frame of this tick is from before the jump.
                    rig.showFrameBehind ((juce::uint32)k + 1, behind);
                    rig.render();
                    rig.dj.decks[0].hotCue (2);
                    jumpSound = rig.captured; // the next block starts at the cue
                    continue;
                }
                rig.render();
            }
            if (c.jumpTick >= 0 && k == c.jumpTick + 1)
                rig.showFrame ((juce::uint32)k + 1, 20.0, jumpSound); // the cue's own frame
            else if (k != c.jumpTick)
                rig.showFrameBehind ((juce::uint32)k + 1, behind);
            lastShown = 0xff000000u | 40u << 16 | 90u << 8 | ((juce::uint32)k + 1);
            const auto dropped = rig.video->droppedTicks;
            const auto before = rig.writer->frames.size();
            rig.tick();
            if (rig.video->droppedTicks == dropped)
            {
                composedSound.push_back (rig.soundOf.at (lastShown));
                composedPixel.push_back (lastShown);
            }
            for (auto i = before; i < rig.writer->frames.size(); ++i)
                slots.push_back ({ rig.writer->frames[i], rig.writer->pixels[i], composedSound, composedPixel });
        }
        ASSERT_GE (slots.size(), 20u);
        juce::int64 repeats = 0;
        for (size_t i = 0; i < slots.size(); ++i)
        {
            const auto& s = slots[i];
            SCOPED_TRACE ("slot " + std::to_string (s.frame));
            EXPECT_EQ (s.frame, (juce::int64)i);
            const juce::int64 slotSound = s.frame * 1600;
            // The picture whose sound is the nearest at or before the slot's (of equal ones the
            // later composed), of those composed when the slot was filled; black before any.
            juce::uint32 want = 0;
            auto wantSound = std::numeric_limits<juce::int64>::min();
            for (size_t k = 0; k < s.composed.size(); ++k)
                if (s.composed[k] <= slotSound && s.composed[k] >= wantSound)
                    want = s.pixels[k], wantSound = s.composed[k];
            EXPECT_EQ (s.pixel, want);
            if (s.pixel != 0)
            {
                EXPECT_LE (rig.soundOf.at (s.pixel), slotSound) << "the picture is ahead of its sound";
                if (c.keepsUp)
                {
                    EXPECT_LT (slotSound - rig.soundOf.at (s.pixel), 1600) << "the picture lags by a slot or more";
                }
            }
            // Picture and sound pass the jump in the same slot.
            if (jumpSound >= 0 && s.pixel != 0)
            {
                EXPECT_EQ (slotSound >= jumpSound, rig.soundOf.at (s.pixel) >= jumpSound);
            }
            if (i > 0 && s.pixel != 0 && s.pixel == slots[i - 1].pixel)
                ++repeats;
        }
        // A slot that shows its predecessor's picture again is told as skipped.
        EXPECT_EQ (rig.video->recorder.skippedFrames, repeats);
        if (c.slowTick >= 0)
        {
            EXPECT_GT (repeats, 0);
        }
        if (c.keepsUp)
        {
            EXPECT_EQ (repeats, 0);
        }
        rig.video->stopRecording();
    }
}

TEST (MovieRecording, TheFirstTickComposesAtTheRecordingSize)
{
    // The tick before REC worked past its period (a slow hand-over) on a small screen's canvas.
    SyncRig rig;
    rig.video->shownSize = { 160, 90 };
    rig.takingMs = 50.0;
    rig.showFrameBehind (1, 0);
    rig.tick();
    ASSERT_EQ (rig.video->output.getWidth(), 160);
    rig.takingMs = 0.0;
    ASSERT_TRUE (rig.record (640, 360));
    for (int k = 0; k < 6; ++k)
    {
        for (int b = 0; b < 4; ++b)
            rig.render();
        rig.showFrameBehind ((juce::uint32)k + 2, 0);
        rig.tick();
    }
    ASSERT_FALSE (rig.writer->sizes.empty());
    for (size_t i = 0; i < rig.writer->sizes.size(); ++i)
    {
        if (rig.writer->pixels[i] != 0)
        {
            EXPECT_EQ (rig.writer->sizes[i], juce::Point<int> (640, 360)) << "slot " << rig.writer->frames[i];
        }
    }
    EXPECT_EQ (rig.video->output.getWidth(), 640);
    rig.video->stopRecording();
}
