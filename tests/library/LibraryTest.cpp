/*
 * Exercises the library panel through its public members: items are added directly or merged from
 * folder scans, then search text, column sorting and sidebar rows decide which item indices land
 * in the shown list that the table draws. The fixture builds one panel per test, waits for its own
 * background reload to finish, and reads results back as the titles of the shown rows. Free
 * helpers write minimal tagged MP3 files and placeholder files so the scanner has real directory
 * trees to walk. Other tests check the static text formatters, scan limits and cancellation,
 * selection across re-sorts and the drawn pixels.
 */
#include "foundation/Prefs.h"
#include "foundation/Texts.h"
#include "foundation/Theme.h"
#include "library/Library.h"
#include "support/LibraryItems.h"
#include "support/MessageLoop.h"
#include "support/Snapshots.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unistd.h>

namespace
{
using kvo::test::item;

// Members are built in declaration order, so the loader and cache exist before the panel that
// takes them and are destroyed after it.
struct LibraryFixture : public ::testing::Test
{
    TrackLoader loader;
    TrackCache cache;
    std::unique_ptr<Library> lib;

    void SetUp() override
    {
        // Set before the panel is built, so any text it makes at construction uses the same
        // language as the expectations built with tr().
        prefs().language = "en";
        lib = std::make_unique<Library> (loader, cache);
        // The panel's own reload reads in the background; its result replaces the items.
        kvo::test::pumpUntil ([this] { return ! lib->reloadPending(); });
    }
    void TearDown() override
    {
        // The panel is destroyed before the language preference is switched back.
        lib.reset();
        prefs().language = "es";
    }

    // Maps each shown index back into items, so the result follows the current filter and sort
    // order rather than the order of addition.
    juce::StringArray titles() const
    {
        juce::StringArray t;
        for (int i : lib->shown)
            t.add (lib->items[(size_t) i].title);
        return t;
    }
    // The false argument sets the text without a change notification; the explicit filter call
    // then applies the search once, synchronously.
    void search (const juce::String& text)
    {
        lib->searchBox.setText (text, false);
        lib->applyFilter();
    }
    // Goes through the table header's sort callback with a column id and a direction.
    void sortBy (int column, bool forwards) { lib->sortOrderChanged (column, forwards); }
};

// An ID3v2.3 tag with text frames (ISO-8859-1), then a few bytes of "audio".
void writeMp3 (const juce::File& f, std::initializer_list<std::pair<const char*, const char*>> frames)
{
    juce::MemoryBlock body;
    for (auto& [id, text] : frames)
    {
        // The frame size counts one encoding byte plus the text without its terminator, so "125"
        // gives 4.
        const auto len = (uint32_t) std::strlen (text) + 1;
        // ID3v2.3 frame header: four id characters, the size as a plain big-endian 32-bit number,
        // then two zero flag bytes.
        const uint8_t head[10] = { (uint8_t) id[0], (uint8_t) id[1], (uint8_t) id[2], (uint8_t) id[3], (uint8_t) (len >> 24),
                                   (uint8_t) (len >> 16), (uint8_t) (len >> 8), (uint8_t) len, 0, 0 };
        body.append (head, 10);
        // Encoding byte 0 marks ISO-8859-1 text.
        const uint8_t enc = 0;
        body.append (&enc, 1);
        body.append (text, len - 1);
    }
    const auto n = (uint32_t) body.getSize();
    // The tag header stores the body size synchsafe, seven bits per byte: a 200-byte body gives
    // the bytes 0, 0, 1, 72.
    const uint8_t header[10] = { 'I', 'D', '3', 3, 0, 0, (uint8_t) ((n >> 21) & 0x7f), (uint8_t) ((n >> 14) & 0x7f),
                                 (uint8_t) ((n >> 7) & 0x7f), (uint8_t) (n & 0x7f) };
    f.getParentDirectory().createDirectory();
    juce::FileOutputStream out (f);
    // An existing file opens positioned at its end, so rewinding and truncating replace it instead
    // of appending.
    out.setPosition (0);
    out.truncate();
    out.write (header, 10);
    out.write (body.getData(), body.getSize());
    const uint8_t audio[4] = { 0xff, 0xfb, 0x90, 0x00 };
    out.write (audio, 4);
}

// A one-byte placeholder holds no tag, so the scanner can judge it only by its name and extension.
void touch (const juce::File& f)
{
    f.getParentDirectory().createDirectory();
    f.replaceWithText ("x");
}
} // namespace

