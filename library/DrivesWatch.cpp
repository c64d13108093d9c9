// The drive watcher: the poll that finds drives mounted and gone, the background read of
// a new drive's Serato library and its scan, and the eject.
//
// A new drive's Serato database (up to 512 MiB) is read on scanPool, never at the poll on
// the message thread. Its scan, like every scan queued after it (the reload's music-folder
// scan among them), waits behind it on the pool's one thread and posts after it, and the
// found tracks are merged in the order they were posted: the Serato values still win over
// the scan's, as when the database was read first. Each presence of a drive has a flag that
// its removal sets: its running jobs stop, and whatever they still post is dropped.

#include "library/Library.h"

#include "foundation/Prefs.h"
#include "foundation/Texts.h"

#include <algorithm>

namespace
{
// Counts a drive job from its creation until its result was merged or dropped.
struct DriveTicket
{
    explicit DriveTicket (std::shared_ptr<std::atomic<int>> c) : count (std::move (c)) { ++*count; }
    ~DriveTicket() { --*count; }
    std::shared_ptr<std::atomic<int>> count;
    JUCE_DECLARE_NON_COPYABLE (DriveTicket)
};

struct DriveJobContext
{
    juce::WeakReference<Library> lib;
    juce::String volume;
    std::shared_ptr<std::atomic<bool>> gone;
    int reloadNumber = 0;
    std::shared_ptr<DriveTicket> ticket;

    // True when the result may still be applied: the library, its reload and the drive's
    // presence are those the job was queued for.
    Library* target() const
    {
        auto* library = lib.get();
        if (library == nullptr || library->reloadNumber != reloadNumber || gone->load())
            return nullptr;
        return library;
    }
};

class DriveReadJob : public juce::ThreadPoolJob
{
public:
    explicit DriveReadJob (DriveJobContext c) : juce::ThreadPoolJob ("drive serato"), context (std::move (c)) {}

    JobStatus runJob() override
    {
        const std::function<bool()> stop = [this] { return shouldExit() || context.gone->load(); };
        const auto root = juce::File (context.volume).getChildFile ("_Serato_");
        auto read = Library::readSeratoRoot (root, context.volume + "/", context.volume + "|", stop);
        if (read.stopped)
            return jobHasFinished;
        auto result = std::make_shared<Library::SeratoRead> (std::move (read));
        juce::MessageManager::callAsync ([c = context, result] {
            if (auto* library = c.target())
                library->mergeDriveRead (std::move (*result));
        });
        return jobHasFinished;
    }

private:
    DriveJobContext context;
};

class DriveScanJob : public juce::ThreadPoolJob
{
public:
    explicit DriveScanJob (DriveJobContext c) : juce::ThreadPoolJob ("drive scan"), context (std::move (c)) {}

    JobStatus runJob() override
    {
        bool stopped = false;
        const auto results = Library::scanFolder (
            juce::File (context.volume), [this] { return shouldExit() || context.gone->load(); }, Library::scanLimit,
            &stopped);
        if (stopped)
            return jobHasFinished;
        auto found = std::make_shared<std::vector<Library::Item>>();
        found->reserve (results.size());
        for (auto& r : results)
        {
            if (shouldExit() || context.gone->load())
                return jobHasFinished;
            found->push_back (Library::itemFromScan (r));
        }
        juce::MessageManager::callAsync ([c = context, found] {
            if (auto* library = c.target())
                library->mergeFound (std::move (*found), &Library::completeFromScan);
        });
        return jobHasFinished;
    }

private:
    DriveJobContext context;
};
} // namespace

void Library::checkDrives()
{
    JUCE_ASSERT_MESSAGE_THREAD
    std::set<juce::String> mounted;
    for (auto& f : kvo::paths::drives (driveRoots, driveMountTest))
        mounted.insert (f.getFullPathName());

    bool changed = false;
    for (auto& path : mounted)
        if (knownDrives.count (path) == 0)
        {
            addDrive (path);
            changed = true;
        }
    for (auto& path : knownDrives)
        if (mounted.count (path) == 0)
        {
            removeDrive (path);
            changed = true;
        }
    knownDrives = std::move (mounted);

    if (changed)
    {
        rebuildSources();
        applyFilter();
    }
}

