/*
 * Tests ChannelDSP driven by ChannelControls: EQ bands, the filter knob and its dead zone,
 * coefficient caching, fader, trim, meter, cue tap, NaN or extreme knobs, denormals after silence,
 * and no allocation per block. Strip pairs one controls object with one prepared DSP and feeds a
 * whole buffer through process in slices of at most one block, reusing the two cue vectors for
 * every slice. gainDb plays a one-second sine through a configured strip and compares the RMS of
 * the second half with the input's, so start-up transients of the filters stay out of the figure.
 * Every case builds its own Strip, so no filter state or smoothed gain carries from one case to
 * the next.
 */
#include "engine/ChannelStrip.h"
#include "support/Allocations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kvo;

namespace
{
// Every sine, measurement and prepare call in this file assumes this rate; the cue scratch vectors
// are sized to block.
constexpr double rate = 48000.0;
constexpr int block = 512;

// One channel as the engine would own it: controls written by the test, DSP state carried across
// every run call.
struct Strip
{
    ChannelControls controls;
    ChannelDSP dsp;
    // Sized to one block because process writes at most block samples of cue per call; the
    // contents are overwritten on every slice.
    std::vector<float> cueLeft = std::vector<float> (block), cueRight = std::vector<float> (block);

    // prepare must run before process; CoefficientsFollowOnlyChangedKnobs shows it also marks
    // every section for recomputation.
    Strip() { dsp.prepare (rate); }

    /** Runs the whole buffer through the strip in blocks; the cue tap of each block is kept in cue. */
    void run (std::vector<float>& left, std::vector<float>& right, std::vector<float>* cue = nullptr)
    {
        // A buffer that is not a multiple of block ends with a short slice: 48000 samples run as
        // 93 full blocks (47616) and one of 384.
        for (size_t start = 0; start < left.size(); start += block)
        {
            const int n = static_cast<int> (std::min<size_t> (block, left.size() - start));
            // left and right are processed in place; the cue tap for this slice lands in cueLeft
            // and cueRight.
            dsp.process (controls, left.data() + start, right.data() + start, cueLeft.data(), cueRight.data(), n, 0.5);
            // Only the first n cue samples belong to this slice, so a short last slice appends n
            // and not a whole block.
            if (cue != nullptr)
                cue->insert (cue->end(), cueLeft.begin(), cueLeft.begin() + n);
        }
    }
};

// Phase comes from the sample index over rate, so two calls with the same arguments give identical
// vectors, which the bit-exact comparisons rely on.
std::vector<float> sine (double hz, int samples, float gain = 0.25f)
{
    std::vector<float> v (static_cast<size_t> (samples));
    for (int i = 0; i < samples; ++i)
        v[static_cast<size_t> (i)] = gain * static_cast<float> (std::sin (2.0 * M_PI * hz * i / rate));
    return v;
}

// Root mean square of v from index from to the end; from must be below the size, or the division
// is by zero.
double rms (const std::vector<float>& v, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < v.size(); ++i)
        sum += double (v[i]) * v[i];
    return std::sqrt (sum / double (v.size() - from));
}

/** Gain in dB of the strip on a sine, measured on the second half (after the filters settled). */
double gainDb (Strip& strip, double hz)
{
    // 48000 samples, so the measured second half starts at 24000, well after the filters'
    // start-up.
    const int samples = static_cast<int> (rate); // one second
    auto left = sine (hz, samples);
    auto right = left;
    // Kept before run, because run overwrites left in place.
    const auto input = left;
    strip.run (left, right);
    const size_t from = left.size() / 2;
    // Both RMS values cover the same samples, so their ratio is the gain at this frequency: a
    // ratio of 2 gives about 6.02 dB.
    return 20.0 * std::log10 (rms (left, from) / rms (input, from));
}
} // namespace