TEST_F (LibraryFixture, SearchRules)
{
    lib->addItem (item ("/m/a.mp3", "Alpha", 127.5, 21));        // 127.5 -> "128"; key 21 = 8A
    lib->addItem (item ("/m/b.mp3", "Bravo", 126.5));            // 126.5 -> "126"
    lib->addItem (item ("/m/c.mp3", "Charlie 12", 0.0, -1));     // text holds 12
    lib->addItem (item ("/m/d.mp3", "Delta", 90.0, 0, "8a Crew")); // artist holds "8a"; key 0 = 8B
    lib->addItem (item ("/m/e.mp3", "Echo", 0.0, -1));
    // Every expected list below keeps this sorted order, so filtering never reorders rows.
    sortBy (0, true);

    const struct
    {
        const char* text;
        const char* expected;
    } cases[] = {
        { "", "Alpha,Bravo,Charlie 12,Delta,Echo" },
        { "   ", "Alpha,Bravo,Charlie 12,Delta,Echo" },
        { "12", "Alpha,Bravo,Charlie 12" },
        { "128", "Alpha" },
        { "126", "Bravo" },
        { "8a", "Alpha,Delta" },
        { "8A ", "Alpha,Delta" },
        { "8", "Delta" }, // by its artist only: a bare number never finds a key
        { "8b", "Delta" },
        { "ECHO", "Echo" },
        { "crew", "Delta" },
        { "9", "Delta" },
    };
    // The tempo cases fit a prefix match on the rounded tempo: "12" finds 128 and 126 and "9"
    // finds Delta's 90, but "8" misses Alpha's 128; blank text shows everything, and case and
    // trailing spaces are ignored.
    for (auto& c : cases)
    {
        search (c.text);
        EXPECT_EQ (titles().joinIntoString (","), c.expected) << "search \"" << c.text << "\"";
    }
}

