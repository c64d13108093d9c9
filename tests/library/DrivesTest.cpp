#include "foundation/Prefs.h"
#include "foundation/Texts.h"
#include "library/Drives.h"
#include "library/Library.h"
#include "support/Fifo.h"
#include "support/FileBytes.h"
#include "support/Id3Bytes.h"
#include "support/MessageLoop.h"
#include "support/PoolGate.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cerrno>
#include <set>

using namespace kvo::test::id3;

namespace juce
{
// Argument lists in failure messages, one "|" between arguments.
static void PrintTo (const StringArray& a, std::ostream* os)
{
    *os << "[" << a.joinIntoString ("|") << "]";
}
} // namespace juce

namespace
{
// A command that stands in for udisksctl or gio: it appends its arguments to a log (each
// invocation starts with "ARGS" and ends with "END", every argument ends with a NUL byte)
// and exits with the given code; with hang set it writes its process id and sleeps for a
// long time instead.
juce::File recorder (const juce::File& folder, const juce::String& name, const juce::File& log, int exitCode, bool hang = false)
{
    const auto script = folder.getChildFile (name);
    // The log path is wrapped in single quotes so that a temporary folder with spaces in its name
    // still reaches the shell as one word.
    const auto q = "'" + log.getFullPathName() + "'";
    // `printf '%s\0' "$a"` writes each argument verbatim followed by a NUL byte. Spaces, quotes
    // and `$(...)` therefore reach the log exactly as the caller passed them. The ARGS and END
    // markers let `invocations` tell a whole call from one cut off mid-write.
    juce::String text = "#!/bin/sh\nprintf 'ARGS\\0' >> " + q + "\nfor a in \"$@\"; do printf '%s\\0' \"$a\" >> " + q + "; done\nprintf 'END\\0' >> " + q + "\n";
    if (hang)
        text << "echo $$ > " << q << ".pid\nexec sleep 600\n";
    // In the hanging variant `exec` replaces the shell with sleep, so this exit line is only
    // reached by a recorder without `hang`.
    text << "exit " << exitCode << "\n";
    // Forces "\n" line ends and writes no Unicode header, so the shebang line is the first bytes
    // of the file and the kernel can run it.
    script.replaceWithText (text, false, false, "\n");
    // The library and `eject` run the recorder by its full path, which needs the execute bit.
    script.setExecutePermission (true);
    return script;
}

// The invocations a recorder logged whole, each as its argument list. One still writing its
// arguments is not counted yet.
std::vector<juce::StringArray> invocations (const juce::File& log)
{
    juce::MemoryBlock bytes;
    log.loadFileAsData (bytes);
    std::vector<juce::StringArray> calls;
    juce::StringArray current;
    bool open = false;
    const auto* p = static_cast<const char*> (bytes.getData());
    size_t start = 0;
    // Splits the log at NUL bytes. Bytes after the last NUL are never turned into an argument, so
    // a half-written argument is ignored. For example, "ARGS\0unmount\0-b\0END\0" yields one call,
    // {unmount, -b}.
    for (size_t i = 0; i < bytes.getSize(); ++i)
        if (p[i] == 0)
        {
            const auto arg = juce::String::fromUTF8 (p + start, (int) (i - start));
            start = i + 1;
            // A new ARGS starts a fresh list even when the previous call never reached END, so a
            // call cut off mid-write is dropped rather than merged into the next.
            if (arg == "ARGS")
            {
                current.clear();
                open = true;
            }
            else if (arg == "END" && open)
            {
                calls.push_back (current);
                open = false;
            }
            else if (open)
                current.add (arg);
        }
    return calls;
}

// A mount table line as the kernel writes it (octal escapes for space, tab, line feed and
// backslash).
std::string mountLine (const juce::String& mountPoint, const juce::String& source)
{
    // Backslash is replaced first: otherwise the backslashes added by the other escapes would be
    // escaped again. With backslash first, "a b" becomes "a\040b"; doing backslash last would turn
    // it into "a\134040b".
    auto esc = [] (const juce::String& s) {
        return s.replace ("\\", "\\134").replace (" ", "\\040").replace ("\t", "\\011").replace ("\n", "\\012").toStdString();
    };
    // Follows the /proc/self/mountinfo layout: ids, major:minor, root, then the mount point as
    // field five. Options and an optional field come next, then "-", the filesystem type and the
    // mount source, which is the device the eject code looks up.
    return "77 1 8:17 / " + esc (mountPoint) + " rw,nosuid shared:9 - vfat " + esc (source) + " rw\n";
}

// Builds one track record: the inner text records start with "pfil", holding the path relative to
// the stick. Each tag/value pair follows in the order given.
Bytes seratoTrack (const std::string& relativePath, std::initializer_list<std::pair<const char*, const char*>> fields)
{
    Bytes inner = textRecord ("pfil", relativePath);
    for (auto& [tag, value] : fields)
        inner = inner + textRecord (tag, value);
    return record ("otrk", inner);
}

using kvo::test::writeBytes;

// Holds the library's scan pool until released, so that what a poll queued is still pending.
using kvo::test::PoolGate;

// Each test gets a fresh temporary folder and a fresh `Library` whose drive roots, mount test and
// removal callback point back into this fixture. This lets the test control what counts as
// plugged.
struct DrivesFixture : public ::testing::Test
{
    kvo::test::TempFolder tmp { "drives" };
    // Each child folder of `root` is a candidate volume. It counts as a drive only while its path
    // is in `mounted`.
    juce::File root = tmp.file ("media/dj");
    // Unplugged sticks are parked here with their files, so plugging the same name again restores
    // the same contents.
    juce::File away = tmp.file ("away");
    std::set<juce::String> mounted; // the stand-in mount table
    TrackLoader loader;
    std::unique_ptr<TrackCache> cache;
    std::unique_ptr<Library> lib;
    juce::StringArray removed; // what onDriveRemoved was told

