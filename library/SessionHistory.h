#pragma once

/*  The session history CSV in the history folder: one file per run, created with its
    header line at the run's first load and then appended to, one row per track the
    first time it reaches a deck. This is the one file of ours that is appended to
    rather than written whole: a row must reach the file as soon as the track plays,
    and rewriting a whole set's history on every load would gain nothing. The rows are
    made on the message thread; the save writer's append lane makes the file and appends
    them, in the order they were made and never behind the whole files still to sync, so
    a slow disk never holds a load, and a quit that stops waiting for the disk does not
    lose them to the syncs of other files. */

#include <juce_core/juce_core.h>

#include <mutex>

class Library;

namespace kvo::history
{
/** The header line, without its line end. */
juce::String headerLine();

/** Creates the run's session file in folder (created when missing), named "Sesion "
    + now as "%Y-%m-%d %H-%M" + ".csv", holding the header line (appended, as the rows,
    not synced). A file of that name from
    an earlier run in the same minute is never overwritten: the new one is "... (2).csv"
    and so on. Returns the file, or an empty File when it could not be written. */
juce::File createSessionFile (const juce::File& folder, juce::Time now);

/** One row with its "\r\n": number;time;deck;artist;title;bpm;key;path, with artist,
    title and path quoted; deck is "A" for deck index 0 and "B" for any other deck. */
juce::String row (int number, juce::Time now, int deck, const juce::String& artist, const juce::String& title,
                  const juce::String& bpm, const juce::String& key, const juce::String& path);

/** Appends text at the end of csv; false when it cannot be opened. */
bool appendRow (const juce::File& csv, const juce::String& text);

/** One run's session file, shared by the library (message thread) and the save writer,
    which alone touches the disk for it. */
class SessionLog
{
public:
    /** A run whose first load was at firstLoad: its file is named after that time. */
    explicit SessionLog (juce::Time firstLoad);

    /** Message thread: queues a row behind those queued before; true when the append lane
        must be given a job that calls drain (none is waiting yet). */
    bool add (const juce::String& text);

    /** Append lane: appends every row queued, in order, making the file in the history
        folder first when this run has none yet (a failed attempt is made again at the
        next row). A row that cannot be written is lost silently. */
    void drain();

    /** The file the rows go to; none until the save writer has made it. Any thread. */
    juce::File file() const;

private:
    const juce::Time started;
    mutable std::mutex lock;
    juce::StringArray rows;     // under lock: queued, not written yet
    bool drainQueued = false;   // under lock
    juce::File made;            // under lock

    JUCE_DECLARE_NON_COPYABLE (SessionLog)
};

/** Records a track that reached a deck: the first time a path is loaded in this run it
    joins the library's history list and its row is handed to the save writer for the
    session file (made at the run's first row). A path already in the history, or an
    empty one, changes nothing. Returns at once; write failures are silent: the load
    itself has happened. Message thread. */
void recordLoad (Library& library, const juce::String& path, int deck);
} // namespace kvo::history
