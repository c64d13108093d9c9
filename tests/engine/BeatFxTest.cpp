/*
 * Tests the beat-synced effect unit by running impulses, sines, ramps and constant signals through
 * a Rig, which prepares a BeatFX at 48 kHz and sets the channel controls it reads. The signals are
 * cut into blocks of at most 512 samples, with a beat of 0.5 s unless a test passes another. The
 * tests check where echoes land, how tails decay after switch-off, how modulation lines up with
 * the beat and the gain of filters in dB. Several tests also read the effect's fields
 * (repeatLength, delayLeft, filter, cleanEnv) to check its state.
 */
#include "engine/BeatFx.h"
#include "engine/ChannelStrip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kvo;

namespace
{
// Every expected sample count follows from this rate: one beat of 0.5 s is 0.5 × 48000 = 24000
// samples.
constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr double beat = 0.5; // 120 BPM

// Holds the controls and the effect together, so a test can change fxOn or fxType between runs
// while the effect keeps its delay lines and envelopes.
struct Rig
{
    ChannelControls controls;
    BeatFX fx;

    // prepare comes before processing; the effect starts switched on unless on is false.
    Rig (int code, float amount = 0.6f, float beats = 1.0f, bool on = true)
    {
        fx.prepare (rate);
        controls.fxType = code;
        controls.fxAmount = amount;
        controls.fxBeats = beats;
        controls.fxOn = on;
    }

    // Processes both channels in place and passes the same beat length with every block.
    void run (std::vector<float>& left, std::vector<float>& right, double beatSeconds = beat)
    {
        for (size_t start = 0; start < left.size(); start += block)
        {
            // The last block is shorter: 1050 samples go through as 512, 512 and 26.
            const int n = static_cast<int> (std::min<size_t> (block, left.size() - start));
            fx.process (controls, left.data() + start, right.data() + start, n, beatSeconds);
        }
    }

    /** Runs a mono signal through both channels and returns the left output. */
    std::vector<float> run (std::vector<float> signal, double beatSeconds = beat)
    {
        // The right channel gets a copy so both sides carry the signal; only the left output comes
        // back, so stereo differences are not seen here.
        auto right = signal;
        run (signal, right, beatSeconds);
        return signal;
    }
};

std::vector<float> impulse (size_t length, size_t at = 0)
{
    std::vector<float> v (length, 0.0f);
    v[at] = 1.0f;
    return v;
}

std::vector<float> sine (double hz, size_t length, float gain = 0.5f)
{
    std::vector<float> v (length);
    for (size_t i = 0; i < length; ++i)
        v[i] = gain * static_cast<float> (std::sin (2.0 * M_PI * hz * double (i) / rate));
    return v;
}

// Root mean square over [from, to); to must exceed from or the division is by zero.
double rms (const std::vector<float>& v, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += double (v[i]) * v[i];
    return std::sqrt (sum / double (to - from));
}

/** Indexes of the samples whose magnitude exceeds a threshold. */
std::vector<size_t> peaks (const std::vector<float>& v, float threshold = 1e-6f)
{
    std::vector<size_t> out;
    for (size_t i = 0; i < v.size(); ++i)
        if (std::abs (v[i]) > threshold)
            out.push_back (i);
    return out;
}
} // namespace

