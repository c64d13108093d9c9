// The background walk of the music folder (and of drives) and the merge of its results.

#include "library/Library.h"

#include "tracks/collections/serato/Id3Tags.h"
#include "tracks/collections/serato/KeyText.h"

#include <sys/stat.h>

#include <set>
#include <utility>

namespace
{
// The extension is taken without its dot and lowered before the lookup, so "Track.MP3" gives "mp3"
// and matches, while a file with no extension matches nothing.
bool isMusicFile (const juce::File& f)
{
    // Compared in lower case: JUCE's wildcards are case-sensitive on Linux.
    static const juce::StringArray extensions { "mp3", "wav", "aif", "aiff", "flac", "m4a", "ogg", "mp4", "mov", "m4v" };
    return extensions.contains (f.getFileExtension().substring (1).toLowerCase());
}

// Trash folders hold what the DJ threw away: the macOS volume trash, the trash of a
// mounted volume on Linux (".Trash-<uid>" at its top) and the Linux home trash.
bool isTrashFolder (const juce::File& dir)
{
    const auto name = dir.getFileName();
    if (name == ".Trashes")
        return true;
    // ".Trash-" is seven characters, so the name must go on with at least one digit: ".Trash-1000"
    // counts as trash, while ".Trash-" alone or ".Trash-x" does not.
    if (name.startsWith (".Trash-") && name.length() > 7 && name.substring (7).containsOnly ("0123456789"))
        return true;
    // Only a folder named "Trash" whose parent path ends in "/.local/share" counts; a music folder
    // called "Trash" anywhere else is still walked.
    return name == "Trash" && dir.getParentDirectory().getFullPathName().endsWith ("/.local/share");
}

// State of one depth-first walk, shared by every level of the recursion: results grow until the
// limit, and the stopped and full flags, once set, make each level return at once so the whole
// walk unwinds.
struct Walk
{
    // Held by reference, so the function passed in must outlive the walk; scanFolder keeps the
    // walk local to its own call.
    const std::function<bool()>& shouldStop;
    int limit;
    std::vector<Library::Res> results;
    // stat follows symlinks, so a link pointing back at an ancestor yields a device and inode pair
    // already in the set and is not entered again.
    std::set<std::pair<dev_t, ino_t>> visited; // folders entered, by identity: symlink loops end here
    bool stopped = false;
    bool full = false;

