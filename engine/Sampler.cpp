#include "engine/Sampler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace kvo
{
void Sampler::process (float* masterLeft, float* masterRight, int n, double deviceRate, float samplerVolume)
{
    handoff.enterBlock();
    for (auto& pad : pads)
        processPad (pad, masterLeft, masterRight, n, deviceRate, samplerVolume);
    handoff.leaveBlock();
}

void Sampler::processPad (Pad& pad, float* masterLeft, float* masterRight, int n, double deviceRate, float samplerVolume)
{
    const auto* sample = pad.liveSample.load();

    if (pad.stop.exchange (false))
        pad.active = false;

    if (pad.trigger.exchange (false))
    {
        if (sample == nullptr)
        {
            pad.playing.store (false);
            pad.active = false;
            return;
        }
        if (!sample->left.empty())
        {
            pad.position = 0.0;
            pad.active = true;
            pad.fadeIn = 0.0f;
        }
    }

    // A hostile sample may carry a right channel shorter than its left one.
    const std::size_t frames = sample == nullptr ? 0 : std::min (sample->left.size(), sample->right.size());
    if (!pad.active || frames < 4)
    {
        pad.playing.store (false);
        pad.active = false;
        return;
    }

    const double L = static_cast<double> (frames - 2);
    const float volume = pad.volume.load();
    const float gain = (std::isfinite (volume) ? volume : 0.0f) * samplerVolume;
    const double sampleRate = sample->sampleRate;
    const double step = std::isfinite (sampleRate) && sampleRate > 0.0 && deviceRate > 0.0 ? sampleRate / deviceRate : 1.0;
    const bool looped = pad.loop.load();
    const float* left = sample->left.data();
    const float* right = sample->right.data();

    // The pad's running state in locals: every store to the master could alias it.
    double position = pad.position;
    float fadeIn = pad.fadeIn;
    for (int i = 0; i < n; ++i)
    {
        if (position >= L)
        {
            if (!looped)
            {
                pad.active = false;
                break;
            }
            // One subtraction is not enough when a step spans more than the loop (a tiny
            // sample at a high rate) or the pad went on with a shorter sample: wrap fully.
            position = std::fmod (position, L);
        }
        const auto index = static_cast<std::size_t> (position);
        const float phi = static_cast<float> (position - static_cast<double> (index));
        fadeIn = std::min (fadeIn + 1.0f / 64.0f, 1.0f);
        const float g = gain * fadeIn;
        masterLeft[i] += (left[index] + (left[index + 1] - left[index]) * phi) * g;
        masterRight[i] += (right[index] + (right[index + 1] - right[index]) * phi) * g;
        position += step;
    }
    pad.position = position;
    pad.fadeIn = fadeIn;

    pad.playing.store (pad.active);
    pad.progress.store (pad.active ? pad.position / L : 0.0);
}

void MicEQ::prepare (double sampleRate)
{
    rate = sampleRate;
    knobMemo[0] = knobMemo[1] = 99.0f;
}

void MicEQ::process (const float* micLeft, const float* micRight, float* masterLeft, float* masterRight, int n, bool micOn,
                     float micGainDb, float micHi, float micLow, std::atomic<float>& micLevel)
{
    const juce::ScopedNoDenormals noDenormals;

    // Unchecked control values must not reach the coefficients as NaN or infinities.
    const auto knob = [] (float v) { return std::isfinite (v) ? std::clamp (v, -1.0f, 1.0f) : 0.0f; };
    const float hi = knob (micHi);
    const float low = knob (micLow);
    const float target =
        micOn && std::isfinite (micGainDb) ? std::pow (10.0f, std::clamp (micGainDb, -96.0f, 24.0f) / 20.0f) : 0.0f;

    if (hi != knobMemo[0])
    {
        highShelf.setHighShelf (3000.0, rate, std::pow (10.0, 12.0 * hi / 40.0));
        knobMemo[0] = hi;
    }
    if (low != knobMemo[1])
    {
        lowShelf.setLowShelf (200.0, rate, std::pow (10.0, 12.0 * low / 40.0));
        knobMemo[1] = low;
    }

    // Gain and sections in locals: every store to the master could alias the members.
    float peak = 0.0f;
    float gain = gainNow;
    Biquad lowSection = lowShelf, highSection = highShelf;
    for (int i = 0; i < n; ++i)
    {
        gain += (target - gain) * 0.003f;
        if (gain < 0.00001f && !micOn)
            continue;
        const float x = (micLeft[i] + micRight[i]) * 0.5f;
        const float y = highSection.process (lowSection.process (x, 0), 0);
        const float v = gain * y;
        masterLeft[i] += v;
        masterRight[i] += v;
        peak = std::max (peak, std::abs (v));
    }
    gainNow = gain;
    lowShelf = lowSection;
    highShelf = highSection;

    micLevel.store (std::max (micLevel.load() * 0.85f, peak));
}
} // namespace kvo
