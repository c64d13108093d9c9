#pragma once

#include <string>

namespace kvo::serato
{
/** Key index (0..11 major, 12..23 minor, -1 none) of a key text: a Camelot code
    ("8A", "12b") or a note name with optional accidental and mode ("F#m", "Ebmaj",
    "A-", "C♯m"). Pure; any thread. */
int keyIndexFromString (std::string text);
} // namespace kvo::serato
