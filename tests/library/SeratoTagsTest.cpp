/*
 * Tests the ID3 reading used for Serato tags: key text turned into a key index, the tag header
 * with its versions, sizes and extended headers, text frames in each encoding, TBPM, the limits of
 * the frame walk, and the Serato Markers2 and BeatGrid GEOB objects. Tag bytes are built with the
 * Id3Bytes helpers (tag, frame, geob, markers2, cueEntry) and parsed through a local wrapper
 * around parseId3 that returns the filled FileTags. A fuzz test feeds truncated and randomly
 * changed bytes to exercise bounds checks under ASan, and a last test reads a tag from a file on
 * disk.
 */
#include "support/TestHome.h"
#include "tracks/collections/serato/Id3Tags.h"
#include "tracks/collections/serato/KeyText.h"

#include "support/Id3Bytes.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <random>

using namespace kvo::test::id3;
using kvo::serato::FileTags;

namespace
{
// Parses into fresh FileTags and, when ok is given, reports parseId3's result through it.
FileTags parse (const Bytes& b, bool* ok = nullptr)
{
    FileTags t;
    const bool r = kvo::serato::parseId3 (b.data(), b.size(), t);
    if (ok != nullptr)
        *ok = r;
    return t;
}

// Builds a BeatGrid object: the bytes 1 and 0, a big-endian marker count, then each marker's float
// position followed by its tail, and a closing 0 byte.
Bytes beatGrid (std::initializer_list<std::pair<float, Bytes>> markers)
{
    Bytes b = bytes ({ 1, 0 }) + be32 ((uint32_t)markers.size());
    for (auto& [pos, tail] : markers)
        b = b + beFloat (pos) + tail;
    return b + bytes ({ 0 });
}
} // namespace

TEST (KeyText, NotationsTable)
{
    // Number-letter keys and letter names map to the same index: "8A", "Am" and "am" all give 21,
    // and "Amaj" and "Amin" differ by 12. Leading zeros count and spaces around the text are
    // trimmed. A space inside ("8 A"), the numbers 0 and 13, or too many digits give -1. "A minor"
    // gives 9 like Amaj, so the text after the space is not read as a minor mark.
    const std::pair<const char*, int> cases[] = {
        { "8A", 21 },
        { "8a", 21 },
        { "08B", 0 },
        { "12B", 4 },
        { "13A", -1 },
        { "0A", -1 },
        { "8", -1 },
        { "8 A", -1 },
        { "  5A  ", 12 },
        { "Am", 21 },
        { "am", 21 },
        { "Abm", 20 },
        { "A#", 10 },
        { "C#m", 13 },
        { "Bb", 10 },
        { "Bbm", 22 },
        { "Cb", 11 },
        { "B#", 0 },
        { "Amaj", 9 },
        { "Amin", 21 },
        { "A-", 21 },
        { "AM", 9 },
        { "A minor", 9 },
        { "H", -1 },
        { "Xm", -1 },
        { "", -1 },
        { "    ", -1 },
        { "1A", 20 },
        { "10A", 23 },
        { "99999999999A", -1 },
        { "C\xE2\x99\xAFm", 13 }, // C♯m
        { "E\xE2\x99\xAD", 3 },   // E♭ is E flat, not E sharp
        { "B\xE2\x99\xADm", 22 }, // B♭m
        { "A\xE2\x99", 9 },       // a cut-off sign
    };
    for (const auto& [in, key] : cases)
        EXPECT_EQ (kvo::serato::keyIndexFromString (in), key) << '"' << in << '"';
    // Trailing zero bytes do not stop "Gm" from giving 19.
    EXPECT_EQ (kvo::serato::keyIndexFromString (std::string ("Gm\0\0", 4)), 19);
    EXPECT_EQ (kvo::serato::keyIndexFromString ("\tAm"), -1); // only spaces are trimmed
}

