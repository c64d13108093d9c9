#pragma once

#include <functional>
#include <optional>
#include <vector>
#include <juce_core/juce_core.h>

/** karvelo-bench: each subcommand measures one area and prints one figure per line
    as "name value unit". Subcommands register themselves at static-initialisation time. */
namespace kvo::bench
{
/** A measured value; empty when nothing was measured (no sample, a step that failed). */
using Figure = std::optional<double>;

/** The line that reports a figure: "name value unit", or empty when the figure holds
    nothing or no finite number (a figure of nothing must never read as a pass). */
juce::String figureLine (const juce::String& name, Figure value, const juce::String& unit);
/** Prints figureLine on the standard output; a figure that measured nothing prints no
    figure, says so on the standard error and makes the run end with a failing status. */
void report (const juce::String& name, Figure value, const juce::String& unit);
/** The figures reported so far that measured nothing. */
const juce::StringArray& figuresMissing();

/** Milliseconds since an arbitrary point, high resolution. */
double nowMs();
/** Milliseconds of processor time the calling thread has used: a step that took long on the
    clock but little here waited (for another thread, or for a core on a busy machine). */
double threadCpuMs();

/** The value at fraction p (0..1) of the sorted values (nearest rank); empty when there
    are none. */
Figure percentile (std::vector<double> values, double p);
/** The largest value; empty when there are none. */
Figure largest (const std::vector<double>& values);

/** Runs the message loop for ms as the application's own loop runs: asleep until a message
    or a window event comes. (JUCE's runDispatchLoopUntil wakes every millisecond to look,
    which costs the process a share of a core that the program itself never spends.) */
void runMessageLoop (int ms);
/** The same until `done` holds, looked at after every message. */
void runMessageLoopUntil (const std::function<bool()>& done);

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
    "VmHWM": the peak), in MB; empty when it cannot be read. */
Figure memoryMb (const char* field);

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
