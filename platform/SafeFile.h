#pragma once

#include <juce_core/juce_core.h>

/** Writing the DJ's files without ever leaving a half-written one, and keeping a
    damaged file aside before anything replaces it. Every file of ours goes through
    here (the session history CSV's appended rows excepted). */
namespace kvo::safefile
{
/** Writes the whole text (UTF-8, no byte-order mark) to a temporary file beside the
    target and renames it over the target. The parent folder is created first.
    Returns false, leaving any previous file untouched, when anything fails. */
bool writeText (const juce::File& target, const juce::String& text);

/** The same for raw bytes. */
bool writeBytes (const juce::File& target, const void* data, size_t size);

/** Renames a file that exists but could not be parsed to "<name>.bad" (replacing an
    older .bad), so the next write does not destroy what may still be recovered.
    Returns the new location, or an empty File when the file did not exist or could not
    be moved. */
juce::File keepAside (const juce::File& damaged);
} // namespace kvo::safefile
