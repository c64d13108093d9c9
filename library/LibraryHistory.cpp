// What the library records of the DJ's night and where it keeps it: the data and history
// folders, the track information of the history files, the Prepare list, the setlist
// export and the choice of the music folder.

#include "library/Library.h"

#include "foundation/Texts.h"
#include "library/SessionHistory.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "tracks/Keys.h"

#include <algorithm>

juce::File Library::historyDir() { return kvo::paths::musicFolder().getChildFile ("Historial"); }

juce::File Library::sessionFile() const { return sessionLog != nullptr ? sessionLog->file() : juce::File(); }

juce::String Library::csvField (juce::String text) { return "\"" + text.replace ("\"", "\"\"") + "\""; }

juce::String Library::infoLine (const juce::String& path, juce::String& artist, juce::String& title,
                                juce::String& bpm, juce::String& key)
{
    const auto it = itemIndex.find (path);
    if (it != itemIndex.end() && it->second >= 0 && it->second < (int) items.size())
    {
        const auto& item = items[(size_t) it->second];
        artist = item.artist;
        title = item.title;
        bpm = item.bpm > 0.0 ? juce::String (item.bpm, 1) : juce::String();
        key = item.key < 0 ? juce::String() : juce::String (kvo::camelot (item.key));
    }
    else
    {
        title = juce::File (path).getFileNameWithoutExtension();
    }
    return artist.isEmpty() ? title : artist + " - " + title;
}

juce::File Library::appDir() { return kvo::paths::dataFolder(); }

// Prepare list ----------------------------------------------------------------------------

void Library::addToPrepare (const juce::StringArray& paths)
{
    for (const auto& p : paths)
        if (p.isNotEmpty() && std::find (prepareList.begin(), prepareList.end(), p) == prepareList.end())
            prepareList.push_back (p);
    savePrepare();
    rebuildSources();
    if (currentSource().type == 8)
        applyFilter();
}

// Setlist export --------------------------------------------------------------------------

namespace
{
// One line of the plain-text setlist: a line break inside a title or an artist would
// break the numbered list apart.
juce::String oneLine (const juce::String& text)
{
    return text.replace ("\r\n", " ").replaceCharacters ("\r\n", "  ");
}
} // namespace

Library::SetlistTexts Library::setlistTexts (const std::vector<SetlistEntry>& entries, juce::Time now)
{
    SetlistTexts t;
    t.csv << "\"#\";\"Hora\";\"Artista\";\"Titulo\";\"BPM\";\"Tono\"\r\n";
    t.txt << "ZI KARVELO - Setlist " << now.formatted ("%d/%m/%Y") << "\r\n\r\n";
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& e = entries[i];
        const auto time = e.hasTime ? e.time.formatted ("%H:%M") : juce::String();
        const auto number = juce::String ((int) i + 1);
        t.csv << number << ";" << time << ";" << csvField (e.artist) << ";" << csvField (e.title) << ";" << e.bpm << ";"
              << e.key << "\r\n";
        const auto display = e.artist.isEmpty() ? e.title : e.artist + " - " + e.title;
        t.txt << number.paddedLeft ('0', 2) << ". " << time << "  " << oneLine (display) << "\r\n";
    }
    return t;
}

juce::File Library::exportSetlist (juce::Time now)
{
    if (historyPaths.empty())
    {
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::InfoIcon)
                                          .withTitle ("ZI KARVELO")
                                          .withMessage (tr ("historyEmpty"))
                                          .withButton ("OK"),
                                      nullptr);
        return {};
    }

    std::vector<SetlistEntry> entries;
    for (size_t i = 0; i < historyPaths.size(); ++i)
    {
        SetlistEntry e;
        infoLine (historyPaths[i], e.artist, e.title, e.bpm, e.key);
        e.hasTime = i < historyTimes.size();
        if (e.hasTime)
            e.time = historyTimes[i];
        entries.push_back (std::move (e));
    }
    const auto texts = setlistTexts (entries, now);

    // A setlist of an earlier run (or of another program) exported in the same minute is
    // kept: this export then takes the next free " (n)" name. An export of this run is
    // replaced by its newer version.
    const auto folder = historyDir();
    folder.createDirectory();
    const auto stem = "Setlist " + now.formatted ("%Y-%m-%d %H-%M");
    auto ours = [this] (const juce::File& f) { return ! f.exists() || setlistFiles.count (f.getFullPathName()) != 0; };
    juce::File csv, txt;
    for (int n = 1; n < 1000; ++n)
    {
        const auto name = n == 1 ? stem : stem + " (" + juce::String (n) + ")";
        csv = folder.getChildFile (name + ".csv");
        txt = folder.getChildFile (name + ".txt");
        if (ours (csv) && ours (txt))
            break;
        csv = txt = juce::File();
    }
    if (csv == juce::File())
        return {};
    // A file is ours from the moment it is written, even when its partner fails.
    const bool csvWritten = kvo::safefile::writeText (csv, texts.csv);
    if (csvWritten)
        setlistFiles.insert (csv.getFullPathName());
    if (kvo::safefile::writeText (txt, texts.txt))
        setlistFiles.insert (txt.getFullPathName());
    if (! csvWritten)
        return {};
    reveal (csv);
    return csv;
}

// Music folder ----------------------------------------------------------------------------

juce::File Library::folderChooserStart() const
{
    return musicFolder.getFullPathName().isNotEmpty() && musicFolder.isDirectory() ? musicFolder
                                                                                   : kvo::paths::userMusicFolder();
}

void Library::chooseFolder()
{
    folderChooser = std::make_unique<juce::FileChooser> (tr ("musicFolderQ"), folderChooserStart(), juce::String(), true);
    juce::Component::SafePointer<Library> safe (this);
    folderChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                [safe] (const juce::FileChooser& fc) {
                                    if (safe != nullptr)
                                        safe->folderChosen (fc.getResult());
                                });
}

void Library::folderChosen (const juce::File& folder)
{
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return;
    musicFolder = folder;
    reloadAll();
    if (onFolderChanged)
        onFolderChanged (folder);
}
