/*
 * Times the library panel on a generated collection. It measures filtering per keystroke over 50
 * 000 added items under four sort columns, and the longest message-thread stall while 50 000 scan
 * results merge. It also measures filtering with a Prepare list of 20 000 unreachable paths
 * selected, and a scan plus merge of 10 000 placeholder files. The panel's own background reload
 * is drained first, so its replacement of the items cannot land on top of the added ones. A fixed
 * seed makes the collection the same on every run.
 */
#include "Bench.h"

#include "library/Library.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

KARVELO_BENCH (filter, "library search per keystroke over 50 000 items; sliced merge of 50 000 scan results; "
                       "Prepare list of 20 000 missing paths; scan of 10 000 files")
{
    TrackLoader loader;
    TrackCache cache;
    Library library (loader, cache);
    // The panel's own reload reads in the background and replaces the items when done.
    while (library.reloadPending())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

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
        // BPM from 80.00 to 169.99 in steps of 0.01.
        it.bpm = 80.0 + (double) (rng() % 9000) / 100.0;
        // Keys from -1 to 23.
        it.key = (int) (rng() % 25) - 1;
        library.addItem (it);
    }

    // Typing "deep 12", then deleting it, with a few sort columns; each keystroke rebuilds the rows.
    const juce::String typed = "deep 12";
    std::vector<double> times;
    for (int column : { 1, 2, 3, 4 })
    {
        // The second argument is false only for column 3.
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
    // Of the 56 times, the value at sorted index floor(0.95 × 55 + 0.5) = 52.
    kvo::bench::report ("filter_keystroke_ms_p95", kvo::bench::percentile (times, 0.95), "ms");

    // The largest single message-thread callback while a scan's 50 000 results merge into
    // these 50 000 items (sorted by title).
    {
        std::vector<Library::Item> found;
        for (int i = 0; i < 50000; ++i)
        {
            Library::Res r;
            r.file = juce::File ("/music/scan/" + juce::String (i % 50) + "/Artist " + juce::String ((int) (rng() % 3000)) + " - "
                                 + word() + " " + word() + " " + juce::String (i) + ".mp3");
            // About half the results have no BPM (0.0).
            r.bpm = (rng() % 2) == 0 ? 0.0 : 80.0 + (double) (rng() % 9000) / 100.0;
            r.key = (int) (rng() % 25) - 1;
            found.push_back (Library::itemFromScan (r)); // made on the scan thread in the program
        }
        // An empty search and column 1, ascending, so the merge is measured unfiltered.
        library.searchBox.setText ({}, false);
        library.sortOrderChanged (1, true);
        // A thread posts a ping whenever the last one arrived; the longest a ping waits is
        // the longest the message thread was held by something else.
        double longest = 0.0;
        // arrived starts true so that the first ping is posted at once. After that, a ping is
        // posted only when the previous one has run, so at most one is in flight.
        std::atomic<bool> pinging { true }, arrived { true };
        std::thread pinger ([&] {
            while (pinging)
            {
                if (arrived.exchange (false))
                {
                    const double posted = kvo::bench::nowMs();
                    // posted is captured by value. longest and arrived are captured by reference,
                    // so they must outlive every posted callback.
                    juce::MessageManager::callAsync ([&longest, &arrived, posted] {
                        longest = std::max (longest, kvo::bench::nowMs() - posted);
                        arrived = true;
                    });
                }
                // Polling every 200 µs bounds how late a ping can be posted after the last one
                // arrived.
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        });
        library.mergeFound (std::move (found), &Library::completeFromScan);
        // Merging proceeds only while messages are dispatched, so the loop pumps them until it is
        // done.
        while (library.mergePending())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        pinging = false;
        pinger.join();
        // The last posted ping still refers to longest and arrived. It has to run before they
        // leave scope.
        while (! arrived)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        kvo::bench::report ("scan_merge_max_callback_ms", longest, "ms");
    }

    // Keystrokes in a Prepare list of 20 000 paths that name no file (a drive that is gone).
    {
        library.prepareList.clear();
        for (int i = 0; i < 20000; ++i)
            library.prepareList.push_back ("/media/dj/GONE/Set " + juce::String (i % 40) + "/" + word() + " " + juce::String (i) + ".mp3");
        // The sidebar row whose source type is 8 is selected; if there are several, the last one
        // wins.
        for (size_t row = 0; row < library.sources.size(); ++row)
            if (library.sources[row].type == 8)
                library.sidebar.selectRow ((int) row);
        std::vector<double> missing;
        for (int n = 1; n <= typed.length(); ++n)
            for (auto text : { typed.substring (0, n), typed.substring (0, typed.length() - n) })
            {
                library.searchBox.setText (text, false);
                const double t0 = kvo::bench::nowMs();
                library.applyFilter();
                missing.push_back (kvo::bench::nowMs() - t0);
            }
        kvo::bench::report ("filter_keystroke_ms_p95_missing_paths", kvo::bench::percentile (missing, 0.95), "ms");
        library.prepareList.clear();
        // Row 0 is selected again once the list is cleared.
        library.sidebar.selectRow (0);
    }

    const auto root = kvo::bench::scratchFolder().getChildFile ("scan");
    for (int i = 0; i < 10000; ++i)
    {
        const auto f = root.getChildFile ("d" + juce::String (i % 50) + "/sub" + juce::String (i % 7) + "/Artist - Song "
                                          + juce::String (i) + (i % 2 ? ".mp3" : ".WAV"));
        f.getParentDirectory().createDirectory();
        // Files in 50 × 7 folders, half .mp3 and half upper-case .WAV, holding text rather than
        // audio.
        f.replaceWithText ("not really audio");
    }
    const double t0 = kvo::bench::nowMs();
    // The stop callback always returns false, so the scan runs to the end. The timing covers both
    // the scan and the merge.
    const auto results = Library::scanFolder (root, [] { return false; });
    library.mergeScan (results);
    kvo::bench::report ("scan_10000_files_ms", kvo::bench::nowMs() - t0, "ms");
}
