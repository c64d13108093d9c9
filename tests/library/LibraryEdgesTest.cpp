// The library against what a real music folder and a real DJ bring: special files, trash
// folders, odd path names, damaged lists, missing files, and very large scans.

#include "platform/SafeFile.h"
#include "decks/DeckMath.h"
#include "foundation/PathLines.h"
#include "foundation/Prefs.h"
#include "foundation/Texts.h"
#include "library/Library.h"
#include "library/PopupClick.h"
#include "library/SlicedSort.h"
#include "platform/Paths.h"
#include "support/Allocations.h"
#include "support/Fifo.h"
#include "support/Id3Bytes.h"
#include "support/MessageLoop.h"
#include "support/TestHome.h"
#include "tracks/collections/serato/Id3Tags.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <random>

namespace
{
// Creates the parent folders and writes the single byte "x", so every touched file has size 1; the
// scan test below checks exactly that size.
void touch (const juce::File& f)
{
    f.getParentDirectory().createDirectory();
    f.replaceWithText ("x");
}

Library::Item item (const juce::String& path, const juce::String& title, double bpm = 0.0, int key = -1)
{
    Library::Item it;
    it.file = juce::File (path);
    it.path = path;
    it.title = title;
    it.bpm = bpm;
    it.key = key;
    return it;
}

using kvo::test::endsInTime;
using kvo::test::Fifo;

// Each test starts with no prepare list on disk and a library whose first reload has finished, so
// no test sees a list left by another.
struct EdgeFixture : public ::testing::Test
{
    TrackLoader loader;
    TrackCache cache;
    std::unique_ptr<Library> lib;

    void SetUp() override
    {
        // Both files are removed before the library is built, because construction reads the
        // prepare list and would otherwise start from a leftover or damaged copy.
        for (auto name : { "prepare.txt", "prepare.txt.bad" })
            kvo::paths::dataFile (name).deleteFile();
        lib = std::make_unique<Library> (loader, cache);
        // Construction starts a reload, and the tests assume it has ended; the wait is asserted so
        // a hung reload fails here and not in a later check.
        ASSERT_TRUE (kvo::test::pumpUntil ([this] { return ! lib->reloadPending(); }));
    }
    void TearDown() override
    {
        // The library is destroyed before the files are removed.
        lib.reset();
        for (auto name : { "prepare.txt", "prepare.txt.bad" })
            kvo::paths::dataFile (name).deleteFile();
    }
    juce::StringArray shownPaths() const { return lib->shownPaths(); }
    // Selects the first sidebar row whose source has the given type and does nothing if there is
    // none; type 8 is the row the tests use as Prepare.
    void select (int type)
    {
        for (size_t i = 0; i < lib->sources.size(); ++i)
            if (lib->sources[i].type == type)
            {
                lib->sidebar.selectRow ((int) i);
                return;
            }
    }
};
} // namespace

TEST_F (EdgeFixture, SpecialFilesNamedLikeMusicNeitherHangNorEnterTheScan)
{
    kvo::test::TempFolder root ("special");
    touch (root.file ("a/real.mp3"));
    // A named pipe with a music extension: opening it for reading with no writer would block,
    // which is what the scan must avoid.
    const Fifo fifo (root.file ("a/pipe.mp3"));
    ASSERT_TRUE (fifo.made);
    ASSERT_TRUE (root.file ("b").createDirectory());
    ASSERT_EQ (::symlink (fifo.file.getFullPathName().toRawUTF8(), root.file ("b/link to pipe.mp3").getFullPathName().toRawUTF8()), 0);
    // A link to a device that never runs out of bytes, named like a FLAC file.
    ASSERT_EQ (::symlink ("/dev/zero", root.file ("b/device.flac").getFullPathName().toRawUTF8()), 0);

    std::vector<Library::Res> results;
    // The second argument is a callback that here always returns false. endsInTime is given the
    // pipe as the thing the call might hang on.
    ASSERT_TRUE (endsInTime ([&] { results = Library::scanFolder (root.get(), [] { return false; }); }, fifo));
    // Of the four names only the regular file counts; its size of 1 is the byte written by touch.
    ASSERT_EQ (results.size(), 1u);
    EXPECT_EQ (results[0].file, root.file ("a/real.mp3"));
    EXPECT_EQ (results[0].size, 1);

    // The tag reader on its own refuses them too, at once.
    kvo::serato::FileTags tags;
    bool read = true;
    ASSERT_TRUE (endsInTime ([&] { read = kvo::serato::readId3 (fifo.file.getFullPathName().toStdString(), tags); }, fifo));
    EXPECT_FALSE (read);

    // The panel's background scan ends, and the reload after it finds the same again
    // instead of queueing behind a stuck job.
    lib->musicFolder = root.get();
    for (int reload = 0; reload < 2; ++reload)
    {
        lib->reloadAll();
        const bool scanned = kvo::test::pumpUntil (
            [this] { return ! lib->reloadPending() && ! lib->mergePending() && lib->items.size() == 1; }, 20000);
        if (! scanned)
            fifo.release();
        ASSERT_TRUE (scanned) << "reload " << reload;
        EXPECT_EQ (lib->items[0].path, root.file ("a/real.mp3").getFullPathName());
    }
}

