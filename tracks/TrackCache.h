#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <map>

/** The analysis cache: per audio file (keyed by its full path) the analysed tempo, first
    beat, length, key and tags, and the DJ's hot cues and grid edits, kept in
    library.json in the data folder.

    Message thread only: the library, the analysis completions, the deck loads and the
    deck-state save all run there, so the cache holds no lock. The file is read once,
    when the cache is built, and written whole by save(), only after a change. */
class TrackCache
{
public:
    /** One file's cached record; each field is named as its library.json member. */
    struct Entry
    {
        double bpm = 0.0;   ///< tempo in BPM, 0 = none
        double first = 0.0; ///< seconds of the first beat
        double len = 0.0;   ///< length in seconds
        int key = -1;       ///< key index 0..23, -1 = unknown
        juce::String title;
        juce::String artist;
        std::array<double, 8> cues{ -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0 }; ///< seconds, -1 = no cue
        std::array<int, 8> rgb{
            0xCC0000, 0xCC4400, 0x0000CC, 0xCCCC00, 0x00CC00, 0xCC00CC, 0x00CCCC, 0x8800CC
        };                                 ///< hot-cue colours 0xRRGGBB
        std::array<juce::String, 8> names; ///< hot-cue names
        bool cuesEdited = false;           ///< the DJ changed the hot cues: they win over the file's cue tags
        bool bpmEdited = false;            ///< the DJ changed tempo or grid: bpm and first win over a fresh analysis

        bool operator== (const Entry&) const = default;
    };

    /** Points the cache at library.json in the data folder and reads it. */
    TrackCache();
    /** Releases the entries; does not save. */
    ~TrackCache() = default;

    /** Copies the entry for exactly this path into out and returns true; false (out
        untouched) when there is none. */
    bool get (const juce::String& path, Entry& out) const;

    /** Inserts or replaces the entry for the path and marks the cache as changed. */
    void set (const juce::String& path, const Entry& entry);

    /** Writes library.json when an entry was set since the last successful save. */
    void save();

    /** The text of library.json for the present entries (one line of JSON). */
    juce::String toJson() const;

    /** Reads library.json text into entries (replacing them); false when the text is not
        a JSON array. Never touches dirty. */
    bool readJson (const juce::String& text);

    juce::File file;                       ///< library.json in the data folder
    std::map<juce::String, Entry> entries; ///< by full path, case-sensitive
    bool dirty = false;                    ///< an entry was set since the last save

private:
    bool damaged = false; // library.json exists but could not be read: keep it aside before writing

    JUCE_DECLARE_NON_COPYABLE (TrackCache)
};
