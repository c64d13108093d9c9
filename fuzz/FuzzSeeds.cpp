// Writes the seed inputs of the fuzz targets into <folder>/<target>/: small valid
// documents of each format, and every input fuzzing has found (FoundInputs.h), built byte by
// byte so that no binary file is committed.
#include "FoundInputs.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

// Gives the string's bytes as they stand, with no terminating zero.
Bytes text (const std::string& s)
{
    return Bytes (s.begin(), s.end());
}

// Takes the left side by value and appends to that copy, so chains such as text (id) + be32 (n) +
// body build one buffer without changing their operands.
Bytes operator+ (Bytes a, const Bytes& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// Most significant byte first: 0x01020304 gives 01 02 03 04.
Bytes be32 (uint32_t v)
{
    return { (uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v };
}

// ID3 synchsafe integer: seven bits per byte, top bit always clear, so only values below 2^28
// survive. For example, 200 gives 0, 0, 1, 72 (1 * 128 + 72).
Bytes synchsafe (uint32_t v)
{
    return { (uint8_t)((v >> 21) & 127), (uint8_t)((v >> 14) & 127), (uint8_t)((v >> 7) & 127), (uint8_t)(v & 127) };
}

// Copies the float's IEEE bits into an integer, without converting the value, and writes them
// big-endian.
Bytes beFloat (float f)
{
    uint32_t u;
    std::memcpy (&u, &f, 4);
    return be32 (u);
}

// Standard Base64 alphabet with '=' padding: each group of three input bytes gives four digits,
// and a final group of one or two bytes gives two or three digits plus padding.
std::string base64 (const Bytes& b)
{
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < b.size(); i += 3)
    {
        // Bytes past the end are taken as zero, so a short last group reads nothing beyond the
        // vector.
        const uint32_t v =
            (uint32_t)b[i] << 16 | (i + 1 < b.size() ? (uint32_t)b[i + 1] << 8 : 0u) | (i + 2 < b.size() ? b[i + 2] : 0u);
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        // The third digit exists only if a second byte does: one trailing byte gives "xx==", two
        // give "xxx=".
        out += i + 1 < b.size() ? digits[(v >> 6) & 63] : '=';
        out += i + 2 < b.size() ? digits[v & 63] : '=';
    }
    return out;
}

// ID3v2 frame: the four-character id, the content size (synchsafe in v2.4, plain big-endian in
// v2.3), two zero flag bytes, then the content. The size counts the content only, not the ten-byte
// header.
Bytes frame (int version, const char* id, const Bytes& content)
{
    const auto size = (uint32_t)content.size();
    return text (id) + (version == 4 ? synchsafe (size) : be32 (size)) + Bytes{ 0, 0 } + content;
}

// ID3v2 header: "ID3", the major version, revision 0, the flags, then the synchsafe size of the
// body, which excludes these ten bytes. The callers pass 0x40 when the body begins with an
// extended header.
Bytes tag (int version, const Bytes& body, uint8_t flags = 0)
{
    return text ("ID3") + Bytes{ (uint8_t)version, 0, flags } + synchsafe ((uint32_t)body.size()) + body;
}

// Markers2 entry: its name, a zero byte, the big-endian payload length, then the payload. The
// payload holds a zero byte, the index, the position in ms, six fixed bytes, and the
// NUL-terminated name, so an empty name still leaves one zero byte.
Bytes cueEntry (uint8_t index, uint32_t ms, const std::string& name)
{
    const Bytes payload = Bytes{ 0, index } + be32 (ms) + Bytes{ 0, 0xCC, 0, 0, 0, 0 } + text (name) + Bytes{ 0 };
    return text ("CUE") + Bytes{ 0 } + be32 ((uint32_t)payload.size()) + payload;
}

// Same framing as cueEntry, with a start and an end in ms and twelve 0xFF bytes before the name.
Bytes loopEntry (uint8_t index, uint32_t startMs, uint32_t endMs, const std::string& name)
{
    const Bytes payload = Bytes{ 0, index } + be32 (startMs) + be32 (endMs) + Bytes (12, 0xFF) + text (name) + Bytes{ 0 };
    return text ("LOOP") + Bytes{ 0 } + be32 ((uint32_t)payload.size()) + payload;
}

// The decoded object holds version bytes 1 1, a COLOR entry with a 4-byte payload, cues at index 0
// (1.5 s) and index 7 (64 s, no name), one loop from 2 s to 6 s, and a closing zero byte. The
// stored form is that object in Base64, after its own 1 1 prefix and ending in a NUL.
Bytes markers2()
{
    const Bytes decoded = Bytes{ 1, 1 } + text ("COLOR") + Bytes{ 0 } + be32 (4) + Bytes{ 0, 0xFF, 0xFF, 0xFF } +
                          cueEntry (0, 1500, "Drop") + cueEntry (7, 64000, "") + loopEntry (0, 2000, 6000, "Loop") + Bytes{ 0 };
    auto b64 = base64 (decoded);
    // Steps by 73 because each inserted newline shifts the rest by one, so every line keeps 72
    // digits: newlines land at 72, 145, 218, ...
    for (size_t i = 72; i < b64.size(); i += 73)
        b64.insert (i, "\n");
    return Bytes{ 1, 1 } + text (b64) + Bytes{ 0 };
}

// Version 1 0 and a big-endian marker count. With two markers, the first holds a float position
// and an integer (64), and the last holds a position and a BPM (30.25 s, 124). A single marker has
// only the position and BPM form. Both end with one zero byte.
Bytes beatGrid (bool twoMarkers)
{
    Bytes b = Bytes{ 1, 0 } + be32 (twoMarkers ? 2 : 1);
    if (twoMarkers)
        b = b + beFloat (0.25f) + be32 (64) + beFloat (30.25f) + beFloat (124.0f);
    else
        b = b + beFloat (0.1f) + beFloat (128.0f);
    return b + Bytes{ 0 };
}

// GEOB layout: text encoding 0, the MIME type and its NUL, an empty file name (the second zero),
// the description and its NUL, then the object bytes.
Bytes geob (const std::string& description, const Bytes& object)
{
    return Bytes{ 0 } + text ("application/octet-stream") + Bytes{ 0, 0 } + text (description) + Bytes{ 0 } + object;
}

// Encoding byte 1 and the little-endian byte-order mark FF FE, then each character as a low byte
// and a zero byte. This is correct UTF-16 only for ASCII input, and no terminator is added.
Bytes utf16Text (const std::string& ascii)
{
    Bytes b{ 1, 0xFF, 0xFE };
    for (char c : ascii)
        b = b + Bytes{ (uint8_t)c, 0 };
    return b;
}

// Bitwise CRC-32 with the reflected polynomial 0xedb88320, starting value and final XOR all ones:
// the checksum PNG chunks carry.
uint32_t crc32 (const Bytes& b)
{
    uint32_t c = 0xffffffffu;
    for (uint8_t byte : b)
    {
        c ^= byte;
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return c ^ 0xffffffffu;
}

/** A PNG of w x h pixels of 8-bit RGBA (colour type 6) or grey (0), its zlib stream made of
    stored blocks, so that no compressor is needed. */
Bytes png (uint32_t w, uint32_t h, uint8_t colourType)
{
    // A chunk's length field counts the payload alone, while its CRC covers the type and the
    // payload.
    auto chunk = [] (const char* type, const Bytes& payload)
    {
        const Bytes body = text (type) + payload;
        return be32 ((uint32_t)payload.size()) + body + be32 (crc32 (body));
    };
    const uint32_t channels = colourType == 6 ? 4 : 1;
    Bytes raw;
    // Each scanline is one filter byte followed by w * channels sample bytes.
    for (uint32_t y = 0; y < h; ++y)
    {
        raw.push_back ((uint8_t)(y % 5)); // every filter type
        for (uint32_t x = 0; x < w * channels; ++x)
            raw.push_back ((uint8_t)(x * 13 + y * 7));
    }
    // Adler-32 of the uncompressed data (a starts at 1, both sums mod 65521), stored big-endian
    // after the stream as zlib requires.
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw)
    {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    // A single stored block carries a 16-bit length, so raw must stay below 65536 bytes. The sizes
    // used here are small: 8 x 8 RGBA gives 8 * (1 + 32) = 264 bytes.
    const auto n = (uint16_t)raw.size();
    // 0x78 0x01 is a zlib header whose 16-bit value is a multiple of 31. The 0x01 after it marks
    // the final stored block, followed by LEN and its one's complement NLEN, both little-endian.
    const Bytes zlib = Bytes{ 0x78, 0x01, 0x01, (uint8_t)n, (uint8_t)(n >> 8), (uint8_t)~n, (uint8_t)(~n >> 8) } + raw + be32 ((b << 16) | a);
    // Signature, then IHDR with bit depth 8 and compression, filter and interlace methods 0.
    return Bytes{ 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a }
           + chunk ("IHDR", be32 (w) + be32 (h) + Bytes{ 8, colourType, 0, 0, 0 }) + chunk ("IDAT", zlib) + chunk ("IEND", {});
}

void write (const std::filesystem::path& folder, const std::string& name, const Bytes& bytes)
{
    std::filesystem::create_directories (folder);
    std::ofstream out (folder / name, std::ios::binary);
    out.write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize)bytes.size());
}