TEST (BeatFx, EchoesRepeatAtTheBeatFraction)
{
    struct Case
    {
        const char* what;
        int code;
        float beats;
        double beatSeconds;
        size_t delay;
        float feedback;
    };
    // Delay in samples is beats × beat length × rate: 0.5 × 0.5 × 48000 = 12000, and 0.75 × 60/128
    // × 48000 = 16875. The limits show as 1/16 taken as 1/8 (3000), a 0.02 s beat raised to 0.05 s
    // (2400) and 32 beats stopped at 3.9 s (187200). Echo feedback is 0.35 + 0.45 × 0.6 = 0.62.
    const Case cases[] = {
        { "echo, 1 beat", BeatFX::echo, 1.0f, 0.5, 24000, 0.35f + 0.45f * 0.6f },
        { "echo, 1/2 beat", BeatFX::echo, 0.5f, 0.5, 12000, 0.35f + 0.45f * 0.6f },
        { "echo, 1/16 is used as 1/8", BeatFX::echo, 0.0625f, 0.5, 3000, 0.35f + 0.45f * 0.6f },
        { "echo, beat 0.02 s is raised to 0.05 s", BeatFX::echo, 1.0f, 0.02, 2400, 0.35f + 0.45f * 0.6f },
        { "echo, 16 beats: the delay stops at 3.9 s", BeatFX::echo, 32.0f, 0.5, 187200, 0.35f + 0.45f * 0.6f },
        { "delay, 3/4 beat at 128 BPM", BeatFX::delay, 0.75f, 60.0 / 128.0, 16875, 0.12f + 0.25f * 0.6f },
        { "version echo: first repeat undistorted", BeatFX::versionEcho, 1.0f, 0.5, 24000, -1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig (c.code, 0.6f, c.beats);
        // Long enough to hold the second repeat at twice the delay, with 100 samples to spare.
        const auto out = rig.run (impulse (c.delay * 2 + 100), c.beatSeconds);
        auto hits = peaks (out, 1e-4f);
        ASSERT_GE (hits.size(), 2u);
        EXPECT_EQ (hits[0], 0u); // the dry impulse
        // With the dry impulse removed, hits[0] is the first repeat.
        hits.erase (hits.begin());
        EXPECT_EQ (hits[0], c.delay);
        // The wet level has reached the amount (the version echo plays its line at 0.9 of it).
        EXPECT_NEAR (out[c.delay], c.code == BeatFX::versionEcho ? 0.54f : 0.6f, 2e-3f);
        // The version echo's case carries -1, so its later repeats, which are not plain copies, go
        // unchecked.
        if (c.feedback > 0)
        {
            // Exactly two repeats fit in the buffer, which ends 100 samples after the second.
            ASSERT_EQ (hits.size(), 2u);
            EXPECT_EQ (hits[1], c.delay * 2);
            EXPECT_NEAR (out[c.delay * 2] / out[c.delay], c.feedback, 1e-3f);
        }
    }
}

TEST (BeatFx, EchoTailsRingOutAfterSwitchOff)
{
    // The effect is switched off right after the impulse went in: the send is cut, the
    // line decays through its feedback and the tail plays at a fixed share of the amount.
    struct Case
    {
        const char* what;
        int code;
        float tailLevel, feedback;
    };
    const float a = 0.6f;
    const Case cases[] = {
        { "echo", BeatFX::echo, 0.9f * a, 0.35f + 0.45f * a },
        { "delay", BeatFX::delay, 0.8f * a, 0.12f + 0.25f * a },
    };
    // One beat at 120 BPM, the echo spacing for fxBeats 1.
    const size_t D = 24000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig (c.code, a);
        std::vector<float> left = impulse (block), right = left;
        rig.run (left, right);
        rig.controls.fxOn = false;
        std::vector<float> tail (D * 3, 0.0f);
        tail = rig.run (tail);
        // The impulse went in during the first block of 512 samples, so in the tail buffer its
        // first repeat falls at 24000 - 512 = 23488.
        const size_t first = D - block;
        // For echo the tail level is 0.9 × 0.6 = 0.54, and the next repeat is 0.54 × 0.62 ≈ 0.335.
        EXPECT_NEAR (tail[first], c.tailLevel, 1e-6f);
        EXPECT_NEAR (tail[first + D], c.tailLevel * c.feedback, 1e-6f);
        EXPECT_NEAR (tail[first + 2 * D], c.tailLevel * c.feedback * c.feedback, 1e-6f);
        // A fourth repeat would fall at 23488 + 72000, past the end of the 72000-sample buffer, so
        // exactly three samples are non-zero.
        EXPECT_EQ (peaks (tail).size(), 3u);
    }

    SCOPED_TRACE ("ping pong alternates sides");
    Rig rig (BeatFX::pingPong, a);
    // The impulse is on the left only, so the mono send is half of it.
    std::vector<float> left = impulse (block), right (block, 0.0f);
    rig.run (left, right);
    rig.controls.fxOn = false;
    std::vector<float> tl (D * 3, 0.0f), tr (D * 3, 0.0f);
    rig.run (tl, tr);
    const size_t first = D - block;
    const float fb = 0.35f + 0.45f * a;
    EXPECT_NEAR (tl[first], 0.5f * 0.9f * a, 1e-6f); // the mono send, heard left first
    EXPECT_EQ (tr[first], 0.0f);
    // The second repeat crosses to the right at 0.27 × 0.62, leaving the left silent there.
    EXPECT_EQ (tl[first + D], 0.0f);
    EXPECT_NEAR (tr[first + D], 0.5f * 0.9f * a * fb, 1e-6f);
}

