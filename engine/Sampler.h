#pragma once

#include "engine/Biquad.h"
#include "engine/Track.h"
#include "engine/TrackHandoff.h"

#include <array>
#include <atomic>
#include <memory>
#include <utility>

namespace kvo
{
/** The eight sampler pads (DJEngine::sampler). Pads bypass the decks, the channel strips
    and the crossfader and are added straight into the master bus.

    The user interface writes `trigger`, `stop`, `loop`, `volume` and `sample`; the audio
    thread consumes the requests with atomic exchanges, so a press between two blocks is
    never lost and never doubled, and publishes `playing` and `progress`. */
struct Sampler
{
    /** One pad. */
    struct Pad
    {
        std::shared_ptr<Track> sample;       ///< the pad's sample; std::atomic_load / Sampler::setSample only
        std::atomic<const Track*> liveSample{ nullptr }; ///< audio thread: the same sample, read inside the handoff bracket
        std::atomic<bool> trigger{ false };  ///< one-shot start request (restarts a sounding pad)
        std::atomic<bool> stop{ false };     ///< one-shot stop request
        std::atomic<bool> loop{ false };     ///< the pad repeats
        std::atomic<bool> playing{ false };  ///< the pad is sounding (audio thread writes it)
        std::atomic<float> volume{ 0.8f };   ///< pad volume, linear
        std::atomic<double> progress{ 0.0 }; ///< position / length 0..1 while sounding (audio thread)
        double position = 0.0;               ///< audio thread: read position in sample frames
        bool active = false;                 ///< audio thread: the pad is sounding
        float fadeIn = 0.0f;                 ///< audio thread: fade-in gain 0..1
    };

    std::array<Pad, 8> pads; ///< the eight pads

    /** Keeps replaced samples for the message thread so that the audio thread never drops
        the last reference; the engine's message-thread timer calls handoff.collect(). */
    TrackHandoff handoff;

    /** Message thread: publishes a pad's sample (null empties the pad) through the handoff. */
    void setSample (Pad& pad, std::shared_ptr<Track> sample) { handoff.publish (pad.sample, pad.liveSample, std::move (sample)); }

    /** Audio thread: adds every pad in order into the master bus (n samples at deviceRate),
        inside one handoff block. */
    void process (float* masterLeft, float* masterRight, int n, double deviceRate, float samplerVolume);

    /** Audio thread: renders one pad into the master bus (the caller brackets it with the handoff). */
    static void processPad (Pad& pad, float* masterLeft, float* masterRight, int n, double deviceRate, float samplerVolume);
};

/** The microphone's EQ and smoothed gain (DJEngine::micEq), audio-thread state. */
struct MicEQ
{
    double rate = 48000.0;                ///< rate of the coefficients
    Biquad highShelf;                     ///< high shelf at 3000 Hz
    Biquad lowShelf;                      ///< low shelf at 200 Hz
    float knobMemo[2] = { 99.0f, 99.0f }; ///< micHi and micLow of the current coefficients
    float gainNow = 0.0f;                 ///< smoothed microphone gain

    /** From prepareToPlay: takes the rate and forces both shelves to be recomputed. */
    void prepare (double sampleRate);

    /** Audio thread: mixes the captured input pair (averaged to mono, EQ'd, gained) into
        both master sides and updates the meter. Call only for a block whose input was captured. */
    void process (const float* micLeft, const float* micRight, float* masterLeft, float* masterRight, int n, bool micOn,
                  float micGainDb, float micHi, float micLow, std::atomic<float>& micLevel);
};
} // namespace kvo