TEST (ChannelStrip, EqBandsMeasuredOnSines)
{
    // Exact points of the cookbook designs: a shelf gives half its gain at its corner,
    // a peak its full gain at its centre; far from the corner a shelf reaches its plateau.
    struct Case
    {
        const char* what;
        float hi, mid, low;
        double hz, expectedDb, toleranceDb;
    };
    // A case with -25.22 / 2 expects half a -25.22 dB shelf at the corner; the kill cases expect
    // -30 dB at a shelf corner and -60 dB at the peak's centre, while the far side of each shelf
    // stays at 0 dB.
    const Case cases[] = {
        { "high +1 at the corner", 1.0f, 0, 0, 2500.0, 3.0, 0.05 },
        { "high +1 plateau", 1.0f, 0, 0, 20000.0, 6.0, 0.3 },
        { "high -0.97", -0.97f, 0, 0, 2500.0, -25.22 / 2.0, 0.05 },
        { "high kill at the corner", -0.98f, 0, 0, 2500.0, -30.0, 0.1 },
        { "high kill leaves the lows", -0.98f, 0, 0, 60.0, 0.0, 0.2 },
        { "mid +1 at the centre", 0, 1.0f, 0, 1000.0, 6.0, 0.05 },
        { "mid -0.5 at the centre", 0, -0.5f, 0, 1000.0, -13.0, 0.05 },
        { "mid kill at the centre", 0, -1.0f, 0, 1000.0, -60.0, 0.5 },
        { "low +1 at the corner", 0, 0, 1.0f, 250.0, 3.0, 0.05 },
        { "low +1 plateau", 0, 0, 1.0f, 25.0, 6.0, 0.3 },
        { "low kill at the corner", 0, 0, -1.0f, 250.0, -30.0, 0.1 },
        { "low kill leaves the highs", 0, 0, -1.0f, 15000.0, 0.0, 0.2 },
    };
    for (const auto& c : cases)
    {
        // Labels any failure inside this iteration with the case name.
        SCOPED_TRACE (c.what);
        Strip strip;
        strip.controls.hi = c.hi;
        strip.controls.mid = c.mid;
        strip.controls.low = c.low;
        // gainDb measures only the left channel; right carries the same sine.
        EXPECT_NEAR (gainDb (strip, c.hz), c.expectedDb, c.toleranceDb);
    }
}

TEST (ChannelStrip, KnobsAtZeroPassTheSignalBitExact)
{
    Strip strip;
    // Just inside the dead zone: FilterKnob expects ±0.03 to engage the filter and ±0.0299 to
    // leave it out.
    strip.controls.filter = 0.0299f;
    auto left = sine (440.0, 4096);
    auto right = sine (5000.0, 4096);
    const auto inLeft = left, inRight = right;
    strip.run (left, right);
    // Exact equality: with every knob centred the strip must leave each sample untouched, not
    // merely close to it.
    EXPECT_EQ (left, inLeft);
    EXPECT_EQ (right, inRight);
}

TEST (ChannelStrip, FilterKnob)
{
    struct Case
    {
        float filter;
        double hz, expectedDb, toleranceDb;
    };
    // 20 log10 1.1 is about 0.83 dB at each corner. Four octaves from a 200 Hz low-pass corner is
    // 3200 Hz, and at 12 dB per octave that is -48 dB; the +1 high-pass mirrors it, with a 5000 Hz
    // corner and 312.5 Hz, which is 5000 / 16.
    const Case cases[] = {
        { -1.0f, 200.0, 20.0 * std::log10 (1.1), 0.05 },   // low-pass corner: gain Q
        { -1.0f, 3200.0, -48.0, 1.5 },                     // four octaves above: 12 dB per octave
        { -0.0299f, 15000.0, 0.0, 1e-6 },                  // dead zone
        { -0.03f, 1000.0, 0.0, 0.05 },                     // about 17.4 kHz: the audio band stays
        { -0.03f, 17419.0, 20.0 * std::log10 (1.1), 0.1 }, // ... and that is its corner
        { 0.03f, 23.6, 20.0 * std::log10 (1.1), 0.1 },     // high-pass at about 23.6 Hz
        { 1.0f, 5000.0, 20.0 * std::log10 (1.1), 0.05 },
        { 1.0f, 312.5, -48.0, 1.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.filter << " @ " << c.hz);
        Strip strip;
        strip.controls.filter = c.filter;
        EXPECT_NEAR (gainDb (strip, c.hz), c.expectedDb, c.toleranceDb);
    }
}

TEST (ChannelStrip, CoefficientsFollowOnlyChangedKnobs)
{
    ChannelDSP dsp;
    dsp.prepare (rate);
    // The return value counts the sections recomputed, with lowShelf, midPeak, highShelf and
    // filterSection making four; identical arguments afterwards recompute none.
    EXPECT_EQ (dsp.updateCoefficients (0, 0, 0, 0), 4); // prepare forces every section
    EXPECT_EQ (dsp.updateCoefficients (0, 0, 0, 0), 0);
    // One argument changed, one section recomputed; the next call changes two more arguments and
    // recomputes two.
    EXPECT_EQ (dsp.updateCoefficients (0.5f, 0, 0, 0), 1);
    EXPECT_EQ (dsp.updateCoefficients (0.5f, 0, -0.2f, 0.4f), 2);
    // Kept to show that a call with unchanged arguments leaves the stored coefficients exactly as
    // they were.
    const auto memo = dsp.filterSection.b0;
    EXPECT_EQ (dsp.updateCoefficients (0.5f, 0, -0.2f, 0.4f), 0);
    EXPECT_EQ (dsp.filterSection.b0, memo);
    // A new rate marks all four sections again, even though the knob values are the same.
    dsp.prepare (44100.0);
    EXPECT_EQ (dsp.updateCoefficients (0.5f, 0, -0.2f, 0.4f), 4); // a new rate recomputes
}

