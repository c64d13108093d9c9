// The reload of the whole library and the other programs' collections: the home Serato
// folder, a rekordbox collection and the Apple Music library.
//
// No collection is read on the message thread. reloadAll queues one job on collectionPool
// that reads the three sources, looks at the status of every track file they name, decides
// which source adds each path (the Serato database first, then rekordbox, then Apple Music)
// and builds the new items, crates and sidebar sections. The message thread then applies
// the result in short steps: the cache merges of rekordbox and Apple Music, the cache fill
// of the new items, a sort on the pool, and last one swap that replaces what is on screen.
// Only then is the music-folder scan queued, so the scan can never win over a collection.
// A newer reload supersedes an older one: the old job stops at its next check, and every
// step of the old result, like every scan batch of an older reload, is dropped.

#include "library/Library.h"

#include "foundation/Prefs.h"
#include "platform/InputPump.h"
#include "platform/Paths.h"
#include "tracks/collections/external/ExternalLibrary.h"
#include "tracks/collections/serato/KeyText.h"
#include "tracks/collections/serato/SeratoDb.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace
{
// The longest stretch one message-thread step works before the loop runs again: painting
// and the controller dispatch share the thread.
constexpr double stepMs = 4.0;
constexpr size_t itemsPerCheck = 64;
constexpr size_t tracksPerStopCheck = 256;
// The Serato tracks are completed in up to maxSlices parallel slices of at least this many.
constexpr size_t tracksPerSlice = 4096;
constexpr size_t maxSlices = 4;

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

juce::String fromUtf8 (const std::string& s)
{
    return juce::String::fromUTF8 (s.data(), (int) s.size());
}

// The size of a track file; 0 when its status cannot be read, it is no regular file or it
// is empty (such a track gives no item).
juce::int64 trackFileSize (const juce::String& path)
{
    if (! juce::File::isAbsolutePath (path))
        return 0;
    struct stat st {};
    if (::stat (path.toRawUTF8(), &st) != 0 || ! S_ISREG (st.st_mode))
        return 0;
    return (juce::int64) st.st_size;
}

Library::Item newItem (const juce::String& path, juce::int64 size, const juce::String& title)
{
    Library::Item item;
    item.file = juce::File (path);
    item.path = path;
    item.size = size;
    item.title = title.isNotEmpty() ? title : item.file.getFileNameWithoutExtension();
    return item;
}
} // namespace

// ---------------------------------------------------------------------------------------
// Serato

Library::SeratoRead Library::readSeratoRoot (const juce::File& root, const juce::String& pathPrefix,
                                             const juce::String& keyPrefix, const std::function<bool()>& shouldStop)
{
    SeratoRead read;
    auto contents = kvo::serato::readRoot (root.getFullPathName().toStdString(), pathPrefix.toStdString(), shouldStop);
    read.stopped = contents.stopped;
    // The first record of each path adds the track, in file order.
    std::vector<size_t> firsts;
    {
        std::unordered_set<std::string_view> seen;
        seen.reserve (contents.tracks.size());
        for (size_t i = 0; i < contents.tracks.size(); ++i)
            if (seen.insert (contents.tracks[i].path).second)
                firsts.push_back (i);
    }

    // Tens of thousands of status reads and texts take most of a reload: a few slices run
    // at once, each filling its own part of built.
    std::vector<std::optional<Item>> built (firsts.size());
    std::atomic<bool> stopped { read.stopped };
    const auto buildSlice = [&] (size_t begin, size_t end) {
        for (size_t n = begin; n < end; ++n)
        {
            if ((n - begin) % tracksPerStopCheck == 0 && (stopped.load() || (shouldStop && shouldStop())))
            {
                stopped.store (true);
                return;
            }
            const auto& t = contents.tracks[firsts[n]];
            const auto path = fromUtf8 (t.path);
            const auto size = trackFileSize (path);
            if (size <= 0)
                continue;
            auto item = newItem (path, size, fromUtf8 (t.title));
            item.artist = fromUtf8 (t.artist);
            item.album = fromUtf8 (t.album);
            item.genre = fromUtf8 (t.genre);
            item.bpm = kvo::serato::bpmFromText (t.bpm);
            item.key = kvo::serato::keyIndexFromString (t.key);
            item.seconds = kvo::serato::secondsFromText (t.length);
            refreshSearchText (item);
            built[n] = std::move (item);
        }
    };
    const size_t slices = firsts.size() < tracksPerSlice ? 1 : maxSlices;
    std::vector<std::future<void>> others;
    for (size_t s = 1; s < slices; ++s)
        others.push_back (std::async (std::launch::async, buildSlice, firsts.size() * s / slices, firsts.size() * (s + 1) / slices));
    buildSlice (0, firsts.size() / slices);
    for (auto& slice : others)
        slice.get();
    read.stopped = stopped.load();
    if (! read.stopped)
    {
        read.items.reserve (built.size());
        for (auto& item : built)
            if (item.has_value())
                read.items.push_back (std::move (*item));
    }
    for (auto& [name, paths] : contents.crates)
    {
        std::vector<juce::String> list;
        list.reserve (paths.size());
        for (auto& p : paths)
            list.push_back (fromUtf8 (p));
        read.crates.emplace_back (keyPrefix + fromUtf8 (name), std::move (list));
    }
    return read;
}

