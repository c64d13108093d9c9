/*
 * Tests the Serato database reader: the length-prefixed record walk (parseTlv), UTF-16BE to UTF-8
 * decoding, the path rule shared by parseDatabase and parseCrate, BPM and length text, the
 * size-limited readFile, and readRoot over a _Serato_ folder. Inputs are built in memory with the
 * Id3Bytes helpers (record, textRecord, utf16be), and track and version wrap fields in otrk and
 * vrsn records. File-backed tests write into a TempFolder. Reads of named pipes and device links
 * run under endsInTime, so the test asserts that each read finishes. Allocation counters check
 * that records yielding nothing are never stored.
 */
#include "support/Allocations.h"
#include "support/Fifo.h"
#include "support/Id3Bytes.h"
#include "support/TestHome.h"
#include "tracks/collections/serato/SeratoDb.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <map>

using namespace kvo::test::id3;
namespace serato = kvo::serato;

namespace
{
// Wraps the given field records in one otrk record, the top-level record from which both the
// database and the crate parsers take entries.
Bytes track (const Bytes& fields)
{
    return record ("otrk", fields);
}

// A vrsn record of the kind a file opens with; the parsers pass over it like any other top-level
// record that is not otrk.
Bytes version()
{
    return record ("vrsn", utf16be ("2.0/Serato Scratch LIVE Database"));
}

// Parses a whole buffer as a database; the default prefix "/" turns a relative pfil such as
// Music/a.mp3 into /Music/a.mp3.
std::vector<serato::DbTrack> database (const Bytes& b, const std::string& prefix = "/")
{
    return serato::parseDatabase (b.data(), b.size(), prefix);
}

// Decodes raw UTF-16BE bytes; lone, when given, reports whether an unpaired surrogate was met.
std::string decode (const Bytes& b, bool* lone = nullptr)
{
    return serato::utf16beToUtf8 (b.data(), b.size(), lone);
}

void write (const juce::File& f, const Bytes& b)
{
    // Creates the parent folder first, since names such as Subcrates/Techno.crate can point into
    // folders that do not exist yet.
    f.getParentDirectory().createDirectory();
    // replaceWithData deletes the file when given no bytes.
    ASSERT_TRUE (b.empty() ? f.deleteFile() && f.create().wasOk() : f.replaceWithData (b.data(), b.size()));
    ASSERT_TRUE (f.existsAsFile());
}
} // namespace

// Each pass appends an otrk whose length field claims more than the 4 bytes that follow, and the
// walk must stop there and keep the two earlier records. 0xFFFFFFF8 plus the 8-byte header wraps
// to 0 in 32-bit arithmetic, and 5 overshoots by only one byte.
TEST (SeratoDb, RecordsEndAtTheFirstLengthThatRunsPastTheBuffer)
{
    const Bytes good = record ("abcd", text ("xy")) + record ("empt", {});
    for (const uint32_t claimed : { 0xFFFFFFFFu, 0xFFFFFFF8u, 5u })
    {
        const Bytes b = good + record ("otrk", text ("1234"), claimed);
        const auto recs = serato::parseTlv (b.data(), b.size());
        ASSERT_EQ (recs.size(), 2u) << claimed;
        EXPECT_EQ (recs[0].tag, "abcd");
        EXPECT_EQ (recs[0].len, 2u);
        // Record data points into the caller's buffer just past the 4-byte tag and the 4-byte
        // length, so it is valid only while that buffer lives.
        EXPECT_EQ (recs[0].data, b.data() + 8);
        EXPECT_EQ (recs[1].tag, "empt");
        EXPECT_EQ (recs[1].len, 0u);
    }
    // Exactly fitting, and fewer than 8 bytes left over.
    const Bytes exact = good + record ("otrk", text ("1234")) + text ("tail");
    // Three records fit exactly; the four tail bytes are too few for a header and give no fourth
    // record.
    EXPECT_EQ (serato::parseTlv (exact.data(), exact.size()).size(), 3u);
    EXPECT_TRUE (serato::parseTlv (nullptr, 0).empty());
}

