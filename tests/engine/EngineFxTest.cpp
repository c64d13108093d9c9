/*
 * Drives the full DJEngine through a four-output 48 kHz device and checks what reaches output 1
 * (master) and output 3 (phones). It covers EQ and filter gains on a deck's sine, the cue tap with
 * the fader shut, tempo-synced effects, the sampler and microphone bypassing the crossfader, and a
 * busy render that must neither allocate, free nor lock. Each test builds its own Rig, starts
 * decks with play, sets channel atomics, then renders and measures the recorded samples.
 */
#include "DeckFixtures.h"
#include "support/Allocations.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kvo;
using namespace kvo::enginetest;

namespace
{
/** The engine on a four-output device at 48 kHz with 512-sample blocks; the device
    inputs carry `input` on every channel. */
struct Rig
{
    DJEngine engine;
    juce::AudioBuffer<float> buffer;
    std::vector<float> master, phones;

    // prepareToPlay runs before any block so the engine knows the 512-sample block size and the
    // rate; a Rig of fewer than three channels records no phones.
    explicit Rig (int channels = 4) : buffer (channels, 512) { engine.prepareToPlay (512, 48000.0); }

    /** Renders `blocks` blocks and keeps output 1 and (if present) output 3 of each. */
    void render (int blocks = 1, float input = 0.0f)
    {
        // Each render starts fresh recordings, so master[0] is the first sample of this call, not
        // of the Rig's life.
        master.clear();
        phones.clear();
        for (int b = 0; b < blocks; ++b)
        {
            // The buffer is refilled every block because the engine writes its output over the
            // same buffer it reads the device inputs from.
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), input, 512);
            engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, 512));
            master.insert (master.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
            if (buffer.getNumChannels() > 2)
                phones.insert (phones.end(), buffer.getReadPointer (2), buffer.getReadPointer (2) + 512);
        }
    }

    void play (int d, std::shared_ptr<Track> t)
    {
        engine.decks[d].setTrack (std::move (t));
        engine.decks[d].playing.store (true);
    }
};

// Returns mean power in dB (10 log10 of the mean square) from index from to the end; from must be
// below v.size(). Skipping the first samples keeps filter and fader settling out of the measure.
double rmsDb (const std::vector<float>& v, size_t from)
{
    double s = 0;
    for (size_t i = from; i < v.size(); ++i)
        s += double (v[i]) * v[i];
    return 10.0 * std::log10 (s / double (v.size() - from));
}

// Its RMS is 0.25/√2 ≈ 0.177, about -15.05 dB, so rmsDb minus sineDb is the gain the channel
// applied.
const double sineDb = 20.0 * std::log10 (0.25 / std::sqrt (2.0)); // a sine of peak 0.25
} // namespace

