// libFuzzer target for the ID3v2.3/2.4 tag reader: any bytes must parse without a crash,
// a hang or undefined behaviour, and whatever it accepts must give sane numbers.
#include "tracks/collections/serato/Id3Tags.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    kvo::serato::FileTags tags;
    kvo::serato::parseId3 (data, size, tags);
    for (const auto& cue : tags.cues)
        if (cue.index < 0 || cue.index > 7 || !std::isfinite (cue.pos))
            abort();
    if (!std::isfinite (tags.gridBpm) || !std::isfinite (tags.gridStart))
        abort();
    return 0;
}
