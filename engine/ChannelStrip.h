#pragma once

#include "engine/BeatFx.h"
#include "engine/Biquad.h"

#include <atomic>

namespace kvo
{
/** One deck's mixer values. The user interface and the controllers write them with
    atomic stores; the audio thread reads them once per block and writes only `level`. */
struct ChannelControls
{
    std::atomic<float> trimDb{ 0.0f };   ///< input trim in dB
    std::atomic<float> hi{ 0.0f };       ///< high EQ knob -1..1 (-0.98 and below kills)
    std::atomic<float> mid{ 0.0f };      ///< mid EQ knob -1..1
    std::atomic<float> low{ 0.0f };      ///< low EQ knob -1..1
    std::atomic<float> filter{ 0.0f };   ///< -1 low-pass closed .. 0 off .. +1 high-pass closed
    std::atomic<float> fader{ 1.0f };    ///< channel fader 0..1
    std::atomic<bool> cue{ false };      ///< the channel is heard in the headphones
    std::atomic<float> level{ 0.0f };    ///< channel meter (audio thread writes it)
    std::atomic<int> fxType{ 0 };        ///< engine effect code 0..16 of the beat effect
    std::atomic<float> fxBeats{ 1.0f };  ///< effect length in beats (used within 0.125..16)
    std::atomic<float> fxAmount{ 0.6f }; ///< effect amount (used within 0..1)
    std::atomic<bool> fxOn{ false };     ///< the beat effect is on
};

/** EQ knob to decibels: kill at -0.98 and below, 26 dB per unit below 0, 6 dB per unit above. */
double eqKnobDb (double knob);

/** The audio-thread state of one channel strip (DJEngine::ChannelDSP).

    Trim, low shelf, mid peak, high shelf and the filter knob's section, then the beat
    effect, the pre-fader cue tap and the smoothed fader with the channel meter. The
    filter states and the fader gain persist across blocks and track loads. */
struct ChannelDSP
{
    double rate = 48000.0;                              ///< sample rate the coefficients are computed for
    Biquad highShelf;                                   ///< high EQ: shelf at 2500 Hz
    Biquad midPeak;                                     ///< mid EQ: peak at 1000 Hz
    Biquad lowShelf;                                    ///< low EQ: shelf at 250 Hz
    Biquad filterSection;                               ///< the filter knob's section
    BeatFX beatFx;                                      ///< the channel's beat effect
    float knobMemo[4] = { 99.0f, 99.0f, 99.0f, 99.0f }; ///< hi, mid, low, filter of the coefficients; 99 forces a computation
    float faderGain = 1.0f;                             ///< the smoothed fader gain

    /** From prepareToPlay: takes the rate, forces every section to be recomputed and prepares the beat effect. */
    void prepare (double sampleRate);

    /** Recomputes the sections whose knobs differ from the memo. Returns how many were recomputed. */
    int updateCoefficients (float hi, float mid, float low, float filter);

    /** Runs the strip over one block of deck d in place: trim, EQ, filter, beat effect,
        copy to the cue tap (pre-fader), fader and the channel meter. */
    void process (ChannelControls& controls, float* left, float* right, float* cueLeft, float* cueRight, int n,
                  double beatSeconds);
};
} // namespace kvo
