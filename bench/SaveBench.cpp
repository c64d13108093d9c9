#include "app/MainComponent.h"
#include "bench/Bench.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"

// The periodic session save as the message thread pays for it, and, for comparison, the
// same text written, synced and renamed where the call waits for the disk.
KARVELO_BENCH (saves, "message-thread time of the session save, and of a write that waits for the disk")
{
    constexpr int rounds = 200;
    MainComponent main;
    kvo::safefile::waitForSaves (10000);
    std::vector<double> queued, waited;
    const auto session = kvo::paths::dataFile ("session.json");
    for (int i = 0; i < rounds; ++i)
    {
        auto start = kvo::bench::nowMs();
        main.saveSession();
        queued.push_back (kvo::bench::nowMs() - start);
        kvo::safefile::waitForSaves (10000); // one save at a time, as the autosave comes

        const auto text = session.loadFileAsString();
        start = kvo::bench::nowMs();
        kvo::safefile::writeText (kvo::bench::scratchFolder().getChildFile ("session.json"), text);
        waited.push_back (kvo::bench::nowMs() - start);
    }
    kvo::bench::report ("saves.session_message_thread_p50", kvo::bench::percentile (queued, 0.5), "ms");
    kvo::bench::report ("saves.session_message_thread_max", kvo::bench::percentile (queued, 1.0), "ms");
    kvo::bench::report ("saves.session_write_and_sync_p50", kvo::bench::percentile (waited, 0.5), "ms");
    kvo::bench::report ("saves.session_write_and_sync_max", kvo::bench::percentile (waited, 1.0), "ms");
}