    void folder (const juce::File& dir)
    {
        struct stat st {};
        // A folder that cannot be stat'ed is skipped, and insert's second value is false for a
        // folder already entered.
        if (::stat (dir.getFullPathName().toRawUTF8(), &st) != 0 || ! visited.insert ({ st.st_dev, st.st_ino }).second)
            return;
        if (isTrashFolder (dir) || dir.getFileName() == "_Serato_")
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
                // A stop or a full list found inside the subfolder ends this level too, before any
                // further entry here is listed.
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
            // Regular files only, decided before anything opens the file: a FIFO, socket or
            // device named *.mp3 would block the first read for good.
            const auto size = Library::regularFileSize (path);
            if (size < 0)
                continue;
            Library::Res r;
            r.file = f;
            r.size = size;
            // Tags are read only for MP3 files; other formats keep empty tag fields and get their
            // title and artist from the file name in itemFromScan.
            if (f.getFileExtension().equalsIgnoreCase (".mp3"))
            {
                kvo::serato::FileTags tags;
                if (kvo::serato::readId3 (path.toStdString(), tags))
                {
                    r.title = juce::String::fromUTF8 (tags.title.c_str());
                    r.artist = juce::String::fromUTF8 (tags.artist.c_str());
                    r.album = juce::String::fromUTF8 (tags.album.c_str());
                    // The grid BPM wins when it is positive; otherwise the tag's own BPM is used.
                    r.bpm = tags.gridBpm > 0.0 ? tags.gridBpm : tags.bpm;
                    r.key = kvo::serato::keyIndexFromString (tags.key);
                }
            }
            results.push_back (std::move (r));
            // The limit counts results, not files seen, so the list ends with exactly limit items
            // once it is reached.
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
    ScanJob (juce::WeakReference<Library> l, juce::File f, int reload)
        : juce::ThreadPoolJob ("scan"), lib (std::move (l)), folder (std::move (f)), reloadNumber (reload)
    {
    }

    JobStatus runJob() override
    {
        bool stopped = false;
        // A stopped scan posts nothing: the items found before the stop are dropped.
        auto results = Library::scanFolder (folder, [this] { return shouldExit(); }, Library::scanLimit, &stopped);
        if (stopped)
            return jobHasFinished;
        // The items are made here, off the message thread; it only merges them, in slices.
        std::vector<Library::Item> found;
        found.reserve (results.size());
        for (auto& r : results)
        {
            if (shouldExit())
                return jobHasFinished;
            found.push_back (Library::itemFromScan (r));
        }
        // A batch of a scan that an older reload queued is dropped: that reload is gone.
        juce::MessageManager::callAsync ([l = lib, f = std::move (found), n = reloadNumber]() mutable {
            if (auto* library = l.get(); library != nullptr && library->reloadNumber == n)
                library->mergeFound (std::move (f), &Library::completeFromScan);
        });
        return jobHasFinished;
    }

private:
    juce::WeakReference<Library> lib;
    juce::File folder;
    int reloadNumber = 0;
};
} // namespace

std::vector<Library::Res> Library::scanFolder (const juce::File& folder, const std::function<bool()>& shouldStop, int limit,
                                               bool* stopped)
{
    // jmax keeps the limit at one or more, so a limit of 0 still lets the first music file through
    // before the walk ends.
    Walk walk { shouldStop, juce::jmax (1, limit), {}, {} };
    // A path that is not a directory yields no results and reports no stop.
    if (folder.isDirectory())
        walk.folder (folder);
    if (stopped != nullptr)
        *stopped = walk.stopped;
    return std::move (walk.results);
}

void Library::scanFolderInBackground (const juce::File& folder)
{
    scanPool.addJob (new ScanJob (juce::WeakReference<Library> (this), folder, reloadNumber), true);
}

Library::Item Library::itemFromScan (const Res& r)
{
    Item item;
    item.file = r.file;
    item.path = r.file.getFullPathName();
    item.size = r.size;
    const auto name = r.file.getFileNameWithoutExtension();
    // indexOf finds the first " - ": "A - B - C" gives artist "A" and title "B - C", and a name
    // with no dash becomes the title alone.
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
    // Only the title guessed from the file name is cleaned; tag values set just below replace the
    // guesses, but only when they are not empty.
    item.title = TrackLoader::cleanTitle (item.title);
    if (r.title.isNotEmpty())
        item.title = r.title;
    if (r.artist.isNotEmpty())
        item.artist = r.artist;
    item.album = r.album;
    item.bpm = r.bpm;
    item.key = r.key;
    // Run after every field is set, so the search text holds the final values.
    refreshSearchText (item);
    return item;
}

// Fills only a missing BPM (zero or less) or a missing key (-1) on an item already known, never
// overwriting a set value; true tells the caller to report the item as updated.
bool Library::completeFromScan (Item& known, const Item& found)
{
    bool changed = false;
    if (known.bpm <= 0.0 && found.bpm > 0.0)
    {
        known.bpm = found.bpm;
        changed = true;
    }
    if (known.key == -1 && found.key != -1)
    {
        known.key = found.key;
        changed = true;
    }
    return changed;
}

// Unlike mergeFound, the whole list is entered in one call on the calling thread, followed by a
// single refilter.
void Library::mergeScan (const std::vector<Res>& results)
{
    for (auto& r : results)
    {
        auto found = itemFromScan (r);
        if (const auto known = itemIndex.find (found.path); known != itemIndex.end())
        {
            if (completeFromScan (items[(size_t) known->second], found))
                itemUpdated ((size_t) known->second);
            continue;
        }
        fillFromCache (found, false);
        addItem (found);
    }
    applyFilter();
}
