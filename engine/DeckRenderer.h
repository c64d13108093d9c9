#pragma once

#include "engine/Deck.h"

namespace kvo
{
/** Audio thread: renders n samples of deck `deck` playing `track` (null or empty: silence)
    into left/right at the device rate: seek, varispeed with Catmull-Rom reads, tempo and
    nudge, scratch, brake and backspin, reverse and censor, loops, the end of the track, the
    slip shadow, the stem mix and the key-lock shifter; publishes the playhead.

    When `heard` is given, it gets for each output sample the track position (seconds) of
    what that sample lets the listener hear: the playhead, or behind it by the key-lock
    shifter's delay while the shifter works; NaN without a track.

    The caller reads `track` from the deck's liveTrack inside its trackHandoff bracket.
    Never allocates, never locks. */
void renderDeck (Deck& deck, const Track* track, float* left, float* right, int n, double deviceRate,
                 double* heard = nullptr) noexcept;

/** Catmull-Rom read of x at position p, 0 <= p < size - 3 (single precision). */
inline float catmullRom (const float* x, double p) noexcept
{
    const auto i = (size_t)p;
    const auto t = (float)(p - (double)i);
    const float p0 = x[(i > 1 ? i : 1) - 1], p1 = x[i], p2 = x[i + 1], p3 = x[i + 2];
    const float c1 = 0.5f * (p2 - p0);
    const float c2 = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
    const float c3 = 0.5f * (p3 - p0) + 1.5f * (p1 - p2);
    return ((c3 * t + c2) * t + c1) * t + p1;
}
} // namespace kvo
