/*
 * Drives DJEngine through its audio callback to test sync after deck moves, the crossfader and
 * soft-clip curves, master and headphone mixing, output channel mapping, microphone input, prepare
 * sizing, refusal of oversized or unprepared blocks, the capture ring, the recorder tap and the
 * absence of allocation, locking and freeing on the audio thread. EngineRig holds an engine
 * prepared for one block size and rate, plus a buffer standing in for the device's: render fills
 * every channel with an input value and calls getNextAudioBlock, so the same buffer carries input
 * in and output out. Tests set deck and engine atomics directly, render, then read output samples,
 * meters or the capture ring.
 */
#include "DeckFixtures.h"
#include "support/Allocations.h"
#include "support/AudioFixtures.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace kvo;
using namespace kvo::enginetest;

namespace
{
// Engine plus device buffer; the channel count decides how many outputs the engine sees.
struct EngineRig
{
    DJEngine engine;
    juce::AudioBuffer<float> buffer;

    // prepareToPlay runs here with the same block size as the buffer, so blocks up to that size
    // are accepted.
    explicit EngineRig (int channels = 4, int block = 512, double rate = 48000.0) : buffer (channels, block)
    {
        engine.prepareToPlay (block, rate);
    }

    /** Renders one block of n samples (the buffer is filled with `input` first, as the device would). */
    void render (int n = 512, float input = 0.0f)
    {
        // Lets a test ask for a block larger than the prepared one; the engine is not prepared
        // again.
        if (buffer.getNumSamples() < n)
            buffer.setSize (buffer.getNumChannels(), n);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), input, n);
        engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, n));
    }

    void play (int d, float level)
    {
        // 48000 × 60 frames at one constant level, so each deck's contribution to a sample is
        // simply its level times the gains.
        engine.decks[d].setTrack (constantTrack (48000 * 60, level));
        engine.decks[d].playing.store (true);
    }

    // Defaults to the last sample of a 512-frame block, after any change within the block has run
    // its course.
    float out (int channel, int i = 511) const { return buffer.getSample (channel, i); }
};
} // namespace

TEST (DJEngine, ASyncRightAfterALoadCueOrJumpStartsWhereTheDeckIsGoing)
{
    // Deck A plays at 128 BPM; deck B (120 BPM) stands at 9 s. Each case moves B as the load
    // flow, a cue, a hot cue or a beat jump does and syncs it to A with no block in between:
    // the next block must start B where the move sent it (within one beat), on A's beat phase.
    const auto beatTrack = [] (double seconds, double bpm, double firstBeat)
    {
        // At 8000 frames per second the tracks stay small; positions are compared in seconds.
        auto t = constantTrack ((size_t)(seconds * 8000.0), 0.1f, 8000.0);
        t->bpm = bpm;
        t->firstBeat = firstBeat;
        return t;
    };
    const auto load = [beatTrack] (Deck& d, double seconds)
    {
        // Mirrors the load flow: stop, drop the loop, seek to the start, then set the track.
        d.playing.store (false);
        d.loopActive.store (false);
        d.seekTo.store (0.0);
        d.setTrack (beatTrack (seconds, 120.0, 0.2));
    };
    struct Case
    {
        const char* name;
        std::function<void (Deck&)> move;
        double from, to; // where B's next block must start, seconds
    };
    // At 120 BPM one beat of B is 0.5 s, so the cases accept a start within half a beat of the
    // target.
    const double beat = 0.5; // of B
    const Case cases[] = {
        { "a load", [load] (Deck& b) { load (b, 30.0); }, 0.0, beat },
        { "a load of a track shorter than where B stood", [load] (Deck& b) { load (b, 5.0); }, 0.0, beat },
        { "the cue of a playing deck",
          [] (Deck& b)
          {
              b.cuePoint = 4.0;
              b.playing.store (true);
              b.cueDown();
          },
          4.0 - beat / 2, 4.0 + beat / 2 },
        { "a hot cue",
          [] (Deck& b)
          {
              b.hotCues[2].store (20.0);
              b.hotCue (2);
          },
          20.0 - beat / 2, 20.0 + beat / 2 },
        { "a beat jump", [] (Deck& b) { b.beatJump (8); }, 13.0 - beat / 2, 13.0 + beat / 2 },
    };
    for (const auto& c : cases)
    {
        EngineRig rig;
        auto& a = rig.engine.decks[0];
        auto& b = rig.engine.decks[1];
        a.setTrack (beatTrack (120.0, 128.0, 0.05));
        a.seekTo.store (30.0);
        a.playing.store (true);
        b.setTrack (beatTrack (60.0, 120.0, 0.2));
        b.seekTo.store (9.0);
        // B is stopped, so these blocks only apply its seek to 9 s, which the next assertion
        // checks exactly.
        for (int i = 0; i < 4; ++i)
            rig.render();
        ASSERT_NEAR (b.position.load(), 9.0, 1e-9);

        // The move and the sync happen with no block between them, which is what this test is
        // about.
        c.move (b);
        b.syncTo (a, 0.08);
        rig.render();
        const double start = b.blockStartPosition;
        EXPECT_GE (start, c.from) << c.name;
        EXPECT_LT (start, c.to) << c.name;
        // Beats elapsed in B since its first beat at 0.2 s, minus beats elapsed in A since 0.05 s,
        // with A's beat at 60 / 128 = 0.46875 s; rounding removes whole beats, leaving only the
        // phase error.
        double offset = (start - 0.2) / beat - (a.blockStartPosition - 0.05) / (60.0 / 128.0);
        offset -= std::round (offset);
        EXPECT_LT (std::abs (offset), 1e-6) << c.name << ": out of phase by " << offset << " beat";
        // Sync sets B's pitch so that 120 BPM plays at 128: 128 / 120 − 1, about 0.0667.
        EXPECT_NEAR (b.pitch.load(), 128.0 / 120.0 - 1.0, 1e-9) << c.name;
    }
}

