// The whole main window at the start-up size with two playing decks, painted as the
// screen would: what one frame costs when everything is redrawn.
#include "app/MainComponent.h"
#include "bench/Bench.h"
#include "foundation/Prefs.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
std::shared_ptr<kvo::Track> playingTrack (int index)
{
    auto t = std::make_shared<kvo::Track>();
    const double seconds = 360.0;
    t->sampleRate = 1000.0;
    t->left.assign ((size_t)(seconds * t->sampleRate), 0.0f);
    t->right = t->left;
    t->path = "/bench/track" + std::to_string (index) + ".wav";
    t->title = "Track " + std::to_string (index);
    t->artist = "Bench";
    t->bpm = 124.0 + 2.0 * index;
    t->firstBeat = 0.1;
    t->key = 4 + index;
    t->length = seconds;
    t->secondsPerPoint = 1.0 / 150.0;
    t->waveform.resize ((size_t)(seconds * 150.0));
    for (size_t i = 0; i < t->waveform.size(); ++i)
    {
        const double s = (double)i / 150.0;
        const double kick = std::exp (-std::fmod (s * t->bpm / 60.0, 1.0) * 6.0);
        t->waveform[i].low = (uint8_t)(60.0 + 190.0 * kick);
        t->waveform[i].mid = (uint8_t)(90.0 + 80.0 * std::sin (s * (3.0 + index)));
        t->waveform[i].high = (uint8_t)(40.0 + 60.0 * std::fabs (std::sin (s * 29.0)));
    }
    return t;
}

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
    std::sort (times.begin(), times.end());
    const auto at = (size_t)std::floor (0.95 * (double)(times.size() - 1) + 0.5);
    kvo::bench::report ("window_paint_ms_p95", times[at], "ms");
    main.reset();
}

const kvo::bench::Registration
    registration ("window-paint", "the whole main window at 1500x920 with two playing decks, painted 300 times", windowPaint);
} // namespace
