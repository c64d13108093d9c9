/*
 * Tests how the library merges tracks from a Serato database and crates, a rekordbox XML
 * collection and an Apple Music plist into its items, crates, playlist sections and track cache.
 * Each test writes its sources into a temporary folder and points the prefs at them. Only then
 * does it build the Library, whose constructor starts a background reload. The fixture waits until
 * the reload's result is applied before checking the items and cache entries. Reloading again
 * checks that the same sources give the same sections, that a newer reload replaces an older one,
 * and that a second Serato drive keeps its crates under its own key prefix.
 */
#include "foundation/Prefs.h"
#include "library/Library.h"
#include "platform/Paths.h"
#include "support/FileBytes.h"
#include "support/Id3Bytes.h"
#include "support/MessageLoop.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

using namespace kvo::test::id3;

namespace
{
// Builds one "otrk" record: a "pfil" path record first, then one text record per field in the
// given order, so an empty list gives a track with a path and nothing else.
Bytes seratoTrack (const juce::String& path, std::initializer_list<std::pair<const char*, const char*>> fields)
{
    // Serato stores paths without the leading "/".
    Bytes inner = textRecord ("pfil", path.substring (1).toStdString());
    for (auto& [tag, value] : fields)
        inner = inner + textRecord (tag, value);
    return record ("otrk", inner);
}

using kvo::test::writeBytes;

// Only spaces are percent-encoded, which is enough for the temporary paths used here; the host
// part "localhost" sits before the absolute path.
juce::String url (const juce::File& f)
{
    return "file://localhost" + f.getFullPathName().replace (" ", "%20");
}

// SetUp leaves the Library unbuilt, so each test can write its Serato, rekordbox and Apple Music
// sources before makeLibrary starts the first reload.
struct CollectionsFixture : public ::testing::Test
{
    kvo::test::TempFolder dir { "collections" };
    juce::File serato = kvo::paths::seratoFolder();
    TrackLoader loader;
    std::unique_ptr<TrackCache> cache;
    std::unique_ptr<Library> lib;

    // Serato reading is on and Apple Music's automatic lookup is off, so only the XML paths a test
    // sets are read; library.json is deleted so no earlier run's items are loaded.
    void SetUp() override
    {
        prefs().readSerato = true;
        prefs().appleMusicAuto = false;
        kvo::paths::dataFile ("library.json").deleteFile();
        cache = std::make_unique<TrackCache>();
    }
    // The Library is destroyed before its sources are deleted, and every pref this file changes is
    // put back to what SetUp or the defaults expect.
    void TearDown() override
    {
        lib.reset();
        serato.deleteRecursively();
        kvo::paths::dataFile ("library.json").deleteFile();
        prefs().rekordboxXml = {};
        prefs().appleMusicXml = {};
        prefs().appleMusicAuto = true;
        prefs().readSerato = true;
    }

    // Writes a few bytes of text and creates missing parent folders; the content is not audio, but
    // a non-empty existing file is enough for a database track to become an item.
    juce::File audio (const juce::String& name)
    {
        const auto f = dir.file (name);
        f.getParentDirectory().createDirectory();
        f.replaceWithText ("stand-in audio");
        return f;
    }
    juce::String path (const juce::String& name) const { return dir.file (name).getFullPathName(); }

