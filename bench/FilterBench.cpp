#include "Bench.h"

#include "library/Library.h"

#include <algorithm>
#include <random>

KARVELO_BENCH (filter, "library search per keystroke over 50 000 items; scan of 10 000 files")
{
    TrackLoader loader;
    TrackCache cache;
    Library library (loader, cache);

    std::mt19937 rng (7);
    const char* words[] = { "love", "night", "fire", "dance", "summer", "deep", "house", "remix", "original", "club" };
    auto word = [&] { return juce::String (words[rng() % 10]); };
    for (int i = 0; i < 50000; ++i)
    {
        Library::Item it;
        it.path = "/music/" + juce::String (i) + ".mp3";
        it.file = juce::File (it.path);
        it.title = word() + " " + word() + " " + juce::String (i);
        it.artist = "Artist " + juce::String ((int) (rng() % 3000));
        it.album = word() + " album";
        it.bpm = 80.0 + (double) (rng() % 9000) / 100.0;
        it.key = (int) (rng() % 25) - 1;
        library.addItem (it);
    }

    // Typing "deep 12", then deleting it, with a few sort columns; each keystroke rebuilds the rows.
    const juce::String typed = "deep 12";
    std::vector<double> times;
    for (int column : { 1, 2, 3, 4 })
    {
        library.sortOrderChanged (column, column != 3);
        for (int n = 1; n <= typed.length(); ++n)
            for (auto text : { typed.substring (0, n), typed.substring (0, typed.length() - n) })
            {
                library.searchBox.setText (text, false);
                const double t0 = kvo::bench::nowMs();
                library.applyFilter();
                times.push_back (kvo::bench::nowMs() - t0);
            }
    }
    std::sort (times.begin(), times.end());
    kvo::bench::report ("filter_keystroke_ms_p95", times[(size_t) ((double) times.size() * 0.95)], "ms");

    const auto root = kvo::bench::scratchFolder().getChildFile ("scan");
    for (int i = 0; i < 10000; ++i)
    {
        const auto f = root.getChildFile ("d" + juce::String (i % 50) + "/sub" + juce::String (i % 7) + "/Artist - Song "
                                          + juce::String (i) + (i % 2 ? ".mp3" : ".WAV"));
        f.getParentDirectory().createDirectory();
        f.replaceWithText ("not really audio");
    }
    const double t0 = kvo::bench::nowMs();
    const auto results = Library::scanFolder (root, [] { return false; });
    library.mergeScan (results);
    kvo::bench::report ("scan_10000_files_ms", kvo::bench::nowMs() - t0, "ms");
}