TEST (DJEngine, CrossfaderLaw)
{
    struct Case
    {
        float x, ac, bd;
    };
    // Centre leaves both sides at full gain, each end cuts the far side, and halfway toward one
    // side the far side sits at 0.5412.
    for (auto c : { Case{ 0.0f, 1.0f, 1.0f }, Case{ -1.0f, 1.0f, 0.0f }, Case{ 1.0f, 0.0f, 1.0f }, Case{ 0.5f, 0.5412f, 1.0f },
                    Case{ -0.5f, 1.0f, 0.5412f } })
    {
        const auto [ac, bd] = DJEngine::crossfaderGains (c.x);
        EXPECT_NEAR (ac, c.ac, 1e-4) << c.x;
        EXPECT_NEAR (bd, c.bd, 1e-4) << c.x;
    }
}

TEST (DJEngine, SoftClip)
{
    struct Case
    {
        float x, y;
        float tolerance;
    };
    // Values up to 0.89 in magnitude pass unchanged, larger ones bend toward ±1.
    for (auto c : { Case{ 1.5f, 0.999997f, 1e-6f }, Case{ 1.0f, 0.97378f, 1e-5f }, Case{ 0.95f, 0.94468f, 1e-5f },
                    Case{ 0.89f, 0.89f, 0.0f }, Case{ -0.5f, -0.5f, 0.0f }, Case{ -2.0f, -0.9999999996f, 1e-7f } })
        EXPECT_NEAR (DJEngine::softClip (c.x), c.y, c.tolerance) << c.x;
    // No output above 1, even between the tabulated points.
    EXPECT_LE (DJEngine::softClip (1.2f), 1.0f);
}