TEST_F (LibraryFixture, SortOrdersAreStableAndKeylessTracksGoLast)
{
    // Keys: 21 = 8A, 0 = 8B, 20 = 1A? (G# minor = 1A), 11 = 1B (B major), -1 none.
    lib->addItem (item ("/m/1.mp3", "Track 10", 120.0, 21));
    lib->addItem (item ("/m/2.mp3", "track 2", 120.0, -1));
    lib->addItem (item ("/m/3.mp3", "Track 1", 100.0, 0));
    lib->addItem (item ("/m/4.mp3", "Track 3", 120.0, 20));
    lib->addItem (item ("/m/5.mp3", "Track 4", 0.0, 11));

    // Titles compare case-insensitively with numbers by value, so Track 10 follows Track 4 and
    // "track 2" sits between Track 1 and Track 3.
    sortBy (1, true);
    EXPECT_EQ (titles().joinIntoString (","), "Track 1,track 2,Track 3,Track 4,Track 10");
    sortBy (4, true);
    EXPECT_EQ (titles().joinIntoString (","), "Track 3,Track 4,Track 10,Track 1,track 2"); // 1A 1B 8A 8B none
    // Descending reverses the whole key order, which brings the keyless track to the top.
    sortBy (4, false);
    EXPECT_EQ (titles().joinIntoString (","), "track 2,Track 1,Track 10,Track 4,Track 3");
    // Equal tempos keep list order both ways.
    sortBy (3, true);
    // Tempo 0.0 sorts first; the three 120 tracks come out Track 10, track 2, Track 3, their order
    // of addition, not the key-descending order shown just before.
    EXPECT_EQ (titles().joinIntoString (","), "Track 4,Track 1,Track 10,track 2,Track 3");
    sortBy (3, false);
    // Only the tempo comparison flips; the ties stay in addition order.
    EXPECT_EQ (titles().joinIntoString (","), "Track 10,track 2,Track 3,Track 1,Track 4");
    // Search and sort together, still from the kept order.
    search ("track 1");
    // "track 1" matches Track 10 and Track 1 case-insensitively, and they keep the
    // tempo-descending order.
    EXPECT_EQ (titles().joinIntoString (","), "Track 10,Track 1");
    // An empty search restores every row before the history part.
    search ({});

    // The history keeps its own order whatever column is chosen.
    lib->historyPaths = { "/m/3.mp3", "/m/1.mp3", "/m/gone.mp3" };
    // The history rows come from historyPaths; "/m/gone.mp3" matches no item and gets no row.
    lib->sidebar.selectRow (1); // history
    EXPECT_EQ (lib->sortColumn, 0);
    sortBy (1, true);
    // The title sort is ignored: /m/3.mp3 (Track 1) then /m/1.mp3 (Track 10), as historyPaths
    // lists them.
    EXPECT_EQ (titles().joinIntoString (","), "Track 1,Track 10");
    // Choosing a whole-library source again sorts by title.
    lib->sidebar.selectRow (0);
    EXPECT_EQ (lib->sortColumn, 1);
}

TEST_F (LibraryFixture, SelectionFollowsTheTrackNotTheRow)
{
    lib->addItem (item ("/m/a.mp3", "Charlie", 90.0));
    lib->addItem (item ("/m/b.mp3", "Alpha", 130.0));
    lib->addItem (item ("/m/c.mp3", "Bravo", 110.0));
    sortBy (1, true); // Alpha, Bravo, Charlie
    lib->table.selectRow (1);   // Bravo
    std::vector<std::pair<juce::String, int>> loads;
    // Records each load request's path and side instead of loading anything.
    lib->onLoadFile = [&] (const juce::File& f, int side) { loads.push_back ({ f.getFullPathName(), side }); };

    sortBy (3, false); // Alpha 130, Bravo 110, Charlie 90 -> Bravo still row 1; try another order
    sortBy (3, true);  // Charlie, Bravo, Alpha
    lib->addItem (item ("/m/0.mp3", "Aardvark", 80.0)); // a new scan result lands before it
    lib->applyFilter();
    // Bravo, /m/c.mp3, is now row 2 of Aardvark, Charlie, Bravo, Alpha, and is still the one
    // selected row.
    ASSERT_EQ (lib->table.getNumSelectedRows(), 1);
    EXPECT_EQ (lib->selectedPaths().joinIntoString (","), "/m/c.mp3");
    // The B button sends the selected track to side 1.
    lib->loadBButton.onClick();
    ASSERT_EQ (loads.size(), 1u);
    EXPECT_EQ (loads[0].first, "/m/c.mp3");
    EXPECT_EQ (loads[0].second, 1);

    // A search that hides the track drops it from the selection; nothing wrong gets loaded.
    search ("alpha");
    EXPECT_EQ (lib->table.getNumSelectedRows(), 0);
    // With nothing selected the A button makes no load call, so the count stays one.
    lib->loadAButton.onClick();
    EXPECT_EQ (loads.size(), 1u);
}

