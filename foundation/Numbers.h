#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string_view>

/** The one reader of numbers that come from files: ours (which may have been damaged or
    edited by hand) and everyone else's.

    JUCE's own conversions are not fit for untrusted text: String::getIntValue wraps or
    overflows on long digit runs, getDoubleValue accepts "nan", "inf" and "1e400", and
    juce::var turns a string into a number through the same routines, whose exponent
    arithmetic overflows an int on inputs such as "8E8888776575664". These functions read
    with std::from_chars instead and give a value only when it is finite and in range. */
namespace kvo::num
{
/** Reads a decimal number: leading spaces and tabs and one optional "+" are skipped, then
    the longest number std::from_chars accepts (digits, a fraction, an exponent; "nan" and
    "inf" are refused). Trailing text after the number is ignored, as the readers of our
    formats have always done. Gives nothing when no number is there, or it is not finite,
    or it lies outside [lo, hi]. */
std::optional<double> parseDouble (std::string_view text, double lo, double hi);

/** Reads a whole decimal number the same way (no fraction, no exponent), nothing when it
    does not fit [lo, hi]. */
std::optional<long long> parseInt (std::string_view text, long long lo, long long hi);

/** Reads the leading whole number of a text (leading white space, an optional "-", digits;
    no digits read 0), saturating at the limits of int instead of overflowing: for values
    where the nearest int is the sensible reading of a damaged file (the settings file). */
int saturatingInt (const juce::String& text);

/** The same for a juce::String (its UTF-8 bytes). */
std::optional<double> parseDouble (const juce::String& text, double lo, double hi);
std::optional<long long> parseInt (const juce::String& text, long long lo, long long hi);

/** A number held in a parsed JSON value: an int, int64 or double as it stands, a string
    through parseDouble; anything else (void, bool, array, object) gives nothing. The
    value must be finite and within [lo, hi]. */
std::optional<double> fromVar (const juce::var& v, double lo, double hi);

/** fromVar for whole numbers: a double must hold a whole value. */
std::optional<long long> intFromVar (const juce::var& v, long long lo, long long hi);

/** A truth value held in a parsed JSON value: a bool as it stands, a number as non-zero,
    the strings "true"/"false" and whole numbers in text; anything else gives nothing. */
std::optional<bool> boolFromVar (const juce::var& v);
} // namespace kvo::num