TEST_F (EdgeFixture, CollectionFilesThatArePipesCountAsUnreadableAndQuittingEndsAtOnce)
{
    // Named pipes where the home Serato database, a crate, the rekordbox and the Apple
    // Music files should be: an ordinary open would wait for a writer for good.
    kvo::test::TempFolder music ("pipes music"), other ("pipes xml");
    touch (music.file ("song.mp3"));
    const auto song = music.file ("song.mp3").getFullPathName();
    const auto serato = kvo::paths::seratoFolder();
    // The pipes sit where the Serato database and a crate are looked for, and the other two are
    // named by the preferences below.
    const Fifo database (serato.getChildFile ("database V2")), crate (serato.getChildFile ("Subcrates/Pipe.crate"));
    const Fifo rekordbox (other.file ("rekordbox.xml")), apple (other.file ("Library.xml"));
    const std::vector<const Fifo*> pipes { &database, &crate, &rekordbox, &apple };
    for (auto* p : pipes)
        ASSERT_TRUE (p->made);
    // A good crate beside them, naming the song by its absolute path.
    const auto good = kvo::test::id3::record ("otrk", kvo::test::id3::textRecord ("ptrk", song.toStdString()));
    ASSERT_TRUE (serato.getChildFile ("Subcrates/Good.crate").replaceWithData (good.data(), good.size()));
    prefs().readSerato = true;
    prefs().rekordboxXml = rekordbox.file.getFullPathName();
    prefs().appleMusicXml = apple.file.getFullPathName();
    // Auto-detection is turned off so the Apple Music file read is the pipe given by path.
    prefs().appleMusicAuto = false;
    lib->musicFolder = music.get();

    for (int reload = 0; reload < 2; ++reload)
    {
        lib->reloadAll();
        const bool loaded = kvo::test::pumpUntil (
            [this] { return ! lib->reloadPending() && ! lib->mergePending() && lib->items.size() == 1; }, 20000);
        if (! loaded)
            kvo::test::endsInTimeHere ([this] { lib.reset(); }, pipes, 0); // stuck: freed by force
        ASSERT_TRUE (loaded) << "reload " << reload;
        EXPECT_EQ (lib->items[0].path, song); // the music-folder scan ran behind the collections
        // The good crate is read in full while its neighbour, a pipe, yields an empty list instead
        // of blocking the load.
        EXPECT_EQ (lib->seratoCrates["Good"], std::vector<juce::String> { song });
        EXPECT_TRUE (lib->seratoCrates["Pipe"].empty());
        // Neither the rekordbox nor the Apple Music pipe adds a section.
        EXPECT_TRUE (lib->extSections.empty());
    }

    // The panel closes (as at quit) while a reload reads them.
    lib->reloadAll();
    // Destroying the panel while a reload may be blocked on the pipes must still end in time.
    EXPECT_TRUE (kvo::test::endsInTimeHere ([this] { lib.reset(); }, pipes));

    // The Serato folder and the preference values are global, so they are reset here; the Serato
    // folder is deleted with all its crates.
    serato.deleteRecursively();
    prefs().rekordboxXml = {};
    prefs().appleMusicXml = {};
    prefs().appleMusicAuto = true;
}