TEST (Id3, HeaderVersionsSizesAndExtendedHeaders)
{
    // A TIT2 frame with encoding byte 3 and the text Hi, built for the given version.
    const auto tit2 = [] (int v) { return frame (v, "TIT2", bytes ({ 3 }) + text ("Hi")); };
    bool ok = false;

    // v3: the extended size (6) excludes its own 4 bytes: frames at 10.
    auto t = parse (tag (3, be32 (6) + Bytes (6, 0) + tit2 (3), 0x40), &ok);
    EXPECT_TRUE (ok);
    EXPECT_EQ (t.title, "Hi");
    // v4: the synch-safe extended size (6) counts itself: frames at 6.
    t = parse (tag (4, synchsafe (6) + Bytes (2, 0) + tit2 (4), 0x40), &ok);
    EXPECT_EQ (t.title, "Hi");
    // Extended flag with fewer than 4 bytes of data.
    parse (tag (4, bytes ({ 0, 0, 0 }), 0x40), &ok);
    EXPECT_FALSE (ok);
    // Extended size pointing past the data: a tag, but no frames.
    t = parse (tag (3, be32 (0xFFFFFFF0) + tit2 (3), 0x40), &ok);
    EXPECT_TRUE (ok);
    EXPECT_EQ (t.title, "");

    struct Bad
    {
        const char* what;
        Bytes data;
    };
    // Versions 2 and 5, size 0 and sizes over 64 MiB are refused, as are a wrong magic and a
    // header cut to 8 bytes.
    const Bad bad[] = {
        { "v2.2", tag (2, tit2 (3)) },
        { "v5", tag (5, tit2 (3)) },
        { "size 0", tag (3, tit2 (3), 0, 0) },
        { "above 64 MiB", tag (3, tit2 (3), 0, 64 * 1024 * 1024 + 1) },
        { "no ID3", text ("ID4") + bytes ({ 3, 0, 0, 0, 0, 0, 1, 0 }) },
        { "header cut", bytes ({ 'I', 'D', '3', 3, 0, 0, 0, 0 }) },
    };
    for (const auto& b : bad)
    {
        parse (b.data, &ok);
        EXPECT_FALSE (ok) << b.what;
    }
    // Unsynchronisation (flag 0x80) is not undone: frames are read as they stand.
    t = parse (tag (3, tit2 (3), 0x80), &ok);
    EXPECT_TRUE (ok);
    EXPECT_EQ (t.title, "Hi");
}

TEST (Id3, TextFramesInEveryEncoding)
{
    // Encoding 1 reads a byte-order mark, FF FE for little-endian and FE FF for big-endian, and
    // without one reads big-endian. Encoding 2 is big-endian with no mark. 0 is Latin-1, where
    // 0xE9 becomes two UTF-8 bytes, and 3 is UTF-8 as it stands. Any other encoding, or empty
    // content, gives empty text.
    const std::pair<Bytes, std::string> cases[] = {
        { bytes ({ 1, 0xFF, 0xFE, 'A', 0, 'B', 0 }), "AB" },
        { bytes ({ 1, 0xFE, 0xFF, 0, 'A', 0, 'B' }), "AB" },
        { bytes ({ 1, 0, 'A', 0, 'B' }), "AB" },
        { bytes ({ 1, 0xFF, 0xFE, 'A' }), "" }, // a lone byte after the mark
        { bytes ({ 1, 'A' }), "" },
        { bytes ({ 2, 0, 'A', 0, 0, 0, 'B' }), "A" },                  // a 0 unit ends the text
        { bytes ({ 2, 0xD8, 0x3D, 0xDE, 0x00 }), "\xF0\x9F\x98\x80" }, // surrogate pair
        { bytes ({ 2, 0xD8, 0x3D }), "\xED\xA0\xBD" },                 // lone high surrogate: 3 bytes
        { bytes ({ 0, 'C', 0xE9, 0, 'x' }), "C\xC3\xA9" },             // Latin-1, ends at 0
        { bytes ({ 3, 'C', 0xC3, 0xA9 }), "C\xC3\xA9" },
        { bytes ({ 7, 'A' }), "" },
        { bytes ({}), "" },
    };
    for (const auto& [content, expected] : cases)
        EXPECT_EQ (kvo::serato::id3Text (content.data(), content.size()), expected);

    // TPE1 maps to artist, TALB to album, TKEY to key and TIT2 to title.
    auto t = parse (tag (4, frame (4, "TPE1", bytes ({ 0, 'X' })) + frame (4, "TALB", bytes ({ 0, 'Y' })) +
                                frame (4, "TKEY", bytes ({ 0, '8', 'A' })) + frame (4, "TIT2", bytes ({ 0, '1' })) +
                                frame (4, "TIT2", bytes ({ 0, '2' }))));
    EXPECT_EQ (t.artist, "X");
    EXPECT_EQ (t.album, "Y");
    EXPECT_EQ (t.key, "8A");
    EXPECT_EQ (t.title, "2"); // a later frame replaces
}

