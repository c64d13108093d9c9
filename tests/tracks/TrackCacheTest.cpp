/*
 * Tests TrackCache, a map from exact path strings to entries that a new cache reads from
 * library.json in the data folder and writes back as one line of JSON. Each test starts and ends
 * with neither library.json nor library.json.bad present, so a fresh TrackCache sees only what
 * that test put there. The tests drive set, get, flush, save, readJson and toJson. They check the
 * dirty flag, the exact bytes written and how tolerant the reader is of wrong values and damaged
 * text. They also check that an unreadable file is kept aside as library.json.bad before the first
 * write, and that pending or failed writes are not lost.
 */
#include "tracks/TrackCache.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{
// SetUp and TearDown both clear, so a file left behind by a failing test cannot leak into the next
// one.
class TrackCacheTest : public ::testing::Test
{
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear()
    {
        // Both names are removed because several tests assert whether library.json.bad exists, and
        // a stale copy would make those checks pass or fail for the wrong reason.
        for (auto name : { "library.json", "library.json.bad" })
            kvo::paths::dataFile (name).deleteFile();
    }
    static juce::File libraryFile() { return kvo::paths::dataFile ("library.json"); }
    static void writeLibrary (const juce::String& text)
    {
        // The data folder may not exist yet, so it is created before writing. A fatal ASSERT
        // inside this void helper returns only from the helper, not from the calling test.
        ASSERT_TRUE (kvo::paths::dataFolder().createDirectory());
        ASSERT_TRUE (libraryFile().replaceWithText (text));
    }
};

// Builds an entry where every kind of field differs from a default. It has non-zero numbers and
// non-ASCII text holding a quote, plus a backslash and a newline that the writer must escape. It
// also sets the first and last of the eight cue and name slots, one colour and both edited flags.
TrackCache::Entry editedEntry()
{
    TrackCache::Entry e;
    e.bpm = 127.5;
    e.first = 0.125;
    e.len = 301.25;
    e.key = 21;
    e.title = juce::String::fromUTF8 ("Caf\xc3\xa9 \"Live\"");
    e.artist = juce::String::fromUTF8 ("Bj\xc3\xb6rk \xf0\x9f\x8e\xa7");
    e.cues[0] = 1.5;
    e.cues[7] = 200.0;
    // 0x123456 is 1193046, the value expected at index 1 of rgb in the written JSON.
    e.rgb[1] = 0x123456;
    e.names[0] = "Drop\\In";
    e.names[7] = "line\nbreak";
    e.cuesEdited = true;
    e.bpmEdited = true;
    return e;
}
} // namespace

// A missing file gives an empty cache that is not dirty. Flushing it succeeds without creating the
// file. A miss in get returns false and leaves its out parameter as it was.
TEST_F (TrackCacheTest, NoFileGivesAnEmptyCacheAndWritesOnlyAfterASet)
{
    TrackCache cache;
    EXPECT_EQ (cache.file, libraryFile());
    EXPECT_TRUE (cache.entries.empty());
    EXPECT_FALSE (cache.dirty);
    EXPECT_TRUE (cache.flush());
    EXPECT_FALSE (libraryFile().exists());

    TrackCache::Entry out;
    out.bpm = 99.0;
    EXPECT_FALSE (cache.get ("/m/a.mp3", out));
    EXPECT_EQ (out.bpm, 99.0); // untouched

    // Even a default entry marks the cache dirty, and only a dirty flush creates the file.
    cache.set ("/m/a.mp3", {});
    EXPECT_TRUE (cache.dirty);
    EXPECT_TRUE (cache.flush());
    EXPECT_FALSE (cache.dirty);
    EXPECT_TRUE (libraryFile().existsAsFile());
}

