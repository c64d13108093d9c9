/*
 * Times loading one file onto deck 0 of a full main component three times, each run lasting until
 * the deck panel stops loading and a new track pointer is published. It then times the loader's
 * callback alone three times, and reports each set's median plus the fastest full load.
 */
#include "app/MainComponent.h"
#include "bench/Bench.h"
#include "bench/BenchAudio.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

KARVELO_BENCH (load, "deck load flow (decode, analysis, publish) of a 5-minute MP3, or of the file given after it (ms)")
{
    const auto file = kvo::bench::arguments().isEmpty() ? kvo::bench::fiveMinuteMp3() : juce::File (kvo::bench::arguments()[0]);
    if (!file.existsAsFile())
    {
        std::fprintf (stderr, "load: no file to load\n");
        return;
    }

    MainComponent main;
    auto& deck = main.engine.decks[0];
    std::vector<double> runs;
    for (int run = 0; run < 3; ++run)
    {
        // Every run loads the same file, so this tells a newly published track from the previous
        // run's.
        const auto before = std::atomic_load (&deck.track);
        const auto start = kvo::bench::nowMs();
        main.loadTrack (file, 0);
        // Playable: the completion has published the new track to the deck.
        while (main.deckPanels[0].loading && kvo::bench::nowMs() - start < 120000.0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        const auto now = std::atomic_load (&deck.track);
        if (now == nullptr || now == before)
        {
            std::fprintf (stderr, "load: the file did not reach the deck\n");
            return;
        }
        runs.push_back (kvo::bench::nowMs() - start);
    }
    // The loader alone, for comparison: what the flow adds on the message thread.
    std::vector<double> decodes;
    for (int run = 0; run < 3; ++run)
    {
        bool done = false;
        const auto start = kvo::bench::nowMs();
        // The callback's track and message are ignored; only its arrival ends the wait.
        main.loader.load (file, [&done] (std::shared_ptr<kvo::Track>, juce::String) { done = true; });
        while (!done && kvo::bench::nowMs() - start < 120000.0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        decodes.push_back (kvo::bench::nowMs() - start);
    }
    std::sort (decodes.begin(), decodes.end());
    // With three sorted runs, index 1 is the median: 410, 380, 395 sorts to 380, 395, 410 and
    // reports 395.
    kvo::bench::report ("load.decode_and_analysis_only_ms", decodes[1], "ms");
    std::sort (runs.begin(), runs.end());
    kvo::bench::report ("load_to_playable_ms", runs[1], "ms");
    kvo::bench::report ("load_to_playable_ms.best", runs[0], "ms");
}
