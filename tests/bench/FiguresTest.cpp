// How the benchmark prints its figures: a figure of nothing (no sample, a failed step) must
// never print a number that could pass a goal.
#include "bench/Bench.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using kvo::bench::Figure;

// An empty figure (no value, NaN or infinity) must give an empty line, never a number; zero and
// negative values are real figures and print as name, value and unit, separated by spaces.
TEST (BenchFigures, AFigureOfNothingPrintsNoNumber)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* what;
        Figure value;
        const char* line;
    };
    const Case cases[] = {
        { "nothing", std::nullopt, "" },
        { "not a number", nan, "" },
        { "infinite", inf, "" },
        { "zero", 0.0, "lag_ms_p99 0 ms" },
        { "a value", 23.71, "lag_ms_p99 23.71 ms" },
        { "a negative value", -0.17, "lag_ms_p99 -0.17 ms" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (kvo::bench::figureLine ("lag_ms_p99", c.value, "ms"), juce::String (c.line)) << c.what;
}

// Nearest rank over the sorted values with NaN dropped: of 1..100 at 0.99 the rank is 99, so 99;
// {3, 1, 2} sorts to a median of 2; {3, NaN, 9, 1} at 1.0 gives 9; an empty or all-NaN list gives
// no figure.
TEST (BenchFigures, PercentilesOfNothingAreNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> hundred;
    for (int i = 1; i <= 100; ++i)
        hundred.push_back (i);
    struct Case
    {
        const char* what;
        std::vector<double> values;
        double p;
        Figure expected;
    };
    const Case cases[] = {
        { "no value", {}, 0.99, std::nullopt },
        { "no value, the median", {}, 0.5, std::nullopt },
        { "only values that are no number", { nan, nan }, 0.5, std::nullopt },
        { "one value", { 7.0 }, 0.99, 7.0 },
        { "the median, unsorted", { 3.0, 1.0, 2.0 }, 0.5, 2.0 },
        { "p99 of 1..100 (nearest rank)", hundred, 0.99, 99.0 },
        { "the largest", { 3.0, nan, 9.0, 1.0 }, 1.0, 9.0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (kvo::bench::percentile (c.values, c.p), c.expected) << c.what;
    EXPECT_EQ (kvo::bench::largest ({}), std::nullopt);
}

// The first report has no figure, so only the second line reaches standard output, and only the
// first name is listed by figuresMissing.
TEST (BenchFigures, AReportOfNothingPrintsNoFigureAndIsRemembered)
{
    testing::internal::CaptureStdout();
    kvo::bench::report ("record_movie_1080p30_av_lag_ms_p99", kvo::bench::percentile ({}, 0.99), "ms");
    kvo::bench::report ("record_movie_1080p30_repeat_pct", 0.5, "%");
    const auto printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ (printed, "record_movie_1080p30_repeat_pct 0.5 %\n");
    EXPECT_TRUE (kvo::bench::figuresMissing().contains ("record_movie_1080p30_av_lag_ms_p99"));
    EXPECT_FALSE (kvo::bench::figuresMissing().contains ("record_movie_1080p30_repeat_pct"));
}
