/*
 * Reads Serato's tagged-record files. readRoot loads "database V2" and then each ".crate" file
 * through readWhole. parseDatabase and parseCrate walk the top level with forEachRecord and walk
 * again inside each "otrk" record for its fields. Texts go through utf16beToUtf8, and paths go
 * through pathFromRecord, which prefixes relative paths and drops unusable ones. A stop callback
 * is polled between files and every 4096 top-level records, and once it answers true readRoot
 * skips all remaining work.
 */
#include "tracks/collections/serato/SeratoDb.h"

#include "foundation/SafeXml.h"
#include "platform/SafeFile.h"
#include "tracks/collections/serato/Id3Tags.h"

#include <juce_core/juce_core.h>

#include <charconv>
#include <cmath>
#include <cstring>

namespace kvo::serato
{
namespace
{
// With a stop callback, it is asked on every 4096th record of a level, not on every record.
constexpr size_t recordsPerStopCheck = 4096;

uint32_t bigEndian32 (const uint8_t* p)
{
    return ((uint32_t) p[0] << 24) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 8) | (uint32_t) p[3];
}

bool isSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Where the number of a text starts, as sscanf's numeric conversions see it: white space
// skipped, and a "+" skipped too because std::from_chars does not take one.
const char* numberStart (const char* p, const char* end)
{
    while (p < end && isSpace (*p))
        ++p;
    if (p < end && *p == '+')
        ++p;
    return p;
}

// Drops utf16beToUtf8's lone-surrogate flag, which no field here needs.
std::string text (const uint8_t* p, uint32_t n)
{
    return utf16beToUtf8 (p, n);
}

bool tagIs (const uint8_t* tag, const char* name)
{
    return std::memcmp (tag, name, 4) == 0;
}

// Walks the records of one level without keeping them: a file of zeros is millions of
// empty records, and only those that give an entry may cost memory. fn(tag, data, len)
// returns false to end the walk. shouldStop is asked every few thousand records.
template <typename Fn>
bool forEachRecord (const uint8_t* p, size_t n, Fn&& fn, const std::function<bool()>& shouldStop = {})
{
    // The offset is 64-bit so that adding 8 plus a length near 4 GiB cannot wrap. Because each
    // accepted length fits in n - off - 8, off never passes n.
    uint64_t off = 0;
    size_t count = 0;
    while (p != nullptr && n - off >= 8)
    {
        // The count only advances when a callback is given. This is the only early exit that
        // returns false; every other end of the walk returns true.
        if (shouldStop && ++count % recordsPerStopCheck == 0 && shouldStop())
            return false;
        const uint64_t len = bigEndian32 (p + off + 4);
        // A payload running past the buffer ends the walk: with n = 20 and a first length of 13,
        // 13 > 20 - 0 - 8 = 12, so no record is read.
        if (len > n - off - 8)
            break;
        if (! fn (p + off, p + off + 8, (uint32_t) len))
            break;
        off += 8 + len;
    }
    return true;
}

// The whole of a regular file of 1 to maxBytes bytes: a named pipe or a device where a
// Serato file should be counts as unreadable instead of blocking the read.
bool readWhole (const juce::File& file, size_t maxBytes, juce::MemoryBlock& out, const std::function<bool()>& shouldStop)
{
    // An empty file counts as a failure even when the read itself succeeded.
    return kvo::safefile::readBytes (file, maxBytes, out, shouldStop) == kvo::safefile::ReadStatus::ok
           && out.getSize() > 0;
}
} // namespace

bool readFile (const std::string& path, std::vector<uint8_t>& out, size_t maxBytes)
{
    juce::MemoryBlock data;
    if (! readWhole (juce::File (juce::String::fromUTF8 (path.c_str())), maxBytes, data, {}))
        return false;
    const auto* bytes = static_cast<const uint8_t*> (data.getData());
    out.assign (bytes, bytes + data.getSize());
    return true;
}

std::vector<Tlv> parseTlv (const uint8_t* p, size_t n)
{
    std::vector<Tlv> records;
    forEachRecord (p, n, [&records] (const uint8_t* tag, const uint8_t* data, uint32_t len) {
        // data points into the caller's buffer, so each Tlv is only valid while that buffer lives.
        records.push_back ({ std::string (reinterpret_cast<const char*> (tag), 4), data, len });
        return true;
    });
    return records;
}

