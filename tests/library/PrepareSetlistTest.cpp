// The Prepare list's file, the setlist export and the music-folder choice, and the
// sidebar selection that stays on the Prepare row while its count changes.

#include "platform/SafeFile.h"
#include "foundation/Prefs.h"
#include "foundation/Texts.h"
#include "library/Library.h"
#include "platform/Launcher.h"
#include "platform/Paths.h"
#include "support/MessageLoop.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

namespace
{
// What the file holds once the save writer is done with what was queued.
std::string fileBytes (const juce::File& f)
{
    // Blocks until the save writer has finished what was queued, with a 60000 limit, before
    // reading; "<missing>" stands for a file that could not be loaded.
    kvo::safefile::waitForSaves (60000);
    juce::MemoryBlock data;
    if (! f.loadFileAsData (data))
        return "<missing>";
    // The raw bytes, so line ends and UTF-8 sequences compare exactly.
    return std::string (static_cast<const char*> (data.getData()), data.getSize());
}

// Builds an expected list from UTF-8 literals.
std::vector<juce::String> list (std::initializer_list<const char*> paths)
{
    std::vector<juce::String> v;
    for (auto* p : paths)
        v.push_back (juce::String::fromUTF8 (p));
    return v;
}

// The panel is built only by make(), so a test can arrange files before construction or build a
// second panel later.
struct ListsFixture : public ::testing::Test
{
    TrackLoader loader;
    TrackCache cache;
    std::unique_ptr<Library> lib;
    // The Prepare list's file in the data folder.
    juce::File prepare = kvo::paths::dataFile ("prepare.txt");

    void SetUp() override
    {
        prefs().language = "en";
        prepare.getParentDirectory().createDirectory(); // a fresh HOME has no data folder yet
        // Removes the list file, its ".bad" neighbour and the history folder so no earlier run's
        // data is read.
        prepare.deleteFile();
        kvo::paths::dataFile ("prepare.txt.bad").deleteFile();
        Library::historyDir().deleteRecursively();
    }
    void TearDown() override
    {
        // Closes any alert a test left open before the panel goes.
        kvo::test::dismissModals();
        lib.reset();
        prepare.deleteFile();
        Library::historyDir().deleteRecursively();
        prefs().language = "es";
    }
    void make()
    {
        lib = std::make_unique<Library> (loader, cache);
        lib->setSize (1200, 800);
        // Waits for the constructor's reload and fails the test if it never ends.
        ASSERT_TRUE (kvo::test::pumpUntil ([this] { return ! lib->reloadPending(); }));
    }
    // Selects the first sidebar row of the given type; does nothing when none exists.
    void selectType (int type)
    {
        for (size_t i = 0; i < lib->sources.size(); ++i)
            if (lib->sources[i].type == type)
            {
                lib->sidebar.selectRow ((int) i);
                return;
            }
    }
    // dynamic_pointer_cast yields an empty pointer if the installed launcher is not a
    // RecordingLauncher.
    std::shared_ptr<kvo::RecordingLauncher> launcher() const
    {
        return std::dynamic_pointer_cast<kvo::RecordingLauncher> (kvo::desktopLauncher());
    }
};

// 22:07:30 on 1 May 2026, local time.
const juce::Time exportTime (2026, 4, 1, 22, 7, 30, 0, true);
} // namespace

