#pragma once

/*  The session history CSV in the history folder: one file per run, created with its
    header line at the run's first load and then appended to, one row per track the
    first time it reaches a deck. This is the one file of ours that is appended to
    rather than written whole: a row must reach the disk as soon as the track plays,
    and rewriting a whole set's history on every load would gain nothing. Message
    thread only. */

#include <juce_core/juce_core.h>

class Library;

namespace kvo::history
{
/** The header line, without its line end. */
juce::String headerLine();

/** Creates the run's session file in folder (created when missing), named "Sesion "
    + now as "%Y-%m-%d %H-%M" + ".csv", holding the header line. A file of that name from
    an earlier run in the same minute is never overwritten: the new one is "... (2).csv"
    and so on. Returns the file, or an empty File when it could not be written. */
juce::File createSessionFile (const juce::File& folder, juce::Time now);

/** One row with its "\r\n": number;time;deck;artist;title;bpm;key;path, with artist,
    title and path quoted; deck is "A" for deck index 0 and "B" for any other deck. */
juce::String row (int number, juce::Time now, int deck, const juce::String& artist, const juce::String& title,
                  const juce::String& bpm, const juce::String& key, const juce::String& path);

/** Appends text at the end of csv (16 KiB buffered); false when it cannot be opened. */
bool appendRow (const juce::File& csv, const juce::String& text);

/** Records a track that reached a deck: the first time a path is loaded in this run it
    joins the library's history list and gets a row in the session file (created at the
    run's first row). A path already in the history, or an empty one, changes nothing.
    Write failures are silent: the load itself has happened. */
void recordLoad (Library& library, const juce::String& path, int deck);
} // namespace kvo::history