TEST (DJEngine, DecksReachTheMasterThroughTheCrossfaderAndMasterGain)
{
    EngineRig rig;
    rig.play (0, 0.1f);
    rig.play (1, 0.2f);
    auto& e = rig.engine;
    struct Case
    {
        float crossfader, masterDb, expected;
    };
    // −1 leaves only A (0.1), +1 only B (0.2), centre sums to 0.3; −6 dB gives 0.3 × 10^−0.3,
    // about 0.150; at −59 dB the expected output is 0, although the plain dB value would still be
    // about 0.00034.
    for (auto c : { Case{ -1.0f, 0.0f, 0.1f }, Case{ 1.0f, 0.0f, 0.2f }, Case{ 0.0f, 0.0f, 0.3f },
                    Case{ 0.0f, -6.0f, 0.3f * std::pow (10.0f, -0.3f) }, Case{ 0.0f, -59.0f, 0.0f } })
    {
        e.crossfader.store (c.crossfader);
        e.masterDb.store (c.masterDb);
        // Two blocks per case, with the second block's last sample read.
        rig.render();
        rig.render();
        EXPECT_NEAR (rig.out (0), c.expected, 1e-6) << c.crossfader << " " << c.masterDb;
        EXPECT_NEAR (rig.out (1), c.expected, 1e-6);
    }
    // Just above −59 dB the master is not muted: 0.3 × 10^(−58.9 / 20) is about 0.00034.
    e.masterDb.store (-58.9f);
    // A hundred blocks bring the meter down from 0.3 at 15 % per block to the new steady level.
    for (int i = 0; i < 100; ++i) // the meter falls to the new level
        rig.render();
    EXPECT_GT (rig.out (0), 0.0f);
    EXPECT_NEAR (e.masterPeak[0].load(), 0.3f * std::pow (10.0f, -58.9f / 20.0f), 1e-7);

    // At −59 dB the block is silent, so the meter loses exactly 15 %.
    e.masterDb.store (-59.0f); // the meter decays by 15 % per block
    const float peak = e.masterPeak[1].load();
    rig.render();
    EXPECT_FLOAT_EQ (e.masterPeak[1].load(), peak * 0.85f);
}

TEST (DJEngine, HeadphonesBlendCueAndMaster)
{
    EngineRig rig;
    rig.play (0, 0.1f);
    rig.play (1, 0.2f);
    auto& e = rig.engine;
    e.phonesDb.store (-6.0f);
    // −6 dB, a factor of about 0.501.
    const float p = std::pow (10.0f, -6.0f / 20.0f);
    rig.render();
    rig.render();
    // Outputs 2 and 3 are the headphones; with nothing cued they carry the master at the headphone
    // gain.
    EXPECT_NEAR (rig.out (2), 0.3f * p, 1e-6); // nothing cued: the master, not silence
    EXPECT_NEAR (rig.out (3), 0.3f * p, 1e-6);

    e.channels[0].cue.store (true);
    struct Case
    {
        float cueMix, expected;
    };
    // With only deck A cued, −1 gives the cue alone (0.1), +1 the master (0.3), and 0 the midpoint
    // between them (0.2).
    for (auto c : { Case{ -1.0f, 0.1f }, Case{ 0.0f, 0.2f }, Case{ 1.0f, 0.3f } })
    {
        e.cueMix.store (c.cueMix);
        rig.render();
        EXPECT_NEAR (rig.out (2), c.expected * p, 1e-6) << c.cueMix;
    }
    // +12 dB is about ×3.98, so 0.3 becomes about 1.19 before the headphone clip.
    e.phonesDb.store (12.0f); // the headphones have their own clipper
    rig.render();
    EXPECT_NEAR (rig.out (3), DJEngine::softClip (0.3f * std::pow (10.0f, 0.6f)), 1e-6);
}

TEST (DJEngine, OutputChannelMap)
{
    EngineRig six (6);
    six.play (0, 0.1f);
    // Input 0.7 fills every channel, so any output the engine leaves untouched would read 0.7.
    six.render (512, 0.7f);
    six.render (512, 0.7f);
    EXPECT_NEAR (six.out (0), 0.1f, 1e-6);
    EXPECT_NEAR (six.out (2), 0.1f, 1e-6);
    // With six outputs, 4 and 5 are zeroed rather than left with the input.
    EXPECT_EQ (six.out (4), 0.0f);
    EXPECT_EQ (six.out (5), 0.0f);
    EXPECT_EQ (six.engine.outputChannels.load(), 6);

    // With two outputs the master sits on channels 0 and 1.
    EngineRig two (2);
    two.play (1, 0.2f);
    two.render (512, 0.7f);
    two.render (512, 0.7f);
    EXPECT_NEAR (two.out (1), 0.2f, 1e-6);
    EXPECT_EQ (two.engine.outputChannels.load(), 2);
}

