#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>

/** The analysis cache: per audio file (keyed by its full path) the analysed tempo, first
    beat, length, key and tags, and the DJ's hot cues and grid edits, kept in
    library.json in the data folder.

    The entries belong to the message thread: the library, the analysis completions, the
    deck loads and the deck-state save all run there. The file is read once, when the
    cache is built, and written whole, only after a change, by the save writer
    (kvo::safefile), in order with the program's other saves: writing tens of thousands
    of entries takes longer than a frame. save() hands the writer the entries set since
    the last hand-over (a short lock, no copy of the whole cache); the writer keeps its own
    copy up to date and writes it, so a newer state is never overtaken by an older one.
    The quit waits for the save writer (kvo::safefile::waitForSaves), within its bound. */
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

    /** Orders paths by their UTF-8 bytes: the same order as comparing characters, found
        without decoding them (tens of thousands of paths share long folder prefixes). */
    struct PathOrder
    {
        bool operator() (const juce::String& a, const juce::String& b) const noexcept
        {
            return std::strcmp (a.toRawUTF8(), b.toRawUTF8()) < 0;
        }
    };
    /** The entries by full path, case-sensitive. */
    using Entries = std::map<juce::String, Entry, PathOrder>;

    /** Points the cache at library.json in the data folder and reads it, once a write of
        it queued before (by a cache gone since) is on the disk. */
    TrackCache();
    /** Returns at once: what was handed over is still written by the save writer (nothing
        set since the last save is). */
    ~TrackCache();

    /** Copies the entry for exactly this path into out and returns true; false (out
        untouched) when there is none. */
    bool get (const juce::String& path, Entry& out) const;

    /** Inserts or replaces the entry for the path and marks the cache as changed. */
    void set (const juce::String& path, const Entry& entry);

    /** Has library.json written, by the save writer, when an entry was set since the
        last save or the last write failed; returns at once. */
    void save();

    /** save(), then waits until the writer is done with everything handed over; false
        when the last write failed. */
    bool flush();

    /** The text of library.json for the present entries (one line of JSON). */
    juce::String toJson() const;

    /** The text of library.json for these entries (any thread). */
    static juce::String jsonOf (const Entries& entries);

    /** Reads library.json text into entries (replacing them); false when the text is not
        a JSON array. Never touches dirty; the next save writes the entries whole. */
    bool readJson (const juce::String& text);

    juce::File file;                       ///< library.json in the data folder
    Entries entries;                       ///< by full path, case-sensitive; change through set()
    bool dirty = false;                    ///< an entry was set since the last save

private:
    struct Writer;
    std::shared_ptr<Writer> writer;         // shared with the save writer's job
    Entries changed;                        // set since the last hand-over
    bool replaceAll = false;                // readJson replaced the entries: hand them over whole

    JUCE_DECLARE_NON_COPYABLE (TrackCache)
};
