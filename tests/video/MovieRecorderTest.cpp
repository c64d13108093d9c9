// The movie recording's steps on a fake writer and fake clip players: the capture ring drained
// in order, each slot composed from the frames of the sound it starts with, losses told and the
// finish waited for at shutdown. The recorder is stepped by the test (Threading::caller) on a
// clock the test moves, but where a test is about its own thread.
#include "FakeVideoPlayer.h"
#include "foundation/Texts.h"
#include "platform/MovieWriter.h"
#include "video/MixRecorder.h"
#include "video/VideoRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

using namespace kvo;

namespace
{
struct Probe
{
    std::atomic<bool> finished { false };
    std::atomic<int> waited { 0 };               ///< finishes waited for, over every writer
    std::atomic<bool> waitedOnCaller { false };  ///< one of them on the test's (message) thread
    const std::thread::id caller = std::this_thread::get_id();
};

/** A fake that reports its finish to a probe that outlives it. */
struct ProbedWriter : FakeMovieWriter
{
    explicit ProbedWriter (std::shared_ptr<Probe> p) : probe (std::move (p)) {}
    void finish() override
    {
        probe->finished = true;
        FakeMovieWriter::finish();
    }
    void finishAndWait() override
    {
        if (std::this_thread::get_id() == probe->caller)
            probe->waitedOnCaller = true;
        ++probe->waited;
        FakeMovieWriter::finishAndWait();
    }
    std::shared_ptr<Probe> probe;
};

/** The clip frame a picture shows (its first pixel), -1 for one that shows none (black). */
int clipFrameOf (juce::uint32 pixel)
{
    return (pixel & 0xffff0000u) == 0xffc80000u ? (int)(pixel & 0xffffu) : -1;
}

struct MovieRig
{
    explicit MovieRig (VideoRecorder::Threading threading = VideoRecorder::Threading::caller)
        : rec (engine,
               [this]
               {
                   auto w = std::make_unique<ProbedWriter> (probe);
                   w->refuseOpen = refuse;
                   fake = w.get();
                   return std::unique_ptr<MovieWriter> (std::move (w));
               },
               [this] (const juce::String& path) -> std::unique_ptr<VideoPlayer>
               {
                   auto s = std::make_shared<test::FakePlayerState>();
                   s->clipFps = clipFps;
                   s->clock = clock;
                   s->seekDelayMs = path == "clip-b" ? seekDelayMsB : seekDelayMs;
                   players.push_back (s);
                   return std::make_unique<test::FakeVideoPlayer> (s);
               },
               clock, threading)
    {
    }

    DJEngine engine;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    FakeMovieWriter* fake = nullptr; ///< the writer last made (owned by the recorder)
    std::shared_ptr<Probe> probe = std::make_shared<Probe>();
    bool refuse = false;
    double clipFps = 30.0, seekDelayMs = 0.0; ///< the clip players the recorder opens
    double seekDelayMsB = 0.0;                ///< deck B's
    std::vector<std::shared_ptr<test::FakePlayerState>> players;
    VideoRecorder rec;
    float next = 0.0f;           ///< the ramp's next value
    juce::int64 produced = 0;    ///< sound frames put into the ring since the start
    /** What decks A and B let the listener hear at each of the movie's sound frames; none: no track. */
    std::function<double (juce::int64)> heardA, heardB;

    bool start (int fps = 30, double rate = 48000.0)
    {
        MovieFormat f;
        f.width = 8;
        f.height = 4;
        f.fps = fps;
        f.sampleRate = rate;
        produced = 0;
        return rec.start (juce::File ("/nowhere/m.mp4"), f);
    }

    /** The output shows deck A's clip alone from sound frame `at` on (or another mix). */
    void showClip (juce::int64 at = 0, float mix = 0.0f, int style = 0, bool deckB = false)
    {
        MovieScene scene;
        scene.atFrame = at;
        scene.mix = mix;
        scene.style = style;
        scene.paths[0] = "clip-a";
        if (deckB)
            scene.paths[1] = "clip-b";
        rec.publish (scene);
    }