    void SetUp() override
    {
        // The preference is shared across tests; `PlugAndPullCases` changes it, so every test
        // starts with Serato reading on.
        prefs().readSerato = true;
        kvo::paths::dataFile ("library.json").deleteFile();
        root.createDirectory();
        away.createDirectory();
        cache = std::make_unique<TrackCache>();
        lib = std::make_unique<Library> (loader, *cache);
        lib->driveRoots = { root };
        // The library asks this for each folder under its drive roots. A folder that exists but is
        // not in `mounted` is not treated as a drive.
        lib->driveMountTest = [this] (const juce::String& path) { return mounted.count (path) != 0; };
        // Records each path the library reports as removed, so a test can check it was told
        // exactly once.
        lib->onDriveRemoved = [this] (const juce::String& path) { removed.add (path); };
        // Waits out any reload still pending after construction, then settles. Tests therefore
        // begin with no reload, drive, merge or scan work queued.
        ASSERT_TRUE (kvo::test::pumpUntil ([this] { return ! lib->reloadPending(); }));
        settle();
    }
    void TearDown() override
    {
        // Modals are dismissed before the library is destroyed, since the eject test leaves an
        // alert open until it dismisses it itself.
        kvo::test::dismissModals();
        lib.reset();
        // Restores the shared preference that a case table may have turned off.
        prefs().readSerato = true;
    }

    juce::File volume (const juce::String& name) const { return root.getChildFile (name); }
    juce::String path (const juce::String& name, const juce::String& file) const
    {
        return volume (name).getChildFile (file).getFullPathName();
    }
    // The content is plain text. It only has to exist for the scan to list it, and since it is not
    // real audio the title falls back to the file name.
    void audio (const juce::String& name, const juce::String& file)
    {
        const auto f = volume (name).getChildFile (file);
        f.getParentDirectory().createDirectory();
        ASSERT_TRUE (f.replaceWithText ("stand-in audio"));
    }
    // A stick with a Serato library: a.mp3 in the database and in the crate Techno, b.mp3
    // on the stick only.
    void seratoStick (const juce::String& name)
    {
        audio (name, "Music/a.mp3");
        audio (name, "Music/b.mp3");
        // The database holds a version record and one track for a.mp3 with a title and BPM. b.mp3
        // is absent from it, so only the scan can find b.mp3.
        writeBytes (volume (name).getChildFile ("_Serato_/database V2"),
                    record ("vrsn", utf16be ("2.0"))
                        + seratoTrack ("Music/a.mp3", { { "tsng", "Serato Title" }, { "tbpm", "128.00" } }));
        writeBytes (volume (name).getChildFile ("_Serato_/Subcrates/Techno.crate"),
                    record ("otrk", textRecord ("ptrk", "Music/a.mp3")));
    }

