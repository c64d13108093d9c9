/*
 * Computes the coefficients of one Biquad section for each filter shape, each divided by a0 and
 * stored ready for Biquad::process. Low- and high-pass frequencies first pass through
 * limitFrequency; the shelf and peak setters use their frequency and gain as given. Every setter
 * rewrites only coefficients and leaves the per-channel state alone; reset() empties it.
 */
#include "engine/Biquad.h"

#include <cmath>

namespace kvo
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// A frequency outside the usable range (or not a number at all) must never reach the
// coefficients: a NaN there would poison the filter state for good.
double limitFrequency (double frequency, double sampleRate, double minHz)
{
    // The cap at 0.45 of the rate keeps w0 below pi, for example 21600 Hz at 48000 Hz. The floor
    // is applied last, so it wins if minHz exceeds that cap.
    double f = std::isfinite (frequency) ? frequency : minHz;
    f = std::fmin (f, 0.45 * sampleRate);
    if (f < minHz)
        f = minHz;
    return f;
}
} // namespace

void Biquad::lowpass (double frequency, double sampleRate, double /*q*/)
{
    setLowpass (frequency, sampleRate, 2.6, 20.0);
}

void Biquad::highpass (double frequency, double sampleRate, double /*q*/)
{
    setHighpass (frequency, sampleRate, 2.6, 10.0);
}

void Biquad::setLowpass (double frequency, double sampleRate, double alphaDivisor, double minHz)
{
    const double f = limitFrequency (frequency, sampleRate, minHz);
    const double w0 = twoPi * f / sampleRate;
    const double c = std::cos (w0);
    // The divisor plays the part of 2Q, so 2.6 gives Q 1.3 and 2.2 gives Q 1.1.
    const double alpha = std::sin (w0) / alphaDivisor;
    const double a0 = 1.0 + alpha;
    b0 = (1.0 - c) / 2.0 / a0;
    b1 = (1.0 - c) / a0;
    // The numerator sum 2(1 - c)/a0 equals the denominator sum 1 + a1 + a2, so the gain at DC is
    // exactly one.
    b2 = b0;
    a1 = -2.0 * c / a0;
    a2 = (1.0 - alpha) / a0;
}

void Biquad::setHighpass (double frequency, double sampleRate, double alphaDivisor, double minHz)
{
    const double f = limitFrequency (frequency, sampleRate, minHz);
    const double w0 = twoPi * f / sampleRate;
    const double c = std::cos (w0);
    const double alpha = std::sin (w0) / alphaDivisor;
    const double a0 = 1.0 + alpha;
    b0 = (1.0 + c) / 2.0 / a0;
    // The numerator sums to zero, so DC is fully blocked.
    b1 = -(1.0 + c) / a0;
    b2 = b0;
    a1 = -2.0 * c / a0;
    a2 = (1.0 - alpha) / a0;
}

void Biquad::setHighShelf (double f0, double sampleRate, double A)
{
    const double w0 = twoPi * f0 / sampleRate;
    const double c = std::cos (w0);
    const double alpha = std::sin (w0) / 2.0 * std::sqrt (2.0);
    const double r = 2.0 * std::sqrt (A) * alpha;
    // At A = 1 the numerator and denominator terms match, so b0 is 1, b1 equals a1 and b2 equals
    // a2, which isIdentity recognises.
    const double a0 = (A + 1.0) - (A - 1.0) * c + r;
    b0 = A * ((A + 1.0) + (A - 1.0) * c + r) / a0;
    b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * c) / a0;
    b2 = A * ((A + 1.0) + (A - 1.0) * c - r) / a0;
    a1 = 2.0 * ((A - 1.0) - (A + 1.0) * c) / a0;
    a2 = ((A + 1.0) - (A - 1.0) * c - r) / a0;
}

void Biquad::setLowShelf (double f0, double sampleRate, double A)
{
    const double w0 = twoPi * f0 / sampleRate;
    const double c = std::cos (w0);
    const double alpha = std::sin (w0) / 2.0 * std::sqrt (2.0);
    const double r = 2.0 * std::sqrt (A) * alpha;
    const double a0 = (A + 1.0) + (A - 1.0) * c + r;
    b0 = A * ((A + 1.0) - (A - 1.0) * c + r) / a0;
    b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * c) / a0;
    b2 = A * ((A + 1.0) - (A - 1.0) * c - r) / a0;
    a1 = -2.0 * ((A - 1.0) + (A + 1.0) * c) / a0;
    a2 = ((A + 1.0) + (A - 1.0) * c - r) / a0;
}

void Biquad::setPeak (double f0, double sampleRate, double q, double A)
{
    const double w0 = twoPi * f0 / sampleRate;
    const double c = std::cos (w0);
    const double alpha = std::sin (w0) / (2.0 * q);
    const double a0 = 1.0 + alpha / A;
    b0 = (1.0 + alpha * A) / a0;
    b1 = -2.0 * c / a0;
    b2 = (1.0 - alpha * A) / a0;
    a1 = b1;
    a2 = (1.0 - alpha / A) / a0;
}

void Biquad::setPassThrough()
{
    b0 = 1.0;
    // With a1 and a2 at zero, leftover state drains within two samples: z2 becomes zero after one
    // sample and z1 after the next.
    b1 = b2 = a1 = a2 = 0.0;
}

void Biquad::reset()
{
    z1[0] = z1[1] = z2[0] = z2[1] = 0.0;
}
} // namespace kvo