TEST (SeratoDb, Utf16Decoding)
{
    // A high surrogate followed by its low surrogate joins into one four-byte UTF-8 sequence.
    EXPECT_EQ (decode (utf16be ({ 0xD83C, 0xDFB5 })), "\xF0\x9F\x8E\xB5");
    bool lone = false;
    // An unpaired low surrogate is still written, as a three-byte sequence, and sets lone.
    EXPECT_EQ (decode (utf16be ({ 0xDC00 }), &lone), "\xED\xB0\x80");
    EXPECT_TRUE (lone);
    // A high surrogate followed by a non-surrogate also counts as lone; both the surrogate and the
    // B are kept.
    EXPECT_EQ (decode (utf16be ({ 0x41, 0xD83C, 0x42 }), &lone), "A\xED\xA0\xBC" "B");
    EXPECT_TRUE (lone);
    // lone was left true by the last call, so this checks that decode writes false as well as
    // true.
    EXPECT_EQ (decode (utf16be ({ 0x41, 0xE9 }) + bytes ({ 0x42 }), &lone), "A\xC3\xA9"); // odd byte ignored
    EXPECT_FALSE (lone);
    EXPECT_EQ (decode (utf16be ({ 0x41, 0, 0x42 })), "A"); // a 0 unit ends the text
    EXPECT_EQ (decode ({}), "");
}

TEST (SeratoDb, PathRuleAndUnusablePaths)
{
    struct Case
    {
        Bytes pfil;
        std::string prefix, expected;
    };
    // Each case runs through parseDatabase as pfil and through parseCrate as ptrk; an empty
    // expected path means that both must drop the entry.
    const Case cases[] = {
        { utf16be ("Users/dj/Music/a.mp3"), "/", "/Users/dj/Music/a.mp3" },
        { utf16be ("Music/a.mp3"), "/Volumes/USB/", "/Volumes/USB/Music/a.mp3" },
        { utf16be ("/already/absolute.mp3"), "/Volumes/USB/", "/already/absolute.mp3" },
        { utf16be ({ 'a', 0xDC00, 'b' }), "/", "" },        // a lone surrogate is no UTF-8
        { utf16be ({ 'a', 0x0A, 'b' }), "/", "" },          // a line break would cut prepare.txt
        { utf16be ({ 'a', 0x7F }), "/", "" },
        { utf16be ({ 'a', 0xD83C, 0xDFB5 }), "/", "/a\xF0\x9F\x8E\xB5" },
        { {}, "/", "" },
    };
    for (const auto& c : cases)
    {
        // The added tsng field shows that other fields do not save a track whose path is unusable.
        const auto tracks = database (track (record ("pfil", c.pfil) + textRecord ("tsng", "T")), c.prefix);
        if (c.expected.empty())
            EXPECT_TRUE (tracks.empty()) << c.prefix;
        else
        {
            ASSERT_EQ (tracks.size(), 1u) << c.expected;
            EXPECT_EQ (tracks[0].path, c.expected);
        }
        // A crate carries the same path in a ptrk field inside an otrk record.
        const Bytes crate = track (record ("ptrk", c.pfil));
        const auto paths = serato::parseCrate (crate.data(), crate.size(), c.prefix);
        EXPECT_EQ (paths, c.expected.empty() ? std::vector<std::string>() : std::vector<std::string> { c.expected });
    }
}