    void plug (const juce::String& name)
    {
        // A stick unplugged earlier is moved back first, so its files are in place before the path
        // enters the mount set.
        if (away.getChildFile (name).isDirectory())
        {
            ASSERT_TRUE (away.getChildFile (name).moveFileTo (volume (name)));
        }
        // `createDirectory` also covers the first plug, when nothing was parked in `away`.
        volume (name).createDirectory();
        mounted.insert (volume (name).getFullPathName());
    }
    // Pulled out: gone from the table and its files gone with it.
    void unplug (const juce::String& name)
    {
        // The path leaves the mount set before the folder moves, so no poll sees a mounted path
        // with no folder.
        mounted.erase (volume (name).getFullPathName());
        ASSERT_TRUE (volume (name).moveFileTo (away.getChildFile (name)));
    }
    void settle()
    {
        // All three conditions are needed because a finished drive read can still leave a merge or
        // scan jobs queued. If `pumpUntil` gives up, the assertion fails the test.
        ASSERT_TRUE (kvo::test::pumpUntil ([this] {
            return ! lib->drivePending() && ! lib->mergePending() && lib->scanPool.getNumJobs() == 0;
        }));
    }

    const Library::Item* item (const juce::String& p) const
    {
        // `itemIndex` maps a full path to a position in `items`; a path that is not indexed gives
        // null.
        const auto it = lib->itemIndex.find (p);
        return it == lib->itemIndex.end() ? nullptr : &lib->items[(size_t) it->second];
    }
    int itemsOn (const juce::String& name) const
    {
        // The trailing "/" keeps volumes with a shared prefix apart. The prefix ".../USB/" does
        // not match ".../USB 1/Music/a.mp3".
        const auto prefix = volume (name).getFullPathName() + "/";
        return (int) std::count_if (lib->items.begin(), lib->items.end(),
                                    [&prefix] (const Library::Item& it) { return it.path.startsWith (prefix); });
    }
    int rowsOfType (int type, const juce::String& key) const
    {
        // Rows in `sources` are matched by type and key. Keys are the drive path, or the drive
        // path plus "|" plus a crate name, or a crate id.
        return (int) std::count_if (lib->sources.begin(), lib->sources.end(),
                                    [&] (const Library::Source& s) { return s.type == type && s.key == key; });
    }
    juce::StringArray shownPaths() const { return lib->shownPaths(); }
    void select (int type, const juce::String& key)
    {
        // Selects the first row with that type and key. `FAIL` records a failure and returns from
        // this helper only, so the caller goes on.
        for (size_t i = 0; i < lib->sources.size(); ++i)
            if (lib->sources[i].type == type && lib->sources[i].key == key)
            {
                lib->sidebar.selectRow ((int) i);
                return;
            }
        FAIL() << "no row of type " << type << " for " << key;
    }
};
} // namespace