TEST_F (EdgeFixture, TrashFoldersAreNotScanned)
{
    kvo::test::TempFolder root ("trash");
    // The first three sit under trash folders by their exact names; the last three differ from
    // them only in name or in where "share/Trash" sits, and must still be found.
    for (auto p : { ".Trash-1000/files/gone.mp3", ".local/share/Trash/files/gone.mp3", "vol/.Trashes/501/gone.mp3",
                    "keep/.Trash-old/kept.mp3", "keep/share/Trash/kept.mp3", "keep/song.mp3" })
        touch (root.file (p));
    juce::StringArray found;
    for (auto& r : Library::scanFolder (root.get(), [] { return false; }))
        found.add (r.file.getRelativePathFrom (root.get()));
    // Sorting makes the expected string independent of the order in which the scan returns files.
    found.sort (false);
    EXPECT_EQ (found.joinIntoString (","), "keep/.Trash-old/kept.mp3,keep/share/Trash/kept.mp3,keep/song.mp3");
}

TEST (Id3File, AllocatesOnlyWhatTheFileHolds)
{
    using namespace kvo::test::id3;
    kvo::test::TempFolder dir;
    const auto file = dir.file ("claims.mp3");
    // The header claims 64 MiB - 1 of tag; the file holds a title frame and a few bytes.
    const Bytes titleFrame = text ("TIT2") + be32 (3) + bytes ({ 0, 0 }) + bytes ({ 0, 'F', 'x' });
    // ID3v2.3 header with a synchsafe size of 2^26 - 1, far beyond the roughly 130 bytes that
    // follow. The title frame's size of 3 is one encoding byte (0) plus the two characters "Fx".
    const Bytes b = text ("ID3") + bytes ({ 3, 0, 0 }) + synchsafe (64 * 1024 * 1024 - 1) + titleFrame + Bytes (100, 0xff);
    file.replaceWithData (b.data(), b.size());

    kvo::test::resetLargestAllocationOnThisThread();
    kvo::serato::FileTags tags;
    kvo::serato::readId3 (file.getFullPathName().toStdString(), tags);
    // The reader must size its buffers from what the file actually holds, not from the header's
    // claim, so no single allocation reaches 64 KiB.
    EXPECT_LT (kvo::test::largestAllocationOnThisThread(), (size_t) 64 * 1024);
    EXPECT_EQ (tags.title, "Fx");
}

TEST (PathLines, EveryPathReadsBackWholeAndOrdinaryOnesStayAsTheyAre)
{
    const struct
    {
        const char* path;
        bool asIs;
    } cases[] = {
        { "/m/plain.mp3", true },
        { "/m/with space/100% Hits.mp3", true },
        { "/m/\xc3\xbcn\xc3\xaf" "c\xc3\xb6" "de.mp3", true },
        { "file/relative.mp3", true },
        { "/m/two\nlines.mp3", false },
        { "/m/carriage\rreturn.mp3", false },
        { "/m/both\r\n.mp3", false },
        { "/m/tab\there.mp3", false },
        { " /m/leading space.mp3", false },
        { "/m/trailing space.mp3 ", false },
        { "/m/trailing nbsp\xc2\xa0", true }, // not white space to the reader's trim
        { "file:///m/looks escaped.mp3", false },
    };
    // For every case, the line has no CR or LF, survives a trim unchanged, and reads back to the
    // exact path. Only the cases marked asIs may pass through untouched.
    for (auto& c : cases)
    {
        const auto path = juce::String::fromUTF8 (c.path);
        const auto line = kvo::pathlines::toLine (path);
        EXPECT_EQ (line == path, c.asIs) << c.path;
        EXPECT_FALSE (line.containsAnyOf ("\r\n")) << c.path;
        EXPECT_EQ (line.trim(), line) << c.path;
        EXPECT_EQ (kvo::pathlines::fromLine (line), path) << c.path;
    }
    // Escapes that give no text leave the line as it is.
    EXPECT_EQ (kvo::pathlines::fromLine ("file:///m/%FF%FE"), "file:///m/%FF%FE");
    EXPECT_EQ (kvo::pathlines::fromLine ("file:///m/a%0Ab"), "/m/a\nb");
}