// The expected text pins the whole format: one line, entries ordered by path, fields in a fixed
// order and doubles always with a fractional part. A default entry is written with key -1, cues of
// -1.0, the default colours and empty names.
TEST_F (TrackCacheTest, WritesTheExactSingleLineFormat)
{
    TrackCache cache;
    cache.set ("/m/b.mp3", editedEntry());
    // Both paths are kept as separate entries because keys compare exactly, and uppercase B is
    // written first.
    cache.set ("/m/B.mp3", {}); // 'B' sorts before 'b'
    EXPECT_TRUE (cache.flush());

    juce::MemoryBlock bytes;
    ASSERT_TRUE (libraryFile().loadFileAsData (bytes));
    const auto expected = juce::String::fromUTF8 (
        "[{\"path\":\"/m/B.mp3\",\"bpm\":0.0,\"first\":0.0,\"len\":0.0,\"key\":-1,\"title\":\"\",\"artist\":\"\","
        "\"cuesEdited\":false,\"bpmEdited\":false,\"cues\":[-1.0,-1.0,-1.0,-1.0,-1.0,-1.0,-1.0,-1.0],"
        "\"rgb\":[13369344,13386752,204,13421568,52224,13369548,52428,8913100],\"names\":[\"\",\"\",\"\",\"\",\"\",\"\",\"\","
        "\"\"]},"
        "{\"path\":\"/m/b.mp3\",\"bpm\":127.5,\"first\":0.125,\"len\":301.25,\"key\":21,"
        "\"title\":\"Caf\xc3\xa9 \\\"Live\\\"\",\"artist\":\"Bj\xc3\xb6rk "
        "\xf0\x9f\x8e\xa7\",\"cuesEdited\":true,\"bpmEdited\":true,"
        "\"cues\":[1.5,-1.0,-1.0,-1.0,-1.0,-1.0,-1.0,200.0],"
        "\"rgb\":[13369344,1193046,204,13421568,52224,13369548,52428,8913100],"
        "\"names\":[\"Drop\\\\In\",\"\",\"\",\"\",\"\",\"\",\"\",\"line\\nbreak\"]}]");
    EXPECT_EQ (bytes.toString(), expected);
    // Only the first byte is checked, since a UTF-8 byte-order mark would begin with 0xEF.
    EXPECT_NE ((unsigned char)bytes[0], 0xEF); // no byte-order mark

    // Read back by a fresh cache: equal, and not dirty.
    TrackCache again;
    // Reading a file does not mark the cache dirty, so a flush right after loading would not
    // rewrite it.
    EXPECT_FALSE (again.dirty);
    EXPECT_EQ (again.entries, cache.entries);
    TrackCache::Entry out;
    // A lookup with different case misses.
    EXPECT_FALSE (again.get ("/M/b.mp3", out)); // exact, case-sensitive
    ASSERT_TRUE (again.get ("/m/b.mp3", out));
    EXPECT_EQ (out, editedEntry());
}

