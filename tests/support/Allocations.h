#pragma once

#include <cstddef>

namespace kvo::test
{
/** Number of operator new / delete calls made by the calling thread so far. The test
    programs replace the global allocation functions to count them. */
std::size_t allocationsOnThisThread();
std::size_t deallocationsOnThisThread();
/** Number of pthread_mutex_lock calls made by the calling thread so far (std::mutex,
    juce::CriticalSection::enter, the pooled mutexes behind std::atomic_load of a
    std::shared_ptr). The test programs interpose the function to count them; a try-lock
    is not counted, as it never waits. */
std::size_t mutexLocksOnThisThread();
/** The largest single operator new made by the calling thread since the last reset, in
    bytes (for readers that must size buffers by what a file holds, not what it claims). */
std::size_t largestAllocationOnThisThread();
void resetLargestAllocationOnThisThread();
/** The largest single block freed through operator delete by the calling thread since the
    last reset, in bytes (a thread that must not hand big blocks back to the system). */
std::size_t largestReleaseOnThisThread();
void resetLargestReleaseOnThisThread();

/** Counts the allocations, frees and mutex locks made by this thread while it lives, e.g.
    around an audio block rendered after a warm-up block: all three must stay zero. */
class AllocationScope
{
public:
    AllocationScope();
    std::size_t allocations() const;
    std::size_t deallocations() const;
    std::size_t mutexLocks() const;

private:
    std::size_t startNew, startDelete, startLocks;
};
} // namespace kvo::test