TEST (Id3, TempoText)
{
    // Leading spaces are skipped and the number is read up to the first other character. Text
    // before the number gives 0, and, unlike the database's bpmFromText, -5 is kept.
    const std::pair<const char*, double> cases[] = {
        { "128", 128.0 }, { "128.5 BPM", 128.5 }, { "BPM 128", 0.0 }, { "  90", 90.0 }, { "-5", -5.0 }, { "", 0.0 },
    };
    for (const auto& [in, bpm] : cases)
        EXPECT_DOUBLE_EQ (parse (tag (3, frame (3, "TBPM", bytes ({ 0 }) + text (in)))).bpm, bpm) << in;
}

TEST (Id3, FrameWalkStopsAtPaddingAndOversizedFrames)
{
    const auto good = frame (3, "TIT2", bytes ({ 0, 'T' }));
    // An oversized frame ends the walk; what came before stays.
    auto t = parse (tag (3, good + frame (3, "TPE1", bytes ({ 0, 'A' }), 0xFFFFFFFF) + frame (3, "TALB", bytes ({ 0, 'B' }))));
    EXPECT_EQ (t.title, "T");
    EXPECT_EQ (t.artist, "");
    EXPECT_EQ (t.album, "");
    // Padding (a 0 byte) ends it too.
    t = parse (tag (3, good + Bytes (20, 0) + frame (3, "TALB", bytes ({ 0, 'B' }))));
    EXPECT_EQ (t.album, "");
    // A tag size above what the file holds: frames in the bytes that are there are read.
    t = parse (tag (3, good, 0, 5000));
    EXPECT_EQ (t.title, "T");
    // The largest v4 size (synch-safe 0x0FFFFFFF) and the largest v3 size both stop cleanly.
    for (int v : { 3, 4 })
        EXPECT_EQ (parse (tag (v, frame (v, "TIT2", bytes ({ 0, 'Z' }), v == 4 ? 0x0FFFFFFF : 0xFFFFFFFF))).title, "");
}