TEST_F (ListsFixture, PrepareFileIsCrLfWithoutAFinalLineEndAndNeverGainsADuplicate)
{
    make();
    // The repeated /m/a.mp3 is dropped within the call as well as against the list.
    lib->addToPrepare ({ "/m/a.mp3", "/m/b b.mp3", "/m/a.mp3" });
    EXPECT_EQ (lib->prepareList, list ({ "/m/a.mp3", "/m/b b.mp3" }));
    // Lines joined by CR LF, with no line end after the last one.
    EXPECT_EQ (fileBytes (prepare), "/m/a.mp3\r\n/m/b b.mp3");

    // Adding what is listed changes nothing, yet rewrites the file and the row's label.
    prepare.deleteFile();
    // A stale label proves the call rewrites it even when nothing is added.
    lib->sources[2].label = "stale";
    // The file was deleted first, so its reappearance proves the rewrite.
    lib->addToPrepare ({ "/m/b b.mp3" });
    EXPECT_EQ (lib->prepareList.size(), 2u);
    EXPECT_EQ (fileBytes (prepare), "/m/a.mp3\r\n/m/b b.mp3");
    EXPECT_EQ (lib->sources[2].label, tr ("prepare") + "  (2)");

    // UTF-8 without a byte-order mark.
    lib->addToPrepare ({ juce::String::fromUTF8 ("/m/Caf\xC3\xA9 \xF0\x9F\x94\xA5.mp3") });
    EXPECT_EQ (fileBytes (prepare), "/m/a.mp3\r\n/m/b b.mp3\r\n/m/Caf\xC3\xA9 \xF0\x9F\x94\xA5.mp3");

    lib->prepareList.clear();
    lib->savePrepare();
    // An empty list leaves an empty file, not a missing one.
    EXPECT_EQ (fileBytes (prepare), "");
}

TEST_F (ListsFixture, PrepareFileReadsAnyLineEndTrimmedWithoutBlankLines)
{
    make();
    const struct
    {
        const char* name;
        std::string bytes;
        std::vector<juce::String> expected;
    } cases[] = {
        { "LF", "/m/a.mp3\n/m/b.mp3", list ({ "/m/a.mp3", "/m/b.mp3" }) },
        { "CR", "/m/a.mp3\r/m/b.mp3\r", list ({ "/m/a.mp3", "/m/b.mp3" }) },
        { "CR LF", "/m/a.mp3\r\n/m/b.mp3\r\n", list ({ "/m/a.mp3", "/m/b.mp3" }) },
        { "mixed, blanks, spaces", "  /m/a.mp3  \r\n\r\n\n\t/m/b.mp3\r   \n", list ({ "/m/a.mp3", "/m/b.mp3" }) },
        { "duplicates written by hand", "/m/a.mp3\n/m/a.mp3", list ({ "/m/a.mp3", "/m/a.mp3" }) },
        { "empty", "", {} },
    };
    // Each case overwrites the file with exact bytes, then reloads into the same panel.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        prepare.replaceWithData (c.bytes.data(), c.bytes.size());
        lib->loadPrepare();
        // Loading trims each line and drops blank ones but keeps duplicates; only addToPrepare
        // removes them.
        EXPECT_EQ (lib->prepareList, c.expected);
    }
    // Saved back: CR LF between the lines, none after the last.
    prepare.replaceWithText ("  /m/a.mp3 \n\n/m/b.mp3\r");
    lib->loadPrepare();
    lib->savePrepare();
    // Saving writes the loaded lines normalised: trimmed, CR LF between, none after the last.
    EXPECT_EQ (fileBytes (prepare), "/m/a.mp3\r\n/m/b.mp3");
}

TEST_F (ListsFixture, SelectionStaysOnThePrepareRowWhileItsCountChanges)
{
    kvo::test::TempFolder music ("prepsel");
    // Three files on disk supply the paths used below.
    for (auto name : { "a.mp3", "b.mp3", "c.mp3" })
        music.file (name).replaceWithText ("x");
    const auto a = music.file ("a.mp3").getFullPathName(), b = music.file ("b.mp3").getFullPathName(),
               c = music.file ("c.mp3").getFullPathName();
    make();
    lib->addToPrepare ({ a });
    // Type 8 is the Prepare row.
    selectType (8);
    ASSERT_EQ (lib->shownPaths(), (juce::StringArray { a }));

    lib->addToPrepare ({ b, c });
    // Adding rewrites the row's count but leaves the Prepare row selected with its rows updated.
    EXPECT_EQ (lib->currentSource().type, 8);
    EXPECT_EQ (lib->currentSource().label, tr ("prepare") + "  (3)");
    EXPECT_EQ (lib->shownPaths(), (juce::StringArray { a, b, c }));

    // What a load does to the list: the path leaves, the sidebar is rebuilt, the table
    // refiltered while the history or the Prepare row is selected.
    lib->prepareList.erase (lib->prepareList.begin());
    lib->savePrepare();
    lib->rebuildSources();
    // The rebuild keeps the Prepare row selected although its label changed.
    ASSERT_EQ (lib->currentSource().type, 8);
    lib->applyFilter();
    // The refilter drops the removed path from the shown rows.
    EXPECT_EQ (lib->shownPaths(), (juce::StringArray { b, c }));

    // Emptied: the bare label, still selected.
    lib->prepareList.clear();
    lib->savePrepare();
    lib->rebuildSources();
    EXPECT_EQ (lib->currentSource().type, 8);
    // With an empty list the label carries no count.
    EXPECT_EQ (lib->currentSource().label, tr ("prepare"));
}

