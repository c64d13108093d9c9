/*
 * Sizes the rings to a power of two, so that mask wraps indices, and resets the shifter's running
 * state.
 */
#include "engine/KeyLockShifter.h"

#include <algorithm>

namespace kvo
{
int KeyLockShifter::ringSizeFor (double rate)
{
    // At 48000 Hz: grain 2160 samples, needed 4328, so the ring holds 8192.
    const auto needed = 2 * (int)(0.045 * rate) + 8;
    int size = 1;
    while (size < needed)
        size *= 2;
    return size;
}

void KeyLockShifter::prepare (double rate)
{
    const auto size = ringSizeFor (rate);
    ringLeft.assign ((size_t)size, 0.0f);
    ringRight.assign ((size_t)size, 0.0f);
    ringPosition.assign ((size_t)size, 0.0);
    mask = size - 1;
    writePos = 0;
    grain = 0.045 * rate;
    phase = 0.0;
}
} // namespace kvo
