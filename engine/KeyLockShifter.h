#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace kvo
{
/** A deck's key-lock pitch shifter: two read taps half a grain apart move through a
    delay line at speed (1 - ratio) under complementary Hann windows, so the pitch is
    multiplied by ratio while the tempo stays. Audio thread only after prepare(). */
struct KeyLockShifter
{
    std::vector<float> ringLeft;  ///< circular delay line, left; a power-of-two size
    std::vector<float> ringRight; ///< circular delay line, right
    int mask = 0;                 ///< ring size - 1
    int writePos = 0;             ///< next write index
    double grain = 2000.0;        ///< grain length in samples (0.045 s at the device rate once prepared)
    double phase = 0.0;           ///< read phase, 0 <= phase < 1
    /** The track position (seconds) of each pair in the rings, so that what the shifter
        plays can be told by the position it was read at (the picture follows the sound). */
    std::vector<double> ringPosition;

    /** A tap is heard once its window weighs at least 1/8 (-18 dB): sin^2 (pi phase) >= 1/8
        for a phase within [heardEdge, 1 - heardEdge]. */
    static constexpr double heardEdge = 0.11502619915109316; // asin (sqrt (1/8)) / pi

    /** Ring size for a device rate: the smallest power of two of at least twice the grain plus 8. */
    static int ringSizeFor (double rate);

    /** Sizes and zeroes the rings for the device rate (allocates). */
    void prepare (double rate);

    /** Stores one input pair in the rings. The rings are written on every sample, also
        while the shifter is bypassed, so that engaging it never plays stale audio. */
    inline void write (float left, float right) noexcept
    {
        ringLeft[(size_t)writePos] = left;
        ringRight[(size_t)writePos] = right;
    }

    /** Advances the write position after write() (and shift()). */
    inline void advance() noexcept { writePos = (writePos + 1) & mask; }

    /** Replaces the pair just written with the pitch-shifted output for ratio. */
    inline void shift (double ratio, float& left, float& right) noexcept
    {
        auto c = cursor();
        c.shift (ratio, left, right);
        store (c);
    }

    /** The shifter's running state copied into locals for one block: the deck's loop
        works on it, and store() puts it back. Through the members every sample store
        would have to reload them. Its write(), shift() and advance() do what the
        shifter's own do. */
    struct Cursor
    {
        float* ringLeft;  ///< the shifter's left ring
        float* ringRight; ///< the shifter's right ring
        double* ringPosition; ///< the shifter's position ring
        int mask;         ///< ring size - 1
        int writePos;     ///< next write index
        double grain;     ///< grain length in samples
        double phase;     ///< read phase, 0 <= phase < 1

        /** As KeyLockShifter::write(). */
        inline void write (float left, float right) noexcept
        {
            ringLeft[(size_t)writePos] = left;
            ringRight[(size_t)writePos] = right;
        }

        /** As KeyLockShifter::advance(). */
        inline void advance() noexcept { writePos = (writePos + 1) & mask; }

        /** Notes the track position of the pair written at the write position. */
        inline void writePosition (double seconds) noexcept { ringPosition[(size_t)writePos] = seconds; }

        /** The track position of the newest input the shifted output carries at a heard
            level (after shift(), before advance()): the nearest tap's whose window weighs
            at least 1/8, read at its older sample, so what it names is never ahead of
            what is heard. The taps' delays vary by up to a grain: this is what the
            sound's listener hears of the track now. */
        inline double heardPosition() const noexcept
        {
            double phase2 = phase + 0.5;
            if (phase2 >= 1.0)
                phase2 -= 1.0;
            const bool heard1 = phase >= heardEdge && phase <= 1.0 - heardEdge;
            const bool heard2 = phase2 >= heardEdge && phase2 <= 1.0 - heardEdge;
            const double ph = heard1 && heard2 ? std::min (phase, phase2) : (heard1 ? phase : phase2);
            double d = (double)writePos - (ph * grain + 2.0);
            if (d < 0.0)
                d += (double)(mask + 1);
            return ringPosition[(size_t)((int)d & mask)];
        }

        /** As KeyLockShifter::shift().*/
        inline void shift (double ratio, float& left, float& right) noexcept { shiftBy (phaseStep (ratio), left, right); }

        /** The phase advance per sample for ratio. */
        inline double phaseStep (double ratio) const noexcept { return (1.0 - ratio) / grain; }

        /** shift() with the phase advance of its ratio already computed by phaseStep(). */
        inline void shiftBy (double step, float& left, float& right) noexcept
        {
            // frac() without floor(): the step is far below one grain, so one wrap suffices.
            phase += step;
            if (phase >= 1.0)
                phase -= 1.0;
            else if (phase < 0.0)
                phase += 1.0;
            double phase2 = phase + 0.5;
            if (phase2 >= 1.0)
                phase2 -= 1.0;

            float l1, r1, l2, r2;
            readTap (phase, l1, r1);
            readTap (phase2, l2, r2);
            // The taps are half a grain apart, so cos (2 pi phase2) = -cos (2 pi phase): one
            // cosine gives both Hann windows, and w1 + w2 = 1 holds. The windows are sample
            // gains, so the cosine is taken in single precision (the double one costs about
            // as much as the rest of the deck).
            constexpr double twoPi = 6.283185307179586476925286766559;
            const float c = std::cos ((float)(twoPi * phase));
            const float w1 = 0.5f - 0.5f * c;
            const float w2 = 0.5f + 0.5f * c;
            left = l1 * w1 + l2 * w2;
            right = r1 * w1 + r2 * w2;
        }

        /** The interpolated ring pair ph of a grain behind the write position. */
        inline void readTap (double ph, float& left, float& right) const noexcept
        {
            double d = (double)writePos - (ph * grain + 2.0);
            if (d < 0.0)
                d += (double)(mask + 1);
            const auto k = (int)d;
            const auto frac = (float)(d - (double)k);
            const auto a = (size_t)(k & mask), b = (size_t)((k + 1) & mask);
            left = ringLeft[a] + (ringLeft[b] - ringLeft[a]) * frac;
            right = ringRight[a] + (ringRight[b] - ringRight[a]) * frac;
        }
    };

    /** The running state for one block (only once prepared). */
    Cursor cursor() noexcept { return { ringLeft.data(), ringRight.data(), ringPosition.data(), mask, writePos, grain, phase }; }

    /** Takes back the state a cursor() advanced. */
    void store (const Cursor& c) noexcept
    {
        writePos = c.writePos;
        phase = c.phase;
    }

    /** True once prepare() has sized the rings. */
    bool isPrepared() const noexcept { return !ringLeft.empty(); }
};
} // namespace kvo