TEST (EngineFx, DeckThroughEqAndFilterToTheMaster)
{
    struct Case
    {
        const char* what;
        double hz;
        float mid, filter;
        double expectedDb, toleranceDb;
    };
    // Each case plays a 0.25-peak sine on deck 2 and expects the master's gain in dB; 3200 Hz is
    // 200 Hz doubled four times, so -48 dB there amounts to 12 dB per octave.
    const Case cases[] = {
        { "flat", 1000.0, 0.0f, 0.0f, 0.0, 0.01 },
        { "mid -0.5 at its centre", 1000.0, -0.5f, 0.0f, -13.0, 0.1 },
        { "mid kill", 1000.0, -1.0f, 0.0f, -60.0, 1.0 },
        { "filter -1 four octaves above 200 Hz", 3200.0, 0.0f, -1.0f, -48.0, 1.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig;
        rig.play (2, sineTrack (48000 * 10, c.hz, 48000.0, 0.25f));
        rig.engine.channels[2].mid.store (c.mid);
        rig.engine.channels[2].filter.store (c.filter);
        // 60 blocks are 30720 samples; only the last 30 blocks are measured.
        rig.render (60);
        EXPECT_NEAR (rmsDb (rig.master, 30 * 512) - sineDb, c.expectedDb, c.toleranceDb);
    }
}

TEST (EngineFx, CueTapCarriesTheFilteredDeckWithItsFaderDown)
{
    Rig rig;
    rig.play (0, sineTrack (48000 * 10, 3200.0, 48000.0, 0.25f));
    auto& ch = rig.engine.channels[0];
    ch.filter.store (-1.0f);
    ch.fader.store (0.0f);
    ch.cue.store (true);
    // Master is measured over the last 10 of 100 blocks and phones from block 50, giving the fader
    // ramp and the filter time to settle.
    rig.render (100);
    EXPECT_LT (rmsDb (rig.master, 90 * 512), -120.0); // the fader closed (0.998^n)
    EXPECT_NEAR (rmsDb (rig.phones, 50 * 512) - sineDb, -48.0, 1.5);
    // The channel meter reads near zero although phones carry the deck, so with the fader down it
    // does not meter the cue tap.
    EXPECT_LT (ch.level.load(), 1e-6f);
}

TEST (EngineFx, EffectsFollowTheDeckTempo)
{
    // 100 BPM at +20 %: a beat of 0.5 s. Transform at amount 1 gates the second half of
    // every 24000-sample period of a constant deck.
    Rig rig;
    auto t = constantTrack (48000 * 10, 0.5f);
    t->bpm = 100.0;
    rig.play (1, t);
    // Pitch 0.2 raises 100 BPM to 120 BPM, which gives the 24000-sample period at 48 kHz.
    rig.engine.decks[1].pitch.store (0.2);
    auto& ch = rig.engine.channels[1];
    // Type 14 is the engineFx value of Transform in the effect registry.
    ch.fxType.store (14);
    ch.fxAmount.store (1.0f);
    ch.fxOn.store (true);
    rig.render (200);
    const size_t period = 24000;
    // Period 0 is skipped; the quarter and three-quarter points of periods 1 to 3 fall in the open
    // and gated halves.
    for (size_t p = 1; p < 4; ++p)
    {
        EXPECT_NEAR (rig.master[p * period + period / 4], 0.5f, 1e-3f) << p;
        EXPECT_NEAR (rig.master[p * period + 3 * period / 4], 0.0f, 1e-3f) << p;
    }

    SCOPED_TRACE ("an echo's tail rings on after switch-off and stops with the deck silent");
    Rig echo;
    auto click = makeTrack (48000 * 10, 48000.0, [] (size_t i) { return i >= 100 && i < 110 ? 0.5f : 0.0f; });
    click->bpm = 120.0;
    echo.play (0, click);
    auto& ech = echo.engine.channels[0];
    // Type 0 is Echo in the registry; at 120 BPM its beat is also 24000 samples.
    ech.fxType.store (0);
    ech.fxOn.store (true);
    echo.render (2);
    ech.fxOn.store (false);
    // render clears the recording, so master index 0 is deck sample 1024, just after the two
    // blocks rendered with the effect on.
    echo.render (100);
    // Repeats of the click every 24000 samples, 0.62 apart at amount 0.6.
    const auto peakNear = [&] (size_t at)
    {
        float m = 0;
        for (size_t i = at - 600; i < at + 600; ++i)
            m = std::max (m, std::abs (echo.master[i]));
        return m;
    };
    // Subtracting 1024 maps the repeats at deck samples 24000 and 48000 into the recording; each
    // window spans 600 samples either side.
    const float first = peakNear (24000 - 1024);
    const float second = peakNear (48000 - 1024);
    EXPECT_GT (first, 0.1f);
    EXPECT_NEAR (second / first, 0.62f, 0.02f);
}

TEST (EngineFx, SamplerAndMicrophoneBypassTheCrossfader)
{
    Rig rig;
    auto& e = rig.engine;
    e.crossfader.store (1.0f);
    auto& pad = e.sampler.pads[4];
    // Pad 4 loops a constant 0.5; with the crossfader fully at 1, the pad still reaches the
    // master.
    e.sampler.setSample (pad, constantTrack (48000, 0.5f));
    pad.loop.store (true);
    pad.trigger.store (true);
    rig.render (2);
    // The expected level is 0.5 scaled by two 0.8 gains; the sampler tests show a fresh pad's own
    // volume is one of them.
    EXPECT_NEAR (rig.master[700], 0.5f * 0.8f * 0.8f, 1e-6f);
    EXPECT_TRUE (pad.playing.load());

    pad.stop.store (true);
    e.micOn.store (true);
    e.micGainDb.store (-6.0f);
    // Every device input carries 0.25 and the mic is set to -6 dB, a gain g of about 0.501, so the
    // master settles near 0.125 by the last block.
    rig.render (20, 0.25f);
    const float g = std::pow (10.0f, -6.0f / 20.0f);
    EXPECT_NEAR (rig.master.back(), 0.25f * g, 1e-3f);
    EXPECT_NEAR (e.micLevel.load(), 0.25f * g, 1e-3f);
    EXPECT_FALSE (pad.playing.load());

    SCOPED_TRACE ("one input channel: the microphone at full level");
    // With one channel the buffer has no phones output, and the mic with untouched gain passes
    // 0.25 through unchanged.
    Rig mono (1);
    mono.engine.micOn.store (true);
    mono.render (20, 0.25f);
    EXPECT_NEAR (mono.master.back(), 0.25f, 1e-3f);
}

TEST (EngineFx, FullEngineNeverAllocates)
{
    Rig rig;
    auto& e = rig.engine;
    for (int d = 0; d < 4; ++d)
    {
        // Each deck gets a 44.1 kHz source on the 48 kHz device, a different pitch (220, 440, 660,
        // 880 Hz) and BPM, and key lock on.
        auto t = sineTrack (48000 * 30, 220.0 * (d + 1), 44100.0);
        t->bpm = 120.0 + d;
        rig.play (d, t);
        e.decks[d].keyLock.store (true);
        e.channels[d].fxOn.store (true);
    }
    for (auto& pad : e.sampler.pads)
    {
        e.sampler.setSample (pad, sineTrack (20000, 440.0, 44100.0));
        pad.loop.store (true);
        pad.trigger.store (true);
    }
    e.micOn.store (true);
    e.channels[2].cue.store (true);
    // Two warm-up blocks run before the allocation scope, so first-use setup is not counted.
    rig.render (2, 0.1f);

    test::AllocationScope scope;
    // 136 blocks: (b / 4) % 17 walks all 17 engine effect types twice, each channel getting a new
    // type every four blocks, while on/off, beats, EQ, filter and mic high change every block and
    // every tenth block retriggers a pad.
    for (int b = 0; b < 17 * 8; ++b)
    {
        auto& ch = e.channels[b % 4];
        ch.fxType.store ((b / 4) % 17);
        ch.fxOn.store (b % 7 != 0);
        ch.fxBeats.store (b % 2 == 0 ? 0.5f : 4.0f);
        ch.hi.store (std::sin (float (b)) * 0.9f);
        ch.filter.store (std::cos (float (b)));
        e.micHi.store (std::sin (float (b) * 0.3f));
        if (b % 10 == 0)
            e.sampler.pads[size_t (b / 10) % 8].trigger.store (true);
        // getNextAudioBlock is called directly because render's vector inserts would allocate; the
        // buffer is not refilled, so each block's output becomes the next block's input.
        rig.engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&rig.buffer, 0, 512));
    }
    EXPECT_EQ (scope.allocations(), 0u);
    EXPECT_EQ (scope.deallocations(), 0u);
    EXPECT_EQ (scope.mutexLocks(), 0u);
    for (int c = 0; c < 4; ++c)
        EXPECT_TRUE (std::isfinite (rig.buffer.getMagnitude (c, 0, 512)));
}