    // Constructing the Library starts a reload, so tests must call this after writing their
    // sources and before checking items.
    void makeLibrary()
    {
        lib = std::make_unique<Library> (loader, *cache);
        waitForReload();
    }
    void waitForReload()
    {
        ASSERT_TRUE (kvo::test::pumpUntil ([this] { return ! lib->reloadPending(); }));
        // The cache is saved in the step after the swap.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
    // Returns null when the path has no item, which the tests use to check that missing or empty
    // files are left out.
    const Library::Item* item (const juce::String& name) const
    {
        const auto it = lib->itemIndex.find (path (name));
        return it == lib->itemIndex.end() ? nullptr : &lib->items[(size_t) it->second];
    }
    TrackCache::Entry entry (const juce::String& name) const
    {
        TrackCache::Entry e;
        e.bpm = -99.0; // marks "no entry"
        cache->get (path (name), e);
        return e;
    }
    juce::StringArray sectionTitles() const
    {
        juce::StringArray t;
        for (auto& s : lib->extSections)
            t.add (s.title);
        return t;
    }
};
} // namespace

// Two database entries for dup.mp3 and entries for gone.mp3 (never created) and empty.mp3 (zero
// bytes) check that only the first repeated path and only non-empty existing files become items.
TEST_F (CollectionsFixture, SourcesMergeInTheirOrderAndFillOnlyTheEmptyCache)
{
    for (auto* n : { "a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3", "f.mp3", "dup.mp3" })
        audio (n);
    dir.file ("empty.mp3").create();

    writeBytes (serato.getChildFile ("database V2"),
                record ("vrsn", utf16be ("2.0")) + seratoTrack (path ("a.mp3"), { { "tsng", "Serato A" }, { "tbpm", "124.00" }, { "tlen", "03:00.00" } })
                    + seratoTrack (path ("dup.mp3"), { { "tsng", "First" } })
                    + seratoTrack (path ("dup.mp3"), { { "tsng", "Second" } })
                    + seratoTrack (path ("gone.mp3"), { { "tsng", "Gone" } })
                    + seratoTrack (path ("empty.mp3"), { { "tsng", "Empty" } })
                    + seratoTrack (path ("noname.mp3"), {}));
    audio ("noname.mp3");
    // The crate lists a.mp3 twice and the missing gone.mp3; the check below expects both the
    // repeat and the missing path to stay in the crate.
    writeBytes (serato.getChildFile ("Subcrates/Techno.crate"),
                record ("otrk", textRecord ("ptrk", path ("a.mp3").substring (1).toStdString()))
                    + record ("otrk", textRecord ("ptrk", path ("a.mp3").substring (1).toStdString()))
                    + record ("otrk", textRecord ("ptrk", path ("gone.mp3").substring (1).toStdString())));

    // Pre-filled cache: b's tempo was edited by the DJ, c has one hot cue, e is analysed.
    TrackCache::Entry b;
    b.bpm = 100.0;
    b.bpmEdited = true;
    cache->set (path ("b.mp3"), b);
    TrackCache::Entry c;
    c.cues[2] = 10.0;
    cache->set (path ("c.mp3"), c);
    TrackCache::Entry e;
    e.bpm = 120.0;
    e.key = 5;
    e.len = 200.0;
    cache->set (path ("e.mp3"), e);

    // Eight cues at 1.5, 2.5 and so on up to 8.5 seconds; cue 1 has no colour attributes, so the
    // check below expects its slot's default colour there, and 0x010203 for the others.
    juce::String cues;
    for (int n = 0; n < 8; ++n)
        cues << "<POSITION_MARK Num=\"" << n << "\" Start=\"" << n + 1 << ".5\" Name=\"cue" << n << "\""
             << (n == 1 ? juce::String() : " Red=\"1\" Green=\"2\" Blue=\"3\"") << "/>";
    // Eight playlists in which numbers 3 and 7 share the name "Warm up"; each holds track 5 (the
    // missing file) and then track 1 (a.mp3).
    juce::String playlists;
    for (int i = 0; i < 8; ++i)
        playlists << "<NODE Type=\"1\" Name=\"" << (i == 3 || i == 7 ? "Warm up" : "List " + juce::String (i))
                  << "\" KeyType=\"0\"><TRACK Key=\"5\"/><TRACK Key=\"1\"/></NODE>";
    const auto rb = dir.file ("rekordbox.xml");
    // d.mp3 has a name and cues but no tempo, and missing.mp3 has a tempo but no file; both check
    // what a rekordbox track writes without the other half.
    rb.replaceWithText (
        "<DJ_PLAYLISTS><COLLECTION>"
        "<TRACK TrackID=\"1\" Location=\"" + url (dir.file ("a.mp3")) + "\" Name=\"RB A\" AverageBpm=\"128\" Tonality=\"Am\">"
        "<TEMPO Inizio=\"0.5\"/><POSITION_MARK Num=\"0\" Start=\"2\"/></TRACK>"
        "<TRACK TrackID=\"2\" Location=\"" + url (dir.file ("b.mp3")) + "\" Name=\"RB B\" AverageBpm=\"128\" Tonality=\"8A\" TotalTime=\"99\"/>"
        "<TRACK TrackID=\"3\" Location=\"" + url (dir.file ("c.mp3")) + "\" AverageBpm=\"126\">"
        "<POSITION_MARK Num=\"0\" Start=\"1\"/></TRACK>"
        "<TRACK TrackID=\"4\" Location=\"" + url (dir.file ("d.mp3")) + "\" Name=\"RB D\">" + cues + "</TRACK>"
        "<TRACK TrackID=\"5\" Location=\"" + url (dir.file ("missing.mp3")) + "\" AverageBpm=\"99\"/>"
        "</COLLECTION><PLAYLISTS><NODE Type=\"0\" Name=\"ROOT\">" + playlists + "</NODE></PLAYLISTS></DJ_PLAYLISTS>");
    const auto am = dir.file ("Library.xml");
    // Apple Music gives a.mp3 a tempo of 111, which must lose to Serato's 124 and to rekordbox's
    // 128 in the cache; Total Time is in milliseconds, so 240000 becomes f's length of 240.
    am.replaceWithText ("<plist><dict><key>Tracks</key><dict>"
                        "<key>1</key><dict><key>Track ID</key><integer>1</integer><key>Name</key><string>AM E</string>"
                        "<key>BPM</key><integer>125</integer><key>Total Time</key><integer>300000</integer>"
                        "<key>Location</key><string>" + url (dir.file ("e.mp3")) + "</string></dict>"
                        "<key>2</key><dict><key>Track ID</key><integer>2</integer><key>Name</key><string>AM F</string>"
                        "<key>BPM</key><integer>90</integer><key>Total Time</key><integer>240000</integer>"
                        "<key>Location</key><string>" + url (dir.file ("f.mp3")) + "</string></dict>"
                        "<key>3</key><dict><key>Track ID</key><integer>3</integer><key>Name</key><string>AM A</string>"
                        "<key>BPM</key><integer>111</integer>"
                        "<key>Location</key><string>" + url (dir.file ("a.mp3")) + "</string></dict>"
                        "</dict></dict></plist>");
    prefs().rekordboxXml = rb.getFullPathName();
    prefs().appleMusicXml = am.getFullPathName();
    makeLibrary();

    // Which source gives each item's fields, and what reached the cache.
    struct Row
    {
        const char* file;
        const char* title; // nullptr: no item
        double itemBpm;
        double cacheBpm; // -99: no cache entry
        double cacheFirst;
        int cacheKey;
        double cacheLen;
    };
    // For a.mp3, "Am" in rekordbox becomes key 21; for b.mp3, "8A" also becomes 21. b's cached
    // tempo stays 100 because bpmEdited was set, and its length 99 comes from TotalTime.
    const Row rows[] = {
        { "a.mp3", "Serato A", 124.0, 128.0, 0.5, 21, 0.0 },   // Serato wins the item, rekordbox fills the cache
        { "b.mp3", "RB B", 100.0, 100.0, 0.0, 21, 99.0 },      // the DJ's tempo stays; the key is still filled
        { "c.mp3", "c", 126.0, 126.0, 0.0, -1, 0.0 },          // no title: the file name
        { "d.mp3", "RB D", 0.0, 0.0, 0.0, -1, 0.0 },           // cues alone write an entry
        { "e.mp3", "AM E", 125.0, 120.0, 0.0, 5, 200.0 },      // analysed already: not written, length kept
        { "f.mp3", "AM F", 90.0, 90.0, 0.0, -1, 240.0 },
        { "dup.mp3", "First", 0.0, -99.0, 0.0, -1, 0.0 },      // a repeated database path: the first one
        { "noname.mp3", "noname", 0.0, -99.0, 0.0, -1, 0.0 },
        { "gone.mp3", nullptr, 0, -99.0, 0, 0, 0 },            // no file: no item
        { "empty.mp3", nullptr, 0, -99.0, 0, 0, 0 },           // an empty file: no item
        { "missing.mp3", nullptr, 0, -99.0, 0, 0, 0 },         // no item and no cache entry
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.file);
        const auto* it = item (r.file);
        if (r.title == nullptr)
            EXPECT_EQ (it, nullptr);
        else
        {
            ASSERT_NE (it, nullptr);
            EXPECT_EQ (it->title, r.title);
            EXPECT_DOUBLE_EQ (it->bpm, r.itemBpm);
            EXPECT_GT (it->size, 0);
        }
        const auto en = entry (r.file);
        EXPECT_DOUBLE_EQ (en.bpm, r.cacheBpm);
        // The -99 sentinel from entry() means no cache entry exists, so the other fields are only
        // compared for written entries.
        if (en.bpm != -99.0)
        {
            EXPECT_DOUBLE_EQ (en.first, r.cacheFirst);
            EXPECT_EQ (en.key, r.cacheKey);
            EXPECT_DOUBLE_EQ (en.len, r.cacheLen);
        }
    }
    // Serato's "03:00.00" length becomes 180 seconds on the item.
    EXPECT_EQ (item ("a.mp3")->seconds, 180.0);

