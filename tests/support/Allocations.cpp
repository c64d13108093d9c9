#include "support/Allocations.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local std::size_t newCount = 0;
thread_local std::size_t deleteCount = 0;

void* allocate (std::size_t size)
{
    ++newCount;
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

namespace kvo::test
{
std::size_t allocationsOnThisThread() { return newCount; }
std::size_t deallocationsOnThisThread() { return deleteCount; }

AllocationScope::AllocationScope() : startNew (newCount), startDelete (deleteCount) {}
std::size_t AllocationScope::allocations() const { return newCount - startNew; }
std::size_t AllocationScope::deallocations() const { return deleteCount - startDelete; }
} // namespace kvo::test