TEST_F (EdgeFixture, PathsWithLineBreaksSurviveThePrepareFileAndTheDrag)
{
    kvo::test::TempFolder music ("odd names");
    // Besides a plain name, paths with LF, CR and a trailing space, the cases toLine must rewrite.
    const juce::StringArray paths { music.file ("plain.mp3").getFullPathName(), music.file ("two\nlines.mp3").getFullPathName(),
                                    music.file ("cr\rlf.mp3").getFullPathName(), music.file ("end space.mp3 ").getFullPathName() };
    for (auto& p : paths)
        touch (juce::File (p));

    // prepare.txt: an ordinary path stays an ordinary line; all four come back after a restart.
    lib->addToPrepare (paths);
    // Saves are written in the background; this waits up to 60 seconds for them to reach the disk.
    ASSERT_TRUE (kvo::safefile::waitForSaves (60000));
    const auto lines = juce::StringArray::fromLines (kvo::paths::dataFile ("prepare.txt").loadFileAsString());
    // Four lines on disk for four paths means no embedded break split a path across lines.
    ASSERT_EQ (lines.size(), 4);
    EXPECT_EQ (lines[0], paths[0]);
    // A fresh library stands for a restart: the list must be read back exactly, in order.
    lib = std::make_unique<Library> (loader, cache);
    ASSERT_TRUE (kvo::test::pumpUntil ([this] { return ! lib->reloadPending(); }));
    EXPECT_EQ (juce::StringArray (lib->prepareList.data(), (int) lib->prepareList.size()), paths);
    select (8);
    EXPECT_EQ (shownPaths(), paths);

    // The drag out of the table and the drop onto a crate... here the Prepare row, after
    // emptying the list: the same four paths again, in order.
    juce::SparseSet<int> rows;
    // The range end is exclusive, so this selects rows 0 to 3.
    rows.addRange ({ 0, 4 });
    const auto payload = lib->getDragSourceDescription (rows).toString();
    ASSERT_TRUE (payload.startsWith ("file:" + paths[0] + "\n"));
    // After the five-character "file:" prefix, splitting on LF gives exactly four entries, so the
    // breaks inside paths were encoded.
    EXPECT_EQ (juce::StringArray::fromTokens (payload.substring (5), "\n", {}).size(), 4);
    lib->prepareList.clear();
    // The panel is given bounds so the sidebar has a layout and a drop point can be mapped to a
    // row.
    lib->setBounds (0, 0, 1300, 500);
    int prepareRow = 0;
    while (lib->sources[(size_t) prepareRow].type != 8)
        ++prepareRow;
    // A point 20 pixels in and 5 pixels into the Prepare row, found by its source type.
    const juce::Point<int> onPrepare (lib->sidebar.getX() + 20,
                                      lib->sidebar.getY() + prepareRow * lib->sidebar.getRowHeight() + 5);
    lib->itemDropped ({ juce::var (payload), nullptr, onPrepare });
    EXPECT_EQ (juce::StringArray (lib->prepareList.data(), (int) lib->prepareList.size()), paths);

    // A deck takes the first line as a path: the exact file, line break and all.
    rows.clear();
    // Row 1 alone is the path with a line feed; the deck must recover it whole, not cut at the
    // break.
    rows.addRange ({ 1, 2 });
    const auto odd = kvo::deckmath::payloadFile (lib->getDragSourceDescription (rows).toString());
    EXPECT_EQ (odd.getFullPathName(), paths[1]);
    rows.clear();
    rows.addRange ({ 0, 1 });
    EXPECT_EQ (kvo::deckmath::payloadFile (lib->getDragSourceDescription (rows).toString()).getFullPathName(), paths[0]);
}