TEST (ChannelStrip, FilterStateSurvivesTheDeadZone)
{
    // Leaving the filter keeps its state (no click from a cleared section): the first samples
    // after the jump still carry the section's memory, and the next block is clean.
    Strip strip;
    // One block through a strong filter to leave state in the section before the knob returns to
    // zero.
    strip.controls.filter = -0.8f;
    auto left = sine (3000.0, block);
    auto right = left;
    strip.run (left, right);
    strip.controls.filter = 0.0f;
    auto l2 = sine (3000.0, block), r2 = l2;
    const auto in = l2;
    strip.run (l2, r2);
    // The first sample after the return differs from the input, so the section's memory is still
    // in play and has not been cleared.
    EXPECT_NE (l2[0], in[0]);
    auto l3 = sine (3000.0, block), r3 = l3;
    const auto in3 = l3;
    strip.run (l3, r3);
    // One block later the output is bit-exact again, so the carried memory has run out.
    EXPECT_EQ (l3, in3);
}

TEST (ChannelStrip, FaderTrimMeterAndCueTap)
{
    {
        SCOPED_TRACE ("smoothstep fader, steady state");
        // The fader maps through smoothstep 3x² − 2x³: 0.25 gives 0.1875 − 0.03125 = 0.15625, and
        // 0.5 gives 0.5.
        for (auto [fader, gain] : { std::pair{ 0.5f, 0.5f }, { 0.25f, 0.15625f }, { 0.0f, 0.0f } })
        {
            Strip strip;
            strip.controls.fader = fader;
            // One second of DC at 1.0 lets the smoothed gain settle, and the meter then reads the
            // gain itself.
            std::vector<float> left (48000, 1.0f), right (48000, 1.0f);
            strip.run (left, right);
            EXPECT_NEAR (left.back(), gain, 1e-4);
            EXPECT_NEAR (strip.controls.level.load(), gain, 1e-3);
        }
    }
    {
        SCOPED_TRACE ("fader jump 0 -> 1 follows 0.998^n");
        Strip strip;
        // Forces the smoothed gain to start from zero while the fader control stays at its
        // default, which this case treats as fully open.
        strip.dsp.faderGain = 0.0f;
        std::vector<float> left (2048, 1.0f), right (2048, 1.0f);
        strip.run (left, right);
        // Sample 1499 is the 1500th: 0.998^1500 is about 0.0496, so the output is about 0.950,
        // while sample 1400 is still about 0.939.
        EXPECT_NEAR (left[1499], 1.0 - std::pow (0.998, 1500), 1e-3);
        EXPECT_GT (left[1499], 0.95f);
        EXPECT_LT (left[1400], 0.95f);
    }
    {
        SCOPED_TRACE ("trim +6 dB");
        Strip strip;
        strip.controls.trimDb = 6.0f;
        std::vector<float> left (block, 0.25f), right (block, 0.25f);
        strip.run (left, right);
        // +6 dB is a factor of about 1.995, so 0.25 becomes about 0.499.
        EXPECT_NEAR (left.back(), 0.25 * std::pow (10.0, 6.0 / 20.0), 1e-5);
    }
    {
        SCOPED_TRACE ("the cue tap is pre-fader but after EQ and filter");
        Strip strip;
        // Closing the fader and zeroing its smoothed gain silences the output from the first
        // sample, so anything in the cue cannot come from the post-fader signal.
        strip.controls.fader = 0.0f;
        strip.dsp.faderGain = 0.0f;
        strip.controls.filter = -1.0f;
        auto left = sine (3200.0, block * 8);
        auto right = left;
        std::vector<float> cue;
        strip.run (left, right, &cue);
        for (float v : left)
            ASSERT_EQ (v, 0.0f);
        // Same filter, fader open: its output must equal the cue sample for sample.
        Strip reference; // same EQ and filter, fader open: its output is what the cue must carry
        reference.controls.filter = -1.0f;
        auto l2 = sine (3200.0, block * 8), r2 = l2;
        reference.run (l2, r2);
        EXPECT_EQ (cue, l2);
        // A 3200 Hz sine is four octaves above the 200 Hz low-pass corner, so the cue RMS must
        // fall below 0.005.
        EXPECT_LT (rms (cue, cue.size() / 2), 0.25 * 0.02); // the low-pass at 200 Hz is in it
    }
    {
        SCOPED_TRACE ("the meter falls by 15 % per silent block");
        Strip strip;
        // DC at 0.5 sets the meter to 0.5; each silent block then multiplies it by 0.85: 0.425,
        // then 0.36125.
        std::vector<float> left (block, 0.5f), right (block, 0.5f);
        strip.run (left, right);
        EXPECT_NEAR (strip.controls.level.load(), 0.5f, 1e-6);
        std::vector<float> l2 (block, 0.0f), r2 (block, 0.0f);
        strip.run (l2, r2);
        EXPECT_NEAR (strip.controls.level.load(), 0.425f, 1e-6);
        strip.run (l2, r2);
        EXPECT_NEAR (strip.controls.level.load(), 0.36125f, 1e-6);
    }
}

