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

const int combLengths[2][4] = { { 1116, 1188, 1277, 1356 }, { 1139, 1211, 1300, 1379 } };
const int allpassLengths[2][2] = { { 556, 441 }, { 579, 464 } };

// Effects whose lines keep ringing after switch-off and therefore run every block.
bool keepsRunning (int code)
{
    return code == BeatFX::echo || code == BeatFX::reverb || code == BeatFX::delay || code == BeatFX::pingPong ||
           code == BeatFX::versionEcho || code == BeatFX::cleanEchoOut;
}

// Effects that read and write the delay lines; for every other code the lines empty
// themselves behind the write position.
bool usesDelayLine (int code)
{
    return code == BeatFX::echo || code == BeatFX::flanger || code == BeatFX::delay || code == BeatFX::pingPong ||
           code == BeatFX::versionEcho || code == BeatFX::cleanEchoOut;
}

float roundHalfAway (float v)
{
    return std::round (v);
}
} // namespace

void BeatFX::prepare (double rate)
{
    sampleRate = rate;
    const auto lineLength = static_cast<std::size_t> (rate * 4.0) + 8;
    delayLeft.assign (lineLength, 0.0f);
    delayRight.assign (lineLength, 0.0f);
    repeatLeft.assign (lineLength, 0.0f);
    repeatRight.assign (lineLength, 0.0f);

    for (int c = 0; c < 2; ++c)
    {
        for (int k = 0; k < 4; ++k)
        {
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
    filterAmount = -1.0f;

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
    const double beat = std::isfinite (beatSeconds) ? std::max (beatSeconds, 0.05) : 0.5;
    const double T = beat * beats;
    const auto D = std::min (E - 1, static_cast<std::size_t> (rate * std::min (T, 3.9)));

    // 5. Arming and bypass.
    if (on && code == repeater && !repeatArmed)
    {
        repeatPos = 0;
        repeatLength = std::min (E - 1, static_cast<std::size_t> (rate * T));
    }
    if (!on && wet < 0.0001f && !keepsRunning (code))
    {
        repeatArmed = false;
        return;
    }
    repeatArmed = on && code == repeater;

    // 6. Filter codes.
    if (code >= comboFilter && code <= lowPass)
    {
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
        filterAmount = -1.0f;
    }

    // 7. Per-block constants.
    const float levels = std::pow (2.0f, 15.0f - 11.0f * a);
    const int hold = static_cast<int> (15.0f * a);
    const float drive = 20.0f * a + 1.0f;
    const float tanhDrive = std::tanh (drive);
    const double lfoStep = 1.0 / (rate * T);
    const float echoFeedback = 0.35f + 0.45f * a;
    const float delayFeedback = 0.12f + 0.25f * a;
    const float combFeedback = 0.8f + 0.16f * a;
    const float versionGain = std::min (0.55f + 0.4f * a, 0.93f);
    const float cleanFeedback = 0.45f + 0.4f * a;
    const float cleanRate = on ? static_cast<float> (1.0 / (rate * T * 0.35)) : 0.002f;
    const float cleanTarget = on ? 0.0f : 1.0f;
    const bool needsSine = code == flanger || code == phaser || code == lfoFilter || code == tremolo;

    float* lines[2] = { delayLeft.data(), delayRight.data() };
    float* repeats[2] = { repeatLeft.data(), repeatRight.data() };

    std::size_t r = (writePos + E - D) % E; // the sample written D samples ago

    for (int i = 0; i < n; ++i)
    {
        // 8. Smoothing and LFO.
        wet += (target - wet) * 0.003f;
        lfoPhase += lfoStep;
        if (lfoPhase >= 1.0)
            lfoPhase -= 1.0;
        const double s = needsSine ? std::sin (twoPi * lfoPhase) : 0.0;

        if (code == bitCrush)
            crushCount = crushCount < hold ? crushCount + 1 : 0;
        else if (code == transform)
            gate += ((lfoPhase < 0.5 ? 1.0f : 0.0f) - gate) * 0.02f;
        else if (code == cleanEchoOut)
            cleanEnv = std::clamp (cleanEnv + (cleanTarget - cleanEnv) * cleanRate, 0.0f, 1.0f);

        const float m = wet;
        float* io[2] = { left + i, right + i };

        switch (code)
        {
        case echo:
        case delay:
        {
            const float feedback = code == echo ? echoFeedback : delayFeedback;
            const float k = on ? m : (code == echo ? 0.9f * a : 0.8f * a);
            for (int c = 0; c < 2; ++c)
            {
                const float x = *io[c];
                const float y = lines[c][r];
                lines[c][writePos] = y * feedback + (on ? x : 0.0f);
                *io[c] = x + y * k;
            }
            break;
        }
        case reverb:
        {
            const float k = (on ? m : a) * 0.8f;
            for (int c = 0; c < 2; ++c)
            {
                const float x = *io[c];
                const float send = on ? x : 0.0f;
                float sum = 0.0f;
                for (int k4 = 0; k4 < 4; ++k4)
                {
                    auto& line = combs[c][k4];
                    auto& index = combIndex[c][k4];
                    if (line.empty())
                        continue;
                    const float y = line[index];
                    combDamp[c][k4] = 0.75f * y + 0.25f * combDamp[c][k4];
                    line[index] = combDamp[c][k4] * combFeedback + 0.25f * send;
                    if (++index >= line.size())
                        index = 0;
                    sum += y;
                }
                float signal = sum;
                for (int k2 = 0; k2 < 2; ++k2)
                {
                    auto& line = allpasses[c][k2];
                    auto& index = allpassIndex[c][k2];
                    if (line.empty())
                        continue;
                    const float b = line[index];
                    line[index] = signal + 0.5f * b;
                    signal = b - signal;
                    if (++index >= line.size())
                        index = 0;
                }
                *io[c] = x + signal * k;
            }
            break;
        }
        case flanger:
        {
            for (int c = 0; c < 2; ++c)
            {
                const double sc = c == 0 ? s : std::sin (twoPi * lfoPhase + 0.5);
                // The sweep is 1..6 ms; in samples that is ms / 1000 * rate, well inside the line.
                const double delaySamples = (1.0 + 5.0 * (0.5 + 0.5 * sc)) * 0.001 * rate;
                const double q = static_cast<double> (writePos + E) - delaySamples;
                const auto whole = static_cast<std::size_t> (q);
                const std::size_t i1 = whole % E;
                const std::size_t i2 = i1 + 1 == E ? 0 : i1 + 1;
                const float frac = static_cast<float> (q - static_cast<double> (whole));
                const float x = *io[c];
                const float y = lines[c][i1] + (lines[c][i2] - lines[c][i1]) * frac;
                lines[c][writePos] = x + 0.65f * y;
                *io[c] = x * (1.0f - 0.5f * m) + 0.7f * m * y;
            }
            break;
        }
        case phaser:
        {
            for (int c = 0; c < 2; ++c)
            {
                const double sc = c == 0 ? s : std::sin (twoPi * lfoPhase + 0.6);
                const float coef = static_cast<float> (0.4 * sc + 0.55);
                const float x = *io[c];
                float stageIn = x + 0.5f * phaserFeedback[c];
                for (int k = 0; k < 4; ++k)
                {
                    const float y = phaserStages[c][k] - coef * stageIn;
                    phaserStages[c][k] = stageIn + coef * y;
                    stageIn = y;
                }
                phaserFeedback[c] = stageIn;
                *io[c] = x * (1.0f - 0.5f * m) + 0.7f * m * stageIn;
            }
            break;
        }
        case lfoFilter:
        {
            if (writePos % 16 == 0)
                filter.setLowpass (300.0 * std::pow (40.0, 0.5 + 0.5 * s), rate, 5.0, 20.0);
            for (int c = 0; c < 2; ++c)
            {
                const float x = *io[c];
                *io[c] = x + (filter.process (x, c) - x) * m;
            }
            break;
        }
        case repeater:
        {
            if (repeatArmed && repeatLength > 0)
            {
                const float mix = std::max (0.98f, m);
                for (int c = 0; c < 2; ++c)
                {
                    const float x = *io[c];
                    if (repeatPos < repeatLength)
                        repeats[c][repeatPos] = x;
                    else
                        *io[c] = x + (repeats[c][repeatPos % repeatLength] - x) * mix;
                }
            }
            break;
        }
        case pingPong:
        {
            const float k = on ? m : 0.9f * a;
            const float xl = *io[0], xr = *io[1];
            const float yl = lines[0][r], yr = lines[1][r];
            lines[0][writePos] = yr * echoFeedback + (on ? (xl + xr) * 0.5f : 0.0f);
            lines[1][writePos] = yl * echoFeedback;
            *io[0] = xl + yl * k;
            *io[1] = xr + yr * k;
            break;
        }
        case versionEcho:
        {
            const float k = (on ? m : a) * 0.9f;
            for (int c = 0; c < 2; ++c)
            {
                const float x = *io[c];
                const float y = lines[c][r];
                const float f = echoLowPass.process (echoHighPass.process (y, c), c);
                lines[c][writePos] = (on ? x : 0.0f) + std::tanh (f * versionGain * 1.3f) / 1.3f;
                *io[c] = x + y * k;
            }
            break;
        }
        case bitCrush:
        {
            for (int c = 0; c < 2; ++c)
            {
                const float x = *io[c];
                if (crushCount == 0)
                    crushHeld[c] = roundHalfAway (x * levels) / levels;
                *io[c] = x + (crushHeld[c] - x) * m;
            }
            break;
        }
        case distortion:
        {
            for (int c = 0; c < 2; ++c)
            {
                const float x = *io[c];
                *io[c] = x + (0.8f * std::tanh (drive * x) / tanhDrive - x) * m;
            }
            break;
        }
        case comboFilter:
        case highPass:
        case lowPass:
        {
            for (int c = 0; c < 2; ++c)
            {
                const float x = *io[c];
                *io[c] = x + (filter.process (x, c) - x) * m;
            }
            break;
        }
        case transform:
        {
            const float g = 1.0f - (1.0f - gate) * m;
            *io[0] *= g;
            *io[1] *= g;
            break;
        }
        case tremolo:
        {
            const float g = 1.0f - 0.5f * m * (1.0f - static_cast<float> (s));
            *io[0] *= g;
            *io[1] *= g;
            break;
        }
        case cleanEchoOut:
        default:
        {
            // Only the signal heard while the effect is on feeds the line: once it is
            // switched off the echo rings out and the channel returns to its dry signal.
            for (int c = 0; c < 2; ++c)
            {
                const float x = *io[c];
                const float y = lines[c][r];
                lines[c][writePos] = y * cleanFeedback + (on ? x * cleanEnv : 0.0f);
                *io[c] = x * cleanEnv + y;
            }
            break;
        }
        }

        // 9. Advance; lines not in use are emptied behind the write position.
        if (!usesDelayLine (code))
        {
            delayLeft[writePos] = 0.0f;
            delayRight[writePos] = 0.0f;
        }
        writePos = writePos + 1 == E ? 0 : writePos + 1;
        r = r + 1 == E ? 0 : r + 1;
        if (repeatArmed)
            ++repeatPos;
    }
}
} // namespace kvo
