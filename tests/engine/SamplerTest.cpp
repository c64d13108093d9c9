/*
 * Tests the sampler pads and the microphone path on their own. A pad gets its sample through a
 * TrackHandoff, is started by its trigger flag and rendered by Sampler::processPad. Rendering
 * fades in over 64 samples, plays one-shots to two frames short of their length, loops over the
 * same shortened span, and reports playing and progress. MicEQ gets gain and two-band EQ checks, a
 * switch-off ramp and meter decay. Both paths must not allocate, and a replaced sample must
 * outlive a running block until collected.
 */
#include "engine/Sampler.h"
#include "support/Allocations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kvo;

namespace
{
constexpr double rate = 48000.0;

/** A sample whose frame i holds (i + 1) / 1000 on the left and minus that on the right. */
std::shared_ptr<Track> rampSample (size_t frames, double sampleRate = rate)
{
    auto t = std::make_shared<Track>();
    t->sampleRate = sampleRate;
    for (size_t i = 0; i < frames; ++i)
    {
        // Frame values are distinct and rise by 0.001, so an output sample shows which frame, or
        // interpolated position, was read.
        t->left.push_back (float (i + 1) / 1000.0f);
        t->right.push_back (-float (i + 1) / 1000.0f);
    }
    return t;
}

struct Bus
{
    std::vector<float> left, right;
    explicit Bus (int n) : left (size_t (n), 0.0f), right (size_t (n), 0.0f) {}
};

/** Gives a lone pad its sample the way the sampler's hand-over does (no block is running). */
void give (Sampler::Pad& pad, std::shared_ptr<Track> sample)
{
    TrackHandoff handoff;
    handoff.publish (pad.sample, pad.liveSample, std::move (sample));
}

Bus render (Sampler::Pad& pad, int n, float samplerVolume = 1.0f)
{
    Bus bus (n);
    // Every call renders into a fresh zeroed bus, so zeros in the result mean the pad wrote
    // nothing there.
    Sampler::processPad (pad, bus.left.data(), bus.right.data(), n, rate, samplerVolume);
    return bus;
}

float fadeGain (int i)
{
    // Fade-in gain for output sample i: (i + 1) / 64, reaching 1 at i = 63.
    return std::min (float (i + 1) / 64.0f, 1.0f);
}
} // namespace

TEST (Sampler, OneShotPlaysFramesMinusTwoThenStops)
{
    Sampler::Pad pad;
    pad.volume = 1.0f;
    give (pad, rampSample (1000));
    pad.trigger = true;
    pad.trigger = true; // pressed twice before the block: one start
    const auto bus = render (pad, 1024);
    // 1000 frames give 998 output samples; from sample 998 on the pad has stopped and the bus
    // stays zero.
    for (int i = 0; i < 998; ++i)
        ASSERT_NEAR (bus.left[size_t (i)], float (i + 1) / 1000.0f * fadeGain (i), 1e-6f) << i;
    for (int i = 998; i < 1024; ++i)
        ASSERT_EQ (bus.left[size_t (i)], 0.0f) << i;
    EXPECT_NEAR (bus.right[500], -0.501f, 1e-6f);
    EXPECT_FALSE (pad.playing.load());
    // Stopping resets progress to 0, and the consumed trigger is cleared.
    EXPECT_EQ (pad.progress.load(), 0.0);
    EXPECT_FALSE (pad.trigger.load());
}

TEST (Sampler, LoopWrapsByFramesMinusTwo)
{
    Sampler::Pad pad;
    pad.volume = 1.0f;
    pad.loop = true;
    give (pad, rampSample (100));
    pad.trigger = true;
    const auto bus = render (pad, 400);
    // L = 98: the last two frames never play.
    for (int i = 64; i < 400; ++i)
        ASSERT_NEAR (bus.left[size_t (i)], float (i % 98 + 1) / 1000.0f, 1e-6f) << i;
    EXPECT_TRUE (pad.playing.load());
    // 400 samples wrap four times over 98 frames and leave position 8, so progress is 8 / 98.
    EXPECT_NEAR (pad.progress.load(), double (400 % 98) / 98.0, 1e-9);
}

