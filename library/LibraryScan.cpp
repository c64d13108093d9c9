// The background walk of the music folder (and of drives) and the merge of its results.

#include "library/Library.h"

#include "library/serato/Id3Tags.h"
#include "library/serato/KeyText.h"

#include <sys/stat.h>

#include <set>
#include <utility>

namespace
{
bool isMusicFile (const juce::File& f)
{
    // Compared in lower case: JUCE's wildcards are case-sensitive on Linux.
    static const juce::StringArray extensions { "mp3", "wav", "aif", "aiff", "flac", "m4a", "ogg", "mp4", "mov", "m4v" };
    return extensions.contains (f.getFileExtension().substring (1).toLowerCase());
}

struct Walk
{
    const std::function<bool()>& shouldStop;
    int limit;
    std::vector<Library::Res> results;
    std::set<std::pair<dev_t, ino_t>> visited; // folders entered, by identity: symlink loops end here
    bool stopped = false;
    bool full = false;

    void folder (const juce::File& dir)
    {
        struct stat st {};
        if (::stat (dir.getFullPathName().toRawUTF8(), &st) != 0 || ! visited.insert ({ st.st_dev, st.st_ino }).second)
            return;
        for (const auto& entry : juce::RangedDirectoryIterator (dir, false, "*", juce::File::findFilesAndDirectories))
        {
            if (shouldStop())
            {
                stopped = true;
                return;
            }
            const auto f = entry.getFile();
            if (entry.isDirectory())
            {
                folder (f);
                if (stopped || full)
                    return;
                continue;
            }
            if (! isMusicFile (f))
                continue;
            const auto name = f.getFileName();
            const auto path = f.getFullPathName();
            if (name.startsWith ("._") || path.contains ("/_Serato_/") || path.contains ("/.Trashes/"))
                continue;
            Library::Res r;
            r.file = f;
            r.size = entry.getFileSize();
            if (f.getFileExtension().equalsIgnoreCase (".mp3"))
            {
                kvo::serato::FileTags tags;
                if (kvo::serato::readId3 (path.toStdString(), tags))
                {
                    r.title = juce::String::fromUTF8 (tags.title.c_str());
                    r.artist = juce::String::fromUTF8 (tags.artist.c_str());
                    r.album = juce::String::fromUTF8 (tags.album.c_str());
                    r.bpm = tags.gridBpm > 0.0 ? tags.gridBpm : tags.bpm;
                    r.key = kvo::serato::keyIndexFromString (tags.key);
                }
            }
            results.push_back (std::move (r));
            if ((int) results.size() >= limit)
            {
                full = true;
                return;
            }
        }
    }
};

class ScanJob : public juce::ThreadPoolJob
{
public:
    ScanJob (juce::WeakReference<Library> l, juce::File f) : juce::ThreadPoolJob ("scan"), lib (std::move (l)), folder (std::move (f)) {}

    JobStatus runJob() override
    {
        bool stopped = false;
        auto results = Library::scanFolder (folder, [this] { return shouldExit(); }, Library::scanLimit, &stopped);
        if (stopped)
            return jobHasFinished;
        juce::MessageManager::callAsync ([l = lib, r = std::move (results)] {
            if (auto* library = l.get())
                library->mergeScan (r);
        });
        return jobHasFinished;
    }

private:
    juce::WeakReference<Library> lib;
    juce::File folder;
};
} // namespace

std::vector<Library::Res> Library::scanFolder (const juce::File& folder, const std::function<bool()>& shouldStop, int limit,
                                               bool* stopped)
{
    Walk walk { shouldStop, juce::jmax (1, limit), {}, {} };
    if (folder.isDirectory())
        walk.folder (folder);
    if (stopped != nullptr)
        *stopped = walk.stopped;
    return std::move (walk.results);
}

void Library::scanFolderInBackground (const juce::File& folder)
{
    scanPool.addJob (new ScanJob (juce::WeakReference<Library> (this), folder), true);
}

void Library::mergeScan (const std::vector<Res>& results)
{
    for (auto& r : results)
    {
        const auto path = r.file.getFullPathName();
        if (const auto known = itemIndex.find (path); known != itemIndex.end())
        {
            auto& it = items[(size_t) known->second];
            if (it.bpm <= 0.0 && r.bpm > 0.0)
                it.bpm = r.bpm;
            if (it.key == -1)
                it.key = r.key;
            continue;
        }
        Item item;
        item.file = r.file;
        item.path = path;
        item.size = r.size;
        const auto name = r.file.getFileNameWithoutExtension();
        const int dash = name.indexOf (" - ");
        if (dash >= 0)
        {
            item.artist = name.substring (0, dash).trim();
            item.title = name.substring (dash + 3).trim();
        }
        else
        {
            item.title = name;
        }
        item.title = TrackLoader::cleanTitle (item.title);
        if (r.title.isNotEmpty())
            item.title = r.title;
        if (r.artist.isNotEmpty())
            item.artist = r.artist;
        item.album = r.album;
        item.bpm = r.bpm;
        item.key = r.key;
        fillFromCache (item, false);
        addItem (item);
    }
    itemsChanged();
    applyFilter();
}
