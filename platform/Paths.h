#pragma once

#include <juce_core/juce_core.h>

/** Every place on disk that the application reads or writes is built here, and
    nowhere else. On Linux the settings live in ~/.config, the data folder beside
    them, and the music folder under the user's XDG music folder. */
namespace kvo::paths
{
/** The application's name as it appears in file and folder names. */
inline constexpr const char* appName = "ZI KARVELO";

/** The settings file (a JUCE XML properties file): ~/.config/ZI KARVELO.settings */
juce::File settingsFile();

/** The data folder: ~/.config/ZI KARVELO/ (not created here; writers create it). */
juce::File dataFolder();

/** A file or folder directly inside the data folder, e.g. dataFile ("library.json"). */
juce::File dataFile (const juce::String& name);

/** The music folder: <XDG music folder>/ZI KARVELO/ (recordings, captures, Historial). */
juce::File musicFolder();

/** The Serato folder of the user's music folder: <XDG music folder>/_Serato_ */
juce::File seratoFolder();

/** Where the Apple Music library XML may lie, in the order they are tried: "Music/Library.xml",
    "Music/Music Library.xml", "iTunes/iTunes Music Library.xml" and "iTunes/iTunes Library.xml"
    in the XDG music folder. */
juce::Array<juce::File> appleMusicCandidates();

/** The single-instance lock: a file in the data folder, so that one instance runs per
    user (per HOME), never one per machine. Held with an advisory lock while the program runs. */
juce::File instanceLockFile();

/** The kernel's power-supply folder that stands in for the battery command:
    /sys/class/power_supply */
juce::File powerSupplyFolder();

/** The folders under which removable drives are mounted for this user:
    /media/<user> and /run/media/<user>. */
juce::Array<juce::File> driveParents();

/** The mount points of the drives currently attached: the sub-folders of the given
    parents (by default driveParents()), sorted by name, without duplicates. */
juce::Array<juce::File> drives (const juce::Array<juce::File>& parents = driveParents());
} // namespace kvo::paths
