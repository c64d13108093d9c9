// How a figure is printed, and the statistics the subcommands share. Kept apart from the
// program's main so that the tests can check them.
#include "bench/Bench.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kvo::bench
{
static juce::StringArray& missing()
{
    // Names that were reported with no value, built on first use and kept for the whole run.
    static juce::StringArray names;
    return names;
}

juce::String figureLine (const juce::String& name, Figure value, const juce::String& unit)
{
    // An absent, NaN or infinite value gives an empty line, which report counts as missing.
    if (!value.has_value() || !std::isfinite (*value))
        return {};
    char number[32];
    // Six significant digits: 1234.5678 prints as 1234.57.
    std::snprintf (number, sizeof (number), "%.6g", *value);
    return name + " " + juce::String (number) + " " + unit;
}

void report (const juce::String& name, Figure value, const juce::String& unit)
{
    const auto line = figureLine (name, value, unit);
    if (line.isEmpty())
    {
        // A name reported empty more than once is listed only once.
        missing().addIfNotAlreadyThere (name);
        std::fprintf (stderr, "%s: nothing measured\n", name.toRawUTF8());
        return;
    }
    std::printf ("%s\n", line.toRawUTF8());
    std::fflush (stdout);
}

const juce::StringArray& figuresMissing()
{
    return missing();
}

Figure percentile (std::vector<double> v, double p)
{
    v.erase (std::remove_if (v.begin(), v.end(), [] (double x) { return !std::isfinite (x); }), v.end());
    if (v.empty())
        return std::nullopt;
    std::sort (v.begin(), v.end());
    // Nearest rank after rounding, with p clamped to 0..1. For 20 values and p = 0.95, floor(0.95
    // × 19 + 0.5) = 18, so the 19th smallest is returned. The vector is taken by value, so the
    // caller's order is kept.
    const auto at =
        (size_t)std::min<double> ((double)v.size() - 1.0, std::floor (juce::jlimit (0.0, 1.0, p) * (double)(v.size() - 1) + 0.5));
    return v[at];
}

Figure largest (const std::vector<double>& values)
{
    // p = 1 picks the last index, which is the largest finite value.
    return percentile (values, 1.0);
}
} // namespace kvo::bench
