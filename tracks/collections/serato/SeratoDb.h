#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

/** Reader of the files Serato keeps in a "_Serato_" folder: "database V2" (the tracks
    with their tags) and the ".crate" files of its Subcrates folder (one track list per crate).

    Both are flat sequences of records (4-byte tag, 32-bit big-endian length, payload);
    a track record nests another such sequence. Texts are UTF-16 big-endian. The files
    come from other programs and other machines, so every length is checked against the
    bytes present before use (in 64-bit arithmetic: a length near 4 GiB must not wrap),
    and numbers are read with bounded parses that ignore the locale.

    Stateless and headless; any thread. Nothing here ever writes a Serato file. */
namespace kvo::serato
{
/** One record: a view into a buffer that the caller owns. */
struct Tlv
{
    std::string tag;              ///< the 4 tag bytes as characters, e.g. "otrk"
    const uint8_t* data = nullptr; ///< first payload byte inside the buffer
    uint32_t len = 0;             ///< payload length in bytes
};

/** One track record of "database V2"; texts UTF-8. */
struct DbTrack
{
    std::string path;    ///< "pfil" after the path rule
    std::string title;   ///< "tsng"
    std::string artist;  ///< "tart"
    std::string album;   ///< "talb"
    std::string genre;   ///< "tgen"
    std::string bpm;     ///< "tbpm", e.g. "124.00"
    std::string key;     ///< "tkey", e.g. "8A"
    std::string length;  ///< "tlen", minutes:seconds, e.g. "05:12.34"
    std::string comment; ///< "tcom"
    bool played = false; ///< "bply"
};

/** Largest "database V2" read (512 MiB). */
inline constexpr size_t databaseLimit = 536870912;
/** Largest crate file read (64 MiB). */
inline constexpr size_t crateLimit = 67108864;

/** Reads a whole regular file of 1 to maxBytes bytes into out; false when it cannot be
    opened, is no regular file (a named pipe is never waited on), is empty or larger than
    maxBytes, or nothing could be read. */
bool readFile (const std::string& path, std::vector<uint8_t>& out, size_t maxBytes);

/** The records of one level, in file order; ends at the first record whose length runs
    past the end of the buffer. */
std::vector<Tlv> parseTlv (const uint8_t* p, size_t n);

/** UTF-16BE text (no byte-order mark) as UTF-8: ends at a 0 unit, pairs surrogates,
    keeps a lone surrogate as its own code point, ignores a trailing odd byte. When
    loneSurrogate is given it tells whether the text held an unpaired surrogate. */
std::string utf16beToUtf8 (const uint8_t* p, size_t n, bool* loneSurrogate = nullptr);

/** False for a path that other code cannot carry safely: empty, not valid UTF-8, or
    holding a control character (a 0 byte or a line break would cut a "file:" drag
    payload or a line of prepare.txt in two). */
bool usablePath (const char* text, size_t n);

/** A record's text as a path: kept when it starts with "/", else appended to prefix
    (Serato stores paths relative to the root of the volume of its folder). Empty when
    the text is empty or the result is not usable. */
std::string pathFromRecord (const uint8_t* p, size_t n, const std::string& prefix);

/** The track records of a "database V2" buffer that carry a usable path, in file order.
    Records that give no track are skipped as they are walked, so memory follows the
    tracks found, not the records. shouldStop, when given, ends the walk early. */
std::vector<DbTrack> parseDatabase (const uint8_t* p, size_t n, const std::string& pathPrefix,
                                    const std::function<bool()>& shouldStop = {});

/** The track paths of a crate buffer in the crate's order, repeats kept; entries whose
    path is not usable are dropped, never stored. shouldStop, when given, ends the walk early. */
std::vector<std::string> parseCrate (const uint8_t* p, size_t n, const std::string& pathPrefix,
                                     const std::function<bool()>& shouldStop = {});

/** Tempo of a "tbpm" text: white space, an optional sign, digits and an optional
    fraction; 0 when there is no number or it lies outside 0 to 1000. */
double bpmFromText (const std::string& text);

/** Seconds of a "tlen" text minutes:seconds ("05:12.34"); 0 when it does not read so or
    the result lies outside 0 to 1,000,000. */
double secondsFromText (const std::string& text);

/** What one "_Serato_" folder holds. */
struct RootContents
{
    std::vector<DbTrack> tracks; ///< the database's tracks with usable paths, in file order
    /** Crate name (file name without ".crate") and its paths, in listing order. */
    std::vector<std::pair<std::string, std::vector<std::string>>> crates;
    bool stopped = false; ///< shouldStop ended the read early; the contents are partial
};

/** Reads root/"database V2" and every root/"Subcrates"/"*.crate". shouldStop, when
    given, is asked between files, between the steps of each read and between records. */
RootContents readRoot (const std::string& root, const std::string& pathPrefix,
                       const std::function<bool()>& shouldStop = {});
} // namespace kvo::serato