TEST (DJEngine, MicrophoneCaptureReadsItsInputPair)
{
    EngineRig mono (1);
    mono.engine.micOn.store (true);
    mono.render (512, 0.25f);
    // With a single input channel, both microphone sides read it.
    EXPECT_EQ (mono.engine.micLeft[100], 0.25f);
    EXPECT_EQ (mono.engine.micRight[100], 0.25f); // a missing second channel repeats the first

    EngineRig pair (2);
    pair.engine.micOn.store (true);
    // Pair 1 is inputs 3 and 4, beyond this two-channel buffer, so the microphone reads silence.
    pair.engine.micInputPair = 1; // inputs 3 and 4 do not exist
    pair.render (512, 0.25f);
    EXPECT_EQ (pair.engine.micLeft[100], 0.0f);
    EXPECT_EQ (pair.engine.micRight[100], 0.0f);
}

TEST (DJEngine, PrepareSizesShifterRingsAndBuses)
{
    DJEngine e;
    e.prepareToPlay (480, 44100.0);
    // The grain is 45 ms of samples: 1984.5 at 44.1 kHz.
    EXPECT_EQ (e.decks[2].shifter.grain, 0.045 * 44100.0);
    // A 480-frame block gets 4096-frame shifter rings and buses; an 8192-frame block grows them to
    // 8192, with the mask one less than the ring size.
    EXPECT_EQ (e.decks[2].shifter.ringLeft.size(), 4096u);
    EXPECT_EQ (e.masterLeft.size(), 4096u);
    EXPECT_EQ (e.sampleRateAtomic.load(), 44100.0);
    e.prepareToPlay (8192, 48000.0);
    EXPECT_EQ (e.decks[0].shifter.ringRight.size(), 8192u);
    EXPECT_EQ (e.decks[0].shifter.mask, 8191);
    EXPECT_EQ (e.cueBusRight.size(), 8192u);
}

TEST (DJEngine, BlockLargerThanPreparedIsSilenceAndChangesNothing)
{
    EngineRig rig;
    rig.play (0, 0.1f);
    rig.render();
    const double position = rig.engine.decks[0].position.load();
    const float peak = rig.engine.masterPeak[0].load();
    // 8192 frames exceed the prepared 512: every output must be zero despite the 0.5 input, and
    // neither the deck position nor the meter may move.
    rig.render (8192, 0.5f);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ (rig.buffer.getMagnitude (c, 0, 8192), 0.0f);
    EXPECT_EQ (rig.engine.decks[0].position.load(), position);
    EXPECT_EQ (rig.engine.masterPeak[0].load(), peak);

    // Never prepared, so even a 64-sample block comes back silent.
    DJEngine unprepared; // before the first prepareToPlay every block is refused
    juce::AudioBuffer<float> b (2, 64);
    b.clear();
    b.setSample (0, 3, 1.0f);
    unprepared.getNextAudioBlock (juce::AudioSourceChannelInfo (&b, 0, 64));
    EXPECT_EQ (b.getMagnitude (0, 64), 0.0f);
}

TEST (DJEngine, CaptureRingKeepsOneFrameFreeAndWraps)
{
    EngineRig rig;
    rig.play (0, 0.1f);
    rig.render();
    auto& fifo = rig.engine.captureFifo;
    fifo.writeIndex.store (479995);
    // The ring holds 480000 frames: from write 479995 to read 5 there are ten frames, and one of
    // them stays free, so nine can be written.
    fifo.readIndex.store (5); // all but ten frames unread: nine are free
    rig.engine.captureRate.store (rig.engine.sampleRateAtomic.load());
    rig.engine.captureEnabled.store (true);
    // The nine frames are 479995 to 479999, then 0 to 3, leaving the write index at 4, one behind
    // the read index.
    rig.render();
    EXPECT_EQ (fifo.writeIndex.load(), 4);
    const auto& ring = rig.engine.captureBuffer;
    // The ring interleaves left and right, so frame f sits at 2f and 2f + 1; frame 4 is never
    // written and stays zero.
    EXPECT_NEAR (ring[2 * 479999], 0.1f, 1e-6);
    EXPECT_NEAR (ring[2 * 3 + 1], 0.1f, 1e-6);
    EXPECT_EQ (ring[2 * 4], 0.0f);

    fifo.writeIndex.store (0);
    fifo.readIndex.store (0);
    // With the ring empty, a 300-frame block is written whole.
    rig.render (300);
    EXPECT_EQ (fifo.writeIndex.load(), 300);
}

