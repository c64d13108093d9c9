#include "tracks/collections/serato/SeratoDb.h"

#include "foundation/SafeXml.h"
#include "tracks/collections/serato/Id3Tags.h"

#include <juce_core/juce_core.h>

#include <charconv>
#include <cmath>
#include <fstream>

namespace kvo::serato
{
namespace
{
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

std::string text (const Tlv& r)
{
    return utf16beToUtf8 (r.data, r.len);
}
} // namespace

bool readFile (const std::string& path, std::vector<uint8_t>& out, size_t maxBytes)
{
    std::ifstream in (path, std::ios::binary | std::ios::ate);
    if (! in)
        return false;
    const std::streamoff size = in.tellg();
    if (size <= 0 || (uint64_t) size > (uint64_t) maxBytes)
        return false;
    out.resize ((size_t) size);
    in.seekg (0);
    in.read (reinterpret_cast<char*> (out.data()), size);
    out.resize ((size_t) in.gcount());
    return ! out.empty();
}

std::vector<Tlv> parseTlv (const uint8_t* p, size_t n)
{
    std::vector<Tlv> records;
    uint64_t off = 0;
    while (p != nullptr && n - off >= 8)
    {
        const uint64_t len = bigEndian32 (p + off + 4);
        if (len > n - off - 8)
            break;
        records.push_back ({ std::string (reinterpret_cast<const char*> (p + off), 4), p + off + 8, (uint32_t) len });
        off += 8 + len;
    }
    return records;
}

std::string utf16beToUtf8 (const uint8_t* p, size_t n, bool* loneSurrogate)
{
    std::string out;
    out.reserve (n / 2);
    bool lone = false;
    size_t i = 0;
    while (n - i >= 2)
    {
        uint32_t unit = ((uint32_t) p[i] << 8) | p[i + 1];
        i += 2;
        if (unit == 0)
            break;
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
    auto path = decoded[0] == '/' ? std::move (decoded) : prefix + decoded;
    return usablePath (path.data(), path.size()) ? path : std::string();
}

std::vector<DbTrack> parseDatabase (const uint8_t* p, size_t n, const std::string& pathPrefix)
{
    std::vector<DbTrack> tracks;
    for (const auto& rec : parseTlv (p, n))
    {
        if (rec.tag != "otrk")
            continue;
        DbTrack t;
        for (const auto& f : parseTlv (rec.data, rec.len))
        {
            if (f.tag == "pfil")
                t.path = pathFromRecord (f.data, f.len, pathPrefix);
            else if (f.tag == "tsng")
                t.title = text (f);
            else if (f.tag == "tart")
                t.artist = text (f);
            else if (f.tag == "talb")
                t.album = text (f);
            else if (f.tag == "tgen")
                t.genre = text (f);
            else if (f.tag == "tbpm")
                t.bpm = text (f);
            else if (f.tag == "tkey")
                t.key = text (f);
            else if (f.tag == "tlen")
                t.length = text (f);
            else if (f.tag == "tcom")
                t.comment = text (f);
            else if (f.tag == "bply")
                t.played = f.len > 0 && f.data[0] != 0;
        }
        if (! t.path.empty())
            tracks.push_back (std::move (t));
    }
    return tracks;
}

std::vector<std::string> parseCrate (const uint8_t* p, size_t n, const std::string& pathPrefix)
{
    std::vector<std::string> paths;
    for (const auto& rec : parseTlv (p, n))
    {
        if (rec.tag != "otrk")
            continue;
        for (const auto& f : parseTlv (rec.data, rec.len))
            if (f.tag == "ptrk")
                if (auto path = pathFromRecord (f.data, f.len, pathPrefix); ! path.empty())
                    paths.push_back (std::move (path));
    }
    return paths;
}

double bpmFromText (const std::string& s)
{
    const char* end = s.data() + s.size();
    const char* p = s.data();
    while (p < end && isSpace (*p))
        ++p;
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
        if (q - digitsEnd > 1)
            digitsEnd = q;
    }
    if (digitsEnd == p)
        return 0.0;
    double value = 0.0;
    if (std::from_chars (p, digitsEnd, value, std::chars_format::fixed).ec != std::errc())
        return 0.0;
    if (negative)
        value = -value;
    return std::isfinite (value) && value >= 0.0 && value < 1000.0 ? value : 0.0;
}

double secondsFromText (const std::string& s)
{
    const char* end = s.data() + s.size();
    int minutes = 0;
    const auto m = std::from_chars (numberStart (s.data(), end), end, minutes);
    if (m.ec != std::errc() || m.ptr >= end || *m.ptr != ':')
        return 0.0;
    double seconds = 0.0;
    if (std::from_chars (numberStart (m.ptr + 1, end), end, seconds).ec != std::errc())
        return 0.0;
    const double total = (double) minutes * 60.0 + seconds;
    return std::isfinite (total) && total >= 0.0 && total < 1000000.0 ? total : 0.0;
}

RootContents readRoot (const std::string& root, const std::string& pathPrefix, const std::function<bool()>& shouldStop)
{
    RootContents contents;
    auto stop = [&] { return shouldStop && (contents.stopped = contents.stopped || shouldStop()); };
    const juce::File folder (juce::String::fromUTF8 (root.c_str()));
    {
        std::vector<uint8_t> data;
        if (readFile (folder.getChildFile ("database V2").getFullPathName().toStdString(), data, databaseLimit))
            contents.tracks = parseDatabase (data.data(), data.size(), pathPrefix);
    }
    const auto crates = folder.getChildFile ("Subcrates");
    if (stop() || ! crates.isDirectory())
        return contents;
    for (const auto& entry : juce::RangedDirectoryIterator (crates, false, "*", juce::File::findFiles))
    {
        if (stop())
            break;
        const auto file = entry.getFile();
        // Compared in lower case: JUCE's wildcards are case-sensitive on Linux.
        if (! file.getFileExtension().equalsIgnoreCase (".crate"))
            continue;
        std::vector<uint8_t> data;
        std::vector<std::string> paths;
        if (readFile (file.getFullPathName().toStdString(), data, crateLimit))
            paths = parseCrate (data.data(), data.size(), pathPrefix);
        contents.crates.emplace_back (file.getFileNameWithoutExtension().toStdString(), std::move (paths));
    }
    return contents;
}
} // namespace kvo::serato
