/*
 * A per-channel beat-synced effect unit that processes a stereo block in place. prepare sizes the
 * four-second delay and repeat lines and the reverb comb and allpass lines for the sample rate,
 * and resets the running state. It must run before process, which otherwise returns at the
 * empty-line check. Each block, process reads and clamps the channel's atomic controls, decides
 * arming and bypass, updates filter coefficients and fills BlockParams. It then dispatches on the
 * effect code to a runBlock instantiation. runBlock works on local copies of the state and writes
 * them back at the end, so the next block continues where this one stopped. All the line-based
 * codes share delayLeft, delayRight and writePos.
 */
#include "engine/BeatFx.h"

#include "engine/ChannelStrip.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace kvo
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// Comb and allpass lengths in samples at 44.1 kHz; prepare rescales them to the real rate. Row 0
// is used for the left channel and row 1 for the right.
const int combLengths[2][4] = { { 1116, 1188, 1277, 1356 }, { 1139, 1211, 1300, 1379 } };
const int allpassLengths[2][2] = { { 556, 441 }, { 579, 464 } };

// Effects whose lines keep ringing after switch-off and therefore run every block.
constexpr bool keepsRunning (int code)
{
    // These codes are never bypassed while off, so their line contents keep decaying and stay
    // audible.
    return code == BeatFX::echo || code == BeatFX::reverb || code == BeatFX::delay || code == BeatFX::pingPong ||
           code == BeatFX::versionEcho || code == BeatFX::cleanEchoOut;
}

// Effects that read and write the delay lines; for every other code the lines empty
// themselves behind the write position.
constexpr bool usesDelayLine (int code)
{
    // Together with the clearing step in runBlock, this decides which codes keep the shared lines.
    return code == BeatFX::echo || code == BeatFX::flanger || code == BeatFX::delay || code == BeatFX::pingPong ||
           code == BeatFX::versionEcho || code == BeatFX::cleanEchoOut;
}

float roundHalfAway (float v)
{
    // std::round sends halves away from zero, e.g. -0.5 becomes -1.
    return std::round (v);
}
} // namespace

void BeatFX::prepare (double rate)
{
    sampleRate = rate;
    // Four seconds of samples plus 8. The delay process derives is capped at 3.9 s and at
    // lineLength - 1, so it always fits; at 48000 Hz the line holds 192008 samples.
    const auto lineLength = static_cast<std::size_t> (rate * 4.0) + 8;
    delayLeft.assign (lineLength, 0.0f);
    delayRight.assign (lineLength, 0.0f);
    repeatLeft.assign (lineLength, 0.0f);
    repeatRight.assign (lineLength, 0.0f);

    for (int c = 0; c < 2; ++c)
    {
        for (int k = 0; k < 4; ++k)
        {
            // Truncated scaling, e.g. 1116 at 48000 Hz gives 1214. A very low rate can give a zero
            // length, and runBlock skips such lines.
            combs[c][k].assign (static_cast<std::size_t> (combLengths[c][k] * rate / 44100.0), 0.0f);
            combIndex[c][k] = 0;
            combDamp[c][k] = 0.0f;
        }
        for (int k = 0; k < 2; ++k)
        {
            allpasses[c][k].assign (static_cast<std::size_t> (allpassLengths[c][k] * rate / 44100.0), 0.0f);
            allpassIndex[c][k] = 0;
        }
    }

    wet = 0.0f;
    repeatArmed = false;
    lfoPhase = 0.0;
    crushCount = 0;
    writePos = 0;
    repeatPos = 0;
    cleanEnv = 1.0f;
    gate = 1.0f;
    crushHeld[0] = crushHeld[1] = 0.0f;
    // -1 differs from any clamped amount by at least 1, so the first filter block always computes
    // coefficients.
    filterAmount = -1.0f;

    // Only versionEcho's feedback path uses these filters; capping at 0.45 of the rate keeps the
    // cutoffs valid at low sample rates.
    echoHighPass.setHighpass (std::min (0.45 * rate, 250.0), rate, 1.4, 10.0);
    echoLowPass.setLowpass (std::min (0.45 * rate, 2800.0), rate, 1.4, 20.0);
}