TEST (DJEngine, CaptureRingHoldsWhatEachFrameLetsTheListenerHear)
{
    // Beside each captured frame, what decks A and B let the listener hear in it. The track's
    // left channel is a ramp (its value tells the position played), its right channel a 1 kHz
    // beep at each whole second. Without the shifter that is the position each frame played,
    // also across a loop's wrap inside a block. With key lock the shifter delays the sound by
    // up to a grain: the position named for a frame reaches a beep's second when the beep
    // becomes heard there, within a millisecond, never after it, and does not go back before
    // it while the deck plays on.
    constexpr double seconds = 30.0;
    auto track = makeTrack ((size_t)(seconds * 48000.0), 48000.0, [] (size_t) { return 0.0f; });
    // Left rises linearly to 0.8 over 30 s, so a captured left sample divided by 0.8 and times 30
    // gives the position that produced it; right is a 1 kHz beep in the first 40 ms of each
    // second.
    for (size_t i = 0; i < track->left.size(); ++i)
    {
        const double t = (double)i / 48000.0;
        track->left[i] = (float)(0.8 * t / seconds);
        track->right[i] = std::fmod (t, 1.0) < 0.04 ? (float)(0.8 * std::sin (2.0 * M_PI * 1000.0 * t)) : 0.0f;
    }
    struct Case
    {
        const char* name;
        double pitch;
        bool keyLock;
        bool loop;
    };
    const Case cases[] = {
        { "8 % faster", 0.08, false, false },
        { "a loop that wraps inside blocks", 0.0, false, true },
        { "key lock, 8 % faster", 0.08, true, false },
        { "key lock, 8 % slower", -0.08, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Blocks of 500 frames, so frame and block boundaries are easy to reason about.
        EngineRig rig (2, 500);
        auto& deck = rig.engine.decks[0];
        deck.setTrack (track);
        deck.seekTo.store (2.5);
        deck.pitch.store (c.pitch);
        deck.keyLock.store (c.keyLock);
        deck.playing.store (true);
        if (c.loop)
        {
            deck.loopIn.store (3.0);
            // A loop of 0.7337 s is about 35218 frames, not a multiple of 500, so wraps fall
            // inside blocks.
            deck.loopOut.store (3.7337); // not a whole number of blocks
            deck.loopActive.store (true);
        }
        // Hard left, so only deck A reaches the captured master.
        rig.engine.crossfader.store (-1.0f);
        // Twenty blocks let the seek, pitch and key lock settle before capture starts.
        for (int b = 0; b < 20; ++b)
            rig.render (500);
        rig.engine.captureRate.store (48000.0);
        rig.engine.captureEnabled.store (true);
        // 900 blocks of 500 frames are 450000 frames, about 9.4 s, which fits the 480000-frame
        // ring.
        const int blocks = 900; // 9.4 s
        for (int b = 0; b < blocks; ++b)
            rig.render (500);
        const auto& ring = rig.engine.captureBuffer;
        const auto& heard = rig.engine.captureHeard;
        const int n = blocks * 500;
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE (std::isnan (heard[2 * (size_t)i + 1])) << "deck B has no track";
        if (!c.keyLock)
        {
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR (heard[2 * (size_t)i], ring[2 * (size_t)i] / 0.8 * seconds, 1.0e-5) << "frame " << i;
            continue;
        }
        int beeps = 0;
        juce::int64 quietSince = 0;
        for (int i = 0; i < n; ++i)
        {
            if (std::abs (ring[2 * (size_t)i + 1]) < 0.1f)
                continue;
            // A loud frame after more than 14400 quiet frames (0.3 s) starts a new beep, since the
            // beep lasts 40 ms and the next is about a second later.
            if (i - quietSince > 14400)
            {
                // The first frame that names this beep's second.
                const double second = std::floor (heard[2 * (size_t)i] + 0.5);
                int named = i;
                // Walks back to the first frame of the run whose named position has reached the
                // beep's second.
                while (named > 0 && heard[2 * (size_t)(named - 1)] >= second)
                    --named;
                EXPECT_GE (heard[2 * (size_t)i], second) << "the beep of second " << second << " is heard before its frame names it";
                // 48 frames is 1 ms at 48 kHz.
                EXPECT_LE (i - named, 48) << "the beep of second " << second << " is heard "
                                          << (i - named) / 48.0 << " ms after its frame names it";
                // Heard once, heard: a grain that plays the moments before it again (the slower
                // tempo stretched) does not take the position back before it.
                int back = 0;
                // 4800 frames, 100 ms from the frame that first named the second, must not name an
                // earlier moment.
                for (int j = named; j < std::min (n, named + 4800); ++j)
                    back += heard[2 * (size_t)j] < second ? 1 : 0;
                EXPECT_EQ (back, 0) << "frames after the beep of second " << second << " name a moment before it";
                ++beeps;
            }
            quietSince = i;
        }
        // About nine seconds of playback at ±8 % must show at least eight beeps.
        EXPECT_GE (beeps, 8);
    }
}

TEST (DJEngine, RecorderTapWritesTheClippedMaster)
{
    test::TempFolder folder;
    const auto file = folder.file ("mix.wav");
    {
        EngineRig rig (2);
        rig.play (0, 0.6f);
        // 0.6 + 0.6 sums to 1.2, so the file shows whether the clipper came before the tap.
        rig.play (1, 0.6f); // 1.2 before the clipper
        auto& e = rig.engine;
        e.recorderThread.startThread();
        juce::WavAudioFormat wav;
        auto stream = file.createOutputStream();
        ASSERT_NE (stream, nullptr);
        // The writer takes the stream, hence release; 24-bit stereo at 48 kHz.
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (stream.release(), 48000.0, 2, 24, {}, 0));
        ASSERT_NE (w, nullptr);
        // A ThreadedWriter with a 32768-sample buffer hands the disk work to recorderThread.
        e.writerOwner = std::make_unique<juce::AudioFormatWriter::ThreadedWriter> (w.release(), e.recorderThread, 32768);
        {
            // writer and writerRate change only under recorderLock.
            const juce::ScopedLock sl (e.recorderLock);
            e.writerRate = 48000.0; // the tap writes only blocks at the recording's rate
            e.writer = e.writerOwner.get();
        }
        for (int i = 0; i < 20; ++i)
            rig.render();
        {
            // The tap is detached under the lock before the writer it points to is destroyed.
            const juce::ScopedLock sl (e.recorderLock);
            e.writer = nullptr;
        }
        e.writerOwner.reset();
    }
    const auto audio = test::readAudioFile (file);
    // Twenty blocks of 512 must reach the file, no more and no fewer.
    ASSERT_EQ (audio.getNumSamples(), 20 * 512);
    EXPECT_NEAR (audio.getSample (0, 20 * 512 - 1), DJEngine::softClip (1.2f), 1e-5);
    EXPECT_LT (audio.getMagnitude (0, 20 * 512), 1.0f);
}

