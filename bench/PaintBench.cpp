#include "bench/Bench.h"
#include "decks/WaveView.h"
#include "foundation/LookAndFeel.h"
#include "foundation/Prefs.h"
#include "tests/support/DrawnTrack.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
/** A six-minute analysed track: three-band waveform points at 150 per second, a tempo, a
    key and hot cues; the audio is a token 1 kHz buffer since painting reads only its length. */
std::shared_ptr<kvo::Track> paintTrack (int index)
{
    auto t = kvo::test::drawnTrack (360.0, 120.0 + 4.0 * index, index);
    t->firstBeat = 0.1 * index;
    t->key = 3 * index;
    return t;
}

using kvo::bench::percentile;
} // namespace

namespace kvo::bench
{
/** The whole main window at 1500x920 with two playing decks, painted 300 times. */
void windowPaint();
} // namespace kvo::bench

KARVELO_BENCH (paint, "waveform view (four playing decks, 1000 frames), then the whole main window (two decks, 300 frames)")
{
    theme::LookAndFeel lookAndFeel;
    const bool fourDecks = prefs().fourDecks;
    prefs().fourDecks = true;

    DJEngine engine;
    for (int d = 0; d < 4; ++d)
    {
        auto& deck = engine.decks[d];
        deck.setTrack (paintTrack (d));
        deck.playing.store (true);
        deck.position.store (40.0 + 25.0 * d);
        deck.cuePoint = 38.0 + 25.0 * d;
        for (int c = 0; c < 8; ++c)
            deck.hotCues[c].store (30.0 + 25.0 * d + 2.5 * c);
        deck.loopIn.store (41.0 + 25.0 * d);
        deck.loopOut.store (43.0 + 25.0 * d);
        deck.loopActive.store (d % 2 == 0);
    }

    // The band the main layout gives the view in a 1500 x 920 window.
    WaveView view (engine);
    view.setSize (1484, 65);
    juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true, juce::SoftwareImageType());

    std::vector<double> times;
    times.reserve (1000);
    for (int frame = 0; frame < 1010; ++frame)
    {
        for (int d = 0; d < 4; ++d)
            engine.decks[d].position.store (40.0 + 25.0 * d + frame * 0.033);
        const double start = kvo::bench::nowMs();
        {
            juce::Graphics g (image);
            view.paintEntireComponent (g, true);
        }
        if (frame >= 10) // the first frames warm the glyph cache
            times.push_back (kvo::bench::nowMs() - start);
    }
    prefs().fourDecks = fourDecks;

    kvo::bench::report ("waveform_paint_ms_p50", percentile (times, 0.50), "ms");
    kvo::bench::report ("waveform_paint_ms_p95", percentile (times, 0.95), "ms");
    kvo::bench::windowPaint();
}