TEST_F (DrivesFixture, ANewDrivesSeratoLibraryIsReadInTheBackgroundAndWinsOverItsScan)
{
    seratoStick ("USB");
    const auto usb = volume ("USB").getFullPathName();

    // The gate's job blocks the scan pool. Waiting for `started` ensures it is running, so
    // anything the poll queues next stays pending behind it.
    PoolGate gate (lib->scanPool);
    gate.add();
    ASSERT_TRUE (gate.started.wait (10000));
    plug ("USB");
    lib->checkDrives(); // returns with the read still waiting behind the gate

    // At the poll the drive is already listed, with `hasSerato` set and its row present, while no
    // item or crate has been read yet.
    ASSERT_EQ (lib->drives.size(), 1u);
    EXPECT_EQ (lib->drives[0].path, usb);
    EXPECT_EQ (lib->drives[0].name, "USB");
    EXPECT_TRUE (lib->drives[0].hasSerato);
    EXPECT_EQ (rowsOfType (6, usb), 1);
    EXPECT_EQ (itemsOn ("USB"), 0);
    EXPECT_EQ (lib->seratoCrates.count (usb + "|Techno"), 0u);
    EXPECT_TRUE (lib->drivePending());

    // Releasing the gate lets the queued Serato read and the scan run; `settle` waits for both and
    // their merge.
    gate.open.signal();
    settle();

    const auto* a = item (path ("USB", "Music/a.mp3"));
    ASSERT_NE (a, nullptr);
    EXPECT_EQ (a->title, "Serato Title"); // the scan alone would call it "a"
    EXPECT_EQ (a->bpm, 128.0);
    ASSERT_NE (item (path ("USB", "Music/b.mp3")), nullptr); // found by the scan
    EXPECT_EQ (itemsOn ("USB"), 2);
    ASSERT_EQ (lib->seratoCrates.count (usb + "|Techno"), 1u);
    // The crate's relative "ptrk" path is turned into the absolute path on this volume.
    EXPECT_EQ (lib->seratoCrates[usb + "|Techno"], std::vector<juce::String> { path ("USB", "Music/a.mp3") });
    EXPECT_EQ (rowsOfType (5, usb + "|Techno"), 1);

    // Selecting the drive's row shows both the database track and the one found only by the scan.
    select (6, usb);
    EXPECT_EQ (shownPaths().size(), 2);
}

TEST_F (DrivesFixture, PlugAndPullCases)
{
    struct Case
    {
        const char* what;
        bool serato;     // the stick carries a Serato library
        bool readSerato; // the preference
        bool crates;     // its Serato crates are read
    };
    // The three rows compare a stick with a Serato library, a stick without one, and a Serato
    // stick read with the preference off. Only the first reads crates and titles from the
    // database.
    const Case cases[] = {
        { "stick with a Serato library", true, true, true },
        { "stick without _Serato_", false, true, false },
        { "Serato reading off", true, false, false },
    };
    // Each case ends with the stick unplugged, no crates of its own, and its parked folder
    // deleted, so the next case builds a fresh stick under the same name.
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        removed.clear();
        prefs().readSerato = c.readSerato;
        if (c.serato)
            seratoStick ("Stick");
        else
        {
            audio ("Stick", "Music/a.mp3");
            audio ("Stick", "Music/b.mp3");
        }
        const auto stick = volume ("Stick").getFullPathName();
        plug ("Stick");
        lib->checkDrives();
        settle();

        ASSERT_EQ (lib->drives.size(), 1u);
        EXPECT_EQ (lib->drives[0].hasSerato, c.crates);
        EXPECT_EQ (itemsOn ("Stick"), 2); // scanned in every case
        EXPECT_EQ (lib->seratoCrates.count (stick + "|Techno"), c.crates ? 1u : 0u);
        EXPECT_EQ (rowsOfType (5, stick + "|Techno"), c.crates ? 1 : 0);
        ASSERT_NE (item (path ("Stick", "Music/a.mp3")), nullptr);
        // Without the database the title comes from the file name without its extension.
        EXPECT_EQ (item (path ("Stick", "Music/a.mp3"))->title, c.crates ? "Serato Title" : "a");

        // A crate of the DJ that lists a track of the stick.
        lib->myCrates.push_back ({ "c1", "Tonight", {}, { path ("Stick", "Music/a.mp3") } });
        lib->rebuildSources();
        select (4, "c1");
        EXPECT_EQ (shownPaths(), juce::StringArray (path ("Stick", "Music/a.mp3")));

        unplug ("Stick");
        lib->checkDrives();
        settle();
        EXPECT_TRUE (lib->drives.empty());
        EXPECT_EQ (rowsOfType (6, stick), 0);
        EXPECT_EQ (itemsOn ("Stick"), 0);
        EXPECT_EQ (lib->seratoCrates.count (stick + "|Techno"), 0u);
        // The removal callback was told once, with exactly the stick's path.
        EXPECT_EQ (removed, juce::StringArray (stick));
        // After the stick's items are removed, every remaining index entry must still point at an
        // item with the same path.
        for (auto& [path, index] : lib->itemIndex)
            EXPECT_EQ (lib->items[(size_t) index].path, path);
        // The crate keeps the path and shows no row for it while the stick is away.
        EXPECT_EQ (lib->myCrates[0].tracks.size(), 1u);
        select (4, "c1");
        EXPECT_TRUE (shownPaths().isEmpty());

        // Plugging back shows the crate's track again without the crate being edited.
        plug ("Stick");
        lib->checkDrives();
        settle();
        select (4, "c1");
        EXPECT_EQ (shownPaths(), juce::StringArray (path ("Stick", "Music/a.mp3")));

        unplug ("Stick");
        lib->checkDrives();
        settle();
        lib->myCrates.clear();
        lib->rebuildSources();
        away.getChildFile ("Stick").deleteRecursively();
    }
}

