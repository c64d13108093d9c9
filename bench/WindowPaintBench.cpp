// The whole main window at the start-up size with two playing decks, painted as the
// screen would: what one frame costs when everything is redrawn.
#include "app/MainComponent.h"
#include "bench/Bench.h"
#include "foundation/Prefs.h"
#include "tests/support/DrawnTrack.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
std::shared_ptr<kvo::Track> playingTrack (int index)
{
    return kvo::test::benchNamed (kvo::test::drawnTrack (360.0, 124.0 + 2.0 * index, index), index, 0.1);
}

} // namespace

namespace kvo::bench
{
void windowPaint()
{
    auto main = std::make_unique<MainComponent>();
    main->stopTimer();
    for (int d = 0; d < 2; ++d)
    {
        auto& deck = main->engine.decks[d];
        deck.setTrack (playingTrack (d));
        deck.playing.store (true);
    }
    main->masterHold[0] = main->masterHold[1] = 0.6f;
    main->toast ("AUTOMIX ON");

    juce::Image frame (juce::Image::ARGB, 1500, 920, true);
    std::vector<double> times;
    for (int i = 0; i < 300; ++i)
    {
        // The playheads move as they would between two frames at 60 fps.
        for (int d = 0; d < 2; ++d)
            main->engine.decks[d].position.store (30.0 + 20.0 * d + i / 60.0);
        const double t0 = kvo::bench::nowMs();
        {
            juce::Graphics g (frame);
            main->paintEntireComponent (g, true);
        }
        const double t1 = kvo::bench::nowMs();
        if (i >= 20)
            times.push_back (t1 - t0);
    }
    kvo::bench::report ("window_paint_ms_p95", kvo::bench::percentile (times, 0.95), "ms");
    main.reset();
}
} // namespace kvo::bench