    // Hot cues: all eight into an entry that had none (a cue without colour keeps the
    // slot's default); none into one where a cue was set.
    const auto d = entry ("d.mp3");
    // The loop runs over eight slots, 0 to 7, and each expects its cue, name and colour from d's
    // rekordbox marks.
    for (int n = 0; n < 8; ++n)
    {
        EXPECT_DOUBLE_EQ (d.cues[(size_t) n], n + 1.5) << n;
        EXPECT_EQ (d.names[(size_t) n], "cue" + juce::String (n));
        EXPECT_EQ (d.rgb[(size_t) n], n == 1 ? 0xCC4400 : 0x010203) << n;
    }
    // c already had a cue in slot 2, so rekordbox's slot 0 cue is not merged in and slot 0 stays
    // at -1.
    const auto cc = entry ("c.mp3");
    EXPECT_DOUBLE_EQ (cc.cues[0], -1.0);
    EXPECT_DOUBLE_EQ (cc.cues[2], 10.0);
    EXPECT_DOUBLE_EQ (entry ("a.mp3").cues[0], 2.0);

    // Crates and sections; the missing song stays in its playlists.
    ASSERT_EQ (lib->seratoCrates.count ("Techno"), 1u);
    // Crate paths get the "/" back that Serato's stored paths lack, and they keep file order, the
    // repeat and the missing file.
    EXPECT_EQ (lib->seratoCrates["Techno"], (std::vector<juce::String> { path ("a.mp3"), path ("a.mp3"), path ("gone.mp3") }));
    EXPECT_EQ (sectionTitles().joinIntoString (","), "REKORDBOX"); // Apple Music has no playlists
    ASSERT_EQ (lib->extSections[0].entries.size(), 8u);
    // The key joins "rb", the playlist's position and its name, so the two "Warm up" lists stay
    // apart.
    EXPECT_EQ (lib->extSections[0].entries[3].key, "rb|3|Warm up");
    EXPECT_EQ (lib->extSections[0].entries[7].key, "rb|7|Warm up");
    EXPECT_EQ (lib->extTracks["rb|3|Warm up"], (std::vector<juce::String> { path ("missing.mp3"), path ("a.mp3") }));