TEST (BeatFx, ReverbAndVersionEchoTailsDecayAndStayBounded)
{
    for (int code : { int (BeatFX::reverb), int (BeatFX::versionEcho) })
    {
        SCOPED_TRACE (code);
        Rig rig (code, 0.6f);
        auto burst = sine (440.0, 48000, 0.9f);
        // During the burst the output must stay below 20 in magnitude.
        burst = rig.run (burst);
        for (float v : burst)
            ASSERT_LT (std::abs (v), 20.0f);
        rig.controls.fxOn = false;
        // Eight seconds of silence: the last half second must be under a tenth of the RMS of the
        // first half second.
        const auto tail = rig.run (std::vector<float> (48000 * 8, 0.0f));
        const double early = rms (tail, 0, 24000);
        const double late = rms (tail, tail.size() - 24000, tail.size());
        EXPECT_GT (early, 0.01);
        EXPECT_LT (late, early * 0.1);
        for (float v : tail)
            ASSERT_TRUE (std::isfinite (v));
    }
}

TEST (BeatFx, OtherEffectsFadeOutAndThenPassTheSignal)
{
    const int codes[] = { BeatFX::flanger,  BeatFX::phaser,     BeatFX::lfoFilter,   BeatFX::repeater,
                          BeatFX::bitCrush, BeatFX::distortion, BeatFX::comboFilter, BeatFX::highPass,
                          BeatFX::lowPass,  BeatFX::transform,  BeatFX::tremolo };
    for (int code : codes)
    {
        SCOPED_TRACE (code);
        // Amount 0.8 and a quarter beat; the second half of the first run is checked so the wet
        // level has settled.
        Rig rig (code, 0.8f, 0.25f);
        const auto in = sine (700.0, 48000);
        const auto wet = rig.run (in);
        EXPECT_GT (rms (wet, 24000, 48000), 0.0);
        bool differs = false;
        for (size_t i = 24000; i < 48000 && !differs; ++i)
            differs = std::abs (wet[i] - in[i]) > 1e-3f;
        EXPECT_TRUE (differs);

        rig.controls.fxOn = false;
        const auto after = rig.run (in); // 0.8 * 0.997^n < 0.0001 after about 3000 samples
        // The first 4096 samples are skipped while the wet level fades; after that the output must
        // equal the input exactly.
        for (size_t i = 4096; i < after.size(); ++i)
            ASSERT_EQ (after[i], in[i]) << i;
    }
}

