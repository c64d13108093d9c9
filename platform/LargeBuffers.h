#pragma once

#include <cstddef>
#include <vector>

namespace kvo
{
/** Reserves room for frames samples and asks the kernel to back the room with large
    pages: a five-minute track is tens of thousands of small pages, and faulting each one
    in costs more than decoding into it. A plain reserve where large pages are unknown. */
void reserveSamples (std::vector<float>& samples, size_t frames);
} // namespace kvo