std::string utf16beToUtf8 (const uint8_t* p, size_t n, bool* loneSurrogate)
{
    std::string out;
    // Every UTF-16 unit yields at least one UTF-8 byte, so n / 2 is a lower bound on the output
    // size.
    out.reserve (n / 2);
    bool lone = false;
    size_t i = 0;
    while (n - i >= 2)
    {
        uint32_t unit = ((uint32_t) p[i] << 8) | p[i + 1];
        i += 2;
        if (unit == 0)
            break;
        // A high surrogate is paired only when the next unit's first byte is DC..DF. For D83D DE00
        // this gives 0x3D * 0x400 + 0x200 + 0x10000 = 0x1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF && n - i >= 2 && p[i] >= 0xDC && p[i] <= 0xDF)
        {
            const uint32_t low = ((uint32_t) p[i] << 8) | p[i + 1];
            unit = (unit - 0xD800) * 0x400 + (low - 0xDC00) + 0x10000;
            i += 2;
        }
        else if (unit >= 0xD800 && unit <= 0xDFFF)
        {
            lone = true;
        }
        appendUtf8 (out, unit);
    }
    if (loneSurrogate != nullptr)
        *loneSurrogate = lone;
    return out;
}

bool usablePath (const char* s, size_t n)
{
    if (s == nullptr || n == 0)
        return false;
    // Rejects any byte below 0x20 and DEL, which also covers tab, line breaks and embedded 0
    // bytes.
    for (size_t i = 0; i < n; ++i)
        if ((unsigned char) s[i] < 0x20 || s[i] == 0x7f)
            return false;
    return kvo::xml::isUtf8 (s, n);
}

std::string pathFromRecord (const uint8_t* p, size_t n, const std::string& prefix)
{
    auto decoded = utf16beToUtf8 (p, n);
    if (decoded.empty())
        return {};
    // Text starting with "/" is kept as is; anything else, such as "Music/a.mp3", becomes prefix +
    // "Music/a.mp3".
    auto path = decoded[0] == '/' ? std::move (decoded) : prefix + decoded;
    return usablePath (path.data(), path.size()) ? path : std::string();
}

std::vector<DbTrack> parseDatabase (const uint8_t* p, size_t n, const std::string& pathPrefix,
                                    const std::function<bool()>& shouldStop)
{
    std::vector<DbTrack> tracks;
    const auto track = [&] (const uint8_t* tag, const uint8_t* data, uint32_t len) {
        // Records of any other tag are passed over without allocating anything.
        if (! tagIs (tag, "otrk"))
            return true;
        DbTrack t;
        forEachRecord (data, len, [&t, &pathPrefix] (const uint8_t* f, const uint8_t* d, uint32_t l) {
            if (tagIs (f, "pfil"))
                t.path = pathFromRecord (d, l, pathPrefix);
            else if (tagIs (f, "tsng"))
                t.title = text (d, l);
            else if (tagIs (f, "tart"))
                t.artist = text (d, l);
            else if (tagIs (f, "talb"))
                t.album = text (d, l);
            else if (tagIs (f, "tgen"))
                t.genre = text (d, l);
            else if (tagIs (f, "tbpm"))
                t.bpm = text (d, l);
            else if (tagIs (f, "tkey"))
                t.key = text (d, l);
            else if (tagIs (f, "tlen"))
                t.length = text (d, l);
            else if (tagIs (f, "tcom"))
                t.comment = text (d, l);
            else if (tagIs (f, "bply"))
                t.played = l > 0 && d[0] != 0;
            return true;
        });
        // A track without a usable path is dropped along with all its other fields.
        if (! t.path.empty())
            tracks.push_back (std::move (t));
        return true;
    };
    // The inner walks get no callback, so stops are only checked between top-level records.
    forEachRecord (p, n, track, shouldStop);
    return tracks;
}

std::vector<std::string> parseCrate (const uint8_t* p, size_t n, const std::string& pathPrefix,
                                     const std::function<bool()>& shouldStop)
{
    std::vector<std::string> paths;
    const auto entry = [&] (const uint8_t* tag, const uint8_t* data, uint32_t len) {
        if (tagIs (tag, "otrk"))
            forEachRecord (data, len, [&paths, &pathPrefix] (const uint8_t* f, const uint8_t* d, uint32_t l) {
                // Each "ptrk" inside an "otrk" adds one path, so a track listed twice in the crate
                // appears twice.
                if (tagIs (f, "ptrk"))
                    if (auto path = pathFromRecord (d, l, pathPrefix); ! path.empty())
                        paths.push_back (std::move (path));
                return true;
            });
        return true;
    };
    forEachRecord (p, n, entry, shouldStop);
    return paths;
}