TEST (DJEngine, AMinuteOfSwitchingFeaturesNeverAllocates)
{
    EngineRig rig;
    auto& e = rig.engine;
    for (int d = 0; d < 4; ++d)
    {
        // Sources at 44.1 kHz on a 48 kHz engine, so every deck also resamples.
        auto t = sineTrack (48000 * 30, 220.0 * (d + 1), 44100.0);
        t->bpm = 120.0;
        for (auto& s : t->stems)
        {
            s.left.assign (t->left.size(), 1000);
            s.right = s.left;
        }
        e.decks[d].setTrack (t);
        e.decks[d].playing.store (true);
    }
    e.micOn.store (true);
    e.channels[1].cue.store (true);
    e.captureRate.store (e.sampleRateAtomic.load());
    e.captureEnabled.store (true);
    // Two blocks before measuring, so first-block work is not counted.
    rig.render();
    rig.render();

    test::AllocationScope scope;
    // 5625 blocks of 512 frames make one minute at 48 kHz.
    const int blocks = 60 * 48000 / 512;
    for (int b = 0; b < blocks; ++b)
    {
        auto& d = e.decks[b % 4];
        // Decks take turns block by block; each group of four blocks switches one feature, cycling
        // through twelve groups.
        switch ((b / 4) % 12)
        {
        case 0:
            d.keyLock.store (!d.keyLock.load());
            break;
        case 1:
            d.pitch.store (d.pitch.load() > 0 ? -0.06 : 0.08);
            break;
        case 2:
            d.scratching.store (!d.scratching.load());
            d.scratchRate.store (-2.5);
            break;
        case 3:
            d.brakeMode.store (b % 3 == 0 ? 2 : 1);
            break;
        case 4:
            d.reverse.store (!d.reverse.load());
            break;
        case 5:
            d.slip.store (!d.slip.load());
            break;
        case 6:
            d.loopIn.store (d.position.load());
            d.loopOut.store (d.position.load() + 0.25);
            d.loopActive.store (!d.loopActive.load());
            break;
        case 7:
            d.stemGains[b % 4].store (d.stemGains[b % 4].load() > 0.5f ? 0.0f : 1.0f);
            break;
        case 8:
            d.keyShift.store ((b % 5) - 2);
            break;
        case 9:
            d.seekTo.store (5.0 + (b % 7));
            break;
        case 10:
            d.censor.store (!d.censor.load());
            break;
        default:
            d.playing.store (true);
            e.crossfader.store ((float)((b % 9) - 4) / 4.0f);
            break;
        }
        if (b % 500 == 0)
        {
            // Every 500 blocks the reader catches up; 500 blocks are at most 256000 frames, below
            // the ring's 480000.
            e.captureFifo.readIndex.store (e.captureFifo.writeIndex.load()); // a consumer drains
        }
        // Every third block is 480 frames, so sizes vary as well.
        rig.render (b % 3 == 0 ? 480 : 512, 0.1f);
    }
    EXPECT_EQ (scope.allocations(), 0u);
    EXPECT_EQ (scope.deallocations(), 0u);
    EXPECT_EQ (scope.mutexLocks(), 0u);
}

