// libFuzzer target for the two Serato GEOB objects: the first byte picks the reader
// ("Serato Markers2" when even, "Serato BeatGrid" when odd), the rest is the object.
#include "tracks/collections/serato/Id3Tags.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    kvo::serato::FileTags tags;
    if ((data[0] & 1) == 0)
        kvo::serato::parseMarkers2 (data + 1, size - 1, tags);
    else
        kvo::serato::parseBeatGrid (data + 1, size - 1, tags);
    if (tags.gridBpm != 0.0 && !(tags.gridBpm > 30.0 && tags.gridBpm < 300.0))
        abort();
    return 0;
}
