/*
 * Checks the number readers in kvo::num against texts and JSON values. Each reader gives back the
 * parsed value, or std::nullopt where a plain conversion would wrap, overflow to infinity, give
 * NaN or fall outside the bounds. parseDouble and parseInt read text between a lower and an upper
 * bound, and fromVar, intFromVar and boolFromVar read a juce::var. Every table case streams its
 * text into the failure message, so a failing row names itself.
 */
#include "foundation/Numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// A finite bound that leaves almost any real value in range; 1e400 lies beyond the range of a
// double, so it still fails.
constexpr double big = 1.0e300;
}

TEST (Numbers, DecimalTextIsReadOnlyWhenFiniteAndInRange)
{
    struct Case
    {
        const char* text;
        std::optional<double> expected;
    };
    // Leading spaces or a tab and one sign are accepted, and reading stops at the first character
    // that cannot continue the number, so "12abc" gives 12 and "0x10" gives 0; NaN, infinities,
    // exponents past the double range and doubled signs give no value.
    const Case cases[] = {
        { "124.00", 124.0 },
        { " 124.5", 124.5 },
        { "\t+3.25", 3.25 },
        { "-0.5", -0.5 },
        { ".5", 0.5 },
        { "1e3", 1000.0 },
        { "12abc", 12.0 }, // trailing text is ignored, as our formats always did
        { "", std::nullopt },
        { "   ", std::nullopt },
        { "abc", std::nullopt },
        { "nan", std::nullopt },
        { "-nan", std::nullopt },
        { "inf", std::nullopt },
        { "-infinity", std::nullopt },
        { "1e400", std::nullopt },
        { "-1e400", std::nullopt },
        { "88888888E8888776575664.888888888888888", std::nullopt },
        { "1E99999999999", std::nullopt },
        { "++1", std::nullopt },
        { "+-1", std::nullopt },
        { "0x10", 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (kvo::num::parseDouble (std::string_view (c.text), -big, big), c.expected) << c.text;

    // Bounds refuse and never clamp: 999.5 is above 999 and -1 is below 0, so both give no value.
    EXPECT_EQ (kvo::num::parseDouble (std::string_view ("999.5"), 0.0, 999.0), std::nullopt);
    EXPECT_EQ (kvo::num::parseDouble (std::string_view ("-1"), 0.0, 999.0), std::nullopt);
    // The juce::String overload reads by the same rules as the string_view one.
    EXPECT_EQ (kvo::num::parseDouble (juce::String ("42"), 0.0, 999.0), 42.0);
}

TEST (Numbers, WholeNumbersNeverWrap)
{
    // The int limits are passed as bounds, so the edges are exact: -2147483648 and 2147483647
    // read, and one past either gives no value.
    const auto maxI = std::numeric_limits<int>::max();
    const auto minI = std::numeric_limits<int>::min();
    struct Case
    {
        const char* text;
        std::optional<long long> expected;
    };
    // "4294967297" is 2^32 + 1, which a 32-bit wrap would turn into 1; here it gives nullopt, and
    // "3.9" is cut at the point to 3.
    const Case cases[] = {
        { "7", 7 },
        { " +7", 7 },
        { "-2147483648", minI },
        { "2147483647", maxI },
        { "2147483648", std::nullopt },
        { "4294967297", std::nullopt },
        { "-2147483649", std::nullopt },
        { "99999999999999999999999", std::nullopt },
        { "3.9", 3 },
        { "x1", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (kvo::num::parseInt (std::string_view (c.text), minI, maxI), c.expected) << c.text;
}

TEST (Numbers, JsonValuesNeverGoThroughJucesConversions)
{
    using kvo::num::boolFromVar;
    using kvo::num::fromVar;
    using kvo::num::intFromVar;

    // Int, int64 and double vars and numeric strings read as numbers, while booleans, void and
    // arrays are refused, and so is 5 outside 0..4.
    EXPECT_EQ (fromVar (juce::var (3), -big, big), 3.0);
    EXPECT_EQ (fromVar (juce::var ((juce::int64)1 << 40), -big, big), (double)((juce::int64)1 << 40));
    EXPECT_EQ (fromVar (juce::var (2.5), -big, big), 2.5);
    EXPECT_EQ (fromVar (juce::var ("128"), -big, big), 128.0);
    EXPECT_EQ (fromVar (juce::var ("88888888E8888776575664.8"), -big, big), std::nullopt);
    EXPECT_EQ (fromVar (juce::var (std::numeric_limits<double>::quiet_NaN()), -big, big), std::nullopt);
    EXPECT_EQ (fromVar (juce::var (std::numeric_limits<double>::infinity()), -big, big), std::nullopt);
    EXPECT_EQ (fromVar (juce::var (true), -big, big), std::nullopt);
    EXPECT_EQ (fromVar (juce::var(), -big, big), std::nullopt);
    EXPECT_EQ (fromVar (juce::var (juce::Array<juce::var> { 1 }), -big, big), std::nullopt);
    EXPECT_EQ (fromVar (juce::var (5), 0.0, 4.0), std::nullopt);

    // intFromVar wants a whole value in bounds: 4.0 passes, 4.5 is refused rather than truncated,
    // and 2^32 + 1 is refused both as text and as int64.
    EXPECT_EQ (intFromVar (juce::var (4.0), 0, 7), 4);
    EXPECT_EQ (intFromVar (juce::var (4.5), 0, 7), std::nullopt);
    EXPECT_EQ (intFromVar (juce::var ("4294967297"), 0, 7), std::nullopt);
    EXPECT_EQ (intFromVar (juce::var ((juce::int64)4294967297LL), 0, 7), std::nullopt);
    EXPECT_EQ (intFromVar (juce::var (1e300), 0, 7), std::nullopt);

    // Booleans, numbers and the texts shown map to true or false; an unknown word or an
    // overflowing number text gives no value.
    EXPECT_EQ (boolFromVar (juce::var (true)), true);
    EXPECT_EQ (boolFromVar (juce::var (0)), false);
    EXPECT_EQ (boolFromVar (juce::var ("true")), true);
    EXPECT_EQ (boolFromVar (juce::var ("0")), false);
    EXPECT_EQ (boolFromVar (juce::var ("88888888888888888888888")), std::nullopt);
    EXPECT_EQ (boolFromVar (juce::var ("yes")), std::nullopt);
    EXPECT_EQ (boolFromVar (juce::var()), std::nullopt);
}
