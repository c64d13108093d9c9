#pragma once

/** Musical keys: one int index shared by the analysis, the cache, the decks and the
    library. 0..11 are the major keys C..B, 12..23 the minor keys C..B, -1 unknown. */
namespace kvo
{
/** Note name of a key ("C", "F#", "Am"), or "--" outside 0..23. Message thread only:
    the texts are built on first use without a lock. */
const char* keyName (int key);

/** Camelot code of a key ("8B", "8A"), or "--" outside 0..23. Any thread. */
const char* camelot (int key);

/** How well candidate mixes with reference (a known key 0..23): 2 same key, 1 a wheel
    neighbour or the relative major/minor, 0 otherwise or when candidate is negative. */
int harmonicMatch (int reference, int candidate);
} // namespace kvo