TEST_F (EdgeFixture, UnreadablePrepareListIsKeptAsideBeforeItIsReplaced)
{
    const auto file = kvo::paths::dataFile ("prepare.txt");
    // Twelve bytes: a NUL and a pair that is not valid UTF-8, then a line break and a second path.
    const char damaged[] = { '/', 'm', '/', 'a', '\0', '\xff', '\xfe', '\n', '/', 'm', '/', 'b' };
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithData (damaged, sizeof (damaged)));
    lib = std::make_unique<Library> (loader, cache);
    ASSERT_TRUE (kvo::test::pumpUntil ([this] { return ! lib->reloadPending(); }));
    // A list that cannot be read is loaded as empty, not in part.
    EXPECT_TRUE (lib->prepareList.empty());

    lib->addToPrepare ({ "/m/new.mp3" });
    ASSERT_TRUE (kvo::safefile::waitForSaves (60000));
    juce::MemoryBlock kept;
    ASSERT_TRUE (kvo::paths::dataFile ("prepare.txt.bad").loadFileAsData (kept));
    // The first save after the failed read moves the damaged file aside byte for byte before
    // writing the new list.
    EXPECT_EQ (kept, juce::MemoryBlock (damaged, sizeof (damaged)));
    EXPECT_EQ (file.loadFileAsString(), "/m/new.mp3");

    // Only once: the next save replaces the good file we wrote, keeping the .bad as it was.
    lib->addToPrepare ({ "/m/more.mp3" });
    // The second save finds a readable list, so the .bad copy keeps its twelve bytes.
    EXPECT_EQ (kvo::paths::dataFile ("prepare.txt.bad").getSize(), (juce::int64) sizeof (damaged));
}

TEST (PopupClick, FollowsThePlatformRule)
{
    using M = juce::ModifierKeys;
    using P = kvo::ClickPlatform;
    const struct
    {
        int flags;
        P platform;
        bool popup;
    } cases[] = {
        { M::leftButtonModifier, P::other, false },
        { M::leftButtonModifier, P::mac, false },
        { M::rightButtonModifier, P::other, true },
        { M::rightButtonModifier, P::mac, true },
        { M::leftButtonModifier | M::ctrlModifier, P::other, false }, // Linux: multi-select
        { M::leftButtonModifier | M::ctrlModifier, P::mac, true },    // macOS: the secondary click
        { M::rightButtonModifier | M::ctrlModifier, P::other, true },
        { M::rightButtonModifier | M::shiftModifier, P::other, true },
        { M::leftButtonModifier | M::shiftModifier, P::mac, false },
        { M::leftButtonModifier | M::altModifier, P::mac, false },
        { M::middleButtonModifier, P::other, false },
        { M::middleButtonModifier | M::ctrlModifier, P::mac, false },
        { M::ctrlModifier, P::mac, false }, // no button at all
    };
    // The cases call isPopupClick with an explicit platform, so both platforms are checked on any
    // build.
    for (auto& c : cases)
        EXPECT_EQ (kvo::isPopupClick (M (c.flags), c.platform), c.popup) << c.flags << " " << (int) c.platform;
#if ! JUCE_MAC
    // Off macOS, the build's own platform must be the non-mac rule.
    EXPECT_EQ (kvo::thisClickPlatform, P::other);
#endif
}

TEST_F (EdgeFixture, ControlClickOpensNoMenuOnLinux)
{
    for (auto t : { "A", "B", "C" })
        lib->addItem (item (juce::String ("/m/") + t + ".mp3", t));
    lib->applyFilter();
    lib->setBounds (0, 0, 1300, 420);
    // The panel is put on the desktop and made visible so that menus can be opened from it.
    lib->addToDesktop (0);
    lib->setVisible (true);
    // Closes any menu left over, so the return value checked later reflects only this test's
    // clicks.
    juce::PopupMenu::dismissAllActiveMenus();

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    auto click = [&] (juce::Component* on, int flags) {
        // A synthetic left or right click 20 by 5 pixels inside the given component, with the
        // given modifiers.
        return juce::MouseEvent (source, { 20.0f, 5.0f }, juce::ModifierKeys (flags), 1.0f, 0, 0, 0, 0, on, on,
                                 juce::Time::getCurrentTime(), { 20.0f, 5.0f }, juce::Time::getCurrentTime(), 1, false);
    };
    using M = juce::ModifierKeys;
    const int ctrlLeft = M::leftButtonModifier | M::ctrlModifier;
    lib->table.selectRow (0);
    lib->cellClicked (2, 1, click (&lib->table, ctrlLeft));
    // dismissAllActiveMenus returns true only if a menu was open, so false means the Ctrl-click
    // opened none.
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    // Row 0 stays the only selection; a menu would have reselected the clicked row 2.
    EXPECT_EQ (lib->selectedPaths(), juce::StringArray ("/m/A.mp3")); // the menu's reselection did not run
    lib->sidebarClicked (1, click (&lib->sidebar, ctrlLeft)); // the history row has a menu
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());

    lib->cellClicked (2, 1, click (&lib->table, M::rightButtonModifier));
    // A right click on the same cell does open a menu.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    lib->sidebarClicked (1, click (&lib->sidebar, M::rightButtonModifier));
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    // Gives the message loop 20 ms to process the dismissals before the panel leaves the desktop.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    lib->removeFromDesktop();
}