    /** What the audio thread does: n ramp frames into the capture ring, with what deck A
        lets the listener hear in each. */
    void produce (int n)
    {
        auto& fifo = engine.captureFifo;
        int w = fifo.writeIndex.load();
        for (int i = 0; i < n; ++i)
        {
            engine.captureBuffer[2 * (size_t)w] = next;
            engine.captureBuffer[2 * (size_t)w + 1] = -next;
            engine.captureHeard[2 * (size_t)w] = heardA ? heardA (produced) : std::nan ("");
            engine.captureHeard[2 * (size_t)w + 1] = heardB ? heardB (produced) : std::nan ("");
            next += 1.0f;
            ++produced;
            w = (w + 1) % fifo.capacity;
        }
        fifo.writeIndex.store (w);
        engine.capturedFrames.store (engine.capturedFrames.load() + n);
    }

    /** `frames` of sound and as much time on the clock, then what the recorder's thread does
        on waking. Returns the slots appended. */
    std::vector<juce::int64> tick (int frames, double ms = -1.0)
    {
        produce (frames);
        clock->advance (ms >= 0.0 ? ms : frames / 48.0);
        const auto before = fake->frames.size();
        rec.service();
        return { fake->frames.begin() + (long)before, fake->frames.end() };
    }

    /** The stop, with what the DJ is told. */
    juce::StringArray stop()
    {
        juce::StringArray told;
        bool called = false;
        rec.stop ([&] (juce::StringArray t) { told = t, called = true; });
        EXPECT_TRUE (called) << "told before the stop returned (the caller's thread does it all)";
        return told;
    }
};

using Frames = std::vector<juce::int64>;
} // namespace