TEST_F (DrivesFixture, AStickWhoseSeratoFilesArePipesIsScannedAndClosingEndsAtOnce)
{
    // The database and one crate are named pipes, which an ordinary open waits on for good;
    // the good crate beside them is still read and the stick still scanned.
    const auto stick = volume ("Pipes").getFullPathName();
    audio ("Pipes", "Music/a.mp3");
    audio ("Pipes", "Music/b.mp3");
    // Each `Fifo` makes a named pipe at that path, and `made` reports whether it was created.
    const kvo::test::Fifo database (volume ("Pipes").getChildFile ("_Serato_/database V2"));
    const kvo::test::Fifo crate (volume ("Pipes").getChildFile ("_Serato_/Subcrates/Pipe.crate"));
    const std::vector<const kvo::test::Fifo*> pipes { &database, &crate };
    ASSERT_TRUE (database.made && crate.made);
    writeBytes (volume ("Pipes").getChildFile ("_Serato_/Subcrates/Techno.crate"), record ("otrk", textRecord ("ptrk", "Music/a.mp3")));

    plug ("Pipes");
    lib->checkDrives();
    // A longer limit than `settle` uses, since the reads beside the pipes must still finish.
    const bool settled = kvo::test::pumpUntil ([this] {
        return ! lib->drivePending() && ! lib->mergePending() && lib->scanPool.getNumJobs() == 0;
    }, 20000);
    // If nothing settled, the library is destroyed inside `endsInTimeHere` with the pipes before
    // the failing assertion below.
    if (! settled)
        kvo::test::endsInTimeHere ([this] { lib.reset(); }, pipes, 0); // stuck: freed by force
    ASSERT_TRUE (settled);
    ASSERT_EQ (lib->drives.size(), 1u);
    EXPECT_TRUE (lib->drives[0].hasSerato);
    EXPECT_EQ (itemsOn ("Pipes"), 2);
    EXPECT_EQ (lib->seratoCrates[stick + "|Techno"], std::vector<juce::String> { path ("Pipes", "Music/a.mp3") });
    // The piped crate still gets an entry, with no tracks.
    EXPECT_TRUE (lib->seratoCrates[stick + "|Pipe"].empty());

    // Found again after a full reload, and the panel closes (as at quit) while it is read.
    lib->reloadAll();
    // Destroying the library while the reload reads the pipes again must return in time.
    EXPECT_TRUE (kvo::test::endsInTimeHere ([this] { lib.reset(); }, pipes));
}

