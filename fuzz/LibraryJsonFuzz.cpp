// libFuzzer target for the reader of library.json (built and run by `make fuzz`).
// Any input must be read without a crash, a hang or undefined behaviour, and what the
// cache then writes must read back.
#include "PooledStrings.h"
#include "tracks/TrackCache.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The cache reads library.json when it is built: never the real one.
    static char home[] = "/tmp/karvelo-fuzz-home-XXXXXX";
    if (mkdtemp (home) != nullptr)
    {
        setenv ("HOME", home, 1);
        std::atexit ([] { std::filesystem::remove_all (home); });
    }
    unsetenv ("XDG_CONFIG_HOME");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const ClearPooledStrings clear;
    static TrackCache cache;
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), static_cast<int> (size));
    if (cache.readJson (text))
    {
        const auto written = cache.toJson();
        TrackCache::Entry unused;
        (void)cache.get (text, unused);
        const auto count = cache.entries.size();
        if (!cache.readJson (written) || cache.entries.size() > count)
            abort();
    }
    return 0;
}
