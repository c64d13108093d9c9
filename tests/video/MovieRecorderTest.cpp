// The movie recording's steps on a fake writer: the capture ring drained in order, the
// picture following the sound's clock, losses told and the finish waited for at shutdown.
#include "foundation/Texts.h"
#include "platform/MovieWriter.h"
#include "video/MixRecorder.h"
#include "video/VideoRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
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

/** A picture of the rig's canvas size whose first pixel is `mark` (0 would read as black). */
MoviePicture markedPicture (juce::uint32 mark)
{
    auto p = std::make_shared<VideoFrameBuffer>();
    p->width = 8;
    p->height = 4;
    p->stride = 32;
    p->pixels.assign (32 * 4, 7);
    std::memcpy (p->pixels.data(), &mark, 4);
    return p;
}

struct MovieRig
{
    DJEngine engine;
    FakeMovieWriter* fake = nullptr; ///< the writer last made (owned by the recorder)
    std::shared_ptr<Probe> probe = std::make_shared<Probe>();
    bool refuse = false;
    VideoRecorder rec { engine, [this] {
                           auto w = std::make_unique<ProbedWriter> (probe);
                           w->refuseOpen = refuse;
                           fake = w.get();
                           return std::unique_ptr<MovieWriter> (std::move (w));
                       } };
    float next = 0.0f; ///< the ramp's next value

    bool start (int fps = 30, double rate = 48000.0)
    {
        MovieFormat f;
        f.width = 8;
        f.height = 4;
        f.fps = fps;
        f.sampleRate = rate;
        return rec.start (juce::File ("/nowhere/m.mp4"), f);
    }

    /** What the audio thread does: n ramp frames into the capture ring. */
    void produce (int n)
    {
        auto& fifo = engine.captureFifo;
        int w = fifo.writeIndex.load();
        for (int i = 0; i < n; ++i)
        {
            engine.captureBuffer[2 * (size_t)w] = next;
            engine.captureBuffer[2 * (size_t)w + 1] = -next;
            next += 1.0f;
            w = (w + 1) % fifo.capacity;
        }
        fifo.writeIndex.store (w);
    }

    /** One tick: sound produced, drained, then the picture step with the tick's picture
        (the plain canvas unless marked), showing the sound drained so far. Returns the
        frames appended. */
    std::vector<juce::int64> tick (int frames, MoviePicture picture = markedPicture (0x07070707u))
    {
        produce (frames);
        rec.drainAudio();
        const auto before = fake->frames.size();
        rec.frameStep (std::move (picture), rec.audioSamples);
        return { fake->frames.begin() + (long)before, fake->frames.end() };
    }
};

using Frames = std::vector<juce::int64>;
} // namespace