void Library::addDrive (const juce::String& path)
{
    const juce::File volume (path);
    Drive d;
    d.path = path;
    d.name = volume.getFileName();
    d.hasSerato = prefs().readSerato && volume.getChildFile ("_Serato_").getChildFile ("database V2").existsAsFile();
    drives.push_back (d);

    // A presence that a full reload forgot without seeing it go ends here.
    if (auto old = driveGone.find (path); old != driveGone.end())
        old->second->store (true);
    auto gone = std::make_shared<std::atomic<bool>> (false);
    driveGone[path] = gone;

    const juce::WeakReference<Library> self (this);
    if (d.hasSerato)
        scanPool.addJob (new DriveReadJob ({ self, path, gone, reloadNumber, std::make_shared<DriveTicket> (driveWork) }), true);
    scanPool.addJob (new DriveScanJob ({ self, path, gone, reloadNumber, std::make_shared<DriveTicket> (driveWork) }), true);
}

void Library::removeDrive (const juce::String& path)
{
    drives.erase (std::remove_if (drives.begin(), drives.end(), [&path] (const Drive& d) { return d.path == path; }),
                  drives.end());
    if (auto g = driveGone.find (path); g != driveGone.end())
    {
        g->second->store (true);
        driveGone.erase (g);
    }

    // The prefix ends with "/": the drive USB takes nothing of the drive "USB 1".
    const auto prefix = path + "/";
    std::vector<int> newIndex (items.size(), -1);
    std::vector<Item> kept;
    kept.reserve (items.size());
    for (size_t i = 0; i < items.size(); ++i)
        if (! items[i].path.startsWith (prefix))
        {
            newIndex[i] = (int) kept.size();
            kept.push_back (std::move (items[i]));
        }
    if (kept.size() != items.size())
    {
        items.swap (kept);
        itemIndex.clear();
        for (size_t i = 0; i < items.size(); ++i)
            itemIndex.emplace (items[i].path, (int) i);
        itemsChanged();
        // The rows keep their places until the refilter, which keeps the DJ's selection on
        // the same tracks; a row of a removed track points at no item.
        for (auto& row : shown)
            row = row >= 0 && row < (int) newIndex.size() ? newIndex[(size_t) row] : -1;
    }

    // Found tracks of the drive that still wait to be merged are dropped with it.
    for (auto& batch : mergeQueue)
    {
        const auto first = batch.found.begin() + (std::ptrdiff_t) std::min (batch.next, batch.found.size());
        batch.found.erase (std::remove_if (first, batch.found.end(),
                                           [&prefix] (const Item& it) { return it.path.startsWith (prefix); }),
                           batch.found.end());
    }

    const auto keyPrefix = path + "|";
    for (auto it = seratoCrates.begin(); it != seratoCrates.end();)
        it = it->first.startsWith (keyPrefix) ? seratoCrates.erase (it) : std::next (it);

    if (onDriveRemoved)
        onDriveRemoved (path);
}

void Library::mergeDriveRead (SeratoRead read)
{
    JUCE_ASSERT_MESSAGE_THREAD
    for (auto& [key, paths] : read.crates)
    {
        auto& list = seratoCrates[key];
        list.insert (list.end(), paths.begin(), paths.end());
    }
    if (! read.crates.empty())
        rebuildSources();
    // A path already known keeps its item: the Serato database adds, it never changes.
    mergeFound (std::move (read.items));
}

void Library::ejectDrive (const juce::String& path)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Only a drive the poll found is ever handed to an eject command.
    if (std::none_of (drives.begin(), drives.end(), [&path] (const Drive& d) { return d.path == path; }))
        return;
    if (canEject && ! canEject (path))
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "ZI KARVELO", tr ("ejectBusy"));
        return;
    }
    // The result is not reported: the next poll finds the drive gone, or still there. The
    // library's own pool runs it, so that closing the library stops a command still waiting.
    ejectPool.addJob ([path, commands = ejectCommands] {
        auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
        kvo::drives::eject (path, commands, [job] { return job != nullptr && job->shouldExit(); });
    });
}