TEST (DJEngine, TrackSwapsNeverFreeOnTheAudioThread)
{
    EngineRig rig;
    auto& e = rig.engine;
    std::atomic<bool> running{ true };
    std::atomic<int> freedOnAudio{ 0 }, freedElsewhere{ 0 };
    std::thread::id audioId;
    std::atomic<bool> started{ false };

    std::thread audio (
        [&]
        {
            // audioId is written before started is set, and the main thread waits for started, so
            // the deleter compares against the real audio thread.
            audioId = std::this_thread::get_id();
            started.store (true);
            while (running.load())
                rig.render (64);
        });
    while (!started.load())
        std::this_thread::yield();

    // Counts on which thread each track copy is freed.
    auto deleter = [&] (Track* t)
    {
        (std::this_thread::get_id() == audioId ? freedOnAudio : freedElsewhere).fetch_add (1);
        delete t;
    };
    const auto source = constantTrack (4800, 0.1f);
    for (int i = 0; i < 400; ++i)
    {
        auto& deck = e.decks[i % 4];
        // Each swap gives the deck a fresh copy owned only through this deleter.
        deck.setTrack (std::shared_ptr<Track> (new Track (*source), deleter));
        deck.playing.store (true);
        // A short pause every eight swaps lets the audio thread pick up some tracks in between.
        if (i % 8 == 0)
            std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    running.store (false);
    audio.join();
    for (auto& d : e.decks)
        d.setTrack (nullptr);
    // Tracks retired from the decks are freed here, on this thread; all 400 must be counted
    // elsewhere and none on the audio thread.
    e.releaseRetiredTracks();
    EXPECT_EQ (freedOnAudio.load(), 0);
    EXPECT_EQ (freedElsewhere.load(), 400);
}
