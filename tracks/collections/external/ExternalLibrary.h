#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

/** Readers of the collections other DJ and music programs export: a rekordbox
    collection XML and the Apple Music (iTunes) library XML, each read into a plain
    kvo::ext::Library that the library panel merges.

    Both files are outside input. They are parsed only through kvo::xml (no entity
    expansion, bounded size and nesting), numbers go through bounded parses that keep
    only finite, plausible values, and a file URL whose decoded bytes are not valid
    UTF-8 or hold a control character gives no path.

    Stateless and headless; any thread. Nothing here ever writes these files. */
namespace kvo::ext
{
/** One hot cue. */
struct Cue
{
    int num = 0;        ///< slot 0-7
    double start = 0.0; ///< seconds
    int colour = 0;     ///< 0xRRGGBB, 0 = none given
    juce::String name;  ///< may be empty
};

/** One track of a collection. */
struct Song
{
    juce::String path;       ///< absolute path decoded from the file URL
    juce::String title;      ///< title
    juce::String artist;     ///< artist
    juce::String album;      ///< album
    juce::String genre;      ///< genre
    double bpm = 0.0;        ///< tempo, 0 = none
    double length = 0.0;     ///< seconds, 0 = none
    double firstBeat = -1.0; ///< seconds, -1 = none
    int key = -1;            ///< key index, -1 = none
    std::vector<Cue> cues;   ///< hot cues in document order
};

/** One playlist or folder. */
struct Playlist
{
    juce::String name;                ///< playlist or folder name
    int depth = 0;                    ///< nesting level, 0 = top
    bool isFolder = false;            ///< holds playlists rather than tracks
    std::vector<juce::String> tracks; ///< track paths in order, repeats kept
};

/** A collection read into memory. */
struct Library
{
    std::vector<Song> songs;         ///< tracks in document order
    std::vector<Playlist> playlists; ///< in the order the sidebar lists them
    juce::String error;              ///< empty, or why the file is not of the expected kind
};

/** Reads a rekordbox collection XML file (root "DJ_PLAYLISTS"). Only a regular file is
    read; shouldStop, when given, is asked while it is read (a stop gives an empty result). */
Library readRekordbox (const juce::File& file, const std::function<bool()>& shouldStop = {});
/** The same for a document held in memory. */
Library parseRekordbox (const juce::String& text);

/** Reads an Apple Music library XML file (a property list), as readRekordbox does. */
Library readAppleMusic (const juce::File& file, const std::function<bool()>& shouldStop = {});
/** The same for a document held in memory. */
Library parseAppleMusic (const juce::String& text);

/** The path of a "file://" or "file://localhost" URL with its escapes decoded ("+"
    stays a plus sign); empty when the decoded bytes are not usable as a path. */
juce::String pathFromUrl (juce::String url);

/** A decimal number of an attribute or element text (leading white space and an
    optional sign allowed); nothing when there is no number or it is not finite. */
std::optional<double> decimal (const juce::String& text);

/** The leading integer of a text (white space, an optional sign, digits; 0 without
    digits), saturated far beyond any plausible value instead of wrapping. */
juce::int64 integer (const juce::String& text);

/** The Apple Music library file to read: the preferred path when it names an existing
    regular file, else (when autoFind is on) the first existing candidate of the user's music
    folder; none when neither applies. */
juce::File chooseAppleMusicFile (const juce::String& preferred, bool autoFind);
} // namespace kvo::ext