void Library::mergeSeratoRoot (const SeratoRead& read)
{
    JUCE_ASSERT_MESSAGE_THREAD
    for (auto item : read.items)
    {
        if (itemIndex.count (item.path) != 0)
            continue;
        fillFromCache (item, false);
        addItem (item);
    }
    for (auto& [key, paths] : read.crates)
    {
        auto& list = seratoCrates[key];
        list.insert (list.end(), paths.begin(), paths.end());
    }
}

void Library::loadSeratoRoot (const juce::File& root, const juce::String& pathPrefix, const juce::String& keyPrefix)
{
    mergeSeratoRoot (readSeratoRoot (root, pathPrefix, keyPrefix));
}

// ---------------------------------------------------------------------------------------
// The reload's background half

struct Library::CollectionRead
{
    // Inputs, taken from the preferences on the message thread.
    int number = 0;
    bool readSerato = true;
    juce::String rekordboxPath, applePath;
    bool appleAuto = true;

    // The new state, built off the message thread.
    std::vector<Item> items;
    std::unordered_map<juce::String, int> index;
    std::map<juce::String, std::vector<juce::String>> seratoCrates, extTracks;
    std::vector<ExtSection> extSections;
    std::vector<kvo::ext::Song> cacheSongs; // songs whose tempo or cues may reach the cache, in merge order

    // Progress of the message-thread steps.
    int stage = 0;
    size_t next = 0;
    std::vector<int> order; // all items sorted by (column, forwards), or empty
    int orderColumn = -1;
    bool orderForwards = true;

    void add (Item item)
    {
        index.emplace (item.path, (int) items.size());
        items.push_back (std::move (item));
    }

    // A collection's songs: new paths with files become items, songs whose path is an
    // item and that carry a tempo or cues go to the cache merge, playlists to the sidebar.
    void merge (kvo::ext::Library&& lib, const juce::String& title, const juce::String& keyPrefix,
                std::unordered_map<juce::String, juce::int64>& sizes, const std::function<bool()>& stop)
    {
        for (size_t i = 0; i < lib.songs.size(); ++i)
        {
            if (i % tracksPerStopCheck == 0 && stop())
                return;
            auto& song = lib.songs[i];
            if (index.count (song.path) == 0)
            {
                auto known = sizes.find (song.path);
                if (known == sizes.end())
                    known = sizes.emplace (song.path, trackFileSize (song.path)).first;
                if (known->second <= 0)
                    continue;
                auto item = newItem (song.path, known->second, song.title);
                item.artist = song.artist;
                item.album = song.album;
                item.genre = song.genre;
                item.key = song.key;
                item.bpm = song.bpm;
                item.seconds = song.length;
                refreshSearchText (item);
                add (std::move (item));
            }
            if (song.bpm > 0.0 || ! song.cues.empty())
                cacheSongs.push_back (std::move (song));
        }
        ExtSection section { title, {} };
        for (size_t i = 0; i < lib.playlists.size(); ++i)
        {
            auto& p = lib.playlists[i];
            const auto key = keyPrefix + juce::String ((int) i) + "|" + p.name;
            extTracks[key] = std::move (p.tracks);
            section.entries.push_back ({ p.name, key, p.depth });
        }
        if (! section.entries.empty())
            extSections.push_back (std::move (section));
    }
};

namespace
{
class CollectionJob : public juce::ThreadPoolJob
{
public:
    CollectionJob (juce::WeakReference<Library> l, std::shared_ptr<Library::CollectionRead> r)
        : juce::ThreadPoolJob ("collections"), lib (std::move (l)), read (std::move (r))
    {
    }

