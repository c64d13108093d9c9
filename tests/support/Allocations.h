#pragma once

#include <cstddef>

namespace kvo::test
{
/** Number of operator new / delete calls made by the calling thread so far. The test
    programs replace the global allocation functions to count them. */
std::size_t allocationsOnThisThread();
std::size_t deallocationsOnThisThread();

/** Counts the allocations and frees made by this thread while it lives, e.g. around
    an audio block rendered after a warm-up block: both must stay zero. */
class AllocationScope
{
public:
    AllocationScope();
    std::size_t allocations() const;
    std::size_t deallocations() const;

private:
    std::size_t startNew, startDelete;
};
} // namespace kvo::test