TEST (VideoRecorder, PictureFollowsTheSoundClock)
{
    struct Case
    {
        const char* name;
        int fps;
        std::vector<int> audioPerTick;
        std::vector<Frames> want;
        juce::int64 nextAfter;
    };
    const Case cases[] = {
        { "30 fps, 1600 a tick", 30, { 1600, 1600, 1600 }, { { 0, 1 }, { 2 }, { 3 } }, 4 },
        { "60 fps, 800 a tick", 60, { 800, 800, 800 }, { { 0, 1 }, { 2 }, { 3 } }, 4 },
        { "20 due at once", 30, { 30400, 1600 }, { { 0, 1, 2, 3, 4, 5, 6, 7 }, { 20 } }, 21 },
        { "nothing due yet", 30, { 1000, 600 }, { { 0 }, { 1 } }, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MovieRig rig;
        ASSERT_TRUE (rig.start (c.fps));
        for (size_t t = 0; t < c.audioPerTick.size(); ++t)
            EXPECT_EQ (rig.tick (c.audioPerTick[t]), c.want[t]) << "tick " << t;
        EXPECT_EQ (rig.rec.nextFrame, c.nextAfter);
        EXPECT_EQ (rig.fake->lastPixel, 0x07070707u);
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
        EXPECT_EQ (rig.rec.audioSamples, 0);
        EXPECT_TRUE (rig.fake->audio.empty());
        EXPECT_EQ (rig.rec.stopReason(), tr ("recDiskFailed"));
    }
    {
        // A busy writer still takes all the sound; only the pictures are skipped.
        MovieRig rig;
        ASSERT_TRUE (rig.start());
        rig.fake->ready = false;
        EXPECT_EQ (rig.tick (1600), Frames {});
        EXPECT_EQ (rig.rec.audioSamples, 1600);
        EXPECT_EQ (rig.fake->audio.size(), (size_t)3200);
        EXPECT_EQ (rig.rec.skippedFrames, 2);
        rig.fake->ready = true;
        EXPECT_EQ (rig.tick (1600), Frames { 2 });
        EXPECT_TRUE (rig.rec.stopReason().isEmpty());
        rig.fake->queued = 60.0;
        EXPECT_EQ (rig.rec.stopReason(), tr ("recTooSlow"));
        // The DJ learns at the stop how many pictures the movie lacks.
        EXPECT_EQ (rig.rec.stop(), juce::StringArray (tr ("recSkipped").replace ("%s", "2")));
    }
}

TEST (VideoRecorder, NoPictureIsAheadOfItsSound)
{
    // Sound per tick at 48 kHz: a tick of 1600 is on time; the clock stalls where one brings
    // several ticks' worth at once (the message thread was busy).
    struct Case
    {
        const char* name;
        int fps;
        std::vector<int> audioPerTick;
    };
    const Case cases[] = {
        { "on time", 30, { 1600, 1600, 1600, 1600, 1600, 1600 } },
        { "a 150 ms stall", 30, { 1600, 1600, 7200, 1600, 1600, 800, 2400, 1600 } },
        { "jitter and stalls", 30, { 1000, 2200, 1600, 4800, 300, 2900, 9600, 1600, 1599, 1601, 5000, 100 } },
        { "a stall past eight slots", 30, { 1600, 20000, 1600, 1600 } },
        { "60 fps with stalls", 60, { 800, 800, 4000, 800, 2400, 800, 100, 1500 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MovieRig rig;
        ASSERT_TRUE (rig.start (c.fps));
        std::vector<juce::int64> composedAt; // the sound clock when tick k's picture was composed
        struct Slot
        {
            juce::int64 frame;
            juce::uint32 mark;
            size_t tick;
        };
        std::vector<Slot> slots;
        for (size_t k = 0; k < c.audioPerTick.size(); ++k)
        {
            const auto before = rig.fake->frames.size();
            // The picture composed this tick; the sound reaches the clock after the drain.
            rig.produce (c.audioPerTick[k]);
            rig.rec.drainAudio();
            composedAt.push_back (rig.rec.audioSamples);
            rig.rec.frameStep (markedPicture ((juce::uint32)k + 1), composedAt.back());
            for (auto i = before; i < rig.fake->frames.size(); ++i)
                slots.push_back ({ rig.fake->frames[i], rig.fake->pixels[i], k });
        }
        ASSERT_FALSE (slots.empty());
        for (const auto& s : slots)
        {
            SCOPED_TRACE ("slot " + std::to_string (s.frame));
            const double slotSamples = (double)s.frame * 48000.0 / c.fps;
            // The latest picture composed at or before the slot, of those there were when it
            // was appended; black when none was.
            juce::uint32 want = 0;
            for (size_t k = 0; k <= s.tick; ++k)
                if ((double)composedAt[k] <= slotSamples)
                    want = (juce::uint32)k + 1;
            EXPECT_EQ (s.mark, want);
            if (s.mark != 0)
            {
                EXPECT_LE ((double)composedAt[s.mark - 1], slotSamples) << "the picture is ahead of its sound";
            }
        }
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
        rig.rec.drainAudio();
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
        EXPECT_EQ (rig.rec.audioSamples, total);
    }
}

TEST (VideoRecorder, FullRingCountsAndTellsTheLoss)
{
    MovieRig rig;
    rig.engine.prepareToPlay (512, 48000.0);
    ASSERT_TRUE (rig.start());
    juce::AudioBuffer<float> buffer (2, 512);
    for (int i = 0; i < 950; ++i) // nearly ten seconds and a half with the message thread away
    {
        buffer.clear();
        rig.engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, 512));
    }
    const juce::int64 lost = 950 * 512 - (rig.engine.captureFifo.capacity - 1);
    EXPECT_EQ (rig.engine.captureDroppedFrames.load(), lost);
    const auto told = rig.rec.stop();
    EXPECT_FALSE (rig.engine.captureEnabled.load());
    EXPECT_EQ (rig.fake->audio.size(), (size_t)(rig.engine.captureFifo.capacity - 1) * 2);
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
    EXPECT_TRUE (rig.rec.stop().isEmpty());
}

TEST (VideoRecorder, StopsNeverWaitForAMovieToFinishButShutdownDoes)
{
    MovieRig rig;
    ASSERT_TRUE (rig.start());
    rig.tick (1600);
    EXPECT_TRUE (rig.rec.stop().isEmpty());
    EXPECT_TRUE (rig.probe->finished);
    EXPECT_FALSE (rig.rec.isRecording());
    // A second movie stopped while the first may still be finishing.
    ASSERT_TRUE (rig.start());
    rig.tick (1600);
    EXPECT_TRUE (rig.rec.stop().isEmpty());
    rig.rec.finishAndWait();
    EXPECT_EQ (rig.probe->waited.load(), 2);
    EXPECT_FALSE (rig.probe->waitedOnCaller.load()) << "a finish was waited for on the message thread";
}

TEST (VideoRecorder, RepeatedPicturesAreToldAsSkipped)
{
    // Each tick composes a picture of the sound it has reached, unless it was dropped; a slot
    // that shows the picture of an earlier slot again because no tick composed one for it is
    // skipped in the DJ's eyes. At 60 fps each tick's picture fills two slots by design.
    struct Case
    {
        const char* name;
        int fps;
        std::vector<int> audioPerTick;
        std::vector<bool> composes;
        juce::int64 skipped;
    };
    const Case cases[] = {
        { "on time", 30, { 1600, 1600, 1600, 1600, 1600 }, { true, true, true, true, true }, 0 },
        { "a dropped tick", 30, { 1600, 1600, 1600, 1600, 1600 }, { true, true, false, true, true }, 1 },
        { "a tick twice late", 30, { 1600, 3200, 1600, 1600 }, { true, true, true, true }, 1 },
        { "two ticks dropped", 30, { 1600, 1600, 1600, 1600, 1600 }, { true, false, false, true, true }, 2 },
        { "60 fps on time", 60, { 1600, 1600, 1600, 1600 }, { true, true, true, true }, 0 },
        { "60 fps, a tick twice late", 60, { 1600, 1600, 3200, 1600 }, { true, true, true, true }, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MovieRig rig;
        ASSERT_TRUE (rig.start (c.fps));
        for (size_t k = 0; k < c.audioPerTick.size(); ++k)
        {
            rig.produce (c.audioPerTick[k]);
            rig.rec.drainAudio();
            if (c.composes[k])
                rig.rec.addPicture (markedPicture ((juce::uint32)k + 1), rig.rec.audioSamples);
            rig.rec.frameStep();
        }
        // Every slot the sound reached was filled, none skipped by the writer.
        EXPECT_EQ ((juce::int64)rig.fake->frames.size(), rig.rec.nextFrame);
        EXPECT_EQ (rig.rec.skippedFrames, c.skipped);
        const auto told = rig.rec.stop();
        const juce::StringArray want = c.skipped > 0 ? juce::StringArray (tr ("recSkipped").replace ("%s", juce::String (c.skipped)))
                                                     : juce::StringArray();
        EXPECT_EQ (told, want);
    }
}