// Each case reads one entry and lists only the fields that differ from a default entry. Wrong
// types and impossible values keep the default, and numbers given as text are parsed. Arrays
// longer than eight are cut, and shorter ones fill only their leading slots.
TEST_F (TrackCacheTest, ReaderIsTolerant)
{
    TrackCache::Entry defaults;
    struct Case
    {
        const char* name;
        const char* json;
        std::function<void (TrackCache::Entry&)> expect; // applied to a default entry
    };
    // In the case where one path appears twice, the later element replaces the earlier entry
    // entirely, so bpm 90 and title T from the first are lost and only len 3 remains.
    const Case cases[] = {
        { "bpm as text", "[{\"path\":\"/a\",\"bpm\":\"128\"}]", [] (auto& e) { e.bpm = 128.0; } },
        { "ten cues", "[{\"path\":\"/a\",\"cues\":[0,1,2,3,4,5,6,7,8,9]}]",
          [] (auto& e)
          {
              // Only the first eight of the ten values land, because each entry has eight cue
              // slots.
              for (size_t i = 0; i < 8; ++i)
                  e.cues[i] = (double)i;
          } },
        { "three cues", "[{\"path\":\"/a\",\"cues\":[5,6,7]}]",
          [] (auto& e)
          {
              // Cues 3 to 7 keep their defaults.
              e.cues[0] = 5;
              e.cues[1] = 6;
              e.cues[2] = 7;
          } },
        { "object where a number goes", "[{\"path\":\"/a\",\"bpm\":{\"x\":1},\"len\":[1]}]", [] (auto&) {} },
        { "cues not an array", "[{\"path\":\"/a\",\"cues\":5,\"rgb\":\"x\",\"names\":{}}]", [] (auto&) {} },
        { "two rgb, one name", "[{\"path\":\"/a\",\"rgb\":[1,2],\"names\":[\"n\"]}]",
          [] (auto& e)
          {
              e.rgb[0] = 1;
              e.rgb[1] = 2;
              e.names[0] = "n";
          } },
        { "flags", "[{\"path\":\"/a\",\"cuesEdited\":true,\"bpmEdited\":1,\"key\":\"7\"}]",
          [] (auto& e)
          {
              // bpmEdited given as the number 1 and key given as the text 7 are both accepted.
              e.cuesEdited = e.bpmEdited = true;
              e.key = 7;
          } },
        { "last element wins whole", "[{\"path\":\"/a\",\"bpm\":90,\"title\":\"T\"},{\"path\":\"/a\",\"len\":3}]",
          [] (auto& e) { e.len = 3; } },
        { "numbers in text with huge exponents",
          "[{\"path\":\"/a\",\"cues\":[1.5,\"\",\"88888888E8888776575664.8\",\" +4.25\"],"
          "\"cuesEdited\":\"99999999999999999999\",\"bpmEdited\":\"true\"}]",
          [] (auto& e)
          {
              // Cues 1 and 2 keep their defaults: one is the empty text and the other has a huge
              // exponent. The text with a leading space and plus sign parses as 4.25. The twenty
              // nines leave cuesEdited false, and the text true sets bpmEdited.
              e.cues[0] = 1.5;
              e.cues[3] = 4.25;
              e.bpmEdited = true;
          } },
        // Damaged values never reach the decks: impossible numbers keep the defaults.
        { "implausible values",
          "[{\"path\":\"/a\",\"bpm\":\"nan\",\"first\":1e400,\"len\":-5,\"key\":99,"
          "\"cues\":[\"inf\",-3,2],\"rgb\":[-1,16777216,1e300,255]}]",
          [] (auto& e)
          {
              // Only cue 2 and colour 255 survive. The text inf and -3 are refused as cues; -1,
              // 16777216 and 1e300 are refused as colours; and bpm nan, first 1e400, len -5 and
              // key 99 all keep the defaults.
              e.cues[2] = 2;
              e.rgb[3] = 255;
          } },
    };
    for (const auto& c : cases)
    {
        // A fresh cache per case keeps entries from carrying over between cases.
        TrackCache cache;
        ASSERT_TRUE (cache.readJson (c.json)) << c.name;
        ASSERT_EQ (cache.entries.size(), 1u) << c.name;
        auto expected = defaults;
        c.expect (expected);
        EXPECT_EQ (cache.entries.begin()->second, expected) << c.name;
        // readJson never marks the cache dirty.
        EXPECT_FALSE (cache.dirty);
    }

    TrackCache cache;
    // Elements that are not objects, lack a path or have an empty path are skipped without failing
    // the read, leaving only /ok.
    EXPECT_TRUE (cache.readJson ("[1,\"x\",null,[],{\"bpm\":1},{\"path\":\"\"},{\"path\":\"/ok\"}]"));
    ASSERT_EQ (cache.entries.size(), 1u);
    EXPECT_EQ (cache.entries.begin()->first, "/ok");
    // Empty text, a top-level object or string, truncated JSON and non-JSON all make readJson
    // return false.
    for (auto bad : { "", "{}", "\"text\"", "[{\"path\":\"/a\"", "nonsense" })
        EXPECT_FALSE (cache.readJson (bad)) << bad;
}

// The file's time is set an hour back. After a load and a flush with no set, the time, compared in
// whole seconds, and the text are both unchanged. The reader's output is never written back unless
// something was set.
TEST_F (TrackCacheTest, SaveWithoutChangesLeavesTheFileAlone)
{
    writeLibrary ("[{\"path\":\"/a\",\"bpm\":120}]");
    const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);
    ASSERT_TRUE (libraryFile().setLastModificationTime (old));
    TrackCache cache;
    ASSERT_EQ (cache.entries.size(), 1u);
    EXPECT_TRUE (cache.flush());
    EXPECT_EQ (libraryFile().getLastModificationTime().toMilliseconds() / 1000, old.toMilliseconds() / 1000);
    EXPECT_EQ (libraryFile().loadFileAsString(), "[{\"path\":\"/a\",\"bpm\":120}]");
}