void BeatFX::process (ChannelControls& controls, float* left, float* right, int n, double beatSeconds)
{
    const juce::ScopedNoDenormals noDenormals;

    // 1. Effect code; a change disarms the repeater and forgets the filter amount so that a
    //    switch between two filter codes at the same amount still recomputes the filter.
    const int code = std::clamp (controls.fxType.load(), 0, 16);
    if (code != lastType)
    {
        lastType = code;
        repeatArmed = false;
        filterAmount = -1.0f;
    }

    // 2. Controls.
    const bool on = controls.fxOn.load();
    float a = controls.fxAmount.load();
    // A non-finite amount counts as 0, and non-finite beats count as 1; beats are clamped to
    // 1/8..16.
    a = std::isfinite (a) ? std::clamp (a, 0.0f, 1.0f) : 0.0f;
    float beats = controls.fxBeats.load();
    beats = std::isfinite (beats) ? std::clamp (beats, 0.125f, 16.0f) : 1.0f;
    const float target = on ? a : 0.0f;

    // 3. Not prepared.
    if (delayLeft.empty() || n <= 0)
        return;

    // 4. Period and delay.
    const auto E = delayLeft.size();
    const double rate = sampleRate;
    // A beat is at least 0.05 s, or 0.5 s when non-finite. For example, at 120 BPM and 48000 Hz, 1
    // beat gives D = 24000; 16 beats give T = 8 s, which is capped to 3.9 s, so D = 187200.
    const double beat = std::isfinite (beatSeconds) ? std::max (beatSeconds, 0.05) : 0.5;
    const double T = beat * beats;
    const auto D = std::min (E - 1, static_cast<std::size_t> (rate * std::min (T, 3.9)));

    // 5. Arming and bypass.
    if (on && code == repeater && !repeatArmed)
    {
        repeatPos = 0;
        repeatLength = std::min (E - 1, static_cast<std::size_t> (rate * T));
    }
    // When off, with the wet mix nearly gone and no tail to ring out, the buffer passes untouched
    // and the repeater is disarmed.
    if (!on && wet < 0.0001f && !keepsRunning (code))
    {
        repeatArmed = false;
        return;
    }
    repeatArmed = on && code == repeater;

    // 6. Filter codes.
    if (code >= comboFilter && code <= lowPass)
    {
        // Coefficients are recomputed only when the amount moves by more than 0.001. For the combo
        // filter, 0 gives a 200 Hz low-pass and 1 gives a 5000 Hz high-pass, with pass-through
        // between 0.47 and 0.53. The high-pass sweeps 20 to 5000 Hz and the low-pass 20000 to 200
        // Hz.
        if (std::abs (a - filterAmount) > 0.001f)
        {
            filterAmount = a;
            if (code == comboFilter)
            {
                if (a < 0.47f)
                    filter.lowpass (20000.0 * std::pow (0.01, (0.5 - a) * 2.0), rate, 0.0);
                else if (a > 0.53f)
                    filter.highpass (20.0 * std::pow (250.0, (a - 0.5) * 2.0), rate, 0.0);
                else
                    filter.setPassThrough();
            }
            else if (code == highPass)
                filter.setHighpass (20.0 * std::pow (250.0, static_cast<double> (a)), rate, 2.4, 10.0);
            else
                filter.setLowpass (20000.0 * std::pow (0.01, static_cast<double> (a)), rate, 2.4, 20.0);
        }
    }
    else
    {
        // Any other code forgets the amount, so returning to a filter code recomputes the filter.
        filterAmount = -1.0f;
    }

    // 7. Per-block constants.
    const float levels = std::pow (2.0f, 15.0f - 11.0f * a);
    const int hold = static_cast<int> (15.0f * a);
    const float drive = 20.0f * a + 1.0f;
    const float tanhDrive = std::tanh (drive);
    // The LFO completes one cycle every T seconds.
    const double lfoStep = 1.0 / (rate * T);
    const float echoFeedback = 0.35f + 0.45f * a;
    const float delayFeedback = 0.12f + 0.25f * a;
    const float combFeedback = 0.8f + 0.16f * a;
    const float versionGain = std::min (0.55f + 0.4f * a, 0.93f);
    const float cleanFeedback = 0.45f + 0.4f * a;
    // While on, the clean-echo envelope falls per sample at 1 / (0.35 * T * rate); while off, it
    // climbs back by a 0.002 fraction per sample.
    const float cleanRate = on ? static_cast<float> (1.0 / (rate * T * 0.35)) : 0.002f;
    const float cleanTarget = on ? 0.0f : 1.0f;

    BlockParams p;
    p.on = on;
    p.a = a;
    p.target = target;
    p.levels = levels;
    p.hold = hold;
    p.drive = drive;
    p.tanhDrive = tanhDrive;
    p.lfoStep = lfoStep;
    p.echoFeedback = echoFeedback;
    p.delayFeedback = delayFeedback;
    p.combFeedback = combFeedback;
    p.versionGain = versionGain;
    p.cleanFeedback = cleanFeedback;
    p.cleanRate = cleanRate;
    p.cleanTarget = cleanTarget;
    p.rate = rate;
    p.lineLength = E;
    p.delaySamples = D;

    // One loop per effect: the code is fixed for the block, so each instantiation carries
    // only its own effect's work.
    switch (code)
    {
    case echo:
        runBlock<echo> (p, left, right, n);
        break;
    case reverb:
        runBlock<reverb> (p, left, right, n);
        break;
    case flanger:
        runBlock<flanger> (p, left, right, n);
        break;
    case phaser:
        runBlock<phaser> (p, left, right, n);
        break;
    case lfoFilter:
        runBlock<lfoFilter> (p, left, right, n);
        break;
    case repeater:
        runBlock<repeater> (p, left, right, n);
        break;
    case delay:
        runBlock<delay> (p, left, right, n);
        break;
    case pingPong:
        runBlock<pingPong> (p, left, right, n);
        break;
    case versionEcho:
        runBlock<versionEcho> (p, left, right, n);
        break;
    case bitCrush:
        runBlock<bitCrush> (p, left, right, n);
        break;
    case distortion:
        runBlock<distortion> (p, left, right, n);
        break;
    case comboFilter:
        runBlock<comboFilter> (p, left, right, n);
        break;
    case highPass:
        runBlock<highPass> (p, left, right, n);
        break;
    case lowPass:
        runBlock<lowPass> (p, left, right, n);
        break;
    case transform:
        runBlock<transform> (p, left, right, n);
        break;
    case tremolo:
        runBlock<tremolo> (p, left, right, n);
        break;
    default:
        runBlock<cleanEchoOut> (p, left, right, n);
        break;
    }
}

