#include "library/SessionHistory.h"

#include "library/Library.h"
#include "platform/SafeFile.h"

#include <algorithm>
#include <utility>

namespace kvo::history
{
juce::String headerLine() { return "\"#\";\"Hora\";\"Deck\";\"Artista\";\"Titulo\";\"BPM\";\"Tono\";\"Archivo\""; }

juce::File createSessionFile (const juce::File& folder, juce::Time now)
{
    if (! folder.isDirectory() && ! folder.createDirectory())
        return {};
    const auto stem = "Sesion " + now.formatted ("%Y-%m-%d %H-%M");
    auto file = folder.getChildFile (stem + ".csv");
    // A restart within the same minute must not wipe the history of the run before it.
    for (int n = 2; file.exists() && n < 1000; ++n)
        file = folder.getChildFile (stem + " (" + juce::String (n) + ").csv");
    // Made by its first append, as every row after it: the file is never written whole.
    if (file.exists() || ! kvo::safefile::appendText (file, headerLine() + "\r\n"))
        return {};
    return file;
}

juce::String row (int number, juce::Time now, int deck, const juce::String& artist, const juce::String& title,
                  const juce::String& bpm, const juce::String& key, const juce::String& path)
{
    juce::StringArray fields { juce::String (number),      now.formatted ("%H:%M:%S"),   deck == 0 ? "A" : "B",
                               Library::csvField (artist), Library::csvField (title), bpm,
                               key,                        Library::csvField (path) };
    return fields.joinIntoString (";") + "\r\n";
}

bool appendRow (const juce::File& csv, const juce::String& text)
{
    return kvo::safefile::appendText (csv, text);
}

SessionLog::SessionLog (juce::Time firstLoad) : started (firstLoad) {}

bool SessionLog::add (const juce::String& text)
{
    const std::lock_guard<std::mutex> l (lock);
    rows.add (text);
    return ! std::exchange (drainQueued, true);
}

void SessionLog::drain()
{
    juce::String text;
    juce::File to;
    {
        const std::lock_guard<std::mutex> l (lock);
        drainQueued = false; // a row from now on gets a drain of its own
        text = rows.joinIntoString ({});
        rows.clearQuick();
        to = made;
    }
    if (to == juce::File())
    {
        to = createSessionFile (Library::historyDir(), started);
        const std::lock_guard<std::mutex> l (lock);
        made = to;
    }
    if (to != juce::File() && text.isNotEmpty())
        appendRow (to, text);
}

juce::File SessionLog::file() const
{
    const std::lock_guard<std::mutex> l (lock);
    return made;
}

void recordLoad (Library& library, const juce::String& path, int deck)
{
    auto& paths = library.historyPaths;
    if (path.isEmpty() || std::find (paths.begin(), paths.end(), path) != paths.end())
        return;
    const auto now = juce::Time::getCurrentTime();
    paths.push_back (path);
    library.historyTimes.push_back (now);
    if (library.sessionLog == nullptr)
        library.sessionLog = std::make_shared<SessionLog> (now);

    juce::String artist, title, bpm, key;
    library.infoLine (path, artist, title, bpm, key);
    // The rows reach the file in load order, on the save writer's append lane: never
    // behind the whole files it has still to sync (a quit cut short would lose them). Even
    // the history folder is found there (finding it reads a file).
    auto& log = library.sessionLog;
    if (log->add (row ((int) paths.size(), now, deck, artist, title, bpm, key, path)))
        kvo::safefile::appendLater ([log] { log->drain(); });
}
} // namespace kvo::history