double bpmFromText (const std::string& s)
{
    const char* end = s.data() + s.size();
    const char* p = s.data();
    while (p < end && isSpace (*p))
        ++p;
    // A sign is accepted, but the range check at the end turns any negative value into 0.
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '+' || *p == '-'))
        ++p;
    // Digits and a fraction only: no exponent, no "inf" or "nan", whatever the locale.
    const char* q = p;
    while (q < end && *q >= '0' && *q <= '9')
        ++q;
    const char* digitsEnd = q;
    if (q < end && *q == '.')
    {
        ++q;
        while (q < end && *q >= '0' && *q <= '9')
            ++q;
        // The fraction is taken only when at least one digit follows the '.': "124." reads as 124
        // and ".5" as 0.5, while "." alone gives 0.
        if (q - digitsEnd > 1)
            digitsEnd = q;
    }
    if (digitsEnd == p)
        return 0.0;
    double value = 0.0;
    // Fixed format accepts no exponent, so "1e3" stops at "1".
    if (std::from_chars (p, digitsEnd, value, std::chars_format::fixed).ec != std::errc())
        return 0.0;
    if (negative)
        value = -value;
    // Accepts values from 0 up to but not including 1000: "124.00" gives 124 and "1000" gives 0.
    return std::isfinite (value) && value >= 0.0 && value < 1000.0 ? value : 0.0;
}

double secondsFromText (const std::string& s)
{
    const char* end = s.data() + s.size();
    int minutes = 0;
    // Reads the minutes as an int and requires ':' right after them. For "05:12.34", minutes = 5
    // and seconds = 12.34, so the total is 312.34.
    const auto m = std::from_chars (numberStart (s.data(), end), end, minutes);
    if (m.ec != std::errc() || m.ptr >= end || *m.ptr != ':')
        return 0.0;
    double seconds = 0.0;
    if (std::from_chars (numberStart (m.ptr + 1, end), end, seconds).ec != std::errc())
        return 0.0;
    const double total = (double) minutes * 60.0 + seconds;
    // Non-finite seconds and totals outside 0 to 1,000,000 give 0.
    return std::isfinite (total) && total >= 0.0 && total < 1000000.0 ? total : 0.0;
}

RootContents readRoot (const std::string& root, const std::string& pathPrefix, const std::function<bool()>& shouldStop)
{
    RootContents contents;
    // Latches the stop: once shouldStop has answered true, stopped stays true and stop() returns
    // true without asking again.
    auto stop = [&] { return shouldStop && (contents.stopped = contents.stopped || shouldStop()); };
    const juce::File folder (juce::String::fromUTF8 (root.c_str()));
    {
        juce::MemoryBlock data;
        // A missing or oversized database leaves tracks empty, but the crates are still read.
        if (readWhole (folder.getChildFile ("database V2"), databaseLimit, data, stop))
            contents.tracks = parseDatabase (static_cast<const uint8_t*> (data.getData()), data.getSize(), pathPrefix, stop);
    }
    const auto crates = folder.getChildFile ("Subcrates");
    if (stop() || ! crates.isDirectory())
        return contents;
    // Lists only the files directly inside Subcrates, without recursing into subfolders.
    for (const auto& entry : juce::RangedDirectoryIterator (crates, false, "*", juce::File::findFiles))
    {
        if (stop())
            break;
        const auto file = entry.getFile();
        // Compared in lower case: JUCE's wildcards are case-sensitive on Linux.
        if (! file.getFileExtension().equalsIgnoreCase (".crate"))
            continue;
        juce::MemoryBlock data;
        std::vector<std::string> paths;
        if (readWhole (file, crateLimit, data, stop))
            paths = parseCrate (static_cast<const uint8_t*> (data.getData()), data.getSize(), pathPrefix, stop);
        // A crate whose file could not be read is still listed, with no paths.
        contents.crates.emplace_back (file.getFileNameWithoutExtension().toStdString(), std::move (paths));
    }
    return contents;
}
} // namespace kvo::serato