TEST_F (ListsFixture, SetlistTextsFromAFixedClock)
{
    std::vector<Library::SetlistEntry> entries;
    for (int i = 0; i < 10; ++i)
    {
        Library::SetlistEntry e;
        e.artist = "Artist " + juce::String (i + 1);
        e.title = "Song " + juce::String (i + 1);
        e.bpm = "128.0";
        e.key = "8A";
        // Each entry one minute later, so entry i plays at 21:05 plus i minutes.
        e.time = juce::Time (2026, 4, 1, 21, 5 + i, 0, 0, true);
        e.hasTime = true;
        entries.push_back (e);
    }
    entries[1].artist = "DJ \"Q\"";
    entries[2].artist = {};               // the title alone
    entries[3].hasTime = false;           // no time known
    entries[4].bpm = {};                  // no tempo
    entries[4].key = "--";                // a key beyond the table
    entries[5].title = "Two\r\nlines\nhere"; // one line in the text file

    // Builds both texts from the entries and the export time, writing no file.
    const auto t = Library::setlistTexts (entries, exportTime);
    const juce::StringArray csv = juce::StringArray::fromTokens (t.csv, "\n", {});
    EXPECT_TRUE (t.csv.endsWith ("\r\n"));
    // The first CSV line: six quoted column names joined by semicolons.
    EXPECT_EQ (t.csv.substring (0, t.csv.indexOf ("\r\n")), "\"#\";\"Hora\";\"Artista\";\"Titulo\";\"BPM\";\"Tono\"");
    // Artist and title are always quoted, inner quotes doubled, even when empty; tempo and key go
    // unquoted; a missing time leaves its field empty; line breaks inside a title stay inside the
    // quotes.
    EXPECT_TRUE (t.csv.contains ("\r\n1;21:05;\"Artist 1\";\"Song 1\";128.0;8A\r\n"
                                 "2;21:06;\"DJ \"\"Q\"\"\";\"Song 2\";128.0;8A\r\n"
                                 "3;21:07;\"\";\"Song 3\";128.0;8A\r\n"
                                 "4;;\"Artist 4\";\"Song 4\";128.0;8A\r\n"
                                 "5;21:09;\"Artist 5\";\"Song 5\";;--\r\n"
                                 "6;21:10;\"Artist 6\";\"Two\r\nlines\nhere\";128.0;8A\r\n"))
        << t.csv;
    // The last CSV row also ends with CR LF.
    EXPECT_TRUE (t.csv.endsWith ("\r\n10;21:14;\"Artist 10\";\"Song 10\";128.0;8A\r\n"));

    // A header with the date as dd/mm/yyyy and a blank line; each entry gives a two-digit number,
    // the time, two spaces and "artist - title" or the title alone; a missing time leaves "04.
    // "; line breaks in a title become spaces.
    const juce::String txt = "ZI KARVELO - Setlist 01/05/2026\r\n"
                             "\r\n"
                             "01. 21:05  Artist 1 - Song 1\r\n"
                             "02. 21:06  DJ \"Q\" - Song 2\r\n"
                             "03. 21:07  Song 3\r\n"
                             "04.   Artist 4 - Song 4\r\n"
                             "05. 21:09  Artist 5 - Song 5\r\n"
                             "06. 21:10  Artist 6 - Two lines here\r\n"
                             "07. 21:11  Artist 7 - Song 7\r\n"
                             "08. 21:12  Artist 8 - Song 8\r\n"
                             "09. 21:13  Artist 9 - Song 9\r\n"
                             "10. 21:14  Artist 10 - Song 10\r\n";
    EXPECT_EQ (t.txt, txt);

    // A hundred entries: the number grows past two digits.
    entries.resize (100, entries[0]);
    // Padding never cuts: the hundredth entry is numbered "100."; the added entries copy
    // entries[0], so the last line matches the first.
    EXPECT_TRUE (Library::setlistTexts (entries, exportTime).txt.endsWith ("\r\n100. 21:05  Artist 1 - Song 1\r\n"));
    // No entries: the header lines alone.
    EXPECT_EQ (Library::setlistTexts ({}, exportTime).txt, "ZI KARVELO - Setlist 01/05/2026\r\n\r\n");
}