TEST (SeratoDb, DatabaseRecords)
{
    // The first otrk sets every field the database maps, plus a bply byte and an unknown zzzz
    // field that is skipped; the last otrk repeats the path with bply 0.
    const Bytes b = version()
                    + track (textRecord ("pfil", "Music/a.mp3") + textRecord ("tsng", "First") + textRecord ("tsng", "Second")
                             + textRecord ("tart", "Art") + textRecord ("talb", "Alb") + textRecord ("tgen", "House")
                             + textRecord ("tbpm", "124.00") + textRecord ("tkey", "8A") + textRecord ("tlen", "03:25.50")
                             + textRecord ("tcom", "c") + record ("bply", bytes ({ 1 })) + record ("zzzz", text ("skip")))
                    + track (textRecord ("tsng", "No path")) // an otrk without pfil gives no track
                    + record ("bply", bytes ({ 1 }))          // top-level records other than otrk are skipped
                    + track (textRecord ("pfil", "Music/a.mp3") + record ("bply", bytes ({ 0 })));
    const auto tracks = database (b);
    // Only two tracks result, because the otrk without pfil and the bare top-level bply contribute
    // nothing.
    ASSERT_EQ (tracks.size(), 2u);
    const auto& t = tracks[0];
    EXPECT_EQ (t.path, "/Music/a.mp3");
    EXPECT_EQ (t.title, "Second"); // a repeated tag replaces the earlier value
    EXPECT_EQ (t.artist, "Art");
    EXPECT_EQ (t.album, "Alb");
    EXPECT_EQ (t.genre, "House");
    EXPECT_EQ (t.bpm, "124.00");
    EXPECT_EQ (t.key, "8A");
    EXPECT_EQ (t.length, "03:25.50");
    EXPECT_EQ (t.comment, "c");
    // A bply byte of 1 marks the track as played; 0 leaves it unplayed, as tracks[1] shows.
    EXPECT_TRUE (t.played);
    EXPECT_EQ (tracks[1].path, "/Music/a.mp3"); // repeats are the library's to drop
    EXPECT_FALSE (tracks[1].played);
}

TEST (SeratoDb, CrateEntries)
{
    // The osrt record is a top-level record other than otrk and is skipped; each following otrk
    // gives at most one path.
    const Bytes b = version() + record ("osrt", record ("tvcn", utf16be ("song")))
                    + track (textRecord ("ptrk", "Music/a.mp3")) + track (textRecord ("ptrk", "Music/a.mp3"))
                    + track (textRecord ("xxxx", "ignored") + textRecord ("ptrk", "/abs/b.mp3"))
                    + track (record ("ptrk", utf16be ({ 'x', 0 }) + utf16be ("after zero")))
                    + track (record ("ptrk", utf16be ({ 'c', 0xDC00 })))
                    + track (record ("ptrk", utf16be ("d"), 0xFFFFFFFF));
    const auto paths = serato::parseCrate (b.data(), b.size(), "/Volumes/USB/");
    // Four of the six otrk records give paths: the duplicate Music/a.mp3 is kept, the xxxx field
    // is ignored, a 0 unit cuts the third short to "x", the lone-surrogate path is dropped, and
    // the last record's oversized length ends the walk.
    const std::vector<std::string> expected { "/Volumes/USB/Music/a.mp3", "/Volumes/USB/Music/a.mp3", "/abs/b.mp3",
                                              "/Volumes/USB/x" };
    EXPECT_EQ (paths, expected);
}

TEST (SeratoDb, NumbersFromText)
{
    // bpmFromText skips leading spaces or a plus sign and reads a decimal number up to the first
    // other character, so "12,5" gives 12 and "1e3" gives 1. Negatives, nan, inf, empty text, 1000
    // and a 50-digit number give 0, while 999.99 passes.
    const std::pair<const char*, double> bpms[] = {
        { "124.00", 124.0 }, { " 124.00", 124.0 }, { "+128", 128.0 }, { "128.", 128.0 }, { ".5", 0.5 },
        { "12,5", 12.0 },    { "1e3", 1.0 },       { "-5", 0.0 },     { "nan", 0.0 },   { "inf", 0.0 },
        { "", 0.0 },         { "abc", 0.0 },       { "999.99", 999.99 }, { "1000", 0.0 },
        { "99999999999999999999999999999999999999999999999999", 0.0 },
    };
    for (auto& [text, value] : bpms)
        EXPECT_DOUBLE_EQ (serato::bpmFromText (text), value) << text;

    // secondsFromText needs minutes, a colon and seconds: "03:25.50" is 3 × 60 + 25.5 = 205.5.
    // Spaces and plus signs may lead either number, but a space may not come before the colon. A
    // bare number, an empty side, negative minutes, nan, inf, an overflowing exponent and minute
    // counts of 20000 and 99999999999 give 0.
    const std::pair<const char*, double> lengths[] = {
        { "03:25.50", 205.5 }, { "205", 0.0 },        { "3: 25.5", 205.5 }, { " 3:5", 185.0 }, { "+3:+5", 185.0 },
        { "3 :5", 0.0 },       { "3:", 0.0 },          { ":5", 0.0 },        { "3:nan", 0.0 }, { "3:inf", 0.0 },
        { "3:1e400", 0.0 },    { "99999999999:00", 0.0 }, { "20000:00", 0.0 }, { "-1:00", 0.0 }, { "0:59.9", 59.9 },
    };
    for (auto& [text, value] : lengths)
        EXPECT_DOUBLE_EQ (serato::secondsFromText (text), value) << text;
}

