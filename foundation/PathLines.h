#pragma once

#include <juce_core/juce_core.h>

/** One path per line, in the files and drag texts that list paths (prepare.txt, the
    "file:" drag payload).

    Ordinary paths are written as they are, so these files stay what they always were.
    A path that would not read back whole from such a line (it holds a line break or
    another control character, begins or ends with white space that the reader trims, or
    itself begins like the escaped form) is written as a "file://" URL with those bytes
    percent-escaped; the reader turns such a line back into the exact path. */
namespace kvo::pathlines
{
/** The line that stands for the path. */
juce::String toLine (const juce::String& path);

/** The path a line stands for (the line as it is, unless it is in the escaped form). */
juce::String fromLine (const juce::String& line);
} // namespace kvo::pathlines
