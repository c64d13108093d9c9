/*
 * Holds the two function tables and edits the learned map, which exists only as preference text.
 * Each table is built once, on first use, in a function-local static and returned by reference, so
 * the pointers that find returns stay valid afterwards. Every edit parses the text into bindings,
 * changes the vector, turns it back into text with toString, stores that in the midiMap preference
 * and calls the optional change hook. learning() is one static slot that the learn panel arms and
 * that assign and reset disarm.
 */
#include "midi/MidiMap.h"

#include "foundation/Numbers.h"
#include "foundation/Prefs.h"

#include <algorithm>

namespace midimap
{
const std::vector<Fn>& deckFunctions()
{
    // The list holds 27 buttons, then 8 hot cues and 8 continuous functions are added, 43 rows in
    // all. Ids follow the learn-list order rather than numeric order: SHIFT (27) comes after SYNC.
    static const std::vector<Fn> table = [] {
        std::vector<Fn> t {
            { 1, 0, "PLAY" },         { 2, 0, "CUE" },          { 3, 0, "SYNC" },         { 27, 0, "SHIFT" },
            { 4, 0, "LOOP IN" },      { 5, 0, "LOOP OUT" },     { 6, 0, "RELOOP" },       { 7, 0, "LOOP 4" },
            { 8, 0, "LOOP 1/2" },     { 9, 0, "LOOP x2" },      { 10, 0, "BEAT JUMP <" }, { 11, 0, "BEAT JUMP >" },
            { 12, 0, "KEY LOCK" },    { 13, 0, "KEY SYNC" },    { 14, 0, "SLIP" },        { 15, 0, "REVERSE" },
            { 16, 0, "CENSOR" },      { 17, 0, "STEM ", "vocal" }, { 18, 0, "STEM ", "melody" },
            { 19, 0, "STEM ", "bass" }, { 20, 0, "STEM ", "drums" }, { 21, 0, "CUE (phones)" },
            { 22, 0, "FX ON" },       { 23, 0, "FX >" },        { 24, 0, "FX BEAT -" },   { 25, 0, "FX BEAT +" },
            { 26, 0, "", "load" },
        };
        static const char* hotCues[] = { "HOT CUE 1", "HOT CUE 2", "HOT CUE 3", "HOT CUE 4",
                                         "HOT CUE 5", "HOT CUE 6", "HOT CUE 7", "HOT CUE 8" };
        // The hot cues take base ids 40 to 47.
        for (int i = 0; i < 8; ++i)
            t.push_back ({ 40 + i, 0, hotCues[i] });
        // The continuous functions (kind 1) take base ids 60 to 67.
        for (const Fn& f : { Fn { 60, 1, "TEMPO" }, Fn { 61, 1, "FX DEPTH" }, Fn { 62, 1, "TRIM" }, Fn { 63, 1, "EQ HI" },
                             Fn { 64, 1, "EQ MID" }, Fn { 65, 1, "EQ LOW" }, Fn { 66, 1, "FILTER" }, Fn { 67, 1, "FADER" } })
            t.push_back (f);
        return t;
    }();
    return table;
}

const std::vector<Fn>& globalFunctions()
{
    static const std::vector<Fn> table = [] {
        std::vector<Fn> t;
        static const char* pads[] = { "SAMPLER 1", "SAMPLER 2", "SAMPLER 3", "SAMPLER 4",
                                      "SAMPLER 5", "SAMPLER 6", "SAMPLER 7", "SAMPLER 8" };
        // The sampler pads take ids 1000 to 1007. The twelve functions below bring the global
        // table to 20 rows, in list order rather than numeric order.
        for (int i = 0; i < 8; ++i)
            t.push_back ({ 1000 + i, 0, pads[i] });
        for (const Fn& f : { Fn { 1015, 0, "SAMPLER (show)" }, Fn { 1010, 0, "AUTOMIX" }, Fn { 1011, 0, "REC" },
                             Fn { 1012, 0, "VIDEO" }, Fn { 1013, 0, "BROWSE ^" }, Fn { 1014, 0, "BROWSE v" },
                             Fn { 1065, 1, "BROWSE (encoder)" }, Fn { 1060, 1, "CROSSFADER" }, Fn { 1061, 1, "MASTER" },
                             Fn { 1062, 1, "PHONES MIX" }, Fn { 1063, 1, "PHONES LEVEL" }, Fn { 1064, 1, "MIC" } })
            t.push_back (f);
        return t;
    }();
    return table;
}

const Fn* find (int id)
{
    // A deck id such as 205 is looked up as base 5 (LOOP OUT). Global ids match whole. A negative
    // id such as -1 yields a negative key, matches no row and returns null.
    const auto& table = id >= 1000 ? globalFunctions() : deckFunctions();
    const int key = id >= 1000 ? id : id % 100;
    for (const auto& f : table)
        if (f.id == key)
            return &f;
    return nullptr;
}

std::vector<Binding> parse (const juce::String& text)
{
    std::vector<Binding> result;
    if (text.isEmpty())
        return result;
    // Split at every separator, keeping empty pieces and parts: "1::2" has three parts.
    juce::StringArray pieces;
    pieces.addTokens (text, ",", "");
    for (const auto& piece : pieces)
    {
        juce::StringArray parts;
        parts.addTokens (piece, ":", "");
        // Pieces without exactly three parts, such as "5:144" or an empty piece from ",,", are
        // dropped without notice.
        if (parts.size() != 3)
            continue;
        // Each part: leading blanks, a sign and digits; no digits reads 0. The text lives
        // in the settings file, which may have been edited by hand, so a long digit run
        // saturates instead of overflowing.
        const auto n = [] (const juce::String& t) { return kvo::num::saturatingInt (t); };
        // The parts are read as fn, st, n: "101:144:11" binds deck B PLAY to note 11 on channel 1.
        result.push_back ({ n (parts[0]), n (parts[1]), n (parts[2]) });
    }
    return result;
}

juce::String toString (const std::vector<Binding>& bindings)
{
    juce::StringArray pieces;
    for (const auto& b : bindings)
        pieces.add (juce::String (b.fn) + ":" + juce::String (b.st) + ":" + juce::String (b.n));
    return pieces.joinIntoString (",");
}

int& learning()
{
    // -1 means no function is armed.
    static int armed = -1;
    return armed;
}

juce::String withAssigned (const juce::String& text, int f, int st, int n)
{
    auto map = parse (text);
    // A control drives only one function: with the map "1:144:11,2:144:11", assigning function 3
    // to 144/11 removes both pieces and leaves "3:144:11".
    map.erase (std::remove_if (map.begin(), map.end(), [&] (const Binding& b) { return b.fn == f || (b.st == st && b.n == n); }),
               map.end());
    map.push_back ({ f, st, n });
    return toString (map);
}

juce::String withCleared (const juce::String& text, int f)
{
    auto map = parse (text);
    // Because the text goes through parse and toString, malformed pieces disappear and numbers are
    // rewritten even when f had no binding.
    map.erase (std::remove_if (map.begin(), map.end(), [&] (const Binding& b) { return b.fn == f; }), map.end());
    return toString (map);
}

static void changed()
{
    if (prefs().onChange)
        prefs().onChange();
}

void assign (int f, int st, int n)
{
    prefs().midiMap = withAssigned (prefs().midiMap, f, st, n);
    // Learning one control ends the learn state, so the next touch is not learned too.
    learning() = -1;
    changed();
}

void clear (int f)
{
    prefs().midiMap = withCleared (prefs().midiMap, f);
    // Unlike assign and reset, clear leaves the learn state unchanged.
    changed();
}

void reset()
{
    prefs().midiMap = {};
    learning() = -1;
    changed();
}
} // namespace midimap