TEST (ChannelStrip, HostileKnobValuesStayFinite)
{
    Strip strip;
    // NaN, huge and infinite values on every knob at once; the only requirement is finite output.
    strip.controls.hi = std::numeric_limits<float>::quiet_NaN();
    strip.controls.mid = 1e30f;
    strip.controls.low = -std::numeric_limits<float>::infinity();
    strip.controls.filter = std::numeric_limits<float>::quiet_NaN();
    strip.controls.trimDb = 1e9f;
    strip.controls.fader = std::numeric_limits<float>::quiet_NaN();
    auto left = sine (1000.0, block * 4), right = left;
    strip.run (left, right);
    for (float v : left)
        ASSERT_TRUE (std::isfinite (v));

    // A NaN knob behaves as the knob at its centre, and is not recomputed every block.
    Strip centred;
    centred.controls.hi = std::numeric_limits<float>::quiet_NaN();
    auto l2 = sine (1000.0, block), r2 = l2;
    const auto in = l2;
    centred.run (l2, r2);
    EXPECT_EQ (l2, in);
    EXPECT_EQ (centred.dsp.updateCoefficients (0, 0, 0, 0), 0);
}

TEST (ChannelStrip, SilenceAfterSignalLeavesNoDenormals)
{
    Strip strip;
    strip.controls.hi = 0.7f;
    strip.controls.low = -0.5f;
    strip.controls.filter = -0.6f;
    // Four blocks of signal fill the state of every section before the silence.
    auto left = sine (300.0, block * 4), right = left;
    strip.run (left, right);
    // Four seconds of zeros: long enough for decaying filter state to reach the subnormal range if
    // nothing stopped it.
    std::vector<float> l2 (48000 * 4, 0.0f), r2 (48000 * 4, 0.0f);
    strip.run (l2, r2);
    // Both channels' z1 and z2 of all four sections are checked, as well as every output sample.
    for (const auto* b : { &strip.dsp.lowShelf, &strip.dsp.midPeak, &strip.dsp.highShelf, &strip.dsp.filterSection })
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_NE (std::fpclassify (b->z1[c]), FP_SUBNORMAL);
            EXPECT_NE (std::fpclassify (b->z2[c]), FP_SUBNORMAL);
        }
    for (float v : l2)
        ASSERT_NE (std::fpclassify (v), FP_SUBNORMAL);
}

TEST (ChannelStrip, BlockAllocatesNothingWithAnyEffect)
{
    Strip strip;
    strip.controls.hi = 0.3f;
    strip.controls.filter = 0.5f;
    strip.controls.fxOn = true;
    auto left = sine (500.0, block), right = left;
    // Effect codes 0 to 16, each with a slightly different hi value, so both the effect and the
    // high shelf change on each pass.
    for (int code = 0; code <= 16; ++code)
    {
        strip.controls.fxType = code;
        strip.controls.hi = 0.01f * float (code);
        // The unmeasured run absorbs any first-block work for the new effect and EQ value; only
        // the second run is counted.
        strip.run (left, right); // warm-up
        test::AllocationScope scope;
        strip.run (left, right);
        EXPECT_EQ (scope.allocations(), 0u) << code;
        EXPECT_EQ (scope.deallocations(), 0u) << code;
        // Besides memory, the scope counts mutex locks, which a block must also avoid.
        EXPECT_EQ (scope.mutexLocks(), 0u) << code;
    }
}
