#pragma once

#include "engine/Biquad.h"

#include <cstddef>
#include <vector>

namespace kvo
{
struct ChannelControls;

/** The beat-synchronised effect unit of one mixer channel (audio thread only).

    Runs the 17 engine effects (codes 0..16, see fx::all()) in place on a channel's
    block after its EQ and filter. Time-based effects take their period from the deck's
    beat length times the channel's effect beats. The echo family and the reverb keep
    ringing while their code stays selected after the effect is switched off; the other
    effects fade out and are then bypassed. All buffers are sized by prepare(); process()
    never allocates. */
class BeatFX
{
public:
    /** Engine effect codes (ChannelControls::fxType). */
    enum Code
    {
        echo = 0,
        reverb = 1,
        flanger = 2,
        phaser = 3,
        lfoFilter = 4,
        repeater = 5,
        delay = 6,
        pingPong = 7,
        versionEcho = 8,
        bitCrush = 9,
        distortion = 10,
        comboFilter = 11,
        highPass = 12,
        lowPass = 13,
        transform = 14,
        tremolo = 15,
        cleanEchoOut = 16
    };

    /** Sizes and clears every line for the given rate (allocates: never on the audio thread's block path). */
    void prepare (double rate);

    /** Processes n samples of one channel in place with the deck's beat length in seconds. */
    void process (ChannelControls& controls, float* left, float* right, int n, double beatSeconds);

    double sampleRate = 48000.0;         ///< rate the buffers were sized for
    double lfoPhase = 0.0;               ///< 0 <= phase < 1, one cycle per effect period
    std::vector<float> delayLeft;        ///< delay line, left: 4 s plus 8 samples
    std::vector<float> delayRight;       ///< delay line, right
    std::vector<float> repeatLeft;       ///< repeater slice, left
    std::vector<float> repeatRight;      ///< repeater slice, right
    std::vector<float> combs[2][4];      ///< reverb comb lines, left then right
    std::vector<float> allpasses[2][2];  ///< reverb all-pass lines, left then right
    std::size_t combIndex[2][4] = {};    ///< comb positions
    std::size_t allpassIndex[2][2] = {}; ///< all-pass positions
    float combDamp[2][4] = {};           ///< one-pole damping state of each comb
    float phaserStages[2][4] = {};       ///< the phaser's all-pass states, per channel
    float phaserFeedback[2] = {};        ///< the phaser's fed-back last stage, per channel
    Biquad filter;                       ///< the filter of codes 4, 11, 12, 13
    Biquad echoHighPass;                 ///< high-pass in the version echo's feedback
    Biquad echoLowPass;                  ///< low-pass in the version echo's feedback
    float cleanEnv = 1.0f;               ///< dry gain of the clean echo out
    float gate = 1.0f;                   ///< smoothed gate of the transform
    float crushHeld[2] = {};             ///< held samples of the bit crusher
    float filterAmount = -1.0f;          ///< amount the codes 11..13 coefficients were computed for; -1 none
    int crushCount = 0;                  ///< sample-and-hold counter of the bit crusher
    std::size_t writePos = 0;            ///< shared write position of both delay lines
    std::size_t repeatPos = 0;           ///< samples since the repeater was armed
    std::size_t repeatLength = 0;        ///< length of the repeated slice in samples
    float wet = 0.0f;                    ///< smoothed effect level
    bool repeatArmed = false;            ///< the repeater has captured (or is capturing) its slice
    int lastType = -1;                   ///< effect code of the previous block

private:
    /** The per-block values one effect loop reads. */
    struct BlockParams
    {
        bool on;
        float a, target, levels;
        int hold;
        float drive, tanhDrive;
        double lfoStep;
        float echoFeedback, delayFeedback, combFeedback, versionGain, cleanFeedback, cleanRate, cleanTarget;
        double rate;
        std::size_t lineLength, delaySamples;
    };

    template <int code> void runBlock (const BlockParams& p, float* left, float* right, int n) noexcept;
};
} // namespace kvo
