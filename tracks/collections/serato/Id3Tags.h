#pragma once

#include "engine/Track.h"

#include <cstddef>
#include <cstdint>
#include <string>

/** Reader of the ID3v2.3/2.4 tag at the start of an MP3 file: the text frames and the
    two Serato GEOB objects (hot cues and loops in "Serato Markers2", the beat grid in
    "Serato BeatGrid"). Files are outside input: every length and offset is checked
    against the bytes actually present before use. Stateless; any thread. */
namespace kvo::serato
{
/** Reads the tag of the file into tags (only fields whose frame is found change).
    True when an ID3v2.3/2.4 tag of 1 byte to 64 MiB was found. */
bool readId3 (const std::string& path, FileTags& tags);

/** Parses a whole tag block (the 10-byte header and what follows) already in memory. */
bool parseId3 (const uint8_t* data, size_t len, FileTags& tags);

/** A text frame's content (encoding byte first) as UTF-8. */
std::string id3Text (const uint8_t* data, size_t len);

/** Position just after the terminated string at pos in the given ID3 encoding. */
size_t skipEncoded (const uint8_t* p, size_t pos, size_t len, uint8_t encoding);

/** Latin-1 bytes up to the first 0 byte or len, as UTF-8. */
std::string latin1ToUtf8 (const uint8_t* p, size_t len);

/** Appends the UTF-8 form of a code point (no validation). */
void appendUtf8 (std::string& s, uint32_t codePoint);

/** Reads a "Serato Markers2" GEOB object (version, then Base64) into tags. */
void parseMarkers2 (const uint8_t* p, size_t len, FileTags& tags);

/** Reads a "Serato BeatGrid" GEOB object into tags. */
void parseBeatGrid (const uint8_t* p, size_t len, FileTags& tags);
} // namespace kvo::serato