    JobStatus runJob() override
    {
        auto& r = *read;
        const std::function<bool()> stop = [this] { return shouldExit(); };
        // The two XML files are parsed beside the Serato read and merged after it, in
        // the order that decides which source adds a path. They are parsed one after the
        // other: the XML parser pools every attribute name under one process-wide lock.
        const juce::File rekordbox (juce::File::isAbsolutePath (r.rekordboxPath) ? r.rekordboxPath : juce::String());
        const bool readRekordbox = r.rekordboxPath.isNotEmpty() && rekordbox.existsAsFile();
        const auto apple = kvo::ext::chooseAppleMusicFile (r.applePath, r.appleAuto);
        auto xmlReads = std::async (std::launch::async, [rekordbox, readRekordbox, apple, stop] {
            std::pair<kvo::ext::Library, kvo::ext::Library> libs;
            if (readRekordbox)
                libs.first = kvo::ext::readRekordbox (rekordbox, stop);
            if (apple != juce::File() && ! stop())
                libs.second = kvo::ext::readAppleMusic (apple, stop);
            return libs;
        });
        if (r.readSerato)
        {
            auto serato = Library::readSeratoRoot (kvo::paths::seratoFolder(), "/", {}, stop);
            if (serato.stopped)
                return jobHasFinished;
            for (auto& item : serato.items)
                r.add (std::move (item));
            for (auto& [key, paths] : serato.crates)
            {
                auto& list = r.seratoCrates[key];
                list.insert (list.end(), paths.begin(), paths.end());
            }
        }
        auto [rekordboxLib, appleLib] = xmlReads.get();
        std::unordered_map<juce::String, juce::int64> sizes;
        if (! stop() && readRekordbox)
            r.merge (std::move (rekordboxLib), "REKORDBOX", "rb|", sizes, stop);
        if (! stop() && apple != juce::File())
            r.merge (std::move (appleLib), "APPLE MUSIC", "am|", sizes, stop);
        if (stop())
            return jobHasFinished;
        post (read);
        return jobHasFinished;
    }

    void post (std::shared_ptr<Library::CollectionRead> r)
    {
        juce::MessageManager::callAsync ([l = lib, r = std::move (r)] {
            if (auto* library = l.get())
                library->applyCollections (r);
        });
    }

private:
    juce::WeakReference<Library> lib;
    std::shared_ptr<Library::CollectionRead> read;
};

// Sorts the new items for the table's sort column, so that the message thread never sorts
// tens of thousands of titles in one go.
class SortJob : public juce::ThreadPoolJob
{
public:
    SortJob (juce::WeakReference<Library> l, std::shared_ptr<Library::CollectionRead> r)
        : juce::ThreadPoolJob ("collection sort"), lib (std::move (l)), read (std::move (r))
    {
    }

    JobStatus runJob() override
    {
        auto& r = *read;
        std::vector<int> order (r.items.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = (int) i;
        const int column = r.orderColumn;
        const bool forwards = r.orderForwards;
        std::stable_sort (order.begin(), order.end(), [&] (int a, int b) {
            const int c = Library::compareForSort (r.items[(size_t) a], r.items[(size_t) b], column);
            return forwards ? c < 0 : c > 0;
        });
        if (shouldExit())
            return jobHasFinished;
        r.order = std::move (order);
        juce::MessageManager::callAsync ([l = lib, r = read] {
            if (auto* library = l.get())
                library->applyCollections (r);
        });
        return jobHasFinished;
    }

private:
    juce::WeakReference<Library> lib;
    std::shared_ptr<Library::CollectionRead> read;
};

// rekordbox and Apple Music fill the analysis cache only where it has nothing and the DJ
// edited nothing; true when the entry was written.
bool mergeSongIntoCache (TrackCache& cache, const kvo::ext::Song& song)
{
    TrackCache::Entry entry;
    const bool found = cache.get (song.path, entry);
    bool changed = false;
    if (! entry.bpmEdited && entry.bpm <= 0.0 && song.bpm > 0.0)
    {
        entry.bpm = song.bpm;
        if (song.firstBeat >= 0.0)
            entry.first = song.firstBeat;
        changed = true;
    }
    if (entry.key < 0 && song.key >= 0)
    {
        entry.key = song.key;
        changed = true;
    }
    const bool noCue = std::all_of (entry.cues.begin(), entry.cues.end(), [] (double c) { return c < 0.0; });
    if (noCue && ! entry.cuesEdited && ! song.cues.empty())
    {
        for (auto& cue : song.cues)
        {
            if (cue.num < 0 || cue.num > 7)
                continue;
            entry.cues[(size_t) cue.num] = cue.start;
            entry.names[(size_t) cue.num] = cue.name;
            if (cue.colour != 0)
                entry.rgb[(size_t) cue.num] = cue.colour;
        }
        changed = true;
    }
    if (found && ! changed)
        return false;
    if (entry.len <= 0.0)
        entry.len = song.length;
    cache.set (song.path, entry);
    return true;
}
} // namespace

// ---------------------------------------------------------------------------------------
// The reload's message-thread half

void Library::reloadAll()
{
    JUCE_ASSERT_MESSAGE_THREAD
    loader.analysisPool.removeAllJobs (false, 0);
    if (analysing)
    {
        analysing = false;
        updateAnalyseButton();
    }
    // Neither is waited for: a stopped scan posts nothing, and whatever an older reload
    // still posts carries its older number and is dropped.
    scanPool.removeAllJobs (true, 0);
    collectionPool.removeAllJobs (true, 0);

    auto read = std::make_shared<CollectionRead>();
    read->number = ++reloadNumber;
    read->readSerato = prefs().readSerato;
    read->rekordboxPath = prefs().rekordboxXml;
    read->applePath = prefs().appleMusicXml;
    read->appleAuto = prefs().appleMusicAuto;
    collectionPool.addJob (new CollectionJob (juce::WeakReference<Library> (this), std::move (read)), true);
}

void Library::loadExternalLibraries()
{
    reloadAll();
}

void Library::applyCollections (std::shared_ptr<CollectionRead> read)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (read == nullptr || read->number != reloadNumber)
        return;
    applying = std::move (read);
    // The steps run from a timer, not from a chain of posted messages: JUCE's Linux loop
    // drains its whole queue before it reads the X connection, so a chain that re-posts
    // itself would keep every click and key waiting until the last step.
    if (! applyTimer.isTimerRunning())
        applyTimer.startTimer (1);
}