TEST_F (DrivesFixture, ClosingTheLibraryStopsAnEjectStillWaiting)
{
    const auto bin = tmp.file ("bin");
    bin.createDirectory();
    const auto log = tmp.file ("udisks.log");
    // Only udisksctl hangs; gio is an ordinary recorder, so any gio call would leave a log.
    lib->ejectCommands.udisksctl = recorder (bin, "udisksctl", log, 0, true).getFullPathName();
    lib->ejectCommands.gio = recorder (bin, "gio", tmp.file ("gio.log"), 0).getFullPathName();
    const auto usb = volume ("USB").getFullPathName();
    const auto table = tmp.file ("mountinfo");
    // The table names /dev/sdz1 as mounted on the volume, so the eject takes the udisksctl path.
    ASSERT_TRUE (table.replaceWithText (mountLine (usb, "/dev/sdz1"), false, false, "\n"));
    lib->ejectCommands.mountInfo = table;
    audio ("USB", "Music/a.mp3");
    plug ("USB");
    lib->checkDrives();
    settle();

    lib->ejectDrive (usb);
    const juce::File pidFile (log.getFullPathName() + ".pid");
    // The hanging recorder writes its process id before sleeping; this waits until that id can be
    // read.
    ASSERT_TRUE (kvo::test::pumpUntil ([&] { return pidFile.loadFileAsString().trim().getIntValue() > 0; }));
    const int child = pidFile.loadFileAsString().trim().getIntValue();

    // The command would wait 30 s for its time-out: closing kills and reaps it instead.
    lib.reset();
    // `errno` is cleared so that the ESRCH checked below comes from this `kill`. Signal 0 only
    // probes, and ESRCH means no such process is left, not even one waiting to be reaped.
    errno = 0;
    EXPECT_EQ (::kill (child, 0), -1);
    EXPECT_EQ (errno, ESRCH);
    EXPECT_FALSE (tmp.file ("gio.log").exists()); // and no other command follows
}

// "USB" is a prefix of "USB 1", so removing the shorter one must not take items or crates from the
// longer.
TEST_F (DrivesFixture, PullingOneDriveLeavesADriveWithALongerNameAlone)
{
    seratoStick ("USB");
    seratoStick ("USB 1");
    plug ("USB");
    plug ("USB 1");
    lib->checkDrives();
    settle();
    ASSERT_EQ (lib->drives.size(), 2u);
    // Drives are listed in name order here.
    EXPECT_EQ (lib->drives[0].name, "USB");
    EXPECT_EQ (lib->drives[1].name, "USB 1");

    unplug ("USB");
    lib->checkDrives();
    settle();
    ASSERT_EQ (lib->drives.size(), 1u);
    EXPECT_EQ (itemsOn ("USB"), 0);
    EXPECT_EQ (itemsOn ("USB 1"), 2);
    EXPECT_EQ (lib->seratoCrates.count (volume ("USB").getFullPathName() + "|Techno"), 0u);
    EXPECT_EQ (lib->seratoCrates.count (volume ("USB 1").getFullPathName() + "|Techno"), 1u);
    ASSERT_NE (item (path ("USB 1", "Music/a.mp3")), nullptr);
    EXPECT_EQ (item (path ("USB 1", "Music/a.mp3"))->title, "Serato Title");
}

TEST_F (DrivesFixture, ADrivePulledWhileItsReadWaitsLeavesNothingBehind)
{
    seratoStick ("USB");
    const auto usb = volume ("USB").getFullPathName();
    PoolGate gate (lib->scanPool);
    gate.add();
    ASSERT_TRUE (gate.started.wait (10000));
    plug ("USB");
    lib->checkDrives();
    // The Serato read is queued behind the gate when the stick is pulled.
    ASSERT_TRUE (lib->drivePending());

    unplug ("USB");
    // This second poll removes the drive while its read is still waiting.
    lib->checkDrives();
    EXPECT_TRUE (lib->drives.empty());

    // When the delayed read finally runs, it must add nothing for the drive that is gone: no
    // items, crates or rows.
    gate.open.signal();
    settle();
    EXPECT_EQ (itemsOn ("USB"), 0);
    EXPECT_TRUE (lib->seratoCrates.empty());
    EXPECT_EQ (rowsOfType (6, usb), 0);
    EXPECT_EQ (rowsOfType (5, usb + "|Techno"), 0);
}

TEST_F (DrivesFixture, AFullReloadScansEveryDriveAgainBehindItsSeratoRead)
{
    seratoStick ("USB");
    plug ("USB");
    lib->checkDrives();
    settle();
    ASSERT_EQ (itemsOn ("USB"), 2);

    // A file no poll has seen: only a new scan of the drive finds it.
    audio ("USB", "Music/c.mp3");
    // The music folder lies on the drive: its scan must not win over the drive's database.
    lib->musicFolder = volume ("USB").getChildFile ("Music");
    lib->reloadAll();
    ASSERT_TRUE (kvo::test::pumpUntil ([this] { return ! lib->reloadPending(); }));
    settle();

    ASSERT_EQ (lib->drives.size(), 1u);
    // Three items means the reload rescanned the drive and found c.mp3. The Serato title checked
    // next shows the database still wins for a.mp3.
    EXPECT_EQ (itemsOn ("USB"), 3);
    ASSERT_NE (item (path ("USB", "Music/c.mp3")), nullptr);
    ASSERT_NE (item (path ("USB", "Music/a.mp3")), nullptr);
    EXPECT_EQ (item (path ("USB", "Music/a.mp3"))->title, "Serato Title");
    EXPECT_EQ (lib->seratoCrates.count (volume ("USB").getFullPathName() + "|Techno"), 1u);
    lib->musicFolder = juce::File();
}