TEST (BeatFx, RepeaterReplaysItsSliceEveryPeriod)
{
    Rig rig (BeatFX::repeater, 1.0f, 1.0f);
    std::vector<float> ramp (24000 * 3);
    // Values rise by 1e-5 per sample from 0.001, so each replayed sample shows which input sample
    // it came from, and none is zero.
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = float (i % 50000) * 1e-5f + 0.001f;
    const auto out = rig.run (ramp);
    for (size_t i = 0; i < 24000; ++i)
        ASSERT_EQ (out[i], ramp[i]); // captured while passing through
    for (size_t i = 24000; i < out.size(); ++i)
        ASSERT_NEAR (out[i], ramp[i % 24000], 1e-5f) << i;

    SCOPED_TRACE ("a period of 16 beats holds the whole line");
    Rig longRig (BeatFX::repeater, 1.0f, 16.0f);
    longRig.run (std::vector<float> (block, 0.0f));
    // Sixteen beats (384000 samples) exceed the 192008-sample line, so the repeat length becomes
    // the line size minus one.
    EXPECT_EQ (longRig.fx.repeatLength, longRig.fx.delayLeft.size() - 1);
    EXPECT_EQ (longRig.fx.delayLeft.size(), 192008u);

    SCOPED_TRACE ("switching off stops the repeat at once");
    rig.controls.fxOn = false;
    // After switch-off the very first block already passes the ramp, within a tolerance relative
    // to each value.
    const auto passed = rig.run (ramp);
    for (size_t i = 0; i < 512; ++i)
        ASSERT_NEAR (passed[i], ramp[i], 1e-3f * ramp[i] + 1e-5f);
}

TEST (BeatFx, ModulationLocksToTheBeat)
{
    const size_t period = 24000; // one beat at 120 BPM
    {
        SCOPED_TRACE ("transform gates the second half of each period");
        Rig rig (BeatFX::transform, 1.0f);
        const auto out = rig.run (std::vector<float> (period * 3, 1.0f));
        // The first period is skipped; in the later ones the quarter point is open and the
        // three-quarter point is gated to 0.
        for (size_t p = 1; p < 3; ++p)
        {
            EXPECT_NEAR (out[p * period + period / 4], 1.0f, 1e-4f);
            EXPECT_NEAR (out[p * period + 3 * period / 4], 0.0f, 1e-4f);
        }
    }
    // The lowest gain is 1 - amount: amount 1 swings 0..1, amount 0.5 swings 0.5..1.
    for (auto [amount, low] : { std::pair{ 1.0f, 0.0f }, { 0.5f, 0.5f } })
    {
        SCOPED_TRACE ("tremolo swings once per period");
        Rig rig (BeatFX::tremolo, amount);
        const auto out = rig.run (std::vector<float> (period * 3, 1.0f));
        // The third period is measured, after any start-up.
        const auto begin = out.begin() + long (period * 2);
        const auto [mn, mx] = std::minmax_element (begin, begin + long (period));
        EXPECT_NEAR (*mn, low, 1e-3f);
        EXPECT_NEAR (*mx, 1.0f, 1e-3f);
        EXPECT_NEAR (double (mn - begin), 0.75 * period, 2.0); // sin at its minimum
        EXPECT_NEAR (double (mx - begin), 0.25 * period, 2.0);
    }
}