TEST (Sampler, GainRestartStopAndRate)
{
    Sampler::Pad pad;
    give (pad, rampSample (2000));
    pad.trigger = true;
    // The pad's volume is left at its default here; sample 100 is past the fade, so only the two
    // gains scale frame 100's 0.101.
    auto bus = render (pad, 128, 0.8f);
    EXPECT_NEAR (bus.left[100], 0.101f * 0.64f, 1e-6f); // volume 0.8 x sampler 0.8

    SCOPED_TRACE ("a trigger while sounding restarts at 0 with a new fade-in");
    pad.trigger = true;
    bus = render (pad, 128, 0.8f);
    EXPECT_NEAR (bus.left[0], 0.001f * 0.64f / 64.0f, 1e-7f);
    // A one-shot of 2000 frames spans 1998, so after 128 samples progress is 128 / 1998.
    EXPECT_NEAR (pad.progress.load(), 128.0 / 1998.0, 1e-9);

    SCOPED_TRACE ("stop cuts at once");
    pad.stop = true;
    bus = render (pad, 128);
    EXPECT_EQ (bus.left, std::vector<float> (128, 0.0f));
    EXPECT_FALSE (pad.playing.load());

    SCOPED_TRACE ("a sample at half the device rate plays at its own pitch");
    Sampler::Pad slow;
    slow.volume = 1.0f;
    give (slow, rampSample (2000, rate / 2));
    slow.trigger = true;
    bus = render (slow, 200);
    // Half the device rate gives a step of 0.5 frames, so output 101 sits halfway between 0.051
    // and 0.052, with the fade complete.
    EXPECT_NEAR (bus.left[101], (0.051f + 0.0005f) * fadeGain (101), 1e-6f); // position 50.5
}

TEST (Sampler, EmptyAndTinySamples)
{
    Sampler::Pad pad;
    // With no sample at all, a trigger leaves the pad inactive and clears a playing flag set by
    // hand.
    pad.playing = true;
    pad.trigger = true;
    auto bus = render (pad, 64);
    EXPECT_FALSE (pad.playing.load());
    EXPECT_FALSE (pad.active);

    give (pad, std::make_shared<Track>());
    pad.trigger = true;
    bus = render (pad, 64);
    EXPECT_FALSE (pad.active);

    // A three-frame sample renders only silence and ends within the block.
    give (pad, rampSample (3));
    pad.trigger = true;
    bus = render (pad, 64);
    EXPECT_EQ (bus.left, std::vector<float> (64, 0.0f));
    EXPECT_FALSE (pad.playing.load());

    SCOPED_TRACE ("a right channel shorter than the left is read within bounds");
    auto odd = rampSample (100);
    odd->right.resize (10);
    give (pad, odd);
    pad.trigger = true;
    pad.loop = true;
    bus = render (pad, 256);
    EXPECT_TRUE (pad.playing.load());
}