void writeText (const std::filesystem::path& folder, const std::string& name, const std::string& s)
{
    write (folder, name, text (s));
}
} // namespace

// Takes exactly one argument, the seed root; any other count prints usage and exits with 2.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: fuzz-seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path root (argv[1]);

    const auto id3 = root / "id3";
    write (id3, "v23-text",
           tag (3, frame (3, "TIT2", Bytes{ 0 } + text ("Title [Live]")) + frame (3, "TPE1", utf16Text ("Artist")) +
                       frame (3, "TBPM", Bytes{ 0 } + text ("128.00")) + frame (3, "TKEY", Bytes{ 0 } + text ("8A"))));
    // TALB uses encoding 2, UTF-16BE with no byte-order mark ("Al" as 0 'A' 0 'l'). The 16 zero
    // bytes after the frames are padding inside the tag body.
    write (id3, "v24-utf8",
           tag (4, frame (4, "TIT2", Bytes{ 3 } + text ("Canci\xC3\xB3n")) + frame (4, "TALB", Bytes{ 2, 0, 'A', 0, 'l' }) +
                       frame (4, "TKEY", Bytes{ 3 } + text ("F#m")) + Bytes (16, 0)));
    write (id3, "v24-serato",
           tag (4, frame (4, "GEOB", geob ("Serato Markers2", markers2())) +
                       frame (4, "GEOB", geob ("Serato BeatGrid", beatGrid (true)))));
    // A v2.3 extended header: a big-endian size of 6 that excludes itself, then six zero bytes,
    // with tag flag 0x40 set.
    write (id3, "v23-serato-extended",
           tag (3,
                be32 (6) + Bytes (6, 0) + frame (3, "GEOB", geob ("Serato BeatGrid", beatGrid (false))) +
                    frame (3, "GEOB", geob ("Serato Markers2", markers2())),
                0x40));
    // A v2.4 extended header: the synchsafe size 6 counts its own four bytes plus the flag-byte
    // count (1) and one flag byte (0).
    write (id3, "v24-extended", tag (4, synchsafe (6) + Bytes{ 1, 0 } + frame (4, "TPE1", Bytes{ 0 } + text ("A")), 0x40));

    const auto geobs = root / "geob";
    // GeobFuzz uses the first byte to pick the reader: 0 (even) for Markers2, 1 (odd) for
    // BeatGrid.
    write (geobs, "markers2", Bytes{ 0 } + markers2());
    write (geobs, "beatgrid-1", Bytes{ 1 } + beatGrid (false));
    write (geobs, "beatgrid-2", Bytes{ 1 } + beatGrid (true));

    const auto keys = root / "keytext";
    const char* keyTexts[] = { "8A", "12b", "F#m", "Ebmaj", "A-", "C\xE2\x99\xAFm", "E\xE2\x99\xAD", "Amin", "  5A  " };
    for (size_t i = 0; i < sizeof (keyTexts) / sizeof (keyTexts[0]); ++i)
        writeText (keys, "key-" + std::to_string (i), keyTexts[i]);

    const auto json = root / "libraryjson";
    writeText (json, "empty", "[]");
    writeText (json, "one",
               "[{\"path\":\"/music/a.mp3\",\"bpm\":128.0,\"first\":0.25,\"len\":301.5,\"key\":21,\"title\":\"T\\u00edtulo\","
               "\"artist\":\"Art \\\"x\\\"\",\"cuesEdited\":true,\"bpmEdited\":false,\"cues\":[1.5,-1,-1,-1,-1,-1,-1,64],"
               "\"rgb\":[13369344,13386752,204,13421568,52224,13369548,52428,8913100],\"names\":[\"Drop\",\"\",\"\",\"\",\"\","
               "\"\",\"\",\"End\"]}]");
    // Values beyond range (1e400 overflows a double, the key has 20 digits), a null cue, a path of
    // the wrong type and bare nested arrays.
    writeText (json, "odd",
               "[{\"path\":\"/b.flac\",\"bpm\":1e400,\"key\":99999999999999999999,\"cues\":[null]},{\"path\":7},[[[]]]]");

    // The target name doubles as the folder, so each found input lands beside the seeds of the
    // target that found it.
    for (const auto& [target, name, bytes] : kvo::found::earlierInputs())
        write (root / target, name, text (bytes));

    const auto xml = root / "safexml";
    writeText (xml, "settings",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"volume\" val=\"0.8\"/><VALUE name=\"n\" "
               "val=\"&lt;&amp;&#x263A;\"/></PROPERTIES>");
    writeText (xml, "export",
               "<DJ_PLAYLISTS Version=\"1.0.0\"><COLLECTION Entries=\"1\"><TRACK TrackID=\"1\" Name=\"A\" "
               "Location=\"file://localhost/a.mp3\"><TEMPO Inizio=\"0.1\" Bpm=\"128\"/></TRACK></COLLECTION>"
               "<PLAYLISTS><NODE Type=\"0\" Name=\"ROOT\"><NODE Type=\"1\" Name=\"L\"><TRACK "
               "Key=\"1\"/></NODE></NODE></PLAYLISTS></DJ_PLAYLISTS>");
    writeText (xml, "plist",
               "<?xml version=\"1.0\"?><!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"x.dtd\"><plist "
               "version=\"1.0\"><dict><key>Tracks</key><dict/><![CDATA[x]]><!-- c --></dict></plist>");
    // An entity that refers to itself.
    writeText (xml, "entity", "<!DOCTYPE a [<!ENTITY e \"&e;\">]><a>&e;</a>");
    std::string deep;
    for (int i = 0; i < 20; ++i)
        deep += "<n>";
    // Twenty unclosed elements, deeper than the maxDepth of 8 that SafeXmlFuzz also tries.
    writeText (xml, "deep", deep);

    const auto logos = root / "logo";
    write (logos, "rgba.png", png (6, 4, 6));
    write (logos, "grey.png", png (3, 9, 0));
    const auto whole = png (8, 8, 6);
    // The first 166 of the 332 bytes: the IDAT chunk runs from byte 33 to 320, so the cut falls
    // inside its zlib data.
    write (logos, "truncated.png", Bytes (whole.begin(), whole.begin() + (long)whole.size() / 2));
    // A 2 x 2 screen with flag 0x80 (a global table of two colours, six bytes), then the trailer
    // with no picture.
    write (logos, "gif-header", text ("GIF89a") + Bytes{ 2, 0, 2, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255, ';' });
    write (logos, "found-picture-beyond-screen.gif", kvo::found::gifPictureBeyondScreen());

    const auto profiles = root / "profile";
    writeText (profiles, "wizard",
               "{\"device\":\"Ctl\",\"match\":\"ctl\",\"hires\":true,\"bindings\":[{\"fn\":1,\"st\":144,\"n\":11,"
               "\"enc\":0}],\"jogs\":[{\"deck\":0,\"touchSt\":144,\"touchN\":54,\"turnSt\":176,\"turnN\":33,"
               "\"enc\":1,\"res\":1440.0}]}");
    writeText (profiles, "odd", "{\"device\":\"X\",\"bindings\":[5,{}],\"jogs\":[7,{\"deck\":2},{\"res\":1e400}]}");
    write (profiles, "found-encoded-surrogate", kvo::found::profileWithEncodedSurrogate());

    // MidiFilterFuzz reads its header from the first eight bytes and takes each message length
    // modulo 5. The second seed sets family 3, the profile bit (4) in the mode byte, and 0x80 in
    // the jog byte.
    const auto filter = root / "midifilter";
    // Header (family, modes, wheel), then messages as a length byte and up to four bytes.
    write (filter, "generic", Bytes{ 0, 0, 0, 54, 33, 17, 0, 0 } + Bytes{ 3, 0x90, 54, 127, 3, 0xB0, 34, 70, 3, 0x80, 54, 0 });
    write (filter, "profile", Bytes{ 3, 4, 0x80, 20, 33, 35, 40, 36 } + Bytes{ 3, 0x90, 20, 127, 3, 0xB0, 33, 1, 2, 0xB1, 33 });

    // Serato records: tag, 32-bit big-endian length, payload; texts UTF-16BE.
    auto be16 = [] (const std::string& ascii) {
        Bytes b;
        for (char c : ascii)
            b = b + Bytes{ 0, (uint8_t)c };
        return b;
    };
    // The length counts only the payload, so a record nests by taking other records as its
    // payload.
    auto rec = [] (const char* tag, const Bytes& payload) { return text (tag) + be32 ((uint32_t)payload.size()) + payload; };
    const auto serato = root / "seratodb";
    // The second track's path holds the surrogate pair D83C DFB5 followed by a lone low surrogate
    // DC00.
    write (serato, "database",
           rec ("vrsn", be16 ("2.0/Serato Scratch LIVE Database"))
               + rec ("otrk", rec ("pfil", be16 ("Music/a.mp3")) + rec ("tsng", be16 ("Song")) + rec ("tbpm", be16 ("124.00"))
                                  + rec ("tkey", be16 ("8A")) + rec ("tlen", be16 ("03:25.50")) + rec ("bply", Bytes{ 1 }))
               + rec ("otrk", rec ("pfil", Bytes{ 0xD8, 0x3C, 0xDF, 0xB5, 0xDC, 0x00 })));
    write (serato, "crate", rec ("vrsn", be16 ("1.0/Serato ScratchLive Crate")) + rec ("otrk", rec ("ptrk", be16 ("Music/a.mp3"))));

    const auto ext = root / "extlibrary";
    // The leading 'R' (0x52, even) makes ExternalLibraryFuzz use the rekordbox reader; the 'A'
    // (0x41, odd) below selects Apple Music.
    writeText (ext, "rekordbox",
               "R<?xml version=\"1.0\" encoding=\"UTF-8\"?><DJ_PLAYLISTS><COLLECTION>"
               "<TRACK TrackID=\"1\" Location=\"file://localhost/a%20b.mp3\" Name=\"A\" AverageBpm=\"128.00\" "
               "TotalTime=\"215\" Tonality=\"Am\"><TEMPO Inizio=\"0.025\"/><POSITION_MARK Num=\"0\" Start=\"1.5\" "
               "Red=\"255\" Green=\"0\" Blue=\"0\"/></TRACK></COLLECTION><PLAYLISTS><NODE Type=\"0\" Name=\"ROOT\">"
               "<NODE Name=\"F\"><NODE Type=\"1\" Name=\"P\" KeyType=\"0\"><TRACK Key=\"1\"/></NODE></NODE>"
               "</NODE></PLAYLISTS></DJ_PLAYLISTS>");
    writeText (ext, "applemusic",
               "A<?xml version=\"1.0\"?><!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"x.dtd\"><plist><dict>"
               "<key>Tracks</key><dict><key>1</key><dict><key>Track ID</key><integer>1</integer><key>BPM</key>"
               "<integer>128</integer><key>Total Time</key><integer>215000</integer><key>Location</key>"
               "<string>file:///a.mp3</string></dict></dict><key>Playlists</key><array><dict><key>Name</key>"
               "<string>P</string><key>Playlist Persistent ID</key><string>B</string><key>Parent Persistent ID</key>"
               "<string>A</string><key>Playlist Items</key><array><dict><key>Track ID</key><integer>1</integer>"
               "</dict></array></dict></array></dict></plist>");

    // Audio headers, byte by byte (the compressed seeds come from the ffmpeg command in
    // run.sh): sane PCM, and the sample sizes and sizes that once broke the decoding front.
    auto le = [] (uint32_t v, int bytes)
    {
        Bytes b;
        for (int k = 0; k < bytes; ++k)
            b.push_back ((uint8_t)(v >> (8 * k)));
        return b;
    };
    auto wav = [&] (uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t frames, uint32_t statedBytes)
    {
        // Frames are at least one byte, so mono 4-bit (1 * 4 / 8 = 0) still gets data. Stereo
        // 4-bit gives exactly one byte.
        const uint32_t frameBytes = channels * bits / 8 > 0 ? channels * bits / 8 : 1;
        Bytes data;
        for (uint32_t k = 0; k < frames * frameBytes; ++k)
            data.push_back ((uint8_t)(k * 37));
        const Bytes fmt = le (format, 2) + le (channels, 2) + le (rate, 4) + le (rate * frameBytes, 4) + le (frameBytes, 2) +
                          le (bits, 2);
        // The RIFF size is 4 ("WAVE") + 8 + 16 (fmt chunk) + 8 (data header) + the data. A
        // statedBytes of zero means the true data size.
        return text ("RIFF") + le (4 + 8 + 16 + 8 + (uint32_t)data.size(), 4) + text ("WAVEfmt ") + le (16, 4) + fmt +
               text ("data") + le (statedBytes != 0 ? statedBytes : (uint32_t)data.size(), 4) + data;
    };
    const auto audio = root / "audiodecode";
    write (audio, "pcm16-stereo.wav", wav (1, 2, 8000, 16, 800, 0));
    write (audio, "pcm8-mono.wav", wav (1, 1, 8000, 8, 800, 0));
    write (audio, "float-stereo.wav", wav (3, 2, 8000, 32, 400, 0));
    write (audio, "pcm4-stereo.wav", wav (1, 2, 44100, 4, 800, 0));
    // Holds 200 frames (800 bytes) but states 0xFFFFFFF0 bytes, about 1,073,741,820 frames or
    // 24,348 s at 44100 Hz, more than the rate * 14400 that AudioDecodeFuzz expects limitFrames to
    // be.
    write (audio, "pcm16-claims-hours.wav", wav (1, 2, 44100, 16, 200, 0xFFFFFFF0u));
    // 1600 bytes: 400 frames of two 16-bit channels.
    const Bytes ssnd = [] { Bytes d; for (int k = 0; k < 1600; ++k) d.push_back ((uint8_t)(k * 11)); return d; }();
    // COMM: 2 channels, 400 frames, 16 bits, then the rate as a ten-byte extended float.
    const Bytes comm = Bytes{ 0, 2 } + be32 (400) + Bytes{ 0, 16 } + Bytes{ 0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0 };
    // FORM size is 4 ("AIFF") + 8 + 18 (COMM) + 8 (SSND header) + 8 (offset and block size) + the
    // data; SSND's own size adds those last 8 to the data.
    write (audio, "pcm16-stereo.aiff",
           text ("FORM") + be32 (4 + 8 + 18 + 8 + 8 + (uint32_t)ssnd.size()) + text ("AIFFCOMM") + be32 (18) + comm +
               text ("SSND") + be32 (8 + (uint32_t)ssnd.size()) + be32 (0) + be32 (0) + ssnd);
    return 0;
}
