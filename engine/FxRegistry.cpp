/*
 * Holds the fixed table of beat effects and turns a stored comma-separated preference into
 * pointers into that table. all() builds the table once, on its first call, as a function-local
 * static, so the pointers mine() returns stay valid for the life of the program. mine() matches
 * each trimmed token against the identifiers in table order and falls back to the echo entry when
 * nothing matches.
 */
#include "engine/FxRegistry.h"

namespace kvo::fx
{
const std::vector<Info>& all()
{
    static const std::vector<Info> registry{
        { "delay", "Delay", 0, 6, noAction },
        { "echo", "Echo", 0, 0, noAction },
        { "pingpong", "Ping Pong Delay", 0, 7, noAction },
        { "versionecho", "Version Echo", 0, 8, noAction },
        { "bitcrush", "Bit Crush", 1, 9, noAction },
        { "distortion", "Distortion", 1, 10, noAction },
        { "combo", "Combo Filter", 2, 11, noAction },
        { "hpf", "HPF", 2, 12, noAction },
        { "lfofilter", "LFO Filter", 2, 4, noAction },
        { "lpf", "LPF", 2, 13, noAction },
        { "repeater", "Repeater", 3, 5, noAction },
        { "flanger", "Flanger", 4, 2, noAction },
        { "phaser", "Phaser", 4, 3, noAction },
        { "transform", "Transform", 4, 14, noAction },
        { "tremolo", "Tremolo", 4, 15, noAction },
        { "reverb", "Reverb", 5, 1, noAction },
        { "brakeecho", "Brake Echo", 6, 0, brakeEcho },
        { "braker", "Braker", 6, -1, brake },
        { "backspin", "Backspin", 6, -1, backspin },
        { "cleanecho", "Clean Echo Out", 6, 16, noAction },
    };
    return registry;
}

const juce::StringArray& categoryNames()
{
    static const juce::StringArray names{ "DELAY & ECHO", "DISTORTION", "FILTER", "LOOPER", "MODULATION", "REVERB", "OUT FX" };
    return names;
}

std::vector<const Info*> mine (const juce::String& myFx)
{
    std::vector<const Info*> result;
    const auto& registry = all();

    // Split at every comma and keep empty tokens; no quoting exists in this list.
    int start = 0;
    for (;;)
    {
        const int comma = myFx.indexOfChar (start, ',');
        // Without a further comma the token runs to the end of the string; "delay,,echo" yields
        // "delay", "" and "echo", and the empty token matches no entry.
        const auto token = myFx.substring (start, comma < 0 ? myFx.length() : comma).trim();
        for (const auto& info : registry)
        {
            if (token == info.id)
            {
                // A token given twice is pushed twice, so the result may hold duplicates.
                result.push_back (&info);
                break;
            }
        }
        if (comma < 0)
            break;
        start = comma + 1;
    }

    // Also reached for an empty string, whose single empty token matches nothing.
    if (result.empty())
    {
        for (const auto& info : registry)
            if (juce::String (info.id) == "echo")
                result.push_back (&info);
    }
    return result;
}
} // namespace kvo::fx