TEST (SeratoDb, ReadFileSizeLimits)
{
    kvo::test::TempFolder dir ("serato");
    const auto f = dir.file ("db");
    write (f, Bytes (100, 7));
    std::vector<uint8_t> out;
    // A 100-byte file is read when the limit is at least its size; limits of 99 and 0 fail.
    const std::pair<size_t, bool> cases[] = { { 100, true }, { 101, true }, { 99, false }, { 0, false } };
    for (auto& [limit, ok] : cases)
    {
        // out is refilled with three 1s on each pass, so the test can see that a failed read
        // leaves it untouched.
        out.assign (3, 1);
        EXPECT_EQ (serato::readFile (f.getFullPathName().toStdString(), out, limit), ok) << limit;
        EXPECT_EQ (out.size(), ok ? 100u : 3u);
    }
    // Files that count as absent; the named pipe would block an ordinary open for good.
    write (dir.file ("empty"), {});
    const kvo::test::Fifo pipe (dir.file ("pipe"));
    ASSERT_TRUE (pipe.made);
    // A symbolic link to /dev/zero gives a device that yields zeros without end.
    ASSERT_EQ (::symlink ("/dev/zero", dir.file ("device").getFullPathName().toRawUTF8()), 0);
    for (auto* name : { "empty", "missing", "pipe", "device", "" /* the folder itself */ })
    {
        bool read = true;
        const auto path = dir.file (name).getFullPathName().toStdString();
        // The read runs through endsInTime, which is also handed the pipe, and the assertion on
        // its result fails the test if the read does not finish.
        ASSERT_TRUE (kvo::test::endsInTime ([&] { read = serato::readFile (path, out, 100); }, pipe)) << name;
        EXPECT_FALSE (read) << name;
    }
}

