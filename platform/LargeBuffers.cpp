/*
 * Reserves sample storage, then on Linux advises huge pages for the reserved but unused span,
 * rounded inward to whole 2 MiB pages.
 */
#include "platform/LargeBuffers.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace kvo
{
void reserveSamples (std::vector<float>& samples, size_t frames)
{
    samples.reserve (frames);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only the untouched part is advised; whole 2 MiB pages inside the buffer.
    constexpr uintptr_t large = (uintptr_t) 2 << 20;
    const auto begin = reinterpret_cast<uintptr_t> (samples.data() + samples.size());
    const auto end = reinterpret_cast<uintptr_t> (samples.data() + samples.capacity());
    // first rounds begin up and last rounds end down; e.g. begin 0x100100 and end 0x500000 give
    // 0x200000 to 0x400000, exactly one page.
    const auto first = (begin + large - 1) & ~(large - 1);
    const auto last = end & ~(large - 1);
    if (last > first)
        madvise (reinterpret_cast<void*> (first), last - first, MADV_HUGEPAGE);
#endif
}
} // namespace kvo
