/*
 * Reads the ID3v2.3 or v2.4 tag at the start of a file into FileTags: the title, artist, album,
 * key and BPM text frames, and the Serato GEOB objects (Markers2 cues and loops, and BeatGrid).
 * readId3 opens the file, checks that it is a regular file, reads at most the declared tag size,
 * and passes the block to parseId3. parseId3 walks the frames and dispatches each one. readGeob
 * finds the object's description and hands the payload to parseMarkers2 or parseBeatGrid. Each
 * parser bounds its reads by the length it is given, and the text helpers turn the ID3 encodings
 * into UTF-8.
 */
#include "tracks/collections/serato/Id3Tags.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvo::serato
{
namespace
{
// A declared tag larger than 64 MiB is refused rather than read. A synchsafe size can state up to
// about 256 MiB.
constexpr uint64_t maxTagSize = 64ull * 1024 * 1024;

uint32_t bigEndian32 (const uint8_t* p)
{
    // For example, bytes 00 00 01 00 give 256.
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

uint32_t synchsafe32 (const uint8_t* p)
{
    // Seven bits per byte with the top bit dropped: 00 00 02 01 gives 2 × 128 + 1 = 257, and the
    // largest value is 2^28 - 1.
    return ((uint32_t)(p[0] & 0x7f) << 21) | ((uint32_t)(p[1] & 0x7f) << 14) | ((uint32_t)(p[2] & 0x7f) << 7) |
           (uint32_t)(p[3] & 0x7f);
}

float bigEndianFloat (const uint8_t* p)
{
    const auto bits = bigEndian32 (p);
    float f;
    // The bits are copied into a float, so bytes 42 F0 00 00 read as 120.0.
    std::memcpy (&f, &bits, sizeof f);
    return f;
}

void appendUtf16 (std::string& out, const uint8_t* p, size_t len, bool littleEndian)
{
    auto unitAt = [&] (size_t i) -> uint32_t
    { return littleEndian ? (uint32_t)(p[i] | (p[i + 1] << 8)) : (uint32_t)((p[i] << 8) | p[i + 1]); };

    size_t i = 0;
    // A trailing odd byte is ignored, and a 0 unit ends the text. A high surrogate followed by a
    // low one is combined: D83D DE00 gives 0x1F600.
    while (i + 2 <= len)
    {
        auto unit = unitAt (i);
        i += 2;
        if (unit == 0)
            break;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 2 <= len)
        {
            const auto low = unitAt (i);
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        appendUtf8 (out, unit);
    }
}

// The leading decimal number of a text: white space, optional sign, digits, optional fraction.
double leadingNumber (const std::string& s)
{
    // For example, " 128.5 BPM" gives 128.5, and text with no digits gives 0. Integer digits stop
    // being taken once the value reaches 1e9.
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n'))
        ++i;
    double sign = 1.0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        sign = s[i++] == '-' ? -1.0 : 1.0;
    double value = 0.0;
    bool any = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && value < 1e9)
    {
        value = value * 10.0 + (s[i++] - '0');
        any = true;
    }
    if (i < s.size() && s[i] == '.')
    {
        ++i;
        double scale = 0.1;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        {
            value += (s[i++] - '0') * scale;
            scale *= 0.1;
            any = true;
        }
    }
    return any ? sign * value : 0.0;
}

int base64Value (uint8_t c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    // -1 marks characters outside the base64 alphabet, such as line breaks; parseMarkers2 skips
    // them.
    return -1;
}

// A name inside a payload: UTF-8 bytes up to a 0 byte or the end.
std::string nameAt (const uint8_t* p, size_t from, size_t len)
{
    if (from >= len)
        return {};
    const auto* start = p + from;
    // The search is bounded to len - from, so a name with no terminator runs to the end of the
    // payload.
    const auto* end = static_cast<const uint8_t*> (std::memchr (start, 0, len - from));
    return std::string (reinterpret_cast<const char*> (start), end != nullptr ? (size_t)(end - start) : len - from);
}

void readGeob (const uint8_t* content, size_t z, FileTags& tags)
{
    // A GEOB body is an encoding byte, a 0-terminated MIME type, then a file name and a
    // description in that encoding, followed by the object data. Fewer than 5 bytes cannot hold
    // these.
    if (z < 5)
        return;
    const auto encoding = content[0];
    size_t nameStart = 1;
    while (nameStart < z && content[nameStart] != 0)
        ++nameStart;
    ++nameStart; // past the MIME type's terminator (may equal z + 1 when there is none)
    if (nameStart > z)
        return;
    // p1 lies past the file name, and p2 past the description. skipEncoded returns more than z
    // when no terminator is found, which ends the frame here.
    const auto p1 = skipEncoded (content, nameStart, z, encoding);
    if (p1 > z)
        return;
    const auto p2 = skipEncoded (content, p1, z, encoding);
    if (p2 > z)
        return;

    std::string description;
    if (encoding == 1 || encoding == 2)
    {
        std::vector<uint8_t> text;
        text.reserve (p2 - p1 + 1);
        // The encoding byte is put back in front so that id3Text can decode the UTF-16
        // description, including any byte order mark.
        text.push_back (encoding);
        text.insert (text.end(), content + p1, content + p2);
        description = id3Text (text.data(), text.size());
    }
    else
    {
        description = latin1ToUtf8 (content + p1, p2 - p1);
    }

    // Any other description is ignored. serato is set as soon as either object is present, even if
    // its payload yields nothing.
    if (description == "Serato Markers2")
    {
        parseMarkers2 (content + p2, z - p2, tags);
        tags.serato = true;
    }
    else if (description == "Serato BeatGrid")
    {
        parseBeatGrid (content + p2, z - p2, tags);
        tags.serato = true;
    }
}
} // namespace

void appendUtf8 (std::string& s, uint32_t c)
{
    // Each code point becomes one to four bytes: for example, 0xE9 gives C3 A9.
    if (c < 0x80)
    {
        s += (char)c;
    }
    else if (c < 0x800)
    {
        s += (char)(0xC0 | (c >> 6));
        s += (char)(0x80 | (c & 0x3F));
    }
    else if (c <= 0xFFFF)
    {
        s += (char)(0xE0 | (c >> 12));
        s += (char)(0x80 | ((c >> 6) & 0x3F));
        s += (char)(0x80 | (c & 0x3F));
    }
    else
    {
        s += (char)(0xF0 | ((c >> 18) & 0x07));
        s += (char)(0x80 | ((c >> 12) & 0x3F));
        s += (char)(0x80 | ((c >> 6) & 0x3F));
        s += (char)(0x80 | (c & 0x3F));
    }
}

std::string latin1ToUtf8 (const uint8_t* p, size_t len)
{
    std::string out;
    // Each Latin-1 byte is its own code point; a 0 byte ends the text.
    for (size_t i = 0; i < len && p[i] != 0; ++i)
        appendUtf8 (out, p[i]);
    return out;
}

std::string id3Text (const uint8_t* data, size_t len)
{
    if (len == 0)
        return {};
    // The first byte selects the encoding: 0 Latin-1, 1 UTF-16 with a byte order mark (read as
    // big-endian when there is none), 2 UTF-16 big-endian, 3 UTF-8 up to a 0 byte. Any other value
    // gives empty text.
    const auto encoding = data[0];
    const auto* text = data + 1;
    const auto n = len - 1;
    std::string out;
    switch (encoding)
    {
    case 0:
        return latin1ToUtf8 (text, n);
    case 3:
        return nameAt (text, 0, n);
    case 1:
        if (n < 2)
            return {};
        if (text[0] == 0xFF && text[1] == 0xFE)
            appendUtf16 (out, text + 2, n - 2, true);
        else if (text[0] == 0xFE && text[1] == 0xFF)
            appendUtf16 (out, text + 2, n - 2, false);
        else
            appendUtf16 (out, text, n, false);
        return out;
    case 2:
        if (n < 2)
            return {};
        appendUtf16 (out, text, n, false);
        return out;
    default:
        return {};
    }
}

size_t skipEncoded (const uint8_t* p, size_t pos, size_t len, uint8_t encoding)
{
    // Single-byte encodings end at one 0 byte; UTF-16 ends at a 0 0 pair on an even step. With no
    // terminator the result is always greater than len, which is how callers detect it.
    if (encoding != 1 && encoding != 2)
    {
        while (pos < len && p[pos] != 0)
            ++pos;
        return pos + 1;
    }
    for (;;)
    {
        if (pos + 1 >= len)
            return pos + 2;
        if (p[pos] == 0 && p[pos + 1] == 0)
            return pos + 2;
        pos += 2;
    }
}

void parseMarkers2 (const uint8_t* p, size_t len, FileTags& tags)
{
    if (len < 3)
        return;
    std::vector<uint8_t> d;
    d.reserve (len * 3 / 4 + 1);
    uint32_t bits = 0;
    int count = 0;
    // The first two payload bytes are skipped, then base64 text is decoded until '=' or a 0 byte.
    // Pending bits never exceed 14, so a 24-bit mask keeps every bit still needed; every four
    // characters yield three bytes.
    for (size_t i = 2; i < len; ++i)
    {
        const auto c = p[i];
        if (c == '=' || c == 0)
            break;
        const int v = base64Value (c);
        if (v < 0)
            continue;
        bits = ((bits << 6) | (uint32_t)v) & 0xFFFFFF;
        count += 6;
        if (count >= 8)
        {
            count -= 8;
            d.push_back ((uint8_t)(bits >> count));
        }
    }
    if (d.size() < 2)
        return;

    const auto* data = d.data();
    const size_t n = d.size();
    // The decoded data's first two bytes are skipped. Each entry then holds a 0-terminated type
    // name, a 4-byte big-endian length and that many payload bytes.
    size_t pos = 2;
    while (pos < n)
    {
        size_t nameEnd = pos;
        while (nameEnd < n && data[nameEnd] != 0)
            ++nameEnd;
        if (nameEnd == pos || n - nameEnd < 5) // empty name, or no room for the 0 byte and the length
            break;
        const uint64_t payloadLength = bigEndian32 (data + nameEnd + 1);
        const size_t payload = nameEnd + 5;
        // The length is compared in 64 bits against what is left, so an entry claiming more than
        // the data ends the walk instead of reading past it.
        if (payloadLength > (uint64_t)(n - payload))
            break;
        const auto L = (size_t)payloadLength;
        const std::string type (reinterpret_cast<const char*> (data + pos), nameEnd - pos);
        const auto* e = data + payload;
        if (type == "CUE" && L >= 13)
        {
            // A CUE entry holds the slot in byte 1, the position in milliseconds at bytes 2 to 5,
            // the colour at bytes 7 to 9 and the name from byte 12. For example, 00 00 75 30 gives
            // 30.0 seconds.
            const int index = e[1];
            if (index <= 7)
                tags.cues.push_back (
                    { index, bigEndian32 (e + 2) / 1000.0, (e[7] << 16) | (e[8] << 8) | e[9], nameAt (e, 12, L) });
        }
        else if (type == "LOOP" && L >= 21)
        {
            // A LOOP entry holds its index, a start and an end in milliseconds at bytes 2 and 6,
            // and a name from byte 20.
            tags.loops.push_back ({ e[1], bigEndian32 (e + 2) / 1000.0, bigEndian32 (e + 6) / 1000.0, nameAt (e, 20, L) });
        }
        pos = payload + L;
    }
}

void parseBeatGrid (const uint8_t* p, size_t len, FileTags& tags)
{
    if (len < 6)
        return;
    // After two skipped bytes come a marker count and 8 bytes per marker, so len must be at least
    // 8 × markers + 6.
    const uint64_t markers = bigEndian32 (p + 2);
    if (markers == 0 || (uint64_t)len < 8 * markers + 6)
        return;
    const float pos = bigEndianFloat (p + 6);
    double bpm = 0.0;
    if (markers == 1)
    {
        bpm = bigEndianFloat (p + 10);
    }
    else
    {
        const float next = bigEndianFloat (p + 14);
        // With several markers, the first marker's second field is a beat count up to the next
        // marker. For example, positions 0.5 and 8.5 with 16 beats give 16 × 60 / 8 = 120 BPM.
        const auto beats = bigEndian32 (p + 10);
        const float span = next - pos;
        if (next > pos && beats != 0)
            bpm = beats * 60.0 / (double)span;
    }
    // Only a finite grid with a start above -10 seconds and a tempo strictly between 30 and 300
    // replaces the tags; otherwise they stay as they were.
    if (std::isfinite (pos) && pos > -10.0f && std::isfinite (bpm) && bpm > 30.0 && bpm < 300.0)
    {
        tags.gridStart = pos;
        tags.gridBpm = bpm;
    }
}

bool parseId3 (const uint8_t* data, size_t len, FileTags& tags)
{
    if (len < 10 || std::memcmp (data, "ID3", 3) != 0 || (data[3] != 3 && data[3] != 4))
        return false;
    const int version = data[3];
    const uint64_t size = synchsafe32 (data + 6);
    if (size < 1 || size > maxTagSize)
        return false;
    const auto* tag = data + 10;
    // r is the declared size clipped to the bytes actually present, so a tag cut short is read as
    // far as it goes.
    const auto r = (uint64_t)std::min<uint64_t> (size, len - 10);

    uint64_t f = 0;
    if ((data[5] & 0x40) != 0)
    {
        if (r < 4)
            return false;
        // Flag 0x40 marks an extended header. Its v2.4 size is synchsafe and counts its own 4-byte
        // field; the v2.3 size does not, hence the + 4.
        f = version == 4 ? (uint64_t)synchsafe32 (tag) : (uint64_t)bigEndian32 (tag) + 4;
    }

    // Each frame has a 4-byte ID, a size (synchsafe in v2.4) and 2 flag bytes. A 0 byte where an
    // ID would start is padding and ends the walk.
    while (f + 10 <= r && tag[f] != 0)
    {
        const auto* header = tag + f;
        const uint64_t z = version == 4 ? synchsafe32 (header + 4) : bigEndian32 (header + 4);
        // f + 10 <= r holds here, so r - 10 - f cannot wrap. A frame that runs past the tag ends
        // the walk.
        if (z > r - 10 - f)
            break;
        const auto* content = header + 10;
        const auto zs = (size_t)z;
        if (std::memcmp (header, "TIT2", 4) == 0)
            tags.title = id3Text (content, zs);
        else if (std::memcmp (header, "TPE1", 4) == 0)
            tags.artist = id3Text (content, zs);
        else if (std::memcmp (header, "TALB", 4) == 0)
            tags.album = id3Text (content, zs);
        else if (std::memcmp (header, "TKEY", 4) == 0)
            tags.key = id3Text (content, zs);
        else if (std::memcmp (header, "TBPM", 4) == 0)
            tags.bpm = leadingNumber (id3Text (content, zs));
        else if (std::memcmp (header, "GEOB", 4) == 0)
            readGeob (content, zs, tags);
        f += 10 + z;
    }
    // true means the header was valid, even when no frame was read.
    return true;
}

bool readId3 (const std::string& path, FileTags& tags)
{
    // Opened without blocking and read only when it is a regular file: a FIFO or a device
    // named *.mp3 would otherwise hang the caller (a scan thread, a decode) for good.
    const int fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Closes the descriptor on every return path below.
    struct Closer
    {
        int fd;
        ~Closer() { ::close (fd); }
    } closer { fd };
    struct stat st {};
    if (::fstat (fd, &st) != 0 || ! S_ISREG (st.st_mode))
        return false;
    // Reads are retried when interrupted, and stop at end of file or on an error; the count
    // actually read is returned.
    auto readFully = [fd] (uint8_t* into, size_t want) {
        size_t got = 0;
        while (got < want)
        {
            const auto n = ::read (fd, into + got, want - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += (size_t) n;
        }
        return got;
    };
    uint8_t header[10];
    if (readFully (header, 10) != 10 || std::memcmp (header, "ID3", 3) != 0 || (header[3] != 3 && header[3] != 4))
        return false;
    const uint64_t size = synchsafe32 (header + 6);
    if (size < 1 || size > maxTagSize)
        return false;

    // A cut or hostile file may declare far more than it holds: allocate only what is there.
    const uint64_t present = st.st_size > 10 ? (uint64_t) st.st_size - 10 : 0;
    const auto wanted = (size_t) std::min (size, present);
    std::vector<uint8_t> block;
    try
    {
        block.resize (10 + wanted);
    }
    catch (const std::bad_alloc&)
    {
        // A failed allocation counts as no tag.
        return false;
    }
    std::memcpy (block.data(), header, 10);
    const auto got = readFully (block.data() + 10, wanted);
    // The block is shrunk to the bytes actually read in case the file was shorter than fstat
    // reported; parseId3 then checks the header again and bounds every frame by this length.
    block.resize (10 + got);
    return parseId3 (block.data(), block.size(), tags);
}
} // namespace kvo::serato