TEST_F (DrivesFixture, EjectIsRefusedWhileADeckPlaysFromTheDriveAndStartsNothing)
{
    const auto bin = tmp.file ("bin");
    bin.createDirectory();
    const auto log = tmp.file ("udisks.log"), gioLog = tmp.file ("gio.log");
    lib->ejectCommands.udisksctl = recorder (bin, "udisksctl", log, 0).getFullPathName();
    lib->ejectCommands.gio = recorder (bin, "gio", gioLog, 0).getFullPathName();
    const auto usb = volume ("USB").getFullPathName();
    const auto table = tmp.file ("mountinfo");
    ASSERT_TRUE (table.replaceWithText (mountLine (usb, "/dev/sdz1"), false, false, "\n"));
    lib->ejectCommands.mountInfo = table;

    bool deckPlaysFromIt = true;
    juce::StringArray asked;
    // Every eject of a known drive asks this first. The lambda records the path and refuses while
    // `deckPlaysFromIt` is true.
    lib->canEject = [&] (const juce::String& volumePath) {
        asked.add (volumePath);
        return ! deckPlaysFromIt;
    };

    audio ("USB", "Music/a.mp3");
    plug ("USB");
    lib->checkDrives();
    settle();

    // Not a drive the poll found: nothing is even asked.
    lib->ejectDrive ("/");
    EXPECT_TRUE (asked.isEmpty());

    lib->ejectDrive (usb);
    EXPECT_EQ (asked, juce::StringArray (usb));
    // The refusal shows a modal warning alert, taken here as the top modal component.
    auto* alert = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "ZI KARVELO");
    EXPECT_EQ (alert->getDescription(), "ZI KARVELO. " + tr ("ejectBusy")); // title and message
    EXPECT_EQ (alert->getAlertType(), juce::MessageBoxIconType::WarningIcon);
    kvo::test::dismissModals();

    deckPlaysFromIt = false;
    lib->ejectDrive (usb);
    // Waits for both udisksctl calls of the allowed eject to be logged whole.
    ASSERT_TRUE (kvo::test::pumpUntil ([&] { return invocations (log).size() == 2; }));
    // The refused eject started nothing: the log holds this one eject alone.
    const auto calls = invocations (log);
    EXPECT_EQ (calls[0], juce::StringArray ({ "unmount", "--no-user-interaction", "-b", "/dev/sdz1" }));
    EXPECT_EQ (calls[1], juce::StringArray ({ "power-off", "--no-user-interaction", "-b", "/dev/sdz1" }));
    EXPECT_FALSE (gioLog.exists());
    // The drive leaves the sidebar only when the next poll finds it gone.
    EXPECT_EQ (lib->drives.size(), 1u);
}

