// Found tracks entering the library without stalling the message thread: the merge of a
// batch, the sort that follows it and the one refilter are spread over short callbacks.
// Also the second look, off the message thread, at list paths that named no file.

#include "library/Library.h"

#include "platform/InputPump.h"

#include <iterator>
#include <utility>

namespace
{
// The longest stretch one callback works before it lets the message loop run again. MIDI
// dispatch and painting share the thread, so this stays a few milliseconds.
constexpr double sliceMs = 2.0;
constexpr size_t itemsPerCheck = 64;  // items entered between two looks at the clock
constexpr int comparesPerCheck = 128; // sort comparisons between two looks at the clock

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }
} // namespace

void Library::mergeFound (std::vector<Item> found, KnownRule whenKnown)
{
    JUCE_ASSERT_MESSAGE_THREAD
    mergeQueue.push_back ({ std::move (found), std::move (whenKnown), 0 });
    // Slices run from a timer, not from a chain of posted messages: on Linux the message
    // queue is drained in one go, so a chain would keep mouse and keyboard events (a
    // different source) waiting until the whole merge ended.
    if (! mergeTimer.isTimerRunning())
        mergeTimer.startTimer (1);
}

void Library::MergeTimer::timerCallback()
{
    owner.runMergeSlice();
    // Whatever the window system holds is served before the next slice.
    kvo::InputPump::serviceNow();
}

void Library::runMergeSlice()
{
    if (mergeQueue.empty())
    {
        mergeTimer.stopTimer();
        return;
    }
    const double end = nowMs() + sliceMs;
    auto& batch = mergeQueue.front();

    if (batch.next == 0)
    {
        size_t blobBytes = searchBlob.size();
        for (const auto& f : batch.found)
            blobBytes += f.searchText.size();
        if (! makeRoomForMerge (items.size() + batch.found.size(), blobBytes))
            return;
    }

    // 1. Enter the found tracks.
    while (batch.next < batch.found.size())
    {
        const auto stop = std::min (batch.found.size(), batch.next + itemsPerCheck);
        for (; batch.next < stop; ++batch.next)
        {
            auto& found = batch.found[batch.next];
            if (const auto known = itemIndex.find (found.path); known != itemIndex.end())
            {
                if (batch.whenKnown && batch.whenKnown (items[(size_t) known->second], found))
                    itemUpdated ((size_t) known->second);
                continue;
            }
            fillFromCache (found, false);
            addItem (std::move (found)); // moved: dropping the batch later frees next to nothing
        }
        searchEntries(); // the index grows with the items, a slice at a time
        if (nowMs() >= end && batch.next < batch.found.size())
            return;
    }

    // A batch queued behind this one makes the work below wasted: it runs after the last.
    if (mergeQueue.size() > 1)
    {
        mergeQueue.pop_front();
        return;
    }

    // 2. Bring the sort order of all items up to date in steps, so that the refilter below
    //    only walks it. Whatever changes the items or the sort meanwhile starts it again.
    const bool cachedColumn = sortColumn != 0 && sortColumn != 5;
    if (cachedColumn && ! (sortStampMatches() && sortOrderSize == items.size()))
    {
        const bool current = sliceSorting && slicedColumn == sortColumn && slicedForwards == sortForwards
                             && slicedVersion == itemsVersion && slicedValues == valuesVersion
                             && slicedSize == items.size();
        if (! current)
        {
            std::vector<int> sorted, fresh;
            if (sortStampMatches())
                sorted = sortOrderCache;
            for (size_t i = sorted.size(); i < items.size(); ++i)
                fresh.push_back ((int) i);
            slicedSort.start (std::move (sorted), std::move (fresh));
            sliceSorting = true;
            slicedColumn = sortColumn;
            slicedForwards = sortForwards;
            slicedVersion = itemsVersion;
            slicedValues = valuesVersion;
            slicedSize = items.size();
            return; // copying the order may have taken a while: sort in the next slice
        }
        const auto less = sortLess();
        while (! slicedSort.step (less, comparesPerCheck))
            if (nowMs() >= end)
                return;
        sortOrderCache = std::move (slicedSort.result());
        sortOrderColumn = slicedColumn;
        sortOrderForwards = slicedForwards;
        sortOrderSize = slicedSize;
        sortOrderVersion = slicedVersion;
        sortOrderValues = slicedValues;
        sliceSorting = false;
        return; // the refilter gets a callback of its own
    }
    sliceSorting = false;

    // 3. One refilter for the whole batch (for all batches that came before it, too).
    mergeQueue.pop_front();
    applyFilter();
    if (mergeQueue.empty())
        mergeTimer.stopTimer();
}

