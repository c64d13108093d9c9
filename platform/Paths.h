#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <vector>

/** Every place on disk that the application reads or writes is built here, and
    nowhere else. On Linux the settings live in ~/.config, the data folder beside
    them, and the music folder under the user's XDG music folder.

    The user's XDG folders are resolved here and never through JUCE's special locations
    (whose reader opens ~/.config/user-dirs.dirs whatever it is, and waits forever on a
    named pipe there). */
namespace kvo::paths
{
/** The application's name as it appears in file and folder names. */
inline constexpr const char* appName = "ZI KARVELO";

/** The user's home folder (HOME). */
juce::File homeFolder();

/** One of the user's XDG folders: the first line of home/.config/user-dirs.dirs that begins
    with key (after leading blanks), e.g. XDG_MUSIC_DIR="$HOME/Music", with $HOME replaced
    and the quotes taken off, when it names an existing folder by an absolute path; else
    home/fallback. The file is read only when it is a regular file (64 KiB at most), so a
    named pipe or a device there never blocks. */
juce::File xdgFolder (const juce::String& key, const juce::String& fallback, const juce::File& home = homeFolder());

/** The settings file (a JUCE XML properties file): ~/.config/ZI KARVELO.settings */
juce::File settingsFile();

/** The data folder: ~/.config/ZI KARVELO/ (not created here; writers create it). */
juce::File dataFolder();

/** A file or folder directly inside the data folder, e.g. dataFile ("library.json"). */
juce::File dataFile (const juce::String& name);

/** The music folder: <XDG music folder>/ZI KARVELO/ (recordings, captures, Historial). */
juce::File musicFolder();

/** The user's own music folder (the XDG music folder, else ~/Music), where folder choosers start. */
juce::File userMusicFolder();

/** The user's documents folder (the XDG documents folder, else ~/Documents). */
juce::File userDocumentsFolder();

/** The user's pictures folder (the XDG pictures folder, else ~/Pictures). */
juce::File userPicturesFolder();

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

/** One mount of the mount table: the folder it is mounted on and what is mounted there
    (a device such as /dev/sdb1, or a name such as "tmpfs"), both with the kernel's octal
    escapes decoded. */
struct Mount
{
    juce::String mountPoint;
    juce::String source;
};

/** The kernel's mount table of this process: /proc/self/mountinfo. */
juce::File mountInfoFile();

/** One field of mountinfo with every octal escape the kernel writes (\040 space, \011 tab,
    \012 line feed, \134 backslash; any backslash and three octal digits up to \377) turned
    into its byte. Anything else stays as it is. */
std::string decodeMountField (const std::string& field);

/** The mounts listed in a mountinfo text, in its order. Lines that are not well formed, and
    mount points whose decoded bytes are no valid UTF-8 or hold a NUL, are left out (a source
    that is no such text is left empty). */
std::vector<Mount> parseMountInfo (const std::string& text);

/** The mounts of a mountinfo file (by default this process's); nothing when it cannot be
    read. At most 16 MiB are read. */
std::vector<Mount> readMounts (const juce::File& mountInfo = mountInfoFile());

/** Tells whether a full path is a mount point. */
using MountTest = std::function<bool (const juce::String& path)>;

/** A mount test over a snapshot of the mount table read now. */
MountTest mountTable (const juce::File& mountInfo = mountInfoFile());

/** The mount points of the drives currently attached: the folders directly inside the
    given parents (by default driveParents()) that isMountPoint accepts (by default a
    snapshot of this process's mount table), leaving out symbolic links and names that begin
    with "."; full paths in string order, without duplicates. */
juce::Array<juce::File> drives (const juce::Array<juce::File>& parents = driveParents(), const MountTest& isMountPoint = {});
} // namespace kvo::paths