TEST_F (LibraryFixture, FooterTextsInEnglishAndSpanish)
{
    EXPECT_EQ (lib->footerText(), tr ("noLibrary"));
    auto a = item ("/m/a.mp3", "A", 120.0);
    // 2^30 bytes reads "1,00 GB": a gigabyte of 1024^3 bytes, two decimals, comma separator.
    a.size = (juce::int64) 1 << 30;
    a.seconds = 61 * 60;
    lib->addItem (a);
    lib->addItem (item ("/m/b.mp3", "B"));
    lib->applyFilter();
    // Count, duration and size total both items; the bracketed part appears because one of them
    // counts as not analysed.
    EXPECT_EQ (lib->footerText(), "2 " + tr ("songs") + ",  1 hour 1 min,  1,00 GB  (1 " + tr ("notAnalysed") + ")");
    search ("zzz");
    // With no rows shown the totals read zero and the bracketed part is left out.
    EXPECT_EQ (lib->footerText(), "0 " + tr ("songs") + ",  0 min,  0,00 GB");

    const struct
    {
        double minutes;
        const char* en;
        const char* es;
    } cases[] = {
        { 0, "0 min", "0 min" },
        { 59 + 59 / 60.0, "59 min", "59 min" },
        { 61, "1 hour 1 min", "1 hora 1 min" },
        { 120, "2 hours 0 min", "2 horas 0 min" },
        { 1500, "1 day 1 hour", "1 d\xc3\xad" "a 1 hora" },
        { 2880, "2 days 0 hours", "2 d\xc3\xad" "as 0 horas" },
    };
    // Under an hour seconds are dropped (59 min 59 s gives "59 min"); from a day on minutes are
    // dropped (1500 min = 25 h = "1 day 1 hour"); a count of 1 takes the singular.
    for (auto& c : cases)
    {
        EXPECT_EQ (Library::durationText (c.minutes * 60.0, "en"), c.en);
        EXPECT_EQ (Library::durationText (c.minutes * 60.0, "es"), juce::String::fromUTF8 (c.es));
    }
    // Minutes never roll into hours: 3725 s is "62:05.00".
    EXPECT_EQ (Library::lengthText (245.5), "04:05.50");
    EXPECT_EQ (Library::lengthText (3725.0), "62:05.00");
    EXPECT_EQ (Library::lengthText (0.5), "00:00.50");
}

// The length column shows the hundredths a collection lists, truncated, never one less
// because s × 100 fell a rounding error short of a whole number.
TEST (LibraryLength, ShowsTheListedHundredths)
{
    // NaN, both infinities and negative values all read as zero.
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        double seconds;
        const char* text;
    } cases[] = {
        { 439.64, "07:19.64" }, { 537.31, "08:57.31" }, { 3599.99, "59:59.99" }, { 0.29, "00:00.29" },
        { 1.15, "00:01.15" },   { 4.35, "00:04.35" },   { 2.01, "00:02.01" },    { 8.2, "00:08.20" },
        { 7200.07, "120:00.07" }, { 59.999, "00:59.99" }, { 59.9999999, "00:59.99" }, { 60.0, "01:00.00" },
        { 0.0, "00:00.00" },    { 245.5, "04:05.50" },  { 3725.0, "62:05.00" },  { 0.5, "00:00.50" },
        { -5.25, "00:00.00" },  { std::nan (""), "00:00.00" }, { inf, "00:00.00" }, { -inf, "00:00.00" },
    };
    // 59.999 gives "00:59.99": hundredths are cut, never rounded up into the next second, and
    // 7200.07 keeps its 120 minutes.
    for (const auto& c : cases)
        EXPECT_EQ (Library::lengthText (c.seconds), juce::String (c.text)) << c.seconds;
}

