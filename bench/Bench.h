#pragma once

#include <functional>
#include <vector>
#include <juce_core/juce_core.h>

/** karvelo-bench: each subcommand measures one area and prints one figure per line
    as "name value unit". Subcommands register themselves at static-initialisation time. */
namespace kvo::bench
{
/** Prints one figure: "name value unit". */
void report (const juce::String& name, double value, const juce::String& unit);

/** Milliseconds since an arbitrary point, high resolution. */
double nowMs();

/** The value at fraction p (0..1) of the sorted values (nearest rank); 0 when there are none. */
double percentile (std::vector<double> values, double p);

/** The command-line arguments that name no subcommand (for example a file to measure),
    as absolute paths when they name something relative to the working folder. */
const juce::StringArray& arguments();
/** A folder under the system temp folder for this run, deleted at exit. */
juce::File scratchFolder();

/** True when the program runs on an X display (the window benchmarks need one). The
    window manager's atoms are made on it before any subcommand runs: JUCE looks them up
    once, when the first component is made, whichever subcommand makes it. */
bool hasDisplay();

/** A memory figure of this process from /proc/self/status ("VmRSS": resident now,
    "VmHWM": the peak), in MB; -1 when it cannot be read. */
double memoryMb (const char* field);

/** Lowers the peak ("VmHWM") to what the process holds now, so that the next peak read
    belongs to the work done after this call. */
void resetPeakMemory();

struct Registration
{
    Registration (const char* name, const char* description, std::function<void()> run);
};
} // namespace kvo::bench

#define KARVELO_BENCH(id, description) \
    static void bench_##id(); \
    static kvo::bench::Registration bench_registration_##id (#id, description, bench_##id); \
    static void bench_##id()