bool Library::makeRoomForMerge (size_t itemCount, size_t blobBytes)
{
    if (items.capacity() >= itemCount && searchBlob.capacity() >= blobBytes)
        return true;
    if (spareItems.capacity() >= itemCount && spareBlob.capacity() >= blobBytes)
    {
        // Moving into memory that is already there takes a millisecond or two; the moved
        // items and texts leave nothing behind worth freeing elsewhere.
        spareItems.insert (spareItems.end(), std::make_move_iterator (items.begin()), std::make_move_iterator (items.end()));
        items.swap (spareItems);
        spareBlob.append (searchBlob);
        searchBlob.swap (spareBlob);
        searchIndex.reserve (itemCount);
        std::vector<Item>().swap (spareItems);
        std::string().swap (spareBlob);
        return true;
    }
    if (! spareAsked)
    {
        spareAsked = true;
        // Half as much again, so that the next batches fit as well.
        const size_t itemRoom = std::max (itemCount + itemCount / 2, items.capacity());
        const size_t blobRoom = std::max (blobBytes + blobBytes / 2, searchBlob.capacity());
        // On a pool of the library's own, never on a detached thread: a thread that ends
        // while its starter still holds the thread object's lock frees that lock.
        roomPool.addJob ([l = juce::WeakReference<Library> (this), itemRoom, blobRoom] {
            auto room = std::make_shared<std::pair<std::vector<Item>, std::string>>();
            // Built and cleared: the capacity stays, and its pages are in memory now.
            room->first.resize (itemRoom);
            room->first.clear();
            room->second.resize (blobRoom);
            room->second.clear();
            juce::MessageManager::callAsync ([l, room] {
                if (auto* library = l.get())
                {
                    library->spareItems = std::move (room->first);
                    library->spareBlob = std::move (room->second);
                    library->spareAsked = false;
                }
            });
        });
    }
    return false;
}

namespace
{
// Looks again at list paths that named no regular file; posts those that now exist.
class AbsentCheckJob : public juce::ThreadPoolJob
{
public:
    AbsentCheckJob (juce::WeakReference<Library> l, std::vector<juce::String> p)
        : juce::ThreadPoolJob ("absent paths"), lib (std::move (l)), paths (std::move (p))
    {
    }

    JobStatus runJob() override
    {
        std::vector<std::pair<juce::String, juce::int64>> present;
        for (auto& p : paths)
        {
            if (shouldExit())
                break;
            if (const auto size = Library::regularFileSize (p); size >= 0)
                present.push_back ({ p, size });
        }
        // Whatever was found before a stop request is still worth taking.
        juce::MessageManager::callAsync ([l = lib, found = std::move (present)] {
            if (auto* library = l.get())
                library->absentPathsFound (found);
        });
        return jobHasFinished;
    }

private:
    juce::WeakReference<Library> lib;
    std::vector<juce::String> paths;
};
} // namespace

void Library::recheckAbsentPaths()
{
    // One look at a time; a reload may drop a queued look, which then never reports back.
    if (absentPaths.empty() || (absentJob != nullptr && scanPool.contains (absentJob)))
        return;
    auto* job = new AbsentCheckJob (juce::WeakReference<Library> (this),
                                   std::vector<juce::String> (absentPaths.begin(), absentPaths.end()));
    absentJob = job;
    scanPool.addJob (job, true);
}

void Library::absentPathsFound (const std::vector<std::pair<juce::String, juce::int64>>& present)
{
    if (present.empty())
        return;
    for (auto& [path, size] : present)
    {
        absentPaths.erase (path);
        if (itemIndex.count (path) == 0)
            addListItem (path, size);
    }
    ++absentVersion;
    const int type = currentSource().type;
    if (type == 4 || type == 8 || type == 9)
        applyFilter();
}