    // The cache went to its writer once the result was applied; once written, the file holds it.
    EXPECT_FALSE (cache->dirty);
    // dirty is already false because the save step after the swap took the entries; flush must
    // still succeed, and a fresh TrackCache reading from disk then finds d's entry.
    EXPECT_TRUE (cache->flush());
    TrackCache reread;
    TrackCache::Entry saved;
    EXPECT_TRUE (reread.get (path ("d.mp3"), saved));

    // Reloading again gives the same sections once.
    lib->reloadAll();
    waitForReload();
    EXPECT_EQ (sectionTitles().joinIntoString (","), "REKORDBOX");
    EXPECT_EQ (lib->extSections[0].entries.size(), 8u);
    EXPECT_EQ (item ("a.mp3")->title, "Serato A");

    // A rekordbox file that is no collection adds nothing; Apple Music is still read.
    rb.replaceWithText ("<OTHER/>");
    // b.mp3 came only from rekordbox, so it disappears once that file is no collection, while
    // f.mp3 from Apple Music stays.
    lib->reloadAll();
    waitForReload();
    EXPECT_TRUE (lib->extSections.empty());
    EXPECT_EQ (item ("b.mp3"), nullptr);
    ASSERT_NE (item ("f.mp3"), nullptr);
    EXPECT_EQ (item ("f.mp3")->title, "AM F");
}

// The file name looks like "artist - title", but the scan must not replace Serato's title or fill
// in an artist.
TEST_F (CollectionsFixture, TheScanNeverWinsOverSerato)
{
    audio ("Scan Artist - Song.mp3");
    audio ("only on disk.mp3");
    writeBytes (serato.getChildFile ("database V2"),
                seratoTrack (path ("Scan Artist - Song.mp3"), { { "tsng", "Serato Title" }, { "tbpm", "128" } }));
    makeLibrary();
    lib->musicFolder = dir.get();
    lib->reloadAll();
    // The scan finishes after the reload, so the test waits for the scan-only file before checking
    // the Serato track.
    ASSERT_TRUE (kvo::test::pumpUntil ([this] { return item ("only on disk.mp3") != nullptr; }));
    ASSERT_NE (item ("Scan Artist - Song.mp3"), nullptr);
    EXPECT_EQ (item ("Scan Artist - Song.mp3")->title, "Serato Title");
    EXPECT_EQ (item ("Scan Artist - Song.mp3")->artist, "");
    // Two items: the scanned file and the Serato track, with no second item for the same path.
    EXPECT_EQ (lib->items.size(), 2u);
}

