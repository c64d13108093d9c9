// libFuzzer target for the Serato database and crate reader: any bytes parse without a
// crash, a hang or undefined behaviour; every path kept is usable and every number read
// from a text lies within its bounds.
#include "tracks/collections/serato/SeratoDb.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    namespace serato = kvo::serato;
    for (const auto& t : serato::parseDatabase (data, size, "/Volumes/USB/"))
    {
        if (! serato::usablePath (t.path.data(), t.path.size()))
            abort();
        const double bpm = serato::bpmFromText (t.bpm), seconds = serato::secondsFromText (t.length);
        if (! std::isfinite (bpm) || bpm < 0.0 || bpm >= 1000.0 || ! std::isfinite (seconds) || seconds < 0.0
            || seconds >= 1000000.0)
            abort();
    }
    for (const auto& p : serato::parseCrate (data, size, "/"))
        if (! serato::usablePath (p.data(), p.size()))
            abort();
    // The text parsers on the raw bytes too.
    const std::string text (reinterpret_cast<const char*> (data), size);
    if (serato::bpmFromText (text) < 0.0 || serato::secondsFromText (text) < 0.0)
        abort();
    (void) serato::utf16beToUtf8 (data, size);
    return 0;
}