// The track menu's item that shows the file names the file manager of this system (the
// reveal runs xdg-open), in every language: no "Finder" on Linux.
TEST_F (EdgeFixture, TrackMenuNamesTheFileManager)
{
    // The language is restored at the end, since the preference is shared by all tests.
    const auto saved = prefs().language;
    for (const char* language : { "es", "en", "fr" })
    {
        SCOPED_TRACE (language);
        prefs().language = language;
        // Checks the track menu as built for three source types.
        for (int sourceType : { 0, 4, 8 })
        {
            juce::String reveal;
            const auto menu = lib->trackMenu (sourceType);
            for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            {
                EXPECT_FALSE (it.getItem().text.containsIgnoreCase ("Finder"));
                // Item ID 6 is the reveal entry; the iterator walks submenus too, so no nested
                // text is skipped.
                if (it.getItem().itemID == 6)
                    reveal = it.getItem().text;
            }
            EXPECT_EQ (reveal, tr ("revealFiles"));
        }
    }
    prefs().language = "en";
    EXPECT_EQ (tr ("revealFiles"), "Show in the file manager");
    prefs().language = saved;
}

TEST_F (EdgeFixture, MissingListPathsAreNotAskedForAtEveryKeystroke)
{
    kvo::test::TempFolder music ("lists");
    const auto here = music.file ("here.mp3"), later = music.file ("later.mp3");
    touch (here);
    // A file that does not exist yet, one that does, a missing absolute path, a relative path and
    // a folder: only the existing file may be shown.
    lib->prepareList = { later.getFullPathName(), here.getFullPathName(), "/nowhere/gone.mp3", "relative/gone.mp3",
                         music.get().getFullPathName() };
    select (8);
    EXPECT_EQ (shownPaths(), juce::StringArray (here.getFullPathName()));

    // The file appears; typing does not go looking for it ...
    touch (later);
    for (auto text : { "h", "he", "" })
    {
        lib->searchBox.setText (text, false);
        lib->applyFilter();
    }
    // Rebuilding the filter uses the remembered absence, so the newly created file stays hidden.
    EXPECT_EQ (shownPaths(), juce::StringArray (here.getFullPathName()));

    // ... the look made off the message thread finds it, and the list shows it in its place.
    lib->recheckAbsentPaths();
    ASSERT_TRUE (kvo::test::pumpUntil ([this] { return shownPaths().size() == 2; }, 20000));
    // The found file takes its place from the list, ahead of the one already shown.
    EXPECT_EQ (shownPaths(), juce::StringArray (later.getFullPathName(), here.getFullPathName()));
    // With no readable tags, the new item's title is the file name without its extension.
    EXPECT_EQ (lib->items[(size_t) lib->itemIndex[later.getFullPathName()]].title, "later");
}

