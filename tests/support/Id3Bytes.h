#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

/** ID3v2 tags built byte by byte, for tests of the tag reader and of everything that
    loads tagged MP3 files. */
namespace kvo::test::id3
{
using Bytes = std::vector<uint8_t>;

inline Bytes bytes (std::initializer_list<int> v)
{
    Bytes b;
    for (int x : v)
        b.push_back ((uint8_t) x);
    return b;
}

inline Bytes text (const std::string& s)
{
    return Bytes (s.begin(), s.end());
}

inline Bytes operator+ (Bytes a, const Bytes& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

inline Bytes be32 (uint32_t v)
{
    return bytes ({ (int) (v >> 24) & 255, (int) (v >> 16) & 255, (int) (v >> 8) & 255, (int) v & 255 });
}

inline Bytes synchsafe (uint32_t v)
{
    return bytes ({ (int) (v >> 21) & 127, (int) (v >> 14) & 127, (int) (v >> 7) & 127, (int) v & 127 });
}

inline Bytes beFloat (float f)
{
    uint32_t u;
    std::memcpy (&u, &f, 4);
    return be32 (u);
}

/** One frame; claimedSize < 0 states the content's true size. */
inline Bytes frame (int version, const char* id, const Bytes& content, int64_t claimedSize = -1)
{
    const auto size = (uint32_t) (claimedSize >= 0 ? claimedSize : (int64_t) content.size());
    return text (id) + (version == 4 ? synchsafe (size) : be32 (size)) + bytes ({ 0, 0 }) + content;
}

/** A whole tag of major version 3 or 4 around the frames in body. */
inline Bytes tag (int version, const Bytes& body, int flags = 0, int64_t claimedSize = -1)
{
    return text ("ID3") + bytes ({ version, 0, flags })
           + synchsafe ((uint32_t) (claimedSize >= 0 ? claimedSize : (int64_t) body.size())) + body;
}

inline std::string base64 (const Bytes& b)
{
    return juce::Base64::toBase64 (b.data(), b.size()).toStdString();
}

/** One "CUE" entry of a Serato Markers2 object. */
inline Bytes cueEntry (int index, uint32_t ms, int r, int g, int bl, const std::string& name)
{
    const Bytes payload = bytes ({ 0, index }) + be32 (ms) + bytes ({ 0, r, g, bl, 0, 0 }) + text (name) + bytes ({ 0 });
    return text ("CUE") + bytes ({ 0 }) + be32 ((uint32_t) payload.size()) + payload;
}

/** A GEOB frame's content; encoding 1 writes the description as UTF-16. */
inline Bytes geob (const std::string& description, const Bytes& object, int encoding = 0)
{
    Bytes d;
    if (encoding == 1)
    {
        d = bytes ({ 0xFF, 0xFE });
        for (char c : description)
            d = d + bytes ({ c, 0 });
        d = d + bytes ({ 0, 0 });
    }
    else
        d = text (description) + bytes ({ 0 });
    const Bytes fileName = encoding == 1 ? bytes ({ 0, 0 }) : bytes ({ 0 });
    return bytes ({ encoding }) + text ("application/octet-stream") + bytes ({ 0 }) + fileName + d + object;
}

/** The Serato Markers2 object around its decoded payload (Base64, optionally with junk inserted). */
inline Bytes markers2 (const Bytes& decoded, const std::string& junkEvery = "")
{
    auto b64 = base64 (decoded);
    if (! junkEvery.empty())
        for (size_t i = 72; i < b64.size(); i += 73)
            b64.insert (i, junkEvery);
    return bytes ({ 1, 1 }) + text (b64) + bytes ({ 0 });
}

/** An ID3v2.3 tag holding one GEOB "Serato Markers2" object with the given entries. */
inline Bytes seratoCueTag (const Bytes& entries)
{
    return tag (3, frame (3, "GEOB", geob ("Serato Markers2", markers2 (bytes ({ 1, 1 }) + entries + bytes ({ 0 })))));
}
/** UTF-16BE code units, two bytes each (no byte-order mark, no terminator). */
inline Bytes utf16be (std::initializer_list<int> units)
{
    Bytes b;
    for (int u : units)
        b = b + bytes ({ (u >> 8) & 255, u & 255 });
    return b;
}

/** ASCII text as UTF-16BE. */
inline Bytes utf16be (const std::string& ascii)
{
    Bytes b;
    for (char c : ascii)
        b = b + bytes ({ 0, (unsigned char) c });
    return b;
}

/** One record of a Serato file (tag, 32-bit big-endian length, payload); claimedLength
    < 0 states the payload's true size. */
inline Bytes record (const char* tag4, const Bytes& payload, int64_t claimedLength = -1)
{
    return text (std::string (tag4, 4)) + be32 ((uint32_t) (claimedLength >= 0 ? claimedLength : (int64_t) payload.size()))
           + payload;
}

/** A text record of a Serato file: the ASCII text as UTF-16BE. */
inline Bytes textRecord (const char* tag4, const std::string& ascii)
{
    return record (tag4, utf16be (ascii));
}
} // namespace kvo::test::id3