template <int code> void BeatFX::runBlock (const BlockParams& p, float* left, float* right, int n) noexcept
{
    const bool on = p.on;
    const float a = p.a;
    const float target = p.target;
    const auto E = p.lineLength;
    const double rate = p.rate;
    constexpr bool needsSine = code == flanger || code == phaser || code == lfoFilter || code == tremolo;

    // The running state lives in locals for the block: through the members every store to
    // a line would force it to be reloaded.
    float* const lines[2] = { delayLeft.data(), delayRight.data() };
    float* const repeats[2] = { repeatLeft.data(), repeatRight.data() };
    float w = wet;
    double phase = lfoPhase;
    std::size_t pos = writePos;
    // The read index trails the write index by D, wrapping around the line. Adding E before
    // subtracting keeps the unsigned value from underflowing: pos 100, D 24000 and E 192008 give
    // 168108.
    std::size_t r = (pos + E - p.delaySamples) % E; // the sample written D samples ago
    std::size_t repeated = repeatPos;
    const bool armed = repeatArmed;
    int crush = crushCount;
    float gateNow = gate;
    float env = cleanEnv;
    // The filters are copied here and copied back after the loop, like the other state.
    Biquad filt = filter, high = echoHighPass, low = echoLowPass;

    // Reverb lines, also in locals (an empty line, at an absurdly low rate, is skipped).
    float* combLine[2][4] = {};
    std::size_t combSize[2][4] = {}, combAt[2][4] = {};
    float damp[2][4] = {};
    float* allpassLine[2][2] = {};
    std::size_t allpassSize[2][2] = {}, allpassAt[2][2] = {};
    if constexpr (code == reverb)
    {
        for (int c = 0; c < 2; ++c)
        {
            for (int k = 0; k < 4; ++k)
            {
                combLine[c][k] = combs[c][k].data();
                combSize[c][k] = combs[c][k].size();
                combAt[c][k] = combIndex[c][k];
                damp[c][k] = combDamp[c][k];
            }
            for (int k = 0; k < 2; ++k)
            {
                allpassLine[c][k] = allpasses[c][k].data();
                allpassSize[c][k] = allpasses[c][k].size();
                allpassAt[c][k] = allpassIndex[c][k];
            }
        }
    }
    float stages[2][4], fedBack[2];
    for (int c = 0; c < 2; ++c)
    {
        for (int k = 0; k < 4; ++k)
            stages[c][k] = phaserStages[c][k];
        fedBack[c] = phaserFeedback[c];
    }

    for (int i = 0; i < n; ++i)
    {
        // 8. Smoothing and LFO.
        w += (target - w) * 0.003f;
        phase += p.lfoStep;
        if (phase >= 1.0)
            phase -= 1.0;
        double s = 0.0;
        if constexpr (needsSine)
            s = std::sin (twoPi * phase);

        if constexpr (code == bitCrush)
            crush = crush < p.hold ? crush + 1 : 0;
        else if constexpr (code == transform)
            gateNow += ((phase < 0.5 ? 1.0f : 0.0f) - gateNow) * 0.02f;
        else if constexpr (code == cleanEchoOut)
            env = std::clamp (env + (p.cleanTarget - env) * p.cleanRate, 0.0f, 1.0f);

        const float m = w;
        float* io[2] = { left + i, right + i };

        if constexpr (code == echo || code == delay)
        {
            // While off, the input no longer feeds the line. The tail is mixed at a fixed 0.9 or
            // 0.8 times the amount instead of the decaying wet mix, so it stays audible.
            const float feedback = code == echo ? p.echoFeedback : p.delayFeedback;
            const float k = on ? m : (code == echo ? 0.9f * a : 0.8f * a);
            for (int c = 0; c < 2; ++c)
            {
                const float x = *io[c];
                const float y = lines[c][r];
                lines[c][pos] = y * feedback + (on ? x : 0.0f);
                *io[c] = x + y * k;
            }
        }
        else if constexpr (code == reverb)
        {
            // Four damped combs are summed and then passed through two allpasses in series. Each
            // comb stores 0.75 of its newest output plus 0.25 of the previous, scaled by the
            // feedback, plus a quarter of the input.
            const float k = (on ? m : a) * 0.8f;
            for (int c = 0; c < 2; ++c)
            {
                const float x = *io[c];
                const float send = on ? x : 0.0f;
                float sum = 0.0f;
                for (int k4 = 0; k4 < 4; ++k4)
                {
                    float* const line = combLine[c][k4];
                    auto& index = combAt[c][k4];
                    if (combSize[c][k4] == 0)
                        continue;
                    const float y = line[index];
                    damp[c][k4] = 0.75f * y + 0.25f * damp[c][k4];
                    line[index] = damp[c][k4] * p.combFeedback + 0.25f * send;
                    if (++index >= combSize[c][k4])
                        index = 0;
                    sum += y;
                }
                float signal = sum;
                for (int k2 = 0; k2 < 2; ++k2)
                {
                    float* const line = allpassLine[c][k2];
                    auto& index = allpassAt[c][k2];
                    if (allpassSize[c][k2] == 0)
                        continue;
                    const float b = line[index];
                    line[index] = signal + 0.5f * b;
                    signal = b - signal;
                    if (++index >= allpassSize[c][k2])
                        index = 0;
                }
                *io[c] = x + signal * k;
            }
        }
        else if constexpr (code == flanger)
        {
            for (int c = 0; c < 2; ++c)
            {
                // The right channel's sine is shifted by 0.5 rad. A 1..6 ms sweep is 48..288
                // samples at 48 kHz. Adding E keeps q positive, and the fractional part
                // interpolates linearly between two neighbouring slots that wrap at the line end.
                const double sc = c == 0 ? s : std::sin (twoPi * phase + 0.5);
                // The sweep is 1..6 ms; in samples that is ms / 1000 * rate, well inside the line.
                const double delaySamples = (1.0 + 5.0 * (0.5 + 0.5 * sc)) * 0.001 * rate;
                const double q = static_cast<double> (pos + E) - delaySamples;
                const auto whole = static_cast<std::size_t> (q);
                const std::size_t i1 = whole % E;
                const std::size_t i2 = i1 + 1 == E ? 0 : i1 + 1;
                const float frac = static_cast<float> (q - static_cast<double> (whole));
                const float x = *io[c];
                const float y = lines[c][i1] + (lines[c][i2] - lines[c][i1]) * frac;
                lines[c][pos] = x + 0.65f * y;
                *io[c] = x * (1.0f - 0.5f * m) + 0.7f * m * y;
            }
        }
        else if constexpr (code == phaser)
        {
            for (int c = 0; c < 2; ++c)
            {
                const double sc = c == 0 ? s : std::sin (twoPi * phase + 0.6);
                // The coefficient sweeps 0.15..0.95 through four first-order allpass stages; half
                // of the last output feeds the next sample's input.
                const float coef = static_cast<float> (0.4 * sc + 0.55);
                const float x = *io[c];
                float stageIn = x + 0.5f * fedBack[c];
                for (int k = 0; k < 4; ++k)
                {
                    const float y = stages[c][k] - coef * stageIn;
                    stages[c][k] = stageIn + coef * y;
                    stageIn = y;
                }
                fedBack[c] = stageIn;
                *io[c] = x * (1.0f - 0.5f * m) + 0.7f * m * stageIn;
            }
        }
        else if constexpr (code == lfoFilter)
        {
            // Coefficients are refreshed once every 16 write positions. The cutoff sweeps 300 *
            // 40^(0.5 + 0.5 * s), from 300 Hz to 12 kHz.
            if (pos % 16 == 0)
                filt.setLowpass (300.0 * std::pow (40.0, 0.5 + 0.5 * s), rate, 5.0, 20.0);
            for (int c = 0; c < 2; ++c)
            {
                const float x = *io[c];
                *io[c] = x + (filt.process (x, c) - x) * m;
            }
        }
        else if constexpr (code == repeater)
        {
            if (armed && repeatLength > 0)
            {
                // For the first repeatLength samples the dry signal passes and is recorded; after
                // that, the recording loops. For example, with length 24000, sample 24000 plays
                // slot 0. The mix is at least 0.98, so the loop almost fully replaces the input
                // even while the wet mix ramps up.
                const float mix = std::max (0.98f, m);
                for (int c = 0; c < 2; ++c)
                {
                    const float x = *io[c];
                    if (repeated < repeatLength)
                        repeats[c][repeated] = x;
                    else
                        *io[c] = x + (repeats[c][repeated % repeatLength] - x) * mix;
                }
            }
        }
        else if constexpr (code == pingPong)
        {
            const float k = on ? m : 0.9f * a;
            const float xl = *io[0], xr = *io[1];
            const float yl = lines[0][r], yr = lines[1][r];
            // The left line takes the mono input plus the delayed right, and the right line takes
            // only the delayed left, so repeats alternate between the sides.
            lines[0][pos] = yr * p.echoFeedback + (on ? (xl + xr) * 0.5f : 0.0f);
            lines[1][pos] = yl * p.echoFeedback;
            *io[0] = xl + yl * k;
            *io[1] = xr + yr * k;
        }
        else if constexpr (code == versionEcho)
        {
            const float k = (on ? m : a) * 0.9f;
            for (int c = 0; c < 2; ++c)
            {
                const float x = *io[c];
                const float y = lines[c][r];
                // The delayed signal is band-limited and saturated before feedback. Dividing by
                // 1.3 makes the small-signal loop gain equal versionGain.
                const float f = low.process (high.process (y, c), c);
                lines[c][pos] = (on ? x : 0.0f) + std::tanh (f * p.versionGain * 1.3f) / 1.3f;
                *io[c] = x + y * k;
            }
        }
        else if constexpr (code == bitCrush)
        {
            for (int c = 0; c < 2; ++c)
            {
                const float x = *io[c];
                if (crush == 0)
                    crushHeld[c] = roundHalfAway (x * p.levels) / p.levels;
                *io[c] = x + (crushHeld[c] - x) * m;
            }
        }
        else if constexpr (code == distortion)
        {
            for (int c = 0; c < 2; ++c)
            {
                const float x = *io[c];
                *io[c] = x + (0.8f * std::tanh (p.drive * x) / p.tanhDrive - x) * m;
            }
        }
        else if constexpr (code == comboFilter || code == highPass || code == lowPass)
        {
            for (int c = 0; c < 2; ++c)
            {
                const float x = *io[c];
                *io[c] = x + (filt.process (x, c) - x) * m;
            }
        }
        else if constexpr (code == transform)
        {
            // A closed gate lowers the gain to 1 - m; an open gate gives 1.
            const float g = 1.0f - (1.0f - gateNow) * m;
            *io[0] *= g;
            *io[1] *= g;
        }
        else if constexpr (code == tremolo)
        {
            // The gain moves between 1 at the sine's peak and 1 - m at its trough.
            const float g = 1.0f - 0.5f * m * (1.0f - static_cast<float> (s));
            *io[0] *= g;
            *io[1] *= g;
        }
        else
        {
            // Only the signal heard while the effect is on feeds the line: once it is
            // switched off the echo rings out and the channel returns to its dry signal.
            for (int c = 0; c < 2; ++c)
            {
                const float x = *io[c];
                const float y = lines[c][r];
                // env scales both the dry output and the signal sent into the line.
                lines[c][pos] = y * p.cleanFeedback + (on ? x * env : 0.0f);
                *io[c] = x * env + y;
            }
        }

        // 9. Advance; lines not in use are emptied behind the write position.
        if constexpr (!usesDelayLine (code))
        {
            // Each passing sample clears its slot, so after E samples the shared lines are silent
            // for the next line-based code.
            lines[0][pos] = 0.0f;
            lines[1][pos] = 0.0f;
        }
        pos = pos + 1 == E ? 0 : pos + 1;
        r = r + 1 == E ? 0 : r + 1;
        // The repeater position advances only while armed, so playback starts after exactly
        // repeatLength recorded samples.
        if (armed)
            ++repeated;
    }

    // The running state is written back so the next block continues from here.
    wet = w;
    lfoPhase = phase;
    writePos = pos;
    repeatPos = repeated;
    crushCount = crush;
    gate = gateNow;
    cleanEnv = env;
    filter = filt;
    echoHighPass = high;
    echoLowPass = low;
    if constexpr (code == reverb)
    {
        for (int c = 0; c < 2; ++c)
        {
            for (int k = 0; k < 4; ++k)
            {
                combIndex[c][k] = combAt[c][k];
                combDamp[c][k] = damp[c][k];
            }
            for (int k = 0; k < 2; ++k)
                allpassIndex[c][k] = allpassAt[c][k];
        }
    }
    for (int c = 0; c < 2; ++c)
    {
        for (int k = 0; k < 4; ++k)
            phaserStages[c][k] = stages[c][k];
        phaserFeedback[c] = fedBack[c];
    }
}
} // namespace kvo