TEST (DriveEject, CommandsGetEveryArgumentWhole)
{
    kvo::test::TempFolder tmp ("eject");
    // The volume name holds double and single quotes, `$(...)`, backticks and a backslash. It is
    // used both as the mount point and as gio's argument.
    const auto odd = tmp.file ("media/dj/My \"Stick\" 'x' $(touch pwned) `id` \\ end").getFullPathName();
    const juce::String oddDevice = "/dev/disk/by-label/Stick \"Q\" $(id)";

    struct Case
    {
        const char* what;
        int udisks;            // exit code of the stand-in udisksctl; -1: none installed
        juce::String source;   // what the mount table names as mounted there; empty: not listed
        std::vector<juce::StringArray> udisksCalls, gioCalls;
    };
    // Each case fixes the udisksctl exit code and the mount source, and gives the exact calls each
    // recorder must log. udisksctl is used only when it exists and the table names a device under
    // /dev.
    const Case cases[] = {
        { "unmounted, then powered off", 0, "/dev/sdz1",
          { { "unmount", "--no-user-interaction", "-b", "/dev/sdz1" }, { "power-off", "--no-user-interaction", "-b", "/dev/sdz1" } },
          {} },
        { "a device name with spaces, quotes and $(...)", 0, oddDevice,
          { { "unmount", "--no-user-interaction", "-b", oddDevice }, { "power-off", "--no-user-interaction", "-b", oddDevice } },
          {} },
        { "unmount refused: no power-off, no fallback", 1, "/dev/sdz1",
          { { "unmount", "--no-user-interaction", "-b", "/dev/sdz1" } }, {} },
        { "no udisksctl: gio ejects the mount point", -1, "/dev/sdz1", {}, { { "mount", "-e", odd } } },
        { "no device behind the mount: gio", 0, "tmpfs", {}, { { "mount", "-e", odd } } },
        { "not in the mount table: gio", 0, {}, {}, { { "mount", "-e", odd } } },
    };
    int n = 0;
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto dir = tmp.file ("case" + juce::String (++n));
        dir.createDirectory();
        const auto log = dir.getChildFile ("udisks.log"), gioLog = dir.getChildFile ("gio.log");
        kvo::drives::EjectCommands commands;
        // A negative exit code means udisksctl is pointed at a path that does not exist.
        commands.udisksctl = c.udisks < 0 ? dir.getChildFile ("missing/udisksctl").getFullPathName()
                                          : recorder (dir, "udisksctl", log, c.udisks).getFullPathName();
        commands.gio = recorder (dir, "gio", gioLog, 0).getFullPathName();
        commands.mountInfo = dir.getChildFile ("mountinfo");
        // An empty source writes an empty table, so the mount point is not listed at all.
        ASSERT_TRUE (commands.mountInfo.replaceWithText (c.source.isEmpty() ? juce::String() : juce::String (mountLine (odd, c.source)),
                                                         false, false, "\n"));

        // `eject` returns one step per command it started.
        const auto steps = kvo::drives::eject (odd, commands);
        EXPECT_EQ (invocations (log), c.udisksCalls);
        EXPECT_EQ (invocations (gioLog), c.gioCalls);
        for (auto& s : steps)
            EXPECT_FALSE (s.timedOut);
    }
    // The `$(touch pwned)` in the name must never have run.
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
}

TEST (DriveEject, AHangingCommandIsKilledAndReapedAtTheTimeOut)
{
    kvo::test::TempFolder tmp ("eject-hang");
    const auto log = tmp.file ("udisks.log");
    kvo::drives::EjectCommands commands;
    commands.udisksctl = recorder (tmp.get(), "udisksctl", log, 0, true).getFullPathName();
    commands.gio = recorder (tmp.get(), "gio", tmp.file ("gio.log"), 0).getFullPathName();
    commands.mountInfo = tmp.file ("mountinfo");
    // A one-second limit keeps the test short: the recorder would otherwise sleep for 600 s.
    commands.timeoutMs = 1000;
    ASSERT_TRUE (commands.mountInfo.replaceWithText (mountLine ("/media/dj/USB", "/dev/sdz1"), false, false, "\n"));

    const auto steps = kvo::drives::eject ("/media/dj/USB", commands);
    ASSERT_EQ (steps.size(), 1u); // no power-off after an unmount that never answered
    EXPECT_TRUE (steps[0].started);
    EXPECT_TRUE (steps[0].timedOut);
    EXPECT_FALSE (steps[0].succeeded);

    const auto pid = log.getFullPathName() + ".pid";
    // The recorder wrote its process id before sleeping; a positive id shows it actually started.
    const int child = juce::File (pid).loadFileAsString().trim().getIntValue();
    ASSERT_GT (child, 0);
    // Killed and reaped: not even a zombie is left.
    errno = 0;
    EXPECT_EQ (::kill (child, 0), -1);
    EXPECT_EQ (errno, ESRCH);
    EXPECT_FALSE (tmp.file ("gio.log").exists());
}