// Three kinds of damage are tried in turn: truncated JSON, a top-level object instead of an array,
// and leading bytes that cannot start JSON.
TEST_F (TrackCacheTest, AnUnreadableFileIsKeptAsideBeforeANewOneIsWritten)
{
    for (auto damaged : { "[{\"path\":\"/a\",\"cues\":[1,2", "{\"path\":\"/a\"}", "\xff\xfe garbage" })
    {
        clear();
        writeLibrary (damaged);
        const auto original = libraryFile().loadFileAsString();
        TrackCache cache;
        EXPECT_TRUE (cache.entries.empty());
        // Constructing the cache leaves the damaged file untouched; putting it aside waits for the
        // first write.
        EXPECT_EQ (libraryFile().loadFileAsString(), original); // reading changes nothing on disk

        cache.set ("/b", editedEntry());
        EXPECT_TRUE (cache.flush());
        const auto bad = kvo::paths::dataFile ("library.json.bad");
        ASSERT_TRUE (bad.existsAsFile()) << damaged;
        // The set-aside copy holds the damaged text unchanged.
        EXPECT_EQ (bad.loadFileAsString(), original);
        TrackCache again;
        EXPECT_EQ (again.entries, cache.entries);

        // Only the damaged file goes aside: a later save just replaces the good one.
        bad.deleteFile();
        // The .bad copy is deleted first, so the check below proves that this second flush, now
        // over a readable file, puts nothing aside.
        cache.set ("/c", {});
        EXPECT_TRUE (cache.flush());
        EXPECT_FALSE (bad.exists());
    }
}

// A damaged character (a byte of no UTF-8, a surrogate, escaped or encoded) costs neither its
// entry nor the file: it reads as the writer will write it, and nothing is put aside.
TEST_F (TrackCacheTest, DamagedCharactersCostNoEntryAndNoFile)
{
    // The path holds a byte that is no UTF-8, and the title holds a surrogate once escaped and
    // once as raw bytes. Each becomes one U+FFFD, so the title reads as T followed by two of them.
    const std::string bytes = "[{\"path\":\"/m/a\xff.mp3\",\"bpm\":120,\"title\":\"T\\uD800\xED\xA0\x80\"}]";
    ASSERT_TRUE (kvo::paths::dataFolder().createDirectory());
    ASSERT_TRUE (libraryFile().replaceWithData (bytes.data(), bytes.size()));
    TrackCache cache;
    ASSERT_EQ (cache.entries.size(), 1u);
    const auto fffd = juce::String::charToString (0xFFFD);
    EXPECT_EQ (cache.entries.begin()->first, "/m/a" + fffd + ".mp3");
    EXPECT_EQ (cache.entries.begin()->second.title, "T" + fffd + fffd);
    // The bad characters cost only themselves: the number in the same entry still reads.
    EXPECT_EQ (cache.entries.begin()->second.bpm, 120.0);

    cache.set ("/m/b.mp3", editedEntry());
    EXPECT_TRUE (cache.flush());
    // The file read without error, so the first write replaces it without setting it aside.
    EXPECT_FALSE (kvo::paths::dataFile ("library.json.bad").exists());
    TrackCache again;
    EXPECT_EQ (again.entries, cache.entries);
}

