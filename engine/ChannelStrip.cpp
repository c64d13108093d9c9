#include "engine/ChannelStrip.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kvo
{
namespace
{
// Controls arrive from the user interface and the controllers unchecked; a NaN or an
// absurd value must not turn into NaN or infinite coefficients, which would silence the
// channel for good through the filter state.
float sanitise (float value, float lo, float hi, float fallback)
{
    if (!std::isfinite (value))
        return fallback;
    return std::clamp (value, lo, hi);
}

// The active sections of the strip run sample by sample (so that the out-of-order core
// overlaps one sample's later stages with the next sample's earlier ones), with the
// coefficients and states in locals: through the Biquad members every state store would
// force the coefficients to be reloaded. Left and right share the coefficients, so where
// SSE2 is available they run as one pair of doubles: the same multiplications, additions
// and roundings as the scalar form, in half the instructions.
#if defined(__SSE2__)
template <std::size_t N> void runSections (Biquad* const* sections, float* left, float* right, int n) noexcept
{
    __m128d c0[N], c1[N], c2[N], d1[N], d2[N], s1[N], s2[N];
    for (std::size_t k = 0; k < N; ++k)
    {
        c0[k] = _mm_set1_pd (sections[k]->b0);
        c1[k] = _mm_set1_pd (sections[k]->b1);
        c2[k] = _mm_set1_pd (sections[k]->b2);
        d1[k] = _mm_set1_pd (sections[k]->a1);
        d2[k] = _mm_set1_pd (sections[k]->a2);
        s1[k] = _mm_set_pd (sections[k]->z1[1], sections[k]->z1[0]);
        s2[k] = _mm_set_pd (sections[k]->z2[1], sections[k]->z2[0]);
    }
    for (int i = 0; i < n; ++i)
    {
        // Both channels' samples, widened; each stage's output is rounded to single
        // precision before the next stage, as Biquad::process does.
        __m128d x = _mm_cvtps_pd (_mm_set_ps (0.0f, 0.0f, right[i], left[i]));
        for (std::size_t k = 0; k < N; ++k)
        {
            const __m128d y = _mm_add_pd (_mm_mul_pd (c0[k], x), s1[k]);
            s1[k] = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (c1[k], x), _mm_mul_pd (d1[k], y)), s2[k]);
            s2[k] = _mm_sub_pd (_mm_mul_pd (c2[k], x), _mm_mul_pd (d2[k], y));
            x = _mm_cvtps_pd (_mm_cvtpd_ps (y));
        }
        const __m128 out = _mm_cvtpd_ps (x);
        left[i] = _mm_cvtss_f32 (out);
        right[i] = _mm_cvtss_f32 (_mm_shuffle_ps (out, out, 1));
    }
    for (std::size_t k = 0; k < N; ++k)
    {
        _mm_storel_pd (&sections[k]->z1[0], s1[k]);
        _mm_storeh_pd (&sections[k]->z1[1], s1[k]);
        _mm_storel_pd (&sections[k]->z2[0], s2[k]);
        _mm_storeh_pd (&sections[k]->z2[1], s2[k]);
    }
}
#else
template <std::size_t N> void runSections (Biquad* const* sections, float* left, float* right, int n) noexcept
{
    double c0[N], c1[N], c2[N], d1[N], d2[N], l1[N], l2[N], r1[N], r2[N];
    for (std::size_t k = 0; k < N; ++k)
    {
        c0[k] = sections[k]->b0;
        c1[k] = sections[k]->b1;
        c2[k] = sections[k]->b2;
        d1[k] = sections[k]->a1;
        d2[k] = sections[k]->a2;
        l1[k] = sections[k]->z1[0];
        l2[k] = sections[k]->z2[0];
        r1[k] = sections[k]->z1[1];
        r2[k] = sections[k]->z2[1];
    }
    for (int i = 0; i < n; ++i)
    {
        float l = left[i], r = right[i];
        for (std::size_t k = 0; k < N; ++k)
        {
            const double xl = l;
            const double yl = c0[k] * xl + l1[k];
            l1[k] = c1[k] * xl - d1[k] * yl + l2[k];
            l2[k] = c2[k] * xl - d2[k] * yl;
            l = static_cast<float> (yl);

            const double xr = r;
            const double yr = c0[k] * xr + r1[k];
            r1[k] = c1[k] * xr - d1[k] * yr + r2[k];
            r2[k] = c2[k] * xr - d2[k] * yr;
            r = static_cast<float> (yr);
        }
        left[i] = l;
        right[i] = r;
    }
    for (std::size_t k = 0; k < N; ++k)
    {
        sections[k]->z1[0] = l1[k];
        sections[k]->z2[0] = l2[k];
        sections[k]->z1[1] = r1[k];
        sections[k]->z2[1] = r2[k];
    }
}
#endif