TEST_F (EdgeFixture, SlicedMergeGivesTheRowsOfAMergeAtOnce)
{
    // Reference: the same tracks merged at once.
    std::mt19937 rng (3);
    std::vector<Library::Res> results;
    for (int i = 0; i < 3000; ++i)
    {
        Library::Res r;
        // 3000 paths over 7 folders, with random artist and song numbers. The trailing index keeps
        // every path unique.
        r.file = juce::File ("/scan/" + juce::String (i % 7) + "/Artist " + juce::String ((int) (rng() % 40)) + " - Song "
                             + juce::String ((int) (rng() % 500)) + " " + juce::String (i) + ".mp3");
        // About a third of the tracks have no tempo; keys run from -1 to 23.
        r.bpm = (rng() % 3) == 0 ? 0.0 : 90.0 + (double) (rng() % 60);
        r.key = (int) (rng() % 25) - 1;
        results.push_back (r);
    }
    // Every sixth path is known already, without tempo or key: the scan completes those.
    auto seed = [&results] (Library& l) {
        // Indices 0, 6, ..., 2994 give 500 known paths, each with no tempo or key, for the merge
        // to complete.
        for (int i = 0; i < 500; ++i)
            l.addItem (item (results[(size_t) i * 6].file.getFullPathName(), "Known " + juce::String (i % 50), 0.0, -1));
    };

    for (int column : { 1, 3, 4, 5, 0 })
    {
        auto reference = std::make_unique<Library> (loader, cache);
        ASSERT_TRUE (kvo::test::pumpUntil ([&] { return ! reference->reloadPending(); }));
        seed (*reference);
        // Columns 1, 4, 5 and 0 are sorted ascending and column 3 descending, so both directions
        // are compared.
        reference->sortOrderChanged (column, column != 3);
        // The reference merges everything in a single call.
        reference->mergeScan (results);

        lib = std::make_unique<Library> (loader, cache);
        ASSERT_TRUE (kvo::test::pumpUntil ([this] { return ! lib->reloadPending(); }));
        seed (*lib);
        lib->sortOrderChanged (column, column != 3);
        std::vector<Library::Item> found;
        for (auto& r : results)
            found.push_back (Library::itemFromScan (r));
        // The sliced merge only starts here; its slices run later from the message loop.
        lib->mergeFound (found, &Library::completeFromScan);
        EXPECT_TRUE (lib->mergePending());
        EXPECT_EQ (lib->items.size(), 500u); // nothing happens inside the call itself
        // A keystroke in the middle of the merge sees a consistent table.
        ASSERT_TRUE (kvo::test::pumpUntil ([this] { return lib->items.size() > 1000 || ! lib->mergePending(); }));
        lib->searchBox.setText ("song 1", false);
        lib->applyFilter();
        lib->searchBox.setText ({}, false);
        lib->applyFilter();
        ASSERT_TRUE (kvo::test::pumpUntil ([this] { return ! lib->mergePending(); }, 60000));

        // After both merges, item count, shown order, tempo and key must match the reference.
        ASSERT_EQ (lib->items.size(), reference->items.size());
        EXPECT_EQ (lib->shownPaths().joinIntoString ("|"), reference->shownPaths().joinIntoString ("|")) << "column " << column;
        for (size_t i = 0; i < lib->items.size(); ++i)
        {
            EXPECT_EQ (lib->items[i].bpm, reference->items[i].bpm);
            EXPECT_EQ (lib->items[i].key, reference->items[i].key);
        }
        lib->searchBox.setText ("song 1", false);
        lib->applyFilter();
        reference->searchBox.setText ("song 1", false);
        reference->applyFilter();
        // A filter applied after the merge must also give the same rows as the reference.
        EXPECT_EQ (lib->shownPaths(), reference->shownPaths()) << "column " << column;
    }
}

TEST (SlicedSort, EqualsAStableSortWhateverTheStepSize)
{
    std::mt19937 rng (11);
    // Sizes around 16 and budgets from 1 to 2^30 check every slicing, including a sort finished in
    // one step.
    for (int n : { 0, 1, 2, 15, 16, 17, 33, 1000, 4099 })
        for (int budget : { 1, 7, 100, 1 << 30 })
        {
            std::vector<int> keys ((size_t) n);
            // Keys from 0 to 9 give many ties, so the check also covers the stable order of equal
            // keys.
            for (auto& k : keys)
                k = (int) (rng() % 10);
            auto less = [&keys] (int a, int b) { return keys[(size_t) a] < keys[(size_t) b]; };
            std::vector<int> all ((size_t) n);
            for (int i = 0; i < n; ++i)
                all[(size_t) i] = i;
            std::vector<int> expected = all;
            std::stable_sort (expected.begin(), expected.end(), less);

            // The first part already sorted, the rest appended.
            const int split = n == 0 ? 0 : (int) (rng() % (unsigned) (n + 1));
            std::vector<int> sorted (all.begin(), all.begin() + split), fresh (all.begin() + split, all.end());
            std::stable_sort (sorted.begin(), sorted.end(), less);
            kvo::SlicedSort sort;
            sort.start (sorted, fresh);
            int steps = 0;
            // step returns true once the sort is done. The step count is bounded so a sort that
            // never finishes fails instead of hanging.
            while (! sort.step (less, budget))
                ASSERT_LT (++steps, 10000000);
            // The result must equal one stable sort of all indices, equal keys included.
            EXPECT_EQ (sort.result(), expected) << n << " " << budget << " " << split;
        }
}
