#pragma once

#include <juce_core/juce_core.h>

/** The one JSON writer of the application, and the guarded entry to JUCE's reader.

    Our JSON files are UTF-8 text that any standard reader accepts: non-ASCII text is
    written as UTF-8 (never as \u escapes) and only the escapes of the JSON standard are
    used. Single-line files (library.json without spaces, crates.json with a space after
    each comma and colon) have no line end; indented files
    (session.json, controller profiles) use "\r\n" between lines and two spaces per level.
    Neither form ends with a line end: the caller appends one when its format wants it. */
namespace kvo::json
{
/** The two layouts of our JSON files. */
enum class Layout
{
    singleLine, ///< everything on one line, no spaces between tokens
    indented,   ///< one member or element per line, two spaces per level, "\r\n" line ends
    spacedLine  ///< everything on one line, ", " between elements and members, ": " after keys
};

/** Writes a value as JSON: strings, booleans, integers, doubles (JUCE's default precision;
    NaN and infinities as null), arrays and juce::DynamicObject objects (members in their
    insertion order). Void, undefined and anything else that JSON cannot hold write null. */
juce::String toString (const juce::var& value, Layout layout = Layout::singleLine);

/** Appends a quoted, escaped JSON string (UTF-8) to out. Whatever UTF-8 cannot hold (a
    surrogate, an invalid or cut-off byte sequence) is written as U+FFFD. */
void appendQuoted (std::string& out, const juce::String& text);

/** Deepest nesting of arrays and objects that parse() accepts. */
inline constexpr int maxDepth = 256;

/** Parses JSON text with JUCE's reader, refusing text nested deeper than maxDepth first
    (JUCE's reader recurses once per level) and integers beyond the signed 64-bit range
    (it would overflow adding up their digits). Strings read as the writer writes them:
    damaged UTF-8 and surrogates (raw, or escaped without their partner) as U+FFFD, an
    escaped surrogate pair as its character; they never cost the file. Returns false,
    leaving result void, when the text is not valid JSON or is refused. */
bool parse (const juce::String& text, juce::var& result);
} // namespace kvo::json
