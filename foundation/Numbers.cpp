/*
 * Reads numbers, whole numbers and truth values from untrusted file text and parsed JSON values,
 * returning nothing when the input holds no number, is not finite or falls outside the caller's
 * bounds. Text is first trimmed by skipLead, then checked by startsNumber, and only then handed to
 * std::from_chars. The juce::String and var readers route into the string_view readers, so every
 * text path keeps the same rules; saturatingInt is the one reader that clamps instead of refusing.
 */
#include "foundation/Numbers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace kvo::num
{
namespace
{
// Gives an empty view for a "+" followed by "-", which startsNumber then rejects.
std::string_view skipLead (std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i < text.size() && text[i] == '+')
    {
        ++i;
        // One sign only: "+-1" is no number.
        if (i < text.size() && text[i] == '-')
            return {};
    }
    return text.substr (i);
}

bool startsNumber (std::string_view s)
{
    // from_chars would also read "nan" and "inf"; a number starts with a digit, a point
    // or a minus sign followed by one of those.
    if (s.empty())
        return false;
    // A lone minus, or a minus before a letter, is no number, so "-inf" is refused like "inf".
    size_t i = s[0] == '-' ? 1 : 0;
    return i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.');
}

std::string_view utf8 (const juce::String& text)
{
    // The view borrows the string's own bytes, so the text must outlive it, as it does in the
    // wrappers below.
    const auto* p = text.toRawUTF8();
    return { p, std::strlen (p) };
}
} // namespace

std::optional<double> parseDouble (std::string_view text, double lo, double hi)
{
    const auto s = skipLead (text);
    if (!startsNumber (s))
        return std::nullopt;
    double value = 0.0;
    // An out-of-range literal such as "1e400" sets ec, and trailing text stops the read without
    // error.
    const auto [end, ec] = std::from_chars (s.data(), s.data() + s.size(), value, std::chars_format::general);
    if (ec != std::errc() || end == s.data() || !std::isfinite (value) || value < lo || value > hi)
        return std::nullopt;
    return value;
}

std::optional<long long> parseInt (std::string_view text, long long lo, long long hi)
{
    const auto s = skipLead (text);
    if (!startsNumber (s))
        return std::nullopt;
    long long value = 0;
    // Base 10 stops at a point, so "12.5" reads as 12.
    const auto [end, ec] = std::from_chars (s.data(), s.data() + s.size(), value, 10);
    if (ec != std::errc() || end == s.data() || value < lo || value > hi)
        return std::nullopt;
    return value;
}

int saturatingInt (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';
    if (negative)
        ++p;
    juce::int64 value = 0;
    // Capping the running value at INT_MAX + 1 keeps int64 from overflowing on long runs;
    // "99999999999" stops at 2147483648 and is clamped to INT_MAX, while "-2147483648" lands
    // exactly on INT_MIN.
    for (auto c = *p; c >= '0' && c <= '9'; c = *++p)
        value = std::min<juce::int64> (value * 10 + (c - '0'), juce::int64 (std::numeric_limits<int>::max()) + 1);
    value = negative ? -value : value;
    return (int) juce::jlimit<juce::int64> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), value);
}

std::optional<double> parseDouble (const juce::String& text, double lo, double hi)
{
    return parseDouble (utf8 (text), lo, hi);
}

std::optional<long long> parseInt (const juce::String& text, long long lo, long long hi)
{
    return parseInt (utf8 (text), lo, hi);
}

std::optional<double> fromVar (const juce::var& v, double lo, double hi)
{
    double d = 0.0;
    if (v.isInt())
        d = (double) (int) v;
    else if (v.isInt64())
        d = (double) (juce::int64) v;
    else if (v.isDouble())
        d = (double) v;
    else if (v.isString())
        return parseDouble (v.toString(), lo, hi);
    else
        return std::nullopt;
    if (!std::isfinite (d) || d < lo || d > hi)
        return std::nullopt;
    return d;
}

std::optional<long long> intFromVar (const juce::var& v, long long lo, long long hi)
{
    if (v.isInt() || v.isInt64())
    {
        const auto i = (juce::int64) v;
        if (i < lo || i > hi)
            return std::nullopt;
        return (long long) i;
    }
    if (v.isString())
        return parseInt (v.toString(), lo, hi);
    if (v.isDouble())
    {
        const auto d = (double) v;
        // A double must hold a whole value: 3.0 gives 3, while 3.5 gives nothing.
        if (!std::isfinite (d) || d != std::floor (d) || d < (double) lo || d > (double) hi)
            return std::nullopt;
        return (long long) d;
    }
    return std::nullopt;
}

std::optional<bool> boolFromVar (const juce::var& v)
{
    if (v.isBool())
        return (bool) v;
    if (v.isInt() || v.isInt64() || v.isDouble())
    {
        // The wide bounds admit every finite number and refuse NaN and infinities.
        const auto d = fromVar (v, -1.0e300, 1.0e300);
        return d ? std::optional<bool> (*d != 0.0) : std::nullopt;
    }
    if (v.isString())
    {
        const auto s = v.toString().trim();
        if (s.equalsIgnoreCase ("true"))
            return true;
        if (s.equalsIgnoreCase ("false"))
            return false;
        // Trailing text is ignored, so "1.5" reads as 1 and gives true; "yes" gives nothing.
        if (const auto i = parseInt (s, LLONG_MIN, LLONG_MAX))
            return *i != 0;
    }
    return std::nullopt;
}
} // namespace kvo::num
