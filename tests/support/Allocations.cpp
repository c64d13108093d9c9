#include "support/Allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>

namespace
{
thread_local std::size_t newCount = 0;
thread_local std::size_t deleteCount = 0;
thread_local std::size_t lockCount = 0;
thread_local std::size_t largestSize = 0;
thread_local std::size_t largestReleased = 0;

using MutexLock = int (*) (pthread_mutex_t*);
// Constant-initialised: the first lock may come before any static constructor has run.
std::atomic<MutexLock> nextMutexLock{ nullptr };

/** The pthread_mutex_lock that ours hides: the C library's, or under the sanitizers their
    runtime's interceptor, which forwards to the C library's. */
MutexLock realMutexLock() noexcept
{
    auto f = nextMutexLock.load (std::memory_order_acquire);
    if (f == nullptr)
    {
        f = reinterpret_cast<MutexLock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
        if (f == nullptr)
            std::abort();
        nextMutexLock.store (f, std::memory_order_release);
    }
    return f;
}

void* allocate (std::size_t size)
{
    ++newCount;
    largestSize = size > largestSize ? size : largestSize;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t align)
{
    ++newCount;
    auto a = static_cast<std::size_t> (align);
    size = (size + a - 1) / a * a;
    if (void* p = std::aligned_alloc (a, size == 0 ? a : size))
        return p;
    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    if (p != nullptr)
    {
        ++deleteCount;
        const auto size = malloc_usable_size (p);
        largestReleased = size > largestReleased ? size : largestReleased;
        std::free (p);
    }
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }

// Every lock taken through the dynamic symbol (libstdc++'s mutexes, JUCE's critical
// sections, the shared-pointer atomics) lands here and is counted for its thread. The C
// library's own internal locks and the sanitizer runtime's spin locks never do, and other
// threads' locks only move their own counters.
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
{
    ++lockCount;
    return realMutexLock() (mutex);
}

namespace kvo::test
{
std::size_t allocationsOnThisThread() { return newCount; }
std::size_t deallocationsOnThisThread() { return deleteCount; }
std::size_t mutexLocksOnThisThread() { return lockCount; }
std::size_t largestAllocationOnThisThread() { return largestSize; }
void resetLargestAllocationOnThisThread() { largestSize = 0; }
std::size_t largestReleaseOnThisThread() { return largestReleased; }
void resetLargestReleaseOnThisThread() { largestReleased = 0; }

AllocationScope::AllocationScope() : startNew (newCount), startDelete (deleteCount), startLocks (lockCount) {}
std::size_t AllocationScope::allocations() const { return newCount - startNew; }
std::size_t AllocationScope::deallocations() const { return deleteCount - startDelete; }
std::size_t AllocationScope::mutexLocks() const { return lockCount - startLocks; }
} // namespace kvo::test
