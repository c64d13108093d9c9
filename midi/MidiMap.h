#pragma once

/*  Every controller action is a numbered function. Learned bindings, profiles, the
    mapping wizard and the built-in maps all end in one function id:
    - deck functions have a base id below 100; base + 0, 100, 200, 300 addresses deck A to D
      (ids 100..999 resolve to deck min(id / 100, 3) and base id % 100);
    - global functions have ids from 1000.
    The learned map lives only as text in the midiMap preference ("fn:st:n" items joined by
    ","). Everything here runs on the message thread. */

#include <juce_core/juce_core.h>

#include <vector>

namespace midimap
{
/** One row of a function table. */
struct Fn
{
    int id = 0;                    ///< base id (deck table) or full id (global table)
    int kind = 0;                  ///< 0 button, 1 continuous (a value from 0 to 1)
    const char* label = "";        ///< shown text
    const char* langKey = nullptr; ///< when set, the shown name is label followed by tr (langKey)
};

/** The 43 deck functions, in the order of the MIDI-learn list. */
const std::vector<Fn>& deckFunctions();
/** The 20 global functions, in the order of the MIDI-learn list. */
const std::vector<Fn>& globalFunctions();

/** The row of a function id (deck rows by id % 100 below 1000), or null when none. */
const Fn* find (int id);

/** One learned assignment. */
struct Binding
{
    int fn = 0; ///< full function id (deck offset included)
    int st = 0; ///< status byte: 0x90 | channel (note) or 0xB0 | channel (controller)
    int n = 0;  ///< note or controller number (a fine controller 32..63 counts as 0..31)
    bool operator== (const Binding&) const = default;
};

/** Reads the map text: pieces split at ",", each of exactly three ":"-separated parts
    read as integers (leading blanks skipped, no digits reads 0); others are skipped. */
std::vector<Binding> parse (const juce::String& text);
/** Writes the map text: "fn:st:n" pieces joined by ",". */
juce::String toString (const std::vector<Binding>& bindings);

/** The full function id waiting to be learned; -1 when none. */
int& learning();

/** The map text after learning function f on (st, n): every binding of f and every other
    binding of the same control is removed, then {f, st, n} is appended. */
juce::String withAssigned (const juce::String& text, int f, int st, int n);
/** The map text without any binding of function f. */
juce::String withCleared (const juce::String& text, int f);

/** Learns f on (st, n) into the midiMap preference, disarms learning, calls the change hook. */
void assign (int f, int st, int n);
/** Removes function f from the midiMap preference and calls the change hook. */
void clear (int f);
/** Empties the midiMap preference, disarms learning and calls the change hook. */
void reset();
} // namespace midimap