double filterLowpassHz (double x)
{
    return 20000.0 * std::pow (0.01, -x);
}

double filterHighpassHz (double x)
{
    return 20.0 * std::pow (250.0, x);
}
} // namespace

double eqKnobDb (double knob)
{
    if (knob <= -0.98)
        return -60.0;
    if (knob < 0.0)
        return 26.0 * knob;
    return 6.0 * knob;
}

void ChannelDSP::prepare (double sampleRate)
{
    rate = sampleRate;
    for (auto& m : knobMemo)
        m = 99.0f;
    beatFx.prepare (sampleRate);
}

int ChannelDSP::updateCoefficients (float hi, float mid, float low, float filter)
{
    int recomputed = 0;
    if (hi != knobMemo[0])
    {
        highShelf.setHighShelf (2500.0, rate, std::pow (10.0, eqKnobDb (hi) / 40.0));
        knobMemo[0] = hi;
        ++recomputed;
    }
    if (mid != knobMemo[1])
    {
        midPeak.setPeak (1000.0, rate, 0.6, std::pow (10.0, eqKnobDb (mid) / 40.0));
        knobMemo[1] = mid;
        ++recomputed;
    }
    if (low != knobMemo[2])
    {
        lowShelf.setLowShelf (250.0, rate, std::pow (10.0, eqKnobDb (low) / 40.0));
        knobMemo[2] = low;
        ++recomputed;
    }
    if (filter != knobMemo[3])
    {
        // The dead zone is judged on the knob's own single-precision value, so that a
        // knob at exactly -0.03 or +0.03 already filters.
        const double x = filter;
        if (std::abs (filter) < 0.03f)
            filterSection.setPassThrough();
        else if (x < 0.0)
            filterSection.setLowpass (filterLowpassHz (x), rate, 2.2, 20.0);
        else
            filterSection.setHighpass (filterHighpassHz (x), rate, 2.2, 10.0);
        knobMemo[3] = filter;
        ++recomputed;
    }
    return recomputed;
}

void ChannelDSP::process (ChannelControls& controls, float* left, float* right, float* cueLeft, float* cueRight, int n,
                          double beatSeconds)
{
    const juce::ScopedNoDenormals noDenormals;

    const float trimDb = sanitise (controls.trimDb.load(), -96.0f, 24.0f, 0.0f);
    const float hi = sanitise (controls.hi.load(), -1.0f, 1.0f, 0.0f);
    const float mid = sanitise (controls.mid.load(), -1.0f, 1.0f, 0.0f);
    const float low = sanitise (controls.low.load(), -1.0f, 1.0f, 0.0f);
    const float filter = sanitise (controls.filter.load(), -1.0f, 1.0f, 0.0f);
    const float u = sanitise (controls.fader.load(), 0.0f, 1.0f, 0.0f);
    updateCoefficients (hi, mid, low, filter);

    const float trim = std::pow (10.0f, trimDb / 20.0f);
    const float target = (3.0f - 2.0f * u) * u * u;

    if (trim != 1.0f)
    {
        for (int i = 0; i < n; ++i)
        {
            left[i] *= trim;
            right[i] *= trim;
        }
    }

    // A section at unity with an empty state returns its input bit for bit and is skipped:
    // the common case (knobs centred, filter off) then costs almost nothing.
    Biquad* active[4];
    int count = 0;
    for (auto* section : { &lowShelf, &midPeak, &highShelf, &filterSection })
        if (!section->isIdentity())
            active[count++] = section;
    switch (count)
    {
    case 1:
        runSections<1> (active, left, right, n);
        break;
    case 2:
        runSections<2> (active, left, right, n);
        break;
    case 3:
        runSections<3> (active, left, right, n);
        break;
    case 4:
        runSections<4> (active, left, right, n);
        break;
    default:
        break;
    }

    beatFx.process (controls, left, right, n, beatSeconds);

    // The gain is kept in a local: as a member, every sample store could alias it.
    float peak = 0.0f;
    float gain = faderGain;
    if (gain == target)
    {
        // A settled fader: the smoothing step adds exactly zero, so it is left out.
        for (int i = 0; i < n; ++i)
        {
            const float l = left[i], r = right[i];
            cueLeft[i] = l;
            cueRight[i] = r;
            left[i] = l * gain;
            right[i] = r * gain;
            peak = std::max (peak, std::max (std::abs (l * gain), std::abs (r * gain)));
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            const float l = left[i], r = right[i];
            cueLeft[i] = l;
            cueRight[i] = r;
            gain += (target - gain) * 0.002f;
            left[i] = l * gain;
            right[i] = r * gain;
            peak = std::max (peak, std::max (std::abs (l * gain), std::abs (r * gain)));
        }
    }
    faderGain = gain;

    controls.level.store (std::max (controls.level.load() * 0.85f, peak));
}
} // namespace kvo