// The same property as the fuzz target (fuzz/LibraryJsonFuzz.cpp), on hostile inputs and
// on seeded random damage to a real file: reading never crashes, and what the cache then
// writes reads back.
TEST_F (TrackCacheTest, HostileAndDamagedFilesAreReadSafely)
{
    // One cache serves all inputs. check returns early on text that readJson refuses. Otherwise it
    // asserts that the cache's own toJson output reads back with no more entries than before.
    TrackCache cache;
    auto check = [&cache] (const juce::String& text)
    {
        if (!cache.readJson (text))
            return;
        const auto count = cache.entries.size();
        const auto written = cache.toJson();
        ASSERT_TRUE (cache.readJson (written)) << written;
        ASSERT_LE (cache.entries.size(), count);
    };

    // Deep nesting, thousands of overflowing exponents, lone surrogates and NUL escapes, integers
    // beyond 32 and 64 bits, paths that are not strings, and texts that overflow or are not
    // decimal.
    const juce::String hostile[] = {
        juce::String::repeatedString ("[", 100000),
        "[" + juce::String::repeatedString ("{\"path\":[", 5000),
        "[{\"path\":\"/a\",\"cues\":[" + juce::String::repeatedString ("1e999,", 10000) + "0]}]",
        "[{\"path\":\"\\ud800\\udfff\\ud800\",\"title\":\"\\u0000x\",\"names\":[\"\\uDFFF\"]}]",
        "[{\"path\":\"/a\",\"key\":-2147483649,\"rgb\":[9223372036854775807,-9223372036854775808]}]",
        "[{\"path\":{\"a\":1}},{\"path\":[1,2]},{\"path\":true},{\"path\":1.5e308}]",
        "[{\"path\":\"/a\",\"bpm\":\"1e400\",\"first\":\"-nan\",\"len\":\"0x10\"}]",
        // Found by a long fuzz run: text with a huge exponent, once turned into a number
        // by JUCE's own parser, overflowed its exponent arithmetic.
        "[{\"path\":\"/mc.pm/a\",\"bpm\":1.0,\"first\":0.25,\"y\":false,\"cues\":[1.562428,\"\",\"\","
        "\"88888888E8888776575664.888888888888888\",\"End\"]}]",
        "[{\"path\":\"/a\",\"cuesEdited\":\"88888888888888888888888\",\"bpmEdited\":\"1E99999999999\","
        "\"key\":\"-99999999999999999999\",\"rgb\":[\"9E9999999999\"]}]",
    };
    for (const auto& text : hostile)
        check (text);

    TrackCache::Entry e;
    e.title = juce::String::fromUTF8 ("T\xc3\xadtulo");
    cache.entries.clear();
    cache.set ("/m/a.mp3", e);
    cache.set ("/m/b.flac", {});
    const auto good = cache.toJson().toStdString();
    // A fixed seed makes the 3000 damaged variants the same on every run.
    juce::Random random (20240611);
    // JSON punctuation, digits, the letters of true, false and null, a space and two non-ASCII
    // bytes. The size is taken minus one so the terminating NUL is never picked.
    const char pieces[] = "[]{}\",:\\0123456789-.eEtrufalsn \xc3\xa9";
    for (int round = 0; round < 3000; ++round)
    {
        auto damaged = good;
        // One to four edits per round: replace a byte, erase up to seven bytes, or insert a byte.
        // The empty check stops the edits before the position is drawn from a zero range.
        for (int edits = 1 + random.nextInt (4); edits > 0 && !damaged.empty(); --edits)
        {
            const auto at = (size_t)random.nextInt ((int)damaged.size());
            switch (random.nextInt (3))
            {
            case 0:
                damaged[at] = pieces[random.nextInt ((int)sizeof (pieces) - 1)];
                break;
            case 1:
                damaged.erase (at, (size_t)random.nextInt (8));
                break;
            default:
                damaged.insert (at, 1, pieces[random.nextInt ((int)sizeof (pieces) - 1)]);
                break;
            }
        }
        // Single replaced or inserted bytes can split a multibyte sequence, so the reader also
        // meets invalid UTF-8.
        check (juce::String::fromUTF8 (damaged.data(), (int)damaged.size()));
    }
}

// Each of 200 rounds sets one shared path and one new path, then calls save. The file ends with
// 200 numbered paths plus same and last, 202 in all. The shared path holds round 199's bpm, 100 +
// 199 = 299.
TEST_F (TrackCacheTest, TheLastSavedStateWinsAndNothingHandedOverIsLost)
{
    {
        TrackCache cache;
        for (int round = 0; round < 200; ++round)
        {
            TrackCache::Entry e;
            e.bpm = 100.0 + round;
            cache.set ("/m/same.mp3", e);
            cache.set ("/m/" + juce::String (round) + ".mp3", e);
            cache.save(); // returns before the file is written; an older state never overtakes
        }
        TrackCache::Entry last;
        last.key = 5;
        cache.set ("/m/last.mp3", last);
        cache.save();
        // No flush: the cache going away waits for what was handed over.
    }
    // This is read after the first cache was destroyed without a flush, so finding the last state
    // shows the destructor waited for it.
    TrackCache again;
    EXPECT_EQ (again.entries.size(), 202u);
    TrackCache::Entry out;
    ASSERT_TRUE (again.get ("/m/same.mp3", out));
    EXPECT_EQ (out.bpm, 299.0);
    ASSERT_TRUE (again.get ("/m/last.mp3", out));
    EXPECT_EQ (out.key, 5);

    // A set after the last save is not written by the cache going away (only at a save).
    {
        // This set is never followed by save, so the file keeps exactly the earlier state.
        TrackCache cache;
        cache.set ("/m/unsaved.mp3", {});
    }
    TrackCache third;
    EXPECT_EQ (third.entries, again.entries);
}