TEST (BeatFx, BitCrushDistortionAndFilters)
{
    {
        SCOPED_TRACE ("bit crush at 1 holds 16 samples on steps of 1/16");
        Rig rig (BeatFX::bitCrush, 1.0f);
        std::vector<float> ramp (48000 * 2);
        // A ramp from 0 to 1 over 4800 samples, so held steps are easy to see.
        for (size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = float (i % 4800) / 4800.0f;
        const auto out = rig.run (ramp);
        // The counter wraps to 0 (a new held value) on every 16th sample: i = 15, 31, ...
        for (size_t i = 48001; i < 48000 + 64; ++i)
        {
            // Every output value lies on a multiple of 1/16.
            EXPECT_NEAR (out[i] * 16.0f, std::round (out[i] * 16.0f), 1e-3f);
            // Samples where a new held value may start are left out of the hold check.
            if ((i + 1) % 16 != 0)
            {
                EXPECT_NEAR (out[i], out[i - 1], 1e-6f) << i;
            }
        }
    }
    {
        SCOPED_TRACE ("distortion");
        Rig rig (BeatFX::distortion, 0.5f);
        const auto in = sine (100.0, 48000, 0.3f);
        const auto out = rig.run (in);
        // For x = 0.3: 0.8 × tanh(3.3) / tanh(11) ≈ 0.798, so out ≈ 0.3 + 0.498 × 0.5 ≈ 0.549.
        for (size_t i = 40000; i < 40100; ++i)
            ASSERT_NEAR (out[i], in[i] + (0.8f * std::tanh (11.0f * in[i]) / std::tanh (11.0f) - in[i]) * 0.5f, 1e-4f);
    }
    struct Case
    {
        const char* what;
        int code;
        float amount;
        double hz, minDb, maxDb;
    };
    const Case cases[] = {
        { "combo centre passes", BeatFX::comboFilter, 0.5f, 3000.0, -1e-6, 1e-6 },
        { "combo 0.2: low-pass at 1262 Hz, 20 % wet", BeatFX::comboFilter, 0.2f, 10096.0, -2.1, -1.8 },
        { "combo 1 is a high-pass at 5000 Hz", BeatFX::comboFilter, 1.0f, 312.5, -60.0, -40.0 },
        { "hpf at 1", BeatFX::highPass, 1.0f, 312.5, -60.0, -40.0 },
        { "hpf at 1 corner, Q 1.2", BeatFX::highPass, 1.0f, 5000.0, 1.4, 1.8 },
        { "lpf at 1 corner, Q 1.2", BeatFX::lowPass, 1.0f, 200.0, 1.4, 1.8 },
        { "lpf at 0 is open", BeatFX::lowPass, 0.0f, 5000.0, -0.2, 0.2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig (c.code, c.amount);
        const auto in = sine (c.hz, 48000 * 2);
        const auto out = rig.run (in);
        // Gain in dB over the second second, after the filter's start-up transient.
        const double db = 20.0 * std::log10 (rms (out, 48000, 96000) / rms (in, 48000, 96000));
        EXPECT_GE (db, c.minDb);
        EXPECT_LE (db, c.maxDb);
    }

    SCOPED_TRACE ("combo at 0 is a low-pass at 200 Hz, mixed at the amount: silent");
    Rig rig (BeatFX::comboFilter, 0.0f);
    const auto in = sine (3000.0, 4096);
    // With amount 0 the filter output is mixed in at zero, so the input comes back bit for bit.
    EXPECT_EQ (rig.run (in), in);
    Biquad reference;
    reference.lowpass (200.0, rate, 0.0);
    // The coefficients match a reference low-pass at 200 Hz built with the same call.
    EXPECT_DOUBLE_EQ (rig.fx.filter.b0, reference.b0);
    EXPECT_DOUBLE_EQ (rig.fx.filter.a1, reference.a1);
}

TEST (BeatFx, SwitchingBetweenFilterCodesAtTheSameAmountRecomputes)
{
    // HPF and LPF at 1 sit at 5 kHz and 200 Hz: a 100 Hz tone is cut by the first and passed by the second.
    Rig rig (BeatFX::highPass, 1.0f);
    const auto in = sine (100.0, 48000);
    auto out = rig.run (in);
    EXPECT_LT (rms (out, 24000, 48000), rms (in, 24000, 48000) * 0.05);
    // Only the type changes, not the amount: the filter must still be recomputed, or the 100 Hz
    // tone stays cut.
    rig.controls.fxType = BeatFX::lowPass;
    out = rig.run (in);
    EXPECT_GT (rms (out, 24000, 48000) / rms (in, 24000, 48000), 0.9);
}

TEST (BeatFx, FlangerSweepsOneToSixMilliseconds)
{
    Rig rig (BeatFX::flanger, 1.0f, 0.125f);
    // One second of silence first, so the wet level has settled at 1 before measuring.
    rig.run (std::vector<float> (48000, 0.0f)); // wet settles at 1
    for (int k = 0; k < 20; ++k)
    {
        const auto out = rig.run (impulse (4000));
        // The dry impulse comes out at half level.
        EXPECT_NEAR (out[0], 0.5f, 1e-4f);
        for (size_t i = 1; i < 47; ++i)
            ASSERT_LT (std::abs (out[i]), 1e-6f) << i; // earlier impulses' residue only
        const auto hits = peaks (std::vector<float> (out.begin() + 1, out.end()), 1e-3f);
        ASSERT_FALSE (hits.empty());
        EXPECT_GE (hits.front() + 1, 47u);
        // 1 ms to 6 ms is 48 to 288 samples at 48 kHz; the bounds allow one sample either side.
        EXPECT_LE (hits.front() + 1, 289u);
    }
}

TEST (BeatFx, CleanEchoOut)
{
    const float a = 0.6f;
    {
        SCOPED_TRACE ("selected but off: the channel is untouched");
        // Selected but switched off, the effect must leave every sample unchanged.
        Rig rig (BeatFX::cleanEchoOut, a, 1.0f, false);
        const auto in = sine (440.0, 48000);
        EXPECT_EQ (rig.run (in), in);
    }
    SCOPED_TRACE ("on: the dry fades with 0.35 periods while the echo continues");
    // An eighth of a beat is 0.125 × 24000 = 3000 samples per period.
    Rig rig (BeatFX::cleanEchoOut, a, 0.125f); // period 3000 samples
    const auto in = sine (440.0, 1050);
    rig.run (in);
    // 1050 samples are 0.35 of the 3000-sample period, one time constant, so the dry envelope
    // stands near e^-1.
    EXPECT_NEAR (rig.fx.cleanEnv, std::exp (-1.0f), 0.01f);
    const auto on = rig.run (sine (440.0, 48000));
    EXPECT_LT (rig.fx.cleanEnv, 1e-4f);
    EXPECT_GT (rms (on, 3000, 6000), 0.01); // the echo of what was heard

    SCOPED_TRACE ("off: the dry comes back and the echo dies away");
    rig.controls.fxOn = false;
    const auto back = sine (440.0, 48000 * 3);
    const auto out = rig.run (back);
    // By two seconds after switch-off the output matches the input within 1e-4.
    for (size_t i = 48000 * 2; i < out.size(); ++i)
        ASSERT_NEAR (out[i], back[i], 1e-4f) << i;
}

TEST (BeatFx, SwitchingAwayFromAnEchoStopsItsTailAtOnce)
{
    Rig rig (BeatFX::echo);
    std::vector<float> first = impulse (block), right = first;
    rig.run (first, right);
    rig.controls.fxOn = false;
    // With the effect off for 8192 samples the wet level fades; the echo of the impulse would
    // still be due at 24000 - 8704 = 15296 into the next buffer, and selecting another type must
    // drop it.
    rig.run (std::vector<float> (8192, 0.0f)); // the wet level fades away
    rig.controls.fxType = BeatFX::tremolo;
    const auto out = rig.run (std::vector<float> (48000, 0.0f));
    EXPECT_TRUE (peaks (out).empty());
}

TEST (BeatFx, UnpreparedOrHostileInputIsHarmless)
{
    ChannelControls controls;
    controls.fxOn = true;
    BeatFX unprepared;
    std::vector<float> l (block, 0.5f), r (block, 0.5f);
    // An effect that was never prepared leaves the samples as they were.
    unprepared.process (controls, l.data(), r.data(), block, 0.5);
    EXPECT_EQ (l, std::vector<float> (block, 0.5f));

    for (int code = 0; code <= 16; ++code)
    {
        // Every code from 0 to 16 with a NaN amount, infinite beats and a NaN beat length must
        // still give only finite samples.
        Rig rig (code, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity());
        const auto out = rig.run (sine (300.0, 8192), std::numeric_limits<double>::quiet_NaN());
        for (float v : out)
            ASSERT_TRUE (std::isfinite (v)) << code;
    }
}
