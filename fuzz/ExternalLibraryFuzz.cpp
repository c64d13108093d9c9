// libFuzzer target for the rekordbox and Apple Music readers: any text is read or refused
// without a crash, a hang or undefined behaviour, and whatever is read holds only usable
// paths and plausible numbers. The first byte chooses the reader (odd: Apple Music).
#include "PooledStrings.h"
#include "tracks/collections/external/ExternalLibrary.h"
#include "tracks/collections/serato/SeratoDb.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
void check (const kvo::ext::Library& lib, bool apple)
{
    for (const auto& s : lib.songs)
    {
        if ((! apple && s.path.isEmpty()) || ! std::isfinite (s.bpm) || s.bpm < 0.0 || s.bpm >= 1000.0
            || ! std::isfinite (s.length) || s.length < 0.0 || s.length >= 1000000.0 || s.key < -1 || s.key > 23
            || (s.firstBeat != -1.0 && (! std::isfinite (s.firstBeat) || s.firstBeat < 0.0)))
            abort();
        for (const auto& c : s.cues)
            if (c.num < 0 || c.num > 7 || ! std::isfinite (c.start) || c.start < 0.0 || c.colour < 0 || c.colour > 0xffffff)
                abort();
    }
    for (const auto& p : lib.playlists)
    {
        if (p.depth < 0 || (apple && p.depth > 6))
            abort();
        for (const auto& t : p.tracks)
            if (t.isEmpty())
                abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const ClearPooledStrings clear;
    if (size == 0)
        return 0;
    const bool apple = (data[0] & 1) != 0;
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data + 1), static_cast<int> (size - 1));
    check (apple ? kvo::ext::parseAppleMusic (text) : kvo::ext::parseRekordbox (text), apple);
    // Texts reach pathFromUrl from the parser, which has screened them as valid UTF-8.
    if (kvo::serato::usablePath (reinterpret_cast<const char*> (data + 1), size - 1))
        (void) kvo::ext::pathFromUrl (text);
    return 0;
}