TEST (VideoRecorder, PictureFollowsTheSoundClock)
{
    // A slot is filled once the first frame of its sound has come: what the deck played there
    // is then known.
    struct Case
    {
        const char* name;
        int fps;
        std::vector<int> audioPerTick;
        std::vector<Frames> want;
        juce::int64 nextAfter;
    };
    const Case cases[] = {
        { "30 fps, 1600 a tick", 30, { 1600, 1600, 1600 }, { { 0 }, { 1 }, { 2 } }, 3 },
        { "60 fps, 800 a tick", 60, { 800, 800, 800 }, { { 0 }, { 1 }, { 2 } }, 3 },
        { "20 due at once", 30, { 30400, 1600 }, { { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18 }, { 19 } }, 20 },
        { "nothing due yet", 30, { 1000, 600, 1 }, { { 0 }, {}, { 1 } }, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MovieRig rig;
        rig.heardA = [] (juce::int64 f) { return (double)f / 48000.0; };
        ASSERT_TRUE (rig.start (c.fps));
        rig.showClip();
        for (size_t t = 0; t < c.audioPerTick.size(); ++t)
            EXPECT_EQ (rig.tick (c.audioPerTick[t]), c.want[t]) << "tick " << t;
        EXPECT_EQ (rig.rec.nextFrame.load(), c.nextAfter);
        // Each slot shows the clip frame its first sound frame plays.
        for (size_t i = 0; i < rig.fake->frames.size(); ++i)
            EXPECT_EQ (clipFrameOf (rig.fake->pixels[i]), (int)(rig.fake->frames[i] * 30 / c.fps)) << "slot " << i;
        EXPECT_EQ (rig.rec.skippedFrames.load(), 0);
    }
}

TEST (VideoRecorder, WriterStatesStopTheClockOrSkipPictures)
{
    {
        // A failed writer takes nothing: the clock stands still.
        MovieRig rig;
        ASSERT_TRUE (rig.start());
        rig.fake->failing = true;
        EXPECT_EQ (rig.tick (1600), Frames {});
        EXPECT_EQ (rig.rec.audioSamples.load(), 0);
        EXPECT_TRUE (rig.fake->audio.empty());
        EXPECT_EQ (rig.rec.stopReason(), tr ("recDiskFailed"));
    }
    {
        // A busy writer still takes all the sound; only the pictures are skipped.
        MovieRig rig;
        ASSERT_TRUE (rig.start());
        rig.fake->ready = false;
        EXPECT_EQ (rig.tick (1600), Frames {});
        EXPECT_EQ (rig.rec.audioSamples.load(), 1600);
        EXPECT_EQ (rig.fake->audio.size(), (size_t)3200);
        EXPECT_EQ (rig.rec.skippedFrames.load(), 1);
        rig.fake->ready = true;
        EXPECT_EQ (rig.tick (1600), Frames { 1 });
        EXPECT_TRUE (rig.rec.stopReason().isEmpty());
        rig.fake->queued = 60.0;
        EXPECT_EQ (rig.rec.stopReason(), tr ("recTooSlow"));
        // The DJ learns at the stop how many pictures the movie lacks.
        EXPECT_EQ (rig.stop(), juce::StringArray (tr ("recSkipped").replace ("%s", "1")));
    }
}

TEST (VideoRecorder, EachSlotShowsTheFrameOfTheSoundItStartsWith)
{
    // However the sound comes (on time, in stalls, with jitter) and whatever the deck does,
    // slot k shows the clip frame of what the deck let the listener hear at its first sound
    // frame: never a frame ahead of it, never one behind.
    struct Case
    {
        const char* name;
        int fps;
        double clipFps;
        std::vector<int> audioPerTick;
        std::function<double (juce::int64)> heard;
    };
    const auto atRate = [] (double rate) { return [rate] (juce::int64 f) { return 3.0 + rate * (double)f / 48000.0; }; };
    const Case cases[] = {
        { "on time", 30, 30.0, { 1600, 1600, 1600, 1600, 1600, 1600 }, atRate (1.0) },
        { "a 150 ms stall", 30, 30.0, { 1600, 1600, 7200, 1600, 1600, 800, 2400, 1600 }, atRate (1.0) },
        { "jitter and stalls", 30, 30.0, { 1000, 2200, 1600, 4800, 300, 2900, 9600, 1600, 1599, 1601, 5000, 100 }, atRate (1.0) },
        { "a stall past eight slots", 30, 30.0, { 1600, 20000, 1600, 1600 }, atRate (1.0) },
        { "60 fps with stalls", 60, 30.0, { 800, 800, 4000, 800, 2400, 800, 100, 1500 }, atRate (1.0) },
        { "8 % faster", 30, 30.0, std::vector<int> (40, 1600), atRate (1.08) },
        { "8 % slower", 30, 30.0, std::vector<int> (40, 1600), atRate (0.92) },
        { "a 24 fps source", 30, 24.0, std::vector<int> (40, 1600), atRate (1.0) },
        { "played backwards", 30, 30.0, std::vector<int> (20, 1600), atRate (-1.0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MovieRig rig;
        rig.clipFps = c.clipFps;
        rig.heardA = c.heard;
        ASSERT_TRUE (rig.start (c.fps));
        rig.showClip();
        for (const int n : c.audioPerTick)
            rig.tick (n);
        ASSERT_FALSE (rig.fake->frames.empty());
        for (size_t i = 0; i < rig.fake->frames.size(); ++i)
        {
            const auto k = rig.fake->frames[i];
            ASSERT_EQ (k, (juce::int64)i);
            const auto sound = (juce::int64)std::ceil ((double)k * 48000.0 / c.fps - 1.0e-9);
            EXPECT_EQ (clipFrameOf (rig.fake->pixels[i]), (int)std::floor (c.heard (sound) * c.clipFps + 1.0e-9)) << "slot " << k;
        }
        EXPECT_EQ (rig.rec.skippedFrames.load(), 0);
        EXPECT_TRUE (rig.stop().isEmpty());
    }
}

TEST (VideoRecorder, ASlotWaitsForItsPictureAsLongAsTheBound)
{
    // After a jump the recorder's player takes a while to decode the frame it lands on (a key
    // frame far before the target). The slots wait for it instead of taking the frame of
    // before the jump, up to the bound; a slot whose picture took longer is told.
    struct Case
    {
        const char* name;
        double decodeMs;
        juce::int64 told;
    };
    const Case cases[] = {
        { "a key frame every 30 frames", 100.0, 0 },
        { "a key frame every 250 frames", 1000.0, 0 },
        { "longer than the bound", 2510.0, 16 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MovieRig rig;
        // Slots 0-29 play from 3 s on; slot 30 starts with a jump back to 1 s.
        rig.heardA = [] (juce::int64 f) { return f < 48000 ? 3.0 + f / 48000.0 : 1.0 + (f - 48000) / 48000.0; };
        ASSERT_TRUE (rig.start());
        rig.showClip();
        for (int t = 0; t < 30; ++t)
            rig.tick (1600);
        ASSERT_EQ (rig.rec.nextFrame.load(), 30);
        ASSERT_EQ (rig.players.size(), 1u);
        rig.players.back()->seekDelayMs = c.decodeMs;
        // From here on 33 ms a tick: the bound and the decoding fall between ticks.
        for (int t = 0; t < 120; ++t)
            rig.tick (1600, 33.0);
        const auto told = rig.stop();
        // The slots whose sound came more than the bound before the frame was decoded take
        // the frame there was (the one before the jump).
        const auto ticksTo = [] (double ms) { return (juce::int64)std::ceil (ms / 33.0); };
        const juce::int64 late = std::max<juce::int64> (0, ticksTo (c.decodeMs) - ticksTo (2000.0));
        EXPECT_EQ (late, c.told);
        const auto frameOf = [&rig] (juce::int64 k) { return (int)std::floor (rig.heardA (k * 1600) * 30.0 + 1.0e-9); };
        ASSERT_EQ (rig.fake->frames.size(), 150u);
        for (size_t i = 0; i < rig.fake->frames.size(); ++i)
        {
            const auto k = rig.fake->frames[i];
            if (k >= 30 && k < 30 + late)
                EXPECT_EQ (clipFrameOf (rig.fake->pixels[i]), frameOf (29)) << "slot " << k << ": past the bound, the frame there was";
            else
                EXPECT_EQ (clipFrameOf (rig.fake->pixels[i]), frameOf (k)) << "slot " << k;
        }
        EXPECT_EQ (rig.rec.skippedFrames.load(), late);
        EXPECT_EQ (told, late > 0 ? juce::StringArray (tr ("recSkipped").replace ("%s", juce::String (late))) : juce::StringArray());
    }
}

TEST (VideoRecorder, OnlySlotsTheMachineMissedAreTold)
{
    // A picture shown again because the content asks for it is no fault: a paused deck, a
    // slower tempo, a source of fewer frames per second, a movie of more. What is told at the
    // stop is the slots that did not get their own picture: the writer could not take them,
    // or their frames came too late.
    struct Case
    {
        const char* name;
        int fps;
        double clipFps;
        std::function<double (juce::int64)> heard;
        int busyTicks = 0;     ///< ticks whose slots the writer refuses
        juce::int64 skipped = 0;
        bool repeats = true;   ///< the movie shows some picture twice in a row
    };
    const auto paused = [] (juce::int64 f) { return f < 16000 ? 2.0 + f / 48000.0 : 2.0 + 16000 / 48000.0; };
    const Case cases[] = {
        { "a paused deck", 30, 30.0, paused },
        { "8 % slower", 30, 30.0, [] (juce::int64 f) { return 0.92 * f / 48000.0; } },
        { "a 24 fps source", 30, 24.0, [] (juce::int64 f) { return f / 48000.0; } },
        { "60 fps from 30", 60, 30.0, [] (juce::int64 f) { return f / 48000.0; } },
        { "on time, 8 % faster", 30, 30.0, [] (juce::int64 f) { return 1.08 * f / 48000.0; }, 0, 0, false },
        { "a busy writer", 30, 30.0, [] (juce::int64 f) { return f / 48000.0; }, 2, 2, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MovieRig rig;
        rig.clipFps = c.clipFps;
        rig.heardA = c.heard;
        ASSERT_TRUE (rig.start (c.fps));
        rig.showClip();
        for (int t = 0; t < 30; ++t)
        {
            rig.fake->ready = !(t >= 10 && t < 10 + c.busyTicks);
            rig.tick (1600);
        }
        int shownAgain = 0;
        for (size_t i = 1; i < rig.fake->pixels.size(); ++i)
            shownAgain += rig.fake->pixels[i] == rig.fake->pixels[i - 1] ? 1 : 0;
        EXPECT_EQ (shownAgain > 0, c.repeats);
        EXPECT_EQ (rig.rec.skippedFrames.load(), c.skipped);
        const auto told = rig.stop();
        EXPECT_EQ (told, c.skipped > 0 ? juce::StringArray (tr ("recSkipped").replace ("%s", juce::String (c.skipped)))
                                       : juce::StringArray());
    }
}

TEST (VideoRecorder, AHiddenSideIsNotWaitedFor)
{
    // Deck B's player never delivers. Whether the output shows B's side is the transition
    // style's to say (a cut shows A alone before the middle, a fade both): only a side shown
    // is waited for.
    struct Case
    {
        const char* name;
        float mix;
        int style;
        bool waitsForB;
    };
    const Case cases[] = {
        { "A alone", 0.0f, 0, false },
        { "a cut before the middle", 0.3f, 1, false },
        { "a flash before the middle", 0.1f, 6, false }, // its white has not begun
        { "a pixelation before the middle", 0.3f, 7, false },
        { "a fade", 0.3f, 0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MovieRig rig;
        rig.seekDelayMsB = 1.0e9;
        rig.heardA = rig.heardB = [] (juce::int64 f) { return 1.0 + f / 48000.0; };
        ASSERT_TRUE (rig.start());
        rig.showClip (0, c.mix, c.style, true);
        for (int t = 0; t < 20; ++t)
            rig.tick (1600);
        if (c.waitsForB)
        {
            EXPECT_TRUE (rig.fake->frames.empty()) << "the fade shows B: its picture is waited for";
        }
        else
        {
            EXPECT_EQ (rig.fake->frames.size(), 20u) << "a hidden side was waited for";
            for (size_t i = 0; i < rig.fake->frames.size(); ++i)
                EXPECT_EQ (clipFrameOf (rig.fake->pixels[i]), 30 + (int)i);
            EXPECT_EQ (rig.rec.skippedFrames.load(), 0);
        }
        rig.stop();
    }
}

TEST (VideoRecorder, DrainsTheRingInOrderAcrossItsWrap)
{
    for (int total : { 3000, 10000 })
    {
        SCOPED_TRACE (total);
        MovieRig rig;
        const int capacity = rig.engine.captureFifo.capacity;
        rig.engine.captureFifo.writeIndex.store (capacity - 1000); // where the audio thread left it
        rig.engine.captureFifo.readIndex.store (5);                // a stale read index
        ASSERT_TRUE (rig.start());
        EXPECT_EQ (rig.engine.captureFifo.readIndex.load(), capacity - 1000);
        EXPECT_EQ (rig.engine.captureFifo.writeIndex.load(), capacity - 1000); // never written by the recorder
        rig.produce (total);
        rig.rec.service();
        ASSERT_EQ (rig.fake->audio.size(), (size_t)total * 2);
        for (int i = 0; i < total; ++i)
        {
            ASSERT_EQ (rig.fake->audio[2 * (size_t)i], (float)i) << i;
            ASSERT_EQ (rig.fake->audio[2 * (size_t)i + 1], -(float)i) << i;
        }
        // Continuous positions, chunks of at most 4096.
        juce::int64 expected = 0;
        for (size_t k = 0; k < rig.fake->audioPositions.size(); ++k)
        {
            EXPECT_EQ (rig.fake->audioPositions[k], expected);
            const auto end = k + 1 < rig.fake->audioPositions.size() ? rig.fake->audioPositions[k + 1] : (juce::int64)total;
            EXPECT_LE (end - rig.fake->audioPositions[k], 4096);
            expected = end;
        }
        EXPECT_EQ (rig.rec.audioSamples.load(), total);
    }
}

TEST (VideoRecorder, FullRingCountsAndTellsTheLoss)
{
    MovieRig rig;
    rig.engine.prepareToPlay (512, 48000.0);
    ASSERT_TRUE (rig.start());
    juce::AudioBuffer<float> buffer (2, 512);
    for (int i = 0; i < 950; ++i) // nearly ten seconds and a half with the recorder away
    {
        buffer.clear();
        rig.engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, 512));
    }
    const juce::int64 lost = 950 * 512 - (rig.engine.captureFifo.capacity - 1);
    EXPECT_EQ (rig.engine.captureDroppedFrames.load(), lost);
    const auto told = rig.stop();
    EXPECT_FALSE (rig.engine.captureEnabled.load());
    EXPECT_EQ (rig.fake->audio.size(), (size_t)(rig.engine.captureFifo.capacity - 1) * 2);
    // Every slot of the sound that came got a picture: only the lost sound is told.
    EXPECT_EQ (told, juce::StringArray (tr ("recLost").replace ("%s", recording::secondsText ((double)lost / 48000.0))));
    EXPECT_TRUE (rig.probe->finished);
}

TEST (VideoRecorder, StartFailureLeavesCaptureOff)
{
    MovieRig rig;
    rig.refuse = true;
    EXPECT_FALSE (rig.start());
    EXPECT_FALSE (rig.rec.isRecording());
    EXPECT_FALSE (rig.engine.captureEnabled.load());
    bool told = false;
    rig.rec.stop ([&told] (juce::StringArray) { told = true; });
    EXPECT_FALSE (told) << "nothing ran, nothing to tell";
}

TEST (VideoRecorder, StopsNeverWaitForAMovieToFinishButShutdownDoes)
{
    MovieRig rig;
    ASSERT_TRUE (rig.start());
    rig.tick (1600);
    EXPECT_TRUE (rig.stop().isEmpty());
    EXPECT_TRUE (rig.probe->finished);
    EXPECT_FALSE (rig.rec.isRecording());
    // A second movie stopped while the first may still be finishing.
    ASSERT_TRUE (rig.start());
    rig.tick (1600);
    EXPECT_TRUE (rig.stop().isEmpty());
    rig.rec.finishAndWait();
    EXPECT_EQ (rig.probe->waited.load(), 2);
    EXPECT_FALSE (rig.probe->waitedOnCaller.load()) << "a finish was waited for on the message thread";
}

TEST (VideoRecorder, ItsThreadNeverMakesTheMessageThreadWait)
{
    // The recorder's own thread composes; its player never delivers, so the slots wait. The
    // stop returns at once; what the DJ must learn comes on the message thread once the last
    // slots have waited their bound; the shutdown waits for the movie.
    MovieRig rig (VideoRecorder::Threading::own);
    rig.seekDelayMs = 1.0e9;
    rig.heardA = [] (juce::int64 f) { return f / 48000.0; };
    ASSERT_TRUE (rig.start());
    rig.showClip();
    rig.produce (16000); // ten slots
    // The thread takes the sound (and keeps the slots waiting).
    for (int i = 0; i < 2000 && rig.rec.audioSamples.load() < 16000; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    ASSERT_EQ (rig.rec.audioSamples.load(), 16000);
    EXPECT_EQ (rig.rec.nextFrame.load(), 0);

    std::atomic<bool> told { false };
    juce::StringArray what;
    const auto before = juce::Time::getMillisecondCounterHiRes();
    rig.rec.stop ([&] (juce::StringArray t)
                  {
                      EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
                      what = t;
                      told = true;
                  });
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 100.0) << "the stop waited";
    EXPECT_FALSE (told.load());
    // The bound passes on the recorder's clock: the ten slots are filled and told.
    rig.clock->advance (2100.0);
    for (int i = 0; i < 400 && !told.load(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    ASSERT_TRUE (told.load());
    EXPECT_EQ (what, juce::StringArray (tr ("recSkipped").replace ("%s", "10")));
    rig.rec.finishAndWait();
    EXPECT_EQ (rig.probe->waited.load(), 1);
    EXPECT_TRUE (rig.players.front()->closed);
    EXPECT_NE (rig.players.front()->closedOn, std::this_thread::get_id());
}