TEST (Sampler, LoopedPadNeverReadsPastItsSample)
{
    // A step of 8 frames over a loop of 2 frames: one subtraction per wrap would leave the
    // position past the end (the address sanitiser would catch the read).
    Sampler::Pad pad;
    pad.loop = true;
    pad.volume = 1.0f;
    // Eight times the device rate gives a step of 8 frames over a 4-frame sample whose loop is 2
    // frames; 0.004 is its largest frame value.
    give (pad, rampSample (4, rate * 8));
    pad.trigger = true;
    const auto bus = render (pad, 512);
    for (float v : bus.left)
        ASSERT_LE (std::abs (v), 0.004f);
    EXPECT_TRUE (pad.playing.load());
    EXPECT_LT (pad.position, 2.0 + 8.0);

    SCOPED_TRACE ("a pad that goes on with a shorter sample wraps into it");
    // The trigger was consumed above, so the pad plays on from position 0 into each new sample
    // without a restart.
    pad.position = 0.0;
    give (pad, rampSample (5000));
    render (pad, 4000);
    give (pad, rampSample (50));
    const auto after = render (pad, 64);
    EXPECT_TRUE (pad.playing.load());
    // After 4000 samples of a 5000-frame loop, the position must wrap below 49 for the 50-frame
    // sample, whose loop is 48 frames; 0.05 is its largest value.
    EXPECT_LT (pad.position, 48.0 + 1.0);
    for (float v : after.left)
        ASSERT_LE (v, 0.05f);
}

TEST (Sampler, AllPadsAllocateNothing)
{
    Sampler sampler;
    for (auto& pad : sampler.pads)
    {
        sampler.setSample (pad, rampSample (3000));
        pad.loop = true;
        pad.trigger = true;
    }
    Bus bus (512);
    // A first block outside the scope warms up the looping pads; the measured block then handles a
    // retrigger of pad 3 and a stop of pad 5.
    sampler.process (bus.left.data(), bus.right.data(), 512, rate, 0.8f);
    sampler.pads[3].trigger = true;
    sampler.pads[5].stop = true;
    test::AllocationScope scope;
    sampler.process (bus.left.data(), bus.right.data(), 512, rate, 0.8f);
    EXPECT_EQ (scope.allocations(), 0u);
    EXPECT_EQ (scope.deallocations(), 0u);
    EXPECT_EQ (scope.mutexLocks(), 0u);
}

namespace
{
struct Mic
{
    MicEQ eq;
    std::atomic<float> level{ 0.0f };
    Mic() { eq.prepare (rate); }

    /** Runs a mono input through the mic path in blocks of 512; returns the left master. */
    std::vector<float> run (const std::vector<float>& in, bool on, float gainDb, float hi, float low)
    {
        std::vector<float> l (in.size(), 0.0f), r (in.size(), 0.0f);
        for (size_t s = 0; s < in.size(); s += 512)
        {
            const int n = int (std::min<size_t> (512, in.size() - s));
            // The same mono block is given as both inputs; the last block is shorter when the
            // length is not a multiple of 512.
            eq.process (in.data() + s, in.data() + s, l.data() + s, r.data() + s, n, on, gainDb, hi, low, level);
        }
        EXPECT_EQ (l, r);
        return l;
    }
};

std::vector<float> sine (double hz, size_t n, float gain = 0.1f)
{
    std::vector<float> v (n);
    for (size_t i = 0; i < n; ++i)
        v[i] = gain * float (std::sin (2.0 * M_PI * hz * double (i) / rate));
    return v;
}

double rmsTail (const std::vector<float>& v)
{
    double s = 0;
    for (size_t i = v.size() / 2; i < v.size(); ++i)
        s += double (v[i]) * v[i];
    // RMS of the second half only, keeping the EQ filters' start-up transient out.
    return std::sqrt (s / double (v.size() - v.size() / 2));
}
} // namespace

