#pragma once

/*  Controller profiles: how a controller without a built-in handler is played. One JSON
    file per controller in the data folder's "Profiles" folder, written by the mapping
    wizard or downloaded from the maker's service. The reader treats every file as
    hostile: it never throws, reads only finite numbers that fit an int, and a file
    without a device name gives no profile. Needs juce_core only (the fuzz target links it
    with the JSON and paths modules). */

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace ctl
{
/** One control of a profile. */
struct Binding
{
    int fn = 0;  ///< controller function id (deck A 1..67, deck B +100, global 1000..1065)
    int st = 0;  ///< full status byte: 0x90 | channel (note) or 0xB0 | channel (control change)
    int n = 0;   ///< note or controller number
    int enc = 0; ///< relative encoding: 1 two's complement, 0 around 64 (also buttons and knobs)
    bool operator== (const Binding&) const = default;
};

/** The settings of one jog wheel. */
struct Jog
{
    int touchSt = -1;   ///< status byte of the touch sensor's note; -1 no touch sensor
    int touchN = 0;     ///< note number of the touch sensor
    int turnSt = -1;    ///< status byte of the rotation's control change; -1 no rotation
    int turnN = 0;      ///< controller number of the rotation
    int enc = 0;        ///< encoding of the rotation values, as Binding::enc
    double res = 720.0; ///< steps the wheel reports per revolution
    bool operator== (const Jog&) const = default;
};

/** One controller profile. */
struct Profile
{
    juce::String device;           ///< the controller's name; names the file; empty means invalid
    juce::String match;            ///< searched, ignoring case, in port names; never empty once read
    bool hires = false;            ///< sends 14-bit control pairs (n coarse, n + 32 fine)
    std::vector<Binding> bindings; ///< in file order
    std::array<Jog, 2> jogs {};    ///< index 0 drives deck A, index 1 deck B
};

/** Files larger than this are no profile of ours and are not read. */
inline constexpr juce::int64 maxFileBytes = 1 << 20;
/** Fewer steps per revolution than this is no jog wheel: the reader takes 720 instead. */
inline constexpr double minResolution = 50.0;

/** Fills the profile from a parsed JSON value; true when it has a device name. A value
    that is not an object returns false at once and leaves the profile untouched. */
bool fromVar (const juce::var& value, Profile& profile);

/** Parses JSON text (through the application's guarded parser) into the profile. */
bool fromJson (const juce::String& text, Profile& profile);

/** The profile as a JSON object, keys in the file's order. */
juce::var toVar (const Profile& profile);
/** The profile as the file's indented JSON text. */
juce::String toJson (const Profile& profile);

/** The profiles folder: "Profiles" in the data folder (not created here). */
juce::File folder();

/** The file name of a device's profile: the legal file name without control characters
    or leading dots, "controller" when nothing is left, then ".json". */
juce::String fileNameFor (const juce::String& device);

/** Whether the profile applies to a port: its match is not empty and occurs, ignoring case. */
bool matches (const Profile& profile, const juce::String& port);
} // namespace ctl
