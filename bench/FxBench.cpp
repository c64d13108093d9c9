#include "bench/Bench.h"
#include "engine/ChannelStrip.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Four channel strips with their EQ and filter engaged and a different beat effect on each,
// the knobs moving every block so that the coefficient recomputation is part of the figure.
KARVELO_BENCH (fx, "channel strips with EQ, filter and a beat effect on: microseconds per 512-sample block, four channels")
{
    constexpr double rate = 48000.0;
    constexpr int n = 512;
    constexpr int blocks = 1000;
    constexpr int sourceBlocks = 64;
    constexpr int rounds = 5;
    const int effects[4] = { 0, 1, 3, 8 }; // echo, reverb, phaser, version echo

    kvo::ChannelControls controls[4];
    kvo::ChannelDSP dsp[4];
    std::vector<float> source[4], left[4], right[4], cueLeft (n), cueRight (n);
    for (int c = 0; c < 4; ++c)
    {
        dsp[c].prepare (rate);
        controls[c].fxType = effects[c];
        controls[c].fxOn = true;
        controls[c].mid = -0.2f;
        controls[c].low = 0.5f;
        left[c].resize (n);
        right[c].resize (n);
        source[c].resize (size_t (n * sourceBlocks));
        for (size_t i = 0; i < source[c].size(); ++i)
            source[c][i] = 0.3f * float (std::sin (0.05 * double (i) * (c + 1)));
    }

    auto runBlock = [&] (int b)
    {
        for (int c = 0; c < 4; ++c)
        {
            const float* from = source[c].data() + (b % sourceBlocks) * n;
            std::copy (from, from + n, left[c].begin());
            std::copy (from, from + n, right[c].begin());
            controls[c].filter = -0.4f + 0.0001f * float (b % 100);
            controls[c].hi = 0.3f - 0.0001f * float (b % 50);
            dsp[c].process (controls[c], left[c].data(), right[c].data(), cueLeft.data(), cueRight.data(), n, 0.5);
        }
    };

    for (int b = 0; b < 200; ++b)
        runBlock (b);

    // The machine may be shared: the figure is the best of five rounds.
    double best = 1e300;
    for (int round = 0; round < rounds; ++round)
    {
        const auto start = kvo::bench::nowMs();
        for (int b = 0; b < blocks; ++b)
            runBlock (b);
        best = std::min (best, kvo::bench::nowMs() - start);
    }

    const double usPerBlock = best * 1000.0 / blocks;
    kvo::bench::report ("fx.strip_block_4ch", usPerBlock, "us");
    kvo::bench::report ("fx.strip_realtime_factor", (n / rate * 1e6) / usPerBlock, "x");
}
