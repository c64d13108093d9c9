#pragma once

namespace kvo
{
/** One second-order filter section in transposed direct form II with a separate state
    for the left (0) and right (1) channel.

    Coefficients are stored already divided by a0. The state is computed in double
    precision; callers round each stage's output to single precision before the next
    stage, so a chain of sections behaves the same on every build. Used by the channel
    strip, the beat effects and the microphone EQ. */
struct Biquad
{
    double b0 = 1.0;             ///< feed-forward coefficient of x[n]
    double b1 = 0.0;             ///< feed-forward coefficient of x[n-1]
    double b2 = 0.0;             ///< feed-forward coefficient of x[n-2]
    double a1 = 0.0;             ///< feedback coefficient of y[n-1]
    double a2 = 0.0;             ///< feedback coefficient of y[n-2]
    double z1[2] = { 0.0, 0.0 }; ///< first state, per channel
    double z2[2] = { 0.0, 0.0 }; ///< second state, per channel

    /** Low-pass with Q 1.3 (the third argument is not read), f limited to [20, 0.45 rate]. */
    void lowpass (double frequency, double sampleRate, double q);
    /** High-pass with Q 1.3 (the third argument is not read), f limited to [10, 0.45 rate]. */
    void highpass (double frequency, double sampleRate, double q);

    /** Low-pass with α = sin(w0) / alphaDivisor, f limited to [minHz, 0.45 rate]. */
    void setLowpass (double frequency, double sampleRate, double alphaDivisor, double minHz);
    /** High-pass with α = sin(w0) / alphaDivisor, f limited to [minHz, 0.45 rate]. */
    void setHighpass (double frequency, double sampleRate, double alphaDivisor, double minHz);
    /** Cookbook high shelf, shelf slope 1, with A = 10^(dB/40) given directly. */
    void setHighShelf (double f0, double sampleRate, double A);
    /** Cookbook low shelf, shelf slope 1, with A = 10^(dB/40) given directly. */
    void setLowShelf (double f0, double sampleRate, double A);
    /** Cookbook peaking EQ with α = sin(w0) / (2 q). */
    void setPeak (double f0, double sampleRate, double q, double A);
    /** b0 = 1, every other coefficient 0; the state is kept. */
    void setPassThrough();

    /** True when the section returns its input exactly: unity gain coefficients (b0 = 1,
        b1 = a1, b2 = a2, as a shelf or peak at 0 dB and the pass-through are) and an empty state. */
    bool isIdentity() const noexcept
    {
        return b0 == 1.0 && b1 == a1 && b2 == a2 && z1[0] == 0.0 && z1[1] == 0.0 && z2[0] == 0.0 && z2[1] == 0.0;
    }

    /** Clears both channels' state. */
    void reset();

    /** Filters one sample of channel c (0 left, 1 right). */
    inline float process (float x, int c) noexcept
    {
        const double in = x;
        const double y = b0 * in + z1[c];
        z1[c] = b1 * in - a1 * y + z2[c];
        z2[c] = b2 * in - a2 * y;
        return static_cast<float> (y);
    }
};
} // namespace kvo