TEST_F (ListsFixture, TrackInformationOfTheHistoryFiles)
{
    make();
    Library::Item it;
    it.path = "/m/song.mp3";
    it.file = juce::File (it.path);
    it.title = "Song";
    it.artist = "Art";
    // 127.96 is shown with one decimal as "128.0".
    it.bpm = 127.96;
    // Key 30 is shown as "--".
    it.key = 30;
    lib->addItem (it);
    juce::String artist, title, bpm, key;
    // Returns "artist - title" and fills the out-parameters from the stored item.
    EXPECT_EQ (lib->infoLine ("/m/song.mp3", artist, title, bpm, key), "Art - Song");
    EXPECT_EQ (bpm, "128.0");
    EXPECT_EQ (key, "--");

    artist = title = bpm = key = {};
    // A path with no item: the title is the file name without its last extension, "Some Track.v2",
    // and the other fields stay empty.
    EXPECT_EQ (lib->infoLine ("/elsewhere/Some Track.v2.mp3", artist, title, bpm, key), "Some Track.v2");
    EXPECT_EQ (artist, "");
    EXPECT_EQ (bpm, "");
    EXPECT_EQ (key, "");
}

TEST_F (ListsFixture, ExportWritesBothFilesShowsTheCsvAndKeepsOtherSetlists)
{
    make();
    const auto folder = Library::historyDir();

    // Nothing played: a message, no file, no folder.
    lib->exportSetlist (exportTime);
    // No history folder is created when nothing was played.
    EXPECT_FALSE (folder.exists());
    ASSERT_TRUE (kvo::test::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }, 5000));
    auto* box = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "ZI KARVELO");
    kvo::test::dismissModals();

    Library::Item it;
    it.path = "/m/one.mp3";
    it.file = juce::File (it.path);
    it.title = "One";
    it.artist = "Band";
    it.bpm = 124.0;
    it.key = 21;
    lib->addItem (it);
    lib->historyPaths = { "/m/one.mp3", "/m/Two.mp3" };
    // One time for two paths: the second entry is exported without a time.
    lib->historyTimes = { juce::Time (2026, 4, 1, 21, 58, 0, 0, true) }; // the second has none

    const auto revealedBefore = launcher()->revealed.size();
    // Returns the CSV file it wrote.
    const auto csv = lib->exportSetlist (exportTime);
    // The name comes from the export time as year-month-day hour-minute.
    EXPECT_EQ (csv, folder.getChildFile ("Setlist 2026-05-01 22-07.csv"));
    EXPECT_EQ (fileBytes (csv), "\"#\";\"Hora\";\"Artista\";\"Titulo\";\"BPM\";\"Tono\"\r\n"
                                "1;21:58;\"Band\";\"One\";124.0;8A\r\n"
                                "2;;\"\";\"Two\";;\r\n");
    EXPECT_EQ (fileBytes (folder.getChildFile ("Setlist 2026-05-01 22-07.txt")),
               "ZI KARVELO - Setlist 01/05/2026\r\n\r\n01. 21:58  Band - One\r\n02.   Two\r\n");
    // Exactly one reveal per export, and it is the CSV.
    ASSERT_EQ (launcher()->revealed.size(), revealedBefore + 1);
    EXPECT_EQ (launcher()->revealed.getLast(), csv);

    // Again in the same minute: this run's own export is replaced.
    lib->historyPaths.push_back ("/m/Three.mp3");
    EXPECT_EQ (lib->exportSetlist (exportTime), csv);
    // The replaced file now lists the third track.
    EXPECT_TRUE (juce::String (fileBytes (csv)).contains ("3;;\"\";\"Three\";;\r\n"));

    // A setlist of that minute that this run did not write is never overwritten.
    lib.reset();
    // A new panel counts as another run, so the first run's file counts as foreign.
    make();
    lib->historyPaths = { "/m/Four.mp3" };
    const auto second = lib->exportSetlist (exportTime);
    // When the name is taken, " (2)" goes before the extension for both files.
    EXPECT_EQ (second, folder.getChildFile ("Setlist 2026-05-01 22-07 (2).csv"));
    EXPECT_TRUE (folder.getChildFile ("Setlist 2026-05-01 22-07 (2).txt").existsAsFile());
    // The earlier export keeps its content.
    EXPECT_TRUE (juce::String (fileBytes (csv)).contains ("Three"));
    EXPECT_TRUE (juce::String (fileBytes (second)).contains ("Four"));
    // Only the text file of a name is taken: that name is passed over too.
    folder.getChildFile ("Setlist 2026-05-01 22-08.txt").replaceWithText ("mine");
    EXPECT_EQ (lib->exportSetlist (juce::Time (2026, 4, 1, 22, 8, 0, 0, true)),
               folder.getChildFile ("Setlist 2026-05-01 22-08 (2).csv"));
    // The text file already there is left untouched.
    EXPECT_EQ (fileBytes (folder.getChildFile ("Setlist 2026-05-01 22-08.txt")), "mine");
}

