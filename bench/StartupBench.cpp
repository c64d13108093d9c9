/*
 * Times building and then destroying the main component, reported in milliseconds.
 */
#include "app/MainComponent.h"
#include "bench/Bench.h"

KARVELO_BENCH (startup, "time to build the main component")
{
    const auto start = kvo::bench::nowMs();
    {
        // The braces destroy it before the clock is read, so teardown counts too.
        MainComponent main;
    }
    kvo::bench::report ("startup.main_component", kvo::bench::nowMs() - start, "ms");
}