TEST_F (LibraryFixture, SidebarRows)
{
    // Renders each source as type:label:depth so the whole sidebar compares as one string.
    auto names = [this] {
        juce::StringArray s;
        for (auto& src : lib->sources)
            s.add (juce::String (src.type) + ":" + src.label + ":" + juce::String (src.depth));
        return s.joinIntoString (",");
    };
    EXPECT_EQ (lib->sources.size(), 5u);
    lib->prepareList.assign (12, "/x.mp3");
    lib->rebuildSources();
    // Row 2 is the Prepare row; a rebuild writes the list's count into its label after two spaces.
    EXPECT_EQ (lib->sources[2].label, tr ("prepare") + "  (12)");
    lib->prepareList.clear();

    kvo::test::TempFolder music ("music");
    // ".Trash" gets no sidebar row, while "_Serato_" shows as an ordinary folder.
    for (auto sub : { "b", "A", ".Trash", "_Serato_" })
        music.file (sub).createDirectory();
    lib->musicFolder = music.get();
    // Names split at "%%" into levels: "A", "A%%B" and "A%%B%%C" share rows A, B, C at depths 0,
    // 1, 2; "odd|name" gets no row.
    lib->seratoCrates = { { "Ab", {} }, { "A%%B%%C", {} }, { "A", {} }, { "A%%B", {} }, { "Set 10", {} }, { "Set 2", {} },
                          { "odd|name", {} } };
    lib->rebuildSources();
    const auto folder = music.get().getFileName();
    // Folder rows: the music folder at depth 0, then A, b, _Serato_ at depth 1; crates list A's
    // branch, then Ab, and Set 2 before Set 10.
    EXPECT_EQ (names(), "0:" + tr ("all") + ":0,1:" + tr ("history") + ":0,8:" + tr ("prepare") + ":0,2:" + tr ("unanalysed")
                            + ":0,7:" + tr ("hdrMyCrates") + ":0,7:" + tr ("hdrFolder") + ":0,3:" + folder
                            + ":0,3:A:1,3:b:1,3:_Serato_:1,7:" + tr ("hdrSerato")
                            + ":0,5:A:0,5:B:1,5:C:2,5:Ab:0,5:Set 2:0,5:Set 10:0")
        << names();

    // A folder row shows the items under it; a header click keeps the previous source.
    lib->addItem (item (music.file ("A/x.mp3").getFullPathName(), "In A"));
    // This path only extends the music folder's path string with "Other", so it lies beside the
    // folder, not inside it.
    lib->addItem (item (music.get().getFullPathName() + "Other/y.mp3", "Beside"));
    lib->sidebar.selectRow (7); // folder A
    // A folder row shows only items whose path is under that folder.
    EXPECT_EQ (titles().joinIntoString (","), "In A");
    lib->sidebar.selectRow (5); // a header
    // Clicking a header leaves row 7 selected.
    EXPECT_EQ (lib->sidebar.getSelectedRow(), 7);
    lib->rebuildSources();
    // A rebuild keeps the same row selected.
    EXPECT_EQ (lib->sidebar.getSelectedRow(), 7);
}