void Library::ApplyTimer::timerCallback()
{
    if (! owner.applyStep())
        stopTimer();
    // Whatever the window system holds is served before the next step.
    kvo::InputPump::serviceNow();
}

bool Library::applyStep()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (applying == nullptr)
        return false;
    auto read = applying;
    auto& r = *read;
    if (r.number != reloadNumber)
    {
        applying.reset(); // superseded: a newer reload brings its own result
        return false;
    }
    const double end = nowMs() + stepMs;

    // 1. rekordbox, then Apple Music, into the analysis cache.
    if (r.stage == 0)
    {
        while (r.next < r.cacheSongs.size())
        {
            mergeSongIntoCache (cache, r.cacheSongs[r.next++]);
            if (r.next % itemsPerCheck == 0 && nowMs() >= end)
                return true;
        }
        r.stage = 1;
        r.next = 0;
        return true;
    }

    // 2. The new items take what the cache holds (a tempo the DJ edited wins).
    if (r.stage == 1)
    {
        while (r.next < r.items.size())
        {
            fillFromCache (r.items[r.next++], false);
            if (r.next % itemsPerCheck == 0 && nowMs() >= end)
                return true;
        }
        r.stage = 2;
        if (sortColumn != 0 && sortColumn != 5 && ! r.items.empty())
        {
            // The sort runs on the pool; its job hands the result back through
            // applyCollections, which starts the steps again.
            r.orderColumn = sortColumn;
            r.orderForwards = sortForwards;
            collectionPool.addJob (new SortJob (juce::WeakReference<Library> (this), read), true);
            return false;
        }
        return true;
    }

    // 3. One swap replaces the rows on screen.
    if (r.stage == 2)
    {
        r.stage = 3;
        items.swap (r.items);
        itemIndex.swap (r.index);
        seratoCrates.swap (r.seratoCrates);
        extSections.swap (r.extSections);
        extTracks.swap (r.extTracks);
        // Batches of older scans still waiting would merge into the new items.
        mergeQueue.clear();
        itemsChanged();
        if (r.orderColumn == sortColumn && r.orderForwards == sortForwards && r.order.size() == items.size())
        {
            sortOrderCache = std::move (r.order);
            sortOrderColumn = sortColumn;
            sortOrderForwards = sortForwards;
            sortOrderSize = items.size();
            sortOrderVersion = itemsVersion;
            sortOrderValues = valuesVersion;
        }
        shown.clear(); // its indexes point into the old items
        appliedReload = r.number;
        drives.clear();
        knownDrives.clear();
        checkDrives();
        rebuildSources();
        applyFilter();
        // Behind every drive read the check started: the scan adds only what is missing.
        if (musicFolder.isDirectory())
            scanFolderInBackground (musicFolder);
        return true;
    }

    // 4. The cache goes to its writer once per reload (the writing runs on its thread),
    //    and the previous items (tens of thousands of texts) are released on the pool.
    applying.reset();
    cache.save();
    auto old = std::make_shared<CollectionRead>();
    old->items.swap (r.items);
    old->index.swap (r.index);
    old->seratoCrates.swap (r.seratoCrates);
    old->extSections.swap (r.extSections);
    old->extTracks.swap (r.extTracks);
    old->cacheSongs.swap (r.cacheSongs);
    collectionPool.addJob ([o = std::move (old)]() mutable { o.reset(); });
    return false;
}