// A file inside a folder named library.json makes the write fail. flush returns false, yet the
// cache is no longer dirty. Once the folder is gone, a flush with nothing newly set still writes
// the entry.
TEST_F (TrackCacheTest, AFailedWriteIsTriedAgainAtTheNextSave)
{
    TrackCache cache;
    cache.set ("/m/a.mp3", editedEntry());
    // A folder that holds something, where the file belongs: the write fails.
    ASSERT_TRUE (libraryFile().getChildFile ("in-the-way").create());
    EXPECT_FALSE (cache.flush());
    EXPECT_FALSE (cache.dirty); // handed over; the writer keeps it
    ASSERT_TRUE (libraryFile().deleteRecursively());

    EXPECT_TRUE (cache.flush()); // no new set, yet the entry is written now
    TrackCache again;
    EXPECT_EQ (again.entries, cache.entries);
}

// readJson replaces the whole map, dropping both /a from the file and the unsaved /b. The
// following flush writes that replaced map, so the file holds only /c.
TEST_F (TrackCacheTest, ReplacedEntriesAreWrittenWhole)
{
    writeLibrary ("[{\"path\":\"/a\",\"bpm\":120}]");
    TrackCache cache;
    cache.set ("/b", {});
    ASSERT_TRUE (cache.readJson ("[{\"path\":\"/c\",\"bpm\":90}]"));
    EXPECT_TRUE (cache.flush());
    TrackCache again;
    ASSERT_EQ (again.entries.size(), 1u);
    EXPECT_EQ (again.entries.begin()->first, "/c");
}

TEST_F (TrackCacheTest, SpecialFilesInPlaceOfLibraryJsonAreSetAsideNotRead)
{
    // A named pipe blocked the start for ever; the zero device (through a link) would be
    // read without end. Both read as damaged: an empty cache, kept aside at the first save.
    const std::function<bool()> makers[] = {
        [] { return ::mkfifo (libraryFile().getFullPathName().toRawUTF8(), 0600) == 0; },
        [] { return juce::File ("/dev/zero").createSymbolicLink (libraryFile(), true); },
    };
    ASSERT_TRUE (kvo::paths::dataFolder().createDirectory());
    for (const auto& make : makers)
    {
        clear();
        // Each maker reports failure, so the assert stops before a cache is built over a missing
        // file.
        ASSERT_TRUE (make());
        TrackCache cache;
        EXPECT_TRUE (cache.entries.empty());
        cache.set ("/b", editedEntry());
        EXPECT_TRUE (cache.flush());
        // exists rather than existsAsFile, because what is kept aside is a pipe or a link.
        EXPECT_TRUE (kvo::paths::dataFile ("library.json.bad").exists());
        ASSERT_TRUE (libraryFile().existsAsFile());
        TrackCache again;
        EXPECT_EQ (again.entries, cache.entries);
    }
}

TEST_F (TrackCacheTest, AFailedWriteIsToldOnceAndTheNextSaveWritesEverything)
{
    // Called first so that notices left by earlier tests are not counted below.
    kvo::safefile::takeNotices();
    // library.json replaced by a folder with something in it.
    ASSERT_TRUE (libraryFile().createDirectory() && libraryFile().getChildFile ("x").replaceWithText ("x"));
    TrackCache cache;
    cache.set ("/a", editedEntry());
    EXPECT_FALSE (cache.flush());
    cache.set ("/b", editedEntry());
    EXPECT_FALSE (cache.flush());
    auto notices = kvo::safefile::takeNotices();
    // Two failing flushes of the same file give a single notice.
    ASSERT_EQ (notices.size(), 1u);
    EXPECT_EQ (notices[0].file, libraryFile());

    ASSERT_TRUE (libraryFile().deleteRecursively());
    EXPECT_TRUE (cache.flush()); // the quit's flush: nothing new was set, the failed write is retried
    TrackCache again;
    // One flush after the folder is removed writes both /a and /b, though /b was set after the
    // first failure.
    EXPECT_EQ (again.entries.size(), 2u);
}