TEST_F (LibraryFixture, ScanFindsMusicWithoutHangingOnLoops)
{
    kvo::test::TempFolder root ("scan");
    writeMp3 (root.file ("A/SONG.MP3"), { { "TIT2", "Tagged [Live]" }, { "TBPM", "125" }, { "TKEY", "8A" } });
    touch (root.file ("A/Artist - Title (Official Video).mp3"));
    touch (root.file ("A/A - B - C.Wav"));
    touch (root.file ("A/._Intro.mp3"));
    touch (root.file ("deep/er/_Serato_/x.mp3"));
    touch (root.file ("_Serato_/y.mp3"));
    touch (root.file (".Trashes/t.mp3"));
    touch (root.file (".hidden/z.flac"));
    touch (root.file ("notes.txt"));
    // Links to the parent and to the folder itself make directory cycles; the scan must still end
    // and list each file once.
    ASSERT_EQ (::symlink ("..", root.file ("A/loop").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink (".", root.file ("self").getFullPathName().toRawUTF8()), 0);

    // Starts true so the check below proves the scan wrote false.
    bool stopped = true;
    // The lambda is the cancel check; returning false never cancels.
    const auto results = Library::scanFolder (root.get(), [] { return false; }, Library::scanLimit, &stopped);
    EXPECT_FALSE (stopped);
    juce::StringArray found;
    for (auto& r : results)
        found.add (r.file.getRelativePathFrom (root.get()));
    found.sort (false);
    // Audio files of any extension case are found, including under .hidden; the "._" file,
    // _Serato_ at any depth, .Trashes and the text file are skipped.
    EXPECT_EQ (found.joinIntoString (","), ".hidden/z.flac,A/A - B - C.Wav,A/Artist - Title (Official Video).mp3,A/SONG.MP3");

    lib->mergeScan (results);
    // Finds an item by the end of its path, falling back to a static default item so a missing one
    // fails the checks instead of crashing.
    auto byName = [this] (const juce::String& end) -> const Library::Item& {
        for (auto& it : lib->items)
            if (it.path.endsWith (end))
                return it;
        static Library::Item none;
        return none;
    };
    EXPECT_EQ (byName ("SONG.MP3").title, "Tagged [Live]"); // tag titles are not cleaned
    EXPECT_EQ (byName ("SONG.MP3").bpm, 125.0);
    // The TKEY text 8A becomes key 21, the number the other tests give 8A.
    EXPECT_EQ (byName ("SONG.MP3").key, 21);
    // Without tags the name splits at the first " - " and "(Official Video)" is dropped, so "A - B
    // - C" gives artist A and title "B - C".
    EXPECT_EQ (byName ("Video).mp3").artist, "Artist");
    EXPECT_EQ (byName ("Video).mp3").title, "Title");
    EXPECT_EQ (byName ("C.Wav").artist, "A");
    EXPECT_EQ (byName ("C.Wav").title, "B - C");
    EXPECT_EQ (lib->shown.size(), 4u);

    // A known track keeps its tempo and only gains a missing key.
    Library::Res again;
    again.file = root.file ("A/SONG.MP3");
    again.bpm = 99.0;
    again.key = 3;
    // Clears the stored key so the merge has a missing key to fill.
    lib->items[(size_t) lib->itemIndex[again.file.getFullPathName()]].key = -1;
    lib->mergeScan ({ again });
    EXPECT_EQ (byName ("SONG.MP3").bpm, 125.0);
    EXPECT_EQ (byName ("SONG.MP3").key, 3);
    // Merging a known path again adds no item.
    EXPECT_EQ (lib->items.size(), 4u);

    // The cap, and cancellation checked at every step.
    EXPECT_EQ (Library::scanFolder (root.get(), [] { return false; }, 2).size(), 2u);
    int calls = 0;
    // The check returns true on its fourth call; the scan stops there and reports it through
    // stopped.
    const auto cut = Library::scanFolder (root.get(), [&calls] { return ++calls > 3; }, Library::scanLimit, &stopped);
    EXPECT_TRUE (stopped);
    EXPECT_EQ (calls, 4);
}

TEST_F (LibraryFixture, BackgroundScanOfTheMusicFolderFillsTheTable)
{
    kvo::test::TempFolder root ("bg");
    // Thirty files spread over three subfolders by i % 3.
    for (int i = 0; i < 30; ++i)
        touch (root.file ("d" + juce::String (i % 3) + "/Song " + juce::String (i) + ".mp3"));
    lib->musicFolder = root.get();
    // Starts the background scan of musicFolder.
    lib->reloadAll();
    // The batch is merged in slices; the rows follow once the last slice has run.
    for (int i = 0; i < 200 && (lib->items.size() < 30 || lib->mergePending()); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (lib->items.size(), 30u);
    EXPECT_EQ (lib->shown.size(), 30u);
    // Title order across all three folders: numbers compare by value, so Song 0 is first and Song
    // 29 last.
    EXPECT_EQ (lib->items[(size_t) lib->shown[0]].title, "Song 0");
    EXPECT_EQ (lib->items[(size_t) lib->shown[29]].title, "Song 29");
}

TEST (LibraryReveal, StartsTheFileManagerWithArguments)
{
    // The folder name holds shell command syntax; the expected command carries the whole path as
    // one argument, exactly as written.
    kvo::test::TempFolder root ("$(touch pwned)");
    const auto f = root.file ("a b.mp3");
    touch (f);
    // For a file the command opens its parent folder; for a folder, the folder itself.
    EXPECT_EQ (Library::revealCommand (f), juce::StringArray (juce::String ("xdg-open"), root.get().getFullPathName()));
    EXPECT_EQ (Library::revealCommand (root.get()), juce::StringArray (juce::String ("xdg-open"), root.get().getFullPathName()));
}

TEST_F (LibraryFixture, DoubleClickOnARowLoadsThatTrackInAWindow)
{
    for (auto t : { "Charlie", "Alpha", "Bravo" })
        lib->addItem (item (juce::String ("/m/") + t + ".mp3", t, 120.0, 21, "DJ"));
    lib->deckPaths[0] = "/m/Bravo.mp3";
    lib->referenceKey = 21;
    lib->applyFilter();
    // Sized and put on the desktop so the table makes row components and the snapshot has pixels.
    lib->setBounds (0, 0, 1300, 420);
    lib->addToDesktop (0);
    lib->setVisible (true);
    // Lets layout and painting run before the rows are read.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

    std::vector<std::pair<juce::String, int>> loads;
    lib->onLoadFile = [&] (const juce::File& f, int side) { loads.push_back ({ f.getFullPathName(), side }); };
    auto* rowComp = lib->table.getComponentForRowNumber (2); // Charlie, sorted by title
    ASSERT_NE (rowComp, nullptr);
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // A plain double-click loads on side 0, a shift double-click on side 1.
    for (auto mods : { juce::ModifierKeys(), juce::ModifierKeys (juce::ModifierKeys::shiftModifier) })
    {
        // A double-click at x 40 inside row 2's component, click count 2.
        const juce::MouseEvent e (source, { 40.0f, 5.0f }, mods, 1.0f, 0, 0, 0, 0, rowComp, rowComp, juce::Time::getCurrentTime(),
                                  { 40.0f, 5.0f }, juce::Time::getCurrentTime(), 2, false);
        rowComp->mouseDoubleClick (e);
    }
    ASSERT_EQ (loads.size(), 2u);
    EXPECT_EQ (loads[0].first, "/m/Charlie.mp3");
    EXPECT_EQ (loads[0].second, 0);
    EXPECT_EQ (loads[1].second, 1);

    lib->table.selectRow (0);
    const auto image = lib->createComponentSnapshot (lib->getLocalBounds(), true, 1.0f);
    EXPECT_TRUE (kvo::test::savePng (image, "library", "library-panel.png"));

    // In the empty genre cell: the selected row is blue, the others carry the harmonic mint
    // (all three share the reference key), so the two rows differ and neither is blank.
    auto& header = lib->table.getHeader();
    // The genre column's centre, from its column id 8, in panel coordinates.
    const int genreX = lib->table.getX() + header.getColumnPosition (header.getIndexOfColumnId (8, true)).getCentreX();
    auto rowPixel = [&] (int row) {
        // Vertical centre of the given row, below the header.
        const int y = lib->table.getY() + lib->table.getHeaderHeight() + row * lib->table.getRowHeight()
                      + lib->table.getRowHeight() / 2;
        return image.getPixelAt (genreX, y);
    };
    const auto selected = rowPixel (0), other = rowPixel (1);
    // Blue must exceed green by more than 40 on the selected row.
    EXPECT_GT (selected.getBlue(), selected.getGreen() + 40) << selected.toDisplayString (true);
    // Green must exceed red by more than 20 on an unselected row.
    EXPECT_GT (other.getGreen(), other.getRed() + 20) << other.toDisplayString (true);
    EXPECT_NE (selected, theme::card);
    lib->removeFromDesktop();
}