TEST (SeratoDb, RecordsThatGiveNoEntryAreNeverStored)
{
    // Millions of records that give nothing must not cost memory: a file of zeros is one
    // empty record per 8 bytes.
    const Bytes zeros (8 * 1024 * 1024, 0);
    // 200000 copies each of an empty otrk and of an otrk with empty pfil and ptrk, so both parsers
    // walk many entries that give nothing.
    Bytes emptyTracks, pathlessTracks;
    const Bytes empty = track ({});
    const Bytes pathless = track (record ("pfil", {}) + record ("ptrk", {}) + textRecord ("zzzz", "x"));
    for (int i = 0; i < 200000; ++i)
    {
        emptyTracks.insert (emptyTracks.end(), empty.begin(), empty.end());
        pathlessTracks.insert (pathlessTracks.end(), pathless.begin(), pathless.end());
    }
    const std::pair<const char*, const Bytes*> cases[] = {
        { "zero-filled", &zeros }, { "empty track records", &emptyTracks }, { "tracks without a path", &pathlessTracks } };
    for (auto& [what, bytes] : cases)
    {
        SCOPED_TRACE (what);
        // The counters are per thread, so only allocations made by the two parse calls below are
        // measured.
        kvo::test::resetLargestAllocationOnThisThread();
        const auto before = kvo::test::allocationsOnThisThread();
        EXPECT_TRUE (database (*bytes).empty());
        EXPECT_TRUE (serato::parseCrate (bytes->data(), bytes->size(), "/").empty());
        // Fewer than 16 allocations and none of 4096 bytes or more, so storage must not grow with
        // the number of records walked.
        EXPECT_LT (kvo::test::allocationsOnThisThread() - before, 16u);
        EXPECT_LT (kvo::test::largestAllocationOnThisThread(), 4096u);
    }
    // A stop request ends a long walk early.
    int asked = 0;
    // The only usable track sits after 8 MiB of zeros, so a walk that stops early cannot reach it.
    const Bytes many = zeros + track (textRecord ("pfil", "late.mp3"));
    // The callback returns true on its third call; the walk must stop then and not call it again,
    // which leaves asked at 3.
    EXPECT_TRUE (serato::parseDatabase (many.data(), many.size(), "/", [&] { return ++asked > 2; }).empty());
    EXPECT_EQ (asked, 3);
    // Without a stop callback the same bytes give the late track.
    EXPECT_EQ (database (many).size(), 1u);
}

TEST (SeratoDb, ReadRootOfTwoDrives)
{
    kvo::test::TempFolder dir ("volumes");
    for (auto* drive : { "A", "B" })
    {
        // Each drive gets its own _Serato_ folder with a database, crates whose extensions differ
        // in case, one crate without a version record, an empty crate and a file that is not a
        // crate.
        const auto serato = dir.file (juce::String (drive) + "/_Serato_");
        write (serato.getChildFile ("database V2"),
               version() + track (textRecord ("pfil", "Music/x.mp3") + textRecord ("tsng", drive)));
        write (serato.getChildFile ("Subcrates/Techno.crate"), version() + track (textRecord ("ptrk", "Music/x.mp3")));
        write (serato.getChildFile ("Subcrates/House%%Deep.CRATE"), track (textRecord ("ptrk", "Music/y.mp3")));
        write (serato.getChildFile ("Subcrates/notes.txt"), text ("not a crate"));
        write (serato.getChildFile ("Subcrates/Empty.crate"), {});
    }
    for (auto* drive : { "A", "B" })
    {
        const auto volume = dir.file (drive).getFullPathName().toStdString();
        // The second argument is the prefix for relative paths, so Music/x.mp3 becomes
        // <volume>/Music/x.mp3 for each drive on its own.
        auto root = serato::readRoot (volume + "/_Serato_", volume + "/");
        ASSERT_EQ (root.tracks.size(), 1u);
        EXPECT_EQ (root.tracks[0].path, volume + "/Music/x.mp3");
        // The title is set to the drive's letter, which shows that each root read its own
        // database.
        EXPECT_EQ (root.tracks[0].title, drive);
        // The test does not rely on the order of crates, so it sorts them by name first.
        std::sort (root.crates.begin(), root.crates.end());
        // Three crates: the .CRATE file counts and notes.txt does not, and names drop the
        // extension but keep %% as written.
        ASSERT_EQ (root.crates.size(), 3u);
        EXPECT_EQ (root.crates[0].first, "Empty");
        // An empty crate file still gives a crate, with no paths.
        EXPECT_TRUE (root.crates[0].second.empty());
        EXPECT_EQ (root.crates[1].first, "House%%Deep");
        EXPECT_EQ (root.crates[2].first, "Techno");
        EXPECT_EQ (root.crates[2].second, std::vector<std::string> { volume + "/Music/x.mp3" });
        EXPECT_FALSE (root.stopped);
    }
    // Crates are read even without a database; a stop request ends the read early.
    dir.file ("A/_Serato_/database V2").deleteFile();
    const auto volume = dir.file ("A").getFullPathName().toStdString();
    EXPECT_EQ (serato::readRoot (volume + "/_Serato_", volume + "/").crates.size(), 3u);
    // A stop callback that always returns true sets stopped and leaves no crates.
    const auto stopped = serato::readRoot (dir.file ("B/_Serato_").getFullPathName().toStdString(), "/", [] { return true; });
    EXPECT_TRUE (stopped.stopped);
    EXPECT_TRUE (stopped.crates.empty());
    // A folder that does not exist gives no tracks.
    EXPECT_TRUE (serato::readRoot (dir.file ("none").getFullPathName().toStdString(), "/").tracks.empty());
}

