/*
 * Measures what rendering costs in three stages: four key-locked decks through DJEngine with
 * little else on, the same four with each channel's beat effect, EQ, filter, all eight pads and
 * the microphone engaged, and one deck through renderDeck with no engine around it. Each stage
 * builds its tracks with benchTrack and sets them up with keyLocked. It then runs 20 untimed
 * blocks, times a fixed count of 512-sample blocks at 48 kHz, and reports time per block and the
 * realtime factor against the audio those blocks hold. The tracks are at 44.1 kHz, so each deck
 * also plays at a rate other than the device's.
 */
#include "bench/Bench.h"
#include "engine/DJEngine.h"
#include "engine/DeckRenderer.h"

#include <cmath>
#include <memory>

namespace
{
/** A 5-minute stereo track at 44.1 kHz: two partials, different per deck, peaking at 0.2 so
    that four decks sum below the clipper's knee as a mix with headroom does. */
std::shared_ptr<kvo::Track> benchTrack (int index)
{
    auto t = std::make_shared<kvo::Track>();
    t->sampleRate = 44100.0;
    // Each deck gets its own tempo: index 2 gives 122 BPM.
    t->bpm = 120.0 + index;
    const auto frames = (size_t)(300.0 * t->sampleRate);
    t->left.resize (frames);
    t->right.resize (frames);
    // Radians per sample of the low partial: index 0 is 110 Hz and index 3 is 440 Hz. With
    // amplitudes 0.15 and 0.05, a sample never exceeds 0.2.
    const double w1 = 2.0 * M_PI * (110.0 * (index + 1)) / t->sampleRate;
    const double w2 = 2.0 * M_PI * (1234.5 + 100.0 * index) / t->sampleRate;
    for (size_t i = 0; i < frames; ++i)
    {
        t->left[i] = (float)(0.15 * std::sin (w1 * (double)i) + 0.05 * std::sin (w2 * (double)i));
        // The low partial is shifted 0.3 rad on the right channel, so left and right differ.
        t->right[i] = (float)(0.15 * std::sin (w1 * (double)i + 0.3) + 0.05 * std::sin (w2 * (double)i));
    }
    t->length = 300.0;
    return t;
}

// The same settings for every measured deck: key lock on, pitch 0.06, playing, and a seek to 30 s,
// well inside the 300 s track.
void keyLocked (kvo::Deck& d)
{
    d.keyLock.store (true);
    d.pitch.store (0.06);
    d.playing.store (true);
    d.seekTo.store (30.0);
}
} // namespace

KARVELO_BENCH (engine, "render cost of four key-locked decks at +6 % (48 kHz, 512-sample blocks)")
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr double seconds = 60.0;
    // 60 s of audio at 48 kHz in 512-sample blocks: 2 880 000 / 512 = 5625 blocks.
    const int blocks = (int)(seconds * rate / block);

    DJEngine engine;
    engine.prepareToPlay (block, rate);
    for (int d = 0; d < 4; ++d)
    {
        engine.decks[d].setTrack (benchTrack (d));
        keyLocked (engine.decks[d]);
    }
    juce::AudioBuffer<float> buffer (4, block);
    // One channel-info over the whole buffer, reused for every call.
    const juce::AudioSourceChannelInfo info (&buffer, 0, block);
    for (int i = 0; i < 20; ++i) // settle the rates and fill the shifter rings
        engine.getNextAudioBlock (info);

    const auto start = kvo::bench::nowMs();
    for (int i = 0; i < blocks; ++i)
        engine.getNextAudioBlock (info);
    const double elapsedMs = kvo::bench::nowMs() - start;
    // The audio those blocks stand for: 5625 × 512 / 48000 × 1000 = 60 000 ms.
    const double audioMs = blocks * block / rate * 1000.0;
    kvo::bench::report ("engine_block_us", elapsedMs * 1000.0 / blocks, "us");
    // With 600 ms of rendering, this gives 1 % of realtime and a factor of 100 x.
    kvo::bench::report ("engine_realtime_percent", 100.0 * elapsedMs / audioMs, "%");
    kvo::bench::report ("engine_realtime_factor", audioMs / elapsedMs, "x");

    // The whole engine: four key-locked decks with EQ and filter moving, a different beat
    // effect on each channel, all eight pads playing and the microphone on.
    {
        DJEngine full;
        full.prepareToPlay (block, rate);
        const int effects[4] = { 1, 8, 3, 0 }; // reverb, version echo, phaser, echo
        for (int d = 0; d < 4; ++d)
        {
            full.decks[d].setTrack (benchTrack (d));
            keyLocked (full.decks[d]);
            full.channels[d].fxType.store (effects[d]);
            full.channels[d].fxOn.store (true);
            full.channels[d].low.store (0.4f);
            full.channels[d].mid.store (-0.3f);
        }
        // A copy of deck 0's track cut to 88 200 frames (2 s at 44.1 kHz). Resizing the copy
        // leaves the decks' tracks untouched.
        auto pad = std::make_shared<kvo::Track> (*benchTrack (0));
        pad->left.resize (44100 * 2);
        pad->right.resize (44100 * 2);
        for (auto& p : full.sampler.pads)
        {
            full.sampler.setSample (p, pad);
            p.loop.store (true);
            p.trigger.store (true);
        }
        full.micOn.store (true);
        full.micHi.store (0.3f);
        juce::AudioBuffer<float> io (4, block);
        const juce::AudioSourceChannelInfo ioInfo (&io, 0, block);
        // Each block moves the hi EQ and the filter along slow sines, offset per channel, so their
        // coefficient changes are part of the timing.
        auto fullBlock = [&] (int b)
        {
            for (int d = 0; d < 4; ++d)
            {
                full.channels[d].hi.store (0.5f * (float) std::sin (0.01 * b + d));
                full.channels[d].filter.store (0.6f * (float) std::sin (0.013 * b + d));
            }
            // The same buffer is read as the microphone input and written as the output, so it is
            // cleared before each block.
            io.clear(); // the device's microphone input: silence
            full.getNextAudioBlock (ioInfo);
        };
        for (int i = 0; i < 20; ++i)
            fullBlock (i);
        const auto fullStart = kvo::bench::nowMs();
        for (int i = 0; i < blocks; ++i)
            fullBlock (i);
        const double fullMs = kvo::bench::nowMs() - fullStart;
        kvo::bench::report ("engine_full_block_us", fullMs * 1000.0 / blocks, "us");
        kvo::bench::report ("engine_full_realtime_factor", audioMs / fullMs, "x");
    }

    // One key-locked deck through the renderer alone.
    kvo::Deck deck;
    // A deck outside an engine gets no prepareToPlay, so its shifter is prepared at the device
    // rate here before the first render.
    deck.shifter.prepare (rate);
    const auto track = benchTrack (0);
    keyLocked (deck);
    std::vector<float> left (block), right (block);
    for (int i = 0; i < 20; ++i)
        kvo::renderDeck (deck, track.get(), left.data(), right.data(), block, rate);
    const auto deckStart = kvo::bench::nowMs();
    for (int i = 0; i < blocks; ++i)
        kvo::renderDeck (deck, track.get(), left.data(), right.data(), block, rate);
    const double deckMs = kvo::bench::nowMs() - deckStart;
    // Cost per output sample: deckMs × 10⁶ ns over 5625 × 512 samples.
    kvo::bench::report ("keylock_deck_ns_per_sample", deckMs * 1.0e6 / ((double)blocks * block), "ns");
}