TEST (Microphone, GainAndTwoBandEq)
{
    struct Case
    {
        const char* what;
        float gainDb, hi, low;
        double hz, expectedDb;
    };
    // Each case runs a 0.1-peak sine for 2 s and compares output to input RMS in dB within 0.35;
    // EQ values of ±1 reach ±12 dB plateaus and half that at the 3 kHz and 200 Hz corners.
    const Case cases[] = {
        { "flat", 0, 0, 0, 1000.0, 0.0 },
        { "-40 dB is 0.01", -40, 0, 0, 1000.0, -40.0 },
        { "+6 dB", 6, 0, 0, 1000.0, 6.0 },
        { "hi +1 at the 3 kHz corner: half of 12 dB", 0, 1, 0, 3000.0, 6.0 },
        { "hi +1 plateau", 0, 1, 0, 20000.0, 12.0 },
        { "hi -1 plateau", 0, -1, 0, 20000.0, -12.0 },
        { "low +1 plateau", 0, 0, 1, 20.0, 12.0 },
        { "low -1 at the 200 Hz corner", 0, 0, -1, 200.0, -6.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Mic mic;
        const auto in = sine (c.hz, 96000);
        const auto out = mic.run (in, true, c.gainDb, c.hi, c.low);
        EXPECT_NEAR (20.0 * std::log10 (rmsTail (out) / rmsTail (in)), c.expectedDb, 0.35);
    }
}

TEST (Microphone, SwitchingOffRampsDownAndTheMeterDecays)
{
    Mic mic;
    const std::vector<float> dc (48000, 0.5f);
    // One second of DC at 0 dB brings the gain ramp to 1 and the meter to 0.5.
    mic.run (dc, true, 0, 0, 0);
    EXPECT_NEAR (mic.eq.gainNow, 1.0f, 1e-3f);
    EXPECT_NEAR (mic.level.load(), 0.5f, 1e-3f);

    const auto off = mic.run (std::vector<float> (4096, 0.5f), false, 0, 0, 0);
    // 0.997^n: below 0.00001 after about 3840 samples, then skipped.
    EXPECT_NEAR (off[999], 0.5f * std::pow (0.997f, 1000.0f), 1e-3f);
    EXPECT_GT (off[3700], 0.0f);
    EXPECT_EQ (off[3900], 0.0f);
    EXPECT_LT (mic.eq.gainNow, 0.00001f);

    const float before = mic.level.load();
    mic.run (std::vector<float> (512, 0.5f), false, 0, 0, 0);
    // With the mic off, one 512-sample block multiplies the meter by 0.85.
    EXPECT_NEAR (mic.level.load(), before * 0.85f, 1e-7f);
}

TEST (Microphone, HostileControlsAndNoAllocation)
{
    Mic mic;
    const auto in = sine (500.0, 2048);
    // Infinite gain, a NaN high band and a huge low band must still give finite output.
    auto out = mic.run (in, true, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 1e9f);
    for (float v : out)
        ASSERT_TRUE (std::isfinite (v));

    std::vector<float> l (512), r (512);
    // A warm-up call runs before the scope; the measured call changes the EQ settings and still
    // must not allocate.
    mic.eq.process (in.data(), in.data(), l.data(), r.data(), 512, true, 3, 0.2f, -0.4f, mic.level);
    test::AllocationScope scope;
    mic.eq.process (in.data(), in.data(), l.data(), r.data(), 512, true, 3, 0.3f, -0.5f, mic.level);
    EXPECT_EQ (scope.allocations(), 0u);
    EXPECT_EQ (scope.deallocations(), 0u);
    EXPECT_EQ (scope.mutexLocks(), 0u);
}

TEST (Sampler, ReplacedSamplesAreReleasedOffTheAudioThread)
{
    Sampler sampler;
    auto& pad = sampler.pads[0];
    sampler.setSample (pad, rampSample (100));
    std::weak_ptr<Track> first = std::atomic_load (&pad.sample);

    sampler.handoff.enterBlock(); // the audio thread is inside a block and may hold the sample
    // With a block entered, replacing the sample retires the old one, so the weak pointer stays
    // alive and one entry waits.
    sampler.setSample (pad, rampSample (200));
    EXPECT_FALSE (first.expired());
    EXPECT_EQ (sampler.handoff.retiredCount(), 1u);
    sampler.handoff.leaveBlock();

    // Only after the block is left does collect release the retired sample; the pad now holds the
    // 200-frame one.
    sampler.handoff.collect();
    EXPECT_TRUE (first.expired());
    EXPECT_EQ (std::atomic_load (&pad.sample)->left.size(), 200u);
}