TEST (SeratoDb, ReadRootPassesOverFilesItCannotUse)
{
    // Each case puts one hostile "database V2" and one hostile crate beside a good crate:
    // the read ends at once, what can be used is used, the rest counts as unreadable.
    kvo::test::TempFolder dir ("hostile serato");
    const Bytes database = version() + track (textRecord ("pfil", "Music/x.mp3")) + track (textRecord ("pfil", "Music/y.mp3"));
    const Bytes crate = version() + track (textRecord ("ptrk", "Music/x.mp3")) + track (textRecord ("ptrk", "Music/y.mp3"));
    // Drops the last 3 bytes, so the length of the final record runs past the data and one of the
    // two entries is left.
    const auto cut = [] (Bytes b) {
        b.resize (b.size() - 3);
        return b;
    };
    enum Kind { pipe, device, bytes };
    struct Case
    {
        const char* what;
        Kind kind;
        Bytes database, crate; // the files' bytes, for regular files
        size_t entries;        // tracks of the database, paths of the crate
    };
    // Pipes, devices and zero-filled files give nothing, and truncated files keep their first
    // entry.
    const Case cases[] = {
        { "a named pipe", pipe, {}, {}, 0 },
        { "a device", device, {}, {}, 0 },
        { "zero-filled", bytes, Bytes (1024 * 1024, 0), Bytes (1024 * 1024, 0), 0 },
        { "truncated in its last record", bytes, cut (database), cut (crate), 1 },
    };
    int n = 0;
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto root = dir.file ("case" + juce::String (++n) + "/_Serato_");
        // The Fifo objects must outlive readRoot, so they are held here until the end of the pass.
        std::vector<std::unique_ptr<kvo::test::Fifo>> pipes;
        for (auto& [name, content] : { std::pair (juce::String ("database V2"), &c.database),
                                       std::pair (juce::String ("Subcrates/Hostile.crate"), &c.crate) })
        {
            const auto f = root.getChildFile (name);
            f.getParentDirectory().createDirectory();
            if (c.kind == pipe)
            {
                pipes.push_back (std::make_unique<kvo::test::Fifo> (f));
                ASSERT_TRUE (pipes.back()->made);
            }
            else if (c.kind == device)
                ASSERT_EQ (::symlink ("/dev/zero", f.getFullPathName().toRawUTF8()), 0);
            else
                write (f, *content);
        }
        // Every case also writes a well-formed crate with two entries, which must be read whatever
        // the hostile files do.
        write (root.getChildFile ("Subcrates/Good.crate"), crate);

        serato::RootContents contents;
        const auto path = root.getFullPathName().toStdString();
        std::vector<const kvo::test::Fifo*> waiting;
        for (auto& p : pipes)
            waiting.push_back (p.get());
        ASSERT_TRUE (kvo::test::endsInTime ([&] { contents = serato::readRoot (path, "/Volumes/USB/"); }, waiting));
        EXPECT_EQ (contents.tracks.size(), c.entries);
        // Crates keyed by name; both names must be present, so an unreadable crate still appears,
        // holding c.entries paths.
        std::map<std::string, std::vector<std::string>> crates (contents.crates.begin(), contents.crates.end());
        ASSERT_EQ (crates.size(), 2u);
        EXPECT_EQ (crates["Good"].size(), 2u);
        EXPECT_EQ (crates["Hostile"].size(), c.entries);
        // Hostile files never count as a stop request.
        EXPECT_FALSE (contents.stopped);
    }
}