TEST_F (CollectionsFixture, ANewerReloadSupersedesAnOlderOne)
{
    audio ("a.mp3");
    // Writes a one-track collection whose track name and only playlist name are both the given
    // label, so the applied result shows which file won.
    auto rekordbox = [&] (const juce::String& name, const juce::String& list) {
        const auto f = dir.file (name);
        f.replaceWithText ("<DJ_PLAYLISTS><COLLECTION><TRACK TrackID=\"1\" Location=\"" + url (dir.file ("a.mp3"))
                           + "\" Name=\"" + list + "\"/></COLLECTION><PLAYLISTS><NODE Name=\"ROOT\"><NODE Type=\"1\" Name=\""
                           + list + "\"/></NODE></PLAYLISTS></DJ_PLAYLISTS>");
        return f.getFullPathName();
    };
    makeLibrary();
    EXPECT_TRUE (lib->items.empty());

    prefs().rekordboxXml = rekordbox ("old.xml", "Old");
    // The first reload is started, and the second is started before the first is applied.
    lib->reloadAll();
    // reloadAll returns before the result is applied: the previous rows stay meanwhile.
    EXPECT_TRUE (lib->reloadPending());
    EXPECT_TRUE (lib->extSections.empty());
    prefs().rekordboxXml = rekordbox ("new.xml", "New");
    lib->reloadAll();

    // Counts each pump step in which the old result is visible; it must stay 0, so the older
    // reload is never applied even briefly.
    int appliedOld = 0;
    ASSERT_TRUE (kvo::test::pumpUntil ([&] {
        if (! lib->extSections.empty() && lib->extSections[0].entries[0].label == "Old")
            ++appliedOld;
        return ! lib->reloadPending();
    }));
    // Pumps for 100 more milliseconds so that a late old result would still show up here.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (appliedOld, 0);
    ASSERT_EQ (lib->extSections.size(), 1u);
    EXPECT_EQ (lib->extSections[0].entries[0].label, "New");
    EXPECT_EQ (item ("a.mp3")->title, "New");
}

TEST_F (CollectionsFixture, DriveSeratoFoldersKeepTheirCratesApart)
{
    makeLibrary();
    // Each drive gets its own Serato folder with a crate of the same name, so only the key prefix
    // passed to loadSeratoRoot keeps the two crates apart.
    for (auto* drive : { "A", "B" })
    {
        const auto volume = dir.file (drive);
        audio (juce::String (drive) + "/Music/x.mp3");
        writeBytes (volume.getChildFile ("_Serato_/database V2"),
                    record ("otrk", textRecord ("pfil", "Music/x.mp3") + textRecord ("tsng", drive)));
        writeBytes (volume.getChildFile ("_Serato_/Subcrates/Techno.crate"), record ("otrk", textRecord ("ptrk", "Music/x.mp3")));
        // The second argument is put before database paths to make them absolute; the third
        // prefixes the crate keys.
        lib->loadSeratoRoot (volume.getChildFile ("_Serato_"), volume.getFullPathName() + "/", volume.getFullPathName() + "|");
    }
    for (auto* drive : { "A", "B" })
    {
        const auto volume = dir.file (drive).getFullPathName();
        ASSERT_EQ (lib->seratoCrates.count (volume + "|Techno"), 1u) << drive;
        EXPECT_EQ (lib->seratoCrates[volume + "|Techno"], std::vector<juce::String> { volume + "/Music/x.mp3" });
        ASSERT_NE (item (juce::String (drive) + "/Music/x.mp3"), nullptr);
        EXPECT_EQ (item (juce::String (drive) + "/Music/x.mp3")->title, drive);
    }
    // A path known before the drive's database is read keeps its item.
    lib->loadSeratoRoot (dir.file ("B/_Serato_"), dir.file ("A").getFullPathName() + "/", "again|");
    // B's database, given A's path prefix, names a path that already has an item, so A's title
    // stays and no item is added.
    EXPECT_EQ (item ("A/Music/x.mp3")->title, "A");
    EXPECT_EQ (lib->items.size(), 2u);
}