TEST (Id3, SeratoMarkersCuesAndLoops)
{
    // A hand-built LOOP entry with start 1000 and end 5500, read back below as 1.0 and 5.5, with
    // index 2 and the name Lp.
    const Bytes loop = text ("LOOP") + bytes ({ 0 }) + be32 (26) + bytes ({ 0, 2 }) + be32 (1000) + be32 (5500) + Bytes (10, 0) +
                       text ("Lp") + bytes ({ 0, 0, 0, 0 });
    // Entries follow the bytes 1, 1: a COLOR entry and a too-short CUE are skipped without ending
    // the walk, and the cue with index 9 is not kept, which leaves indices 0, 7 and 3.
    const Bytes decoded = bytes ({ 1, 1 }) + text ("COLOR") + bytes ({ 0 }) + be32 (4) + bytes ({ 0, 1, 2, 3 }) +
                          cueEntry (0, 90500, 0xCC, 0, 0, "Drop") + cueEntry (9, 1000, 1, 2, 3, "nine") +
                          cueEntry (7, 2000, 0, 0xCC, 0, "") + loop + text ("CUE") + bytes ({ 0 }) + be32 (12) +
                          Bytes (12, 0) // too short: ignored
                          + cueEntry (3, 4000, 0, 0, 0xCC, "after") + Bytes (30, 0);

    // Every junk suffix and every GEOB text encoding must give the same cues and loops.
    for (const std::string junk : { "", "\n", "*!\r\n" })
        for (int encoding : { 0, 1, 3 })
        {
            auto t = parse (tag (4, frame (4, "GEOB", geob ("Serato Markers2", markers2 (decoded, junk), encoding))));
            SCOPED_TRACE (std::to_string (encoding) + " junk " + std::to_string (junk.size()));
            EXPECT_TRUE (t.serato);
            ASSERT_EQ (t.cues.size(), 3u);
            EXPECT_EQ (t.cues[0].index, 0);
            // Cue positions are read in thousandths: 90500 comes back as 90.5, and the colour
            // bytes CC 00 00 pack into 0xCC0000.
            EXPECT_DOUBLE_EQ (t.cues[0].pos, 90.5);
            EXPECT_EQ (t.cues[0].colour, 0xCC0000);
            EXPECT_EQ (t.cues[0].name, "Drop");
            EXPECT_EQ (t.cues[1].index, 7);
            EXPECT_EQ (t.cues[1].name, "");
            EXPECT_EQ (t.cues[2].name, "after");
            ASSERT_EQ (t.loops.size(), 1u);
            EXPECT_EQ (t.loops[0].index, 2);
            EXPECT_DOUBLE_EQ (t.loops[0].start, 1.0);
            EXPECT_DOUBLE_EQ (t.loops[0].end, 5.5);
            EXPECT_EQ (t.loops[0].name, "Lp");
        }

    // An entry whose length runs past the data ends the walk; earlier entries stay.
    const Bytes broken =
        bytes ({ 1, 1 }) + cueEntry (1, 1000, 0, 0, 0, "a") + text ("CUE") + bytes ({ 0 }) + be32 (500) + Bytes (20, 0);
    auto t = parse (tag (3, frame (3, "GEOB", geob ("Serato Markers2", markers2 (broken)))));
    ASSERT_EQ (t.cues.size(), 1u);

    // Odd GEOB payloads: too short, unterminated, wrong description.
    const Bytes odd[] = { bytes ({ 0, 'a' }),
                          bytes ({ 0, 'a', 'b', 'c', 'd', 'e' }),
                          bytes ({ 1, 'x', 0, 0xFF }),
                          geob ("Serato Other", markers2 (decoded)),
                          geob ("Serato Markers2", bytes ({ 1 })),
                          geob ("Serato Markers2", bytes ({ 1, 1, '=' })) };
    for (const auto& g : odd)
    {
        auto o = parse (tag (3, frame (3, "GEOB", g)));
        EXPECT_TRUE (o.cues.empty());
    }
}