TEST_F (ListsFixture, ChosenFolderReloadsThenTellsTheSettings)
{
    make();
    kvo::test::TempFolder chosen ("chosen");
    lib->musicFolder = juce::File();
    // With no folder set, or one that does not exist, the chooser starts in the user's music
    // folder.
    EXPECT_EQ (lib->folderChooserStart(), kvo::paths::userMusicFolder());
    lib->musicFolder = chosen.file ("gone");
    EXPECT_EQ (lib->folderChooserStart(), kvo::paths::userMusicFolder());
    lib->musicFolder = chosen.get();
    EXPECT_EQ (lib->folderChooserStart(), chosen.get());

    std::vector<std::pair<juce::File, bool>> told; // folder, and whether the reload had started
    // Records the folder and whether a reload was already running when the callback came.
    lib->onFolderChanged = [&] (const juce::File& f) { told.push_back ({ f, lib->reloadPending() }); };
    lib->musicFolder = juce::File();
    // An empty file, a missing path and a regular file are all refused: no callback, and
    // musicFolder stays empty.
    lib->folderChosen (juce::File());
    lib->folderChosen (chosen.file ("missing"));
    chosen.file ("file.mp3").replaceWithText ("x");
    lib->folderChosen (chosen.file ("file.mp3"));
    EXPECT_TRUE (told.empty());
    EXPECT_EQ (lib->musicFolder, juce::File());

    lib->folderChosen (chosen.get());
    ASSERT_EQ (told.size(), 1u);
    EXPECT_EQ (told[0].first, chosen.get());
    // The reload has started before onFolderChanged is called.
    EXPECT_TRUE (told[0].second);
    EXPECT_EQ (lib->musicFolder, chosen.get());
    // The new folder's scan finds its track.
    EXPECT_TRUE (kvo::test::pumpUntil ([&] { return lib->shownPaths().contains (chosen.file ("file.mp3").getFullPathName()); }));

    // The dialog itself, where the framework draws it (no desktop chooser installed).
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "a desktop file chooser would open";
    // Without a desktop chooser the framework's own dialog opens modally, named by the
    // musicFolderQ text.
    lib->chooseFolder();
    ASSERT_TRUE (kvo::test::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }, 5000));
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getModalComponent (0)->getName(), tr ("musicFolderQ"));
}