TEST (Id3, SeratoBeatGrid)
{
    struct Case
    {
        Bytes object;
        double start, bpm;
    };
    // A lone marker carries the BPM itself. With two markers, the first carries a beat count and
    // the BPM comes from that count and the gap: 32 beats over 15.60 − 0.12 = 15.48 seconds gives
    // 32 × 60 / 15.48 ≈ 124.03. Refused grids, from a BPM of 300 or 30, a negative or NaN
    // position, zero beats, backward positions, a count beyond the bytes, no markers or a cut
    // object, leave gridStart at -1 and gridBpm at 0.
    const Case cases[] = {
        { beatGrid ({ { 0.12f, beFloat (124.0f) } }), 0.12f, 124.0 },
        { beatGrid ({ { 0.12f, be32 (32) }, { 15.60f, beFloat (124.0f) } }), 0.12f, 32 * 60.0 / (double)(15.60f - 0.12f) },
        { beatGrid ({ { 0.12f, beFloat (300.0f) } }), -1.0, 0.0 },
        { beatGrid ({ { 0.12f, beFloat (30.0f) } }), -1.0, 0.0 },
        { beatGrid ({ { -12.0f, beFloat (120.0f) } }), -1.0, 0.0 },
        { beatGrid ({ { std::nanf (""), beFloat (120.0f) } }), -1.0, 0.0 },
        { beatGrid ({ { 1.0f, be32 (0) }, { 2.0f, beFloat (120.0f) } }), -1.0, 0.0 },
        { beatGrid ({ { 2.0f, be32 (4) }, { 1.0f, beFloat (120.0f) } }), -1.0, 0.0 },
        { bytes ({ 1, 0 }) + be32 (1000) + beFloat (1.0f), -1.0, 0.0 }, // more markers than bytes
        { bytes ({ 1, 0 }) + be32 (0), -1.0, 0.0 },
        { bytes ({ 1, 0, 0 }), -1.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        auto t = parse (tag (3, frame (3, "GEOB", geob ("Serato BeatGrid", c.object))));
        // serato is set by any BeatGrid GEOB, even one whose grid is refused.
        EXPECT_TRUE (t.serato);
        EXPECT_DOUBLE_EQ (t.gridStart, c.start);
        EXPECT_NEAR (t.gridBpm, c.bpm, 1e-9);
    }
    EXPECT_NEAR (32 * 60.0 / (double)(15.60f - 0.12f), 124.03, 0.01);
}

TEST (Id3, HostileBytesNeverCrash)
{
    const Bytes decoded = bytes ({ 1, 1 }) + cueEntry (0, 1000, 1, 2, 3, "x") + cueEntry (1, 2000, 1, 2, 3, "y");
    const Bytes whole = tag (4, frame (4, "TIT2", bytes ({ 1, 0xFF, 0xFE, 'A', 0 })) +
                                    frame (4, "GEOB", geob ("Serato Markers2", markers2 (decoded), 1)) +
                                    frame (4, "GEOB", geob ("Serato BeatGrid", beatGrid ({ { 0.5f, beFloat (120.0f) } }))) +
                                    frame (4, "TBPM", bytes ({ 0, '1', '2', '0' })));
    // Checks that the intact tag gives both cues and the 120 BPM grid, so the damaged copies below
    // start from a tag that parses.
    FileTags full;
    ASSERT_TRUE (kvo::serato::parseId3 (whole.data(), whole.size(), full));
    EXPECT_EQ (full.cues.size(), 2u);
    EXPECT_EQ (full.gridBpm, 120.0);

    // Every truncation, in a buffer of exactly that size (ASan catches any overread).
    for (size_t n = 0; n <= whole.size(); ++n)
    {
        Bytes cut (whole.begin(), whole.begin() + (long)n);
        FileTags t;
        kvo::serato::parseId3 (cut.data(), cut.size(), t);
        EXPECT_LE (t.cues.size(), 2u);
    }
    // Random byte changes from a fixed seed.
    std::mt19937 random (1234);
    for (int i = 0; i < 3000; ++i)
    {
        Bytes b = whole;
        const int changes = 1 + (int)(random() % 8);
        for (int c = 0; c < changes; ++c)
            b[10 + random() % (b.size() - 10)] = (uint8_t)random();
        b.resize (10 + random() % (b.size() - 9));
        FileTags t;
        kvo::serato::parseId3 (b.data(), b.size(), t);
    }
    // Random Markers2 objects and grids straight into the object parsers.
    for (int i = 0; i < 2000; ++i)
    {
        Bytes b (random() % 200);
        for (auto& x : b)
            x = (uint8_t)random();
        FileTags t;
        kvo::serato::parseMarkers2 (b.data(), b.size(), t);
        kvo::serato::parseBeatGrid (b.data(), b.size(), t);
        // The same random bytes also go to parseMarkers2 in base64 form.
        const auto base = base64 (b);
        kvo::serato::parseMarkers2 (reinterpret_cast<const uint8_t*> (base.data()), base.size(), t);
    }
}

TEST (Id3, ReadsFromAFile)
{
    kvo::test::TempFolder dir;
    const auto file = dir.file ("t.mp3");
    // The 0xFF bytes after the tag must not disturb the read.
    const Bytes b = tag (3, frame (3, "TIT2", bytes ({ 0, 'F' }))) + Bytes (100, 0xFF);
    file.replaceWithData (b.data(), b.size());
    FileTags t;
    EXPECT_TRUE (kvo::serato::readId3 (file.getFullPathName().toStdString(), t));
    EXPECT_EQ (t.title, "F");

    FileTags none;
    EXPECT_FALSE (kvo::serato::readId3 (dir.file ("missing.mp3").getFullPathName().toStdString(), none));
    const auto cut = dir.file ("cut.mp3");
    // Only 7 bytes, fewer than the 10-byte header, so readId3 fails and the title stays empty.
    cut.replaceWithData (b.data(), 7);
    EXPECT_FALSE (kvo::serato::readId3 (cut.getFullPathName().toStdString(), none));
    EXPECT_EQ (none.title, "");
}
