/*
 * Checks how mount-table text is parsed and then used to find removable drives. decodeMountField
 * undoes the three-digit octal escapes in a field. parseMountInfo splits each line into a mount
 * point and a source, and drops malformed lines. readMounts reads a table file without waiting on
 * it. drives lists the folders under given parents that a table names as mount points. The last
 * test writes its own table file and passes it through mountTable into drives, so no real mount is
 * needed.
 */
#include "platform/Paths.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace kvo;

TEST (MountTable, OctalEscapesAreDecodedOnceAndNothingElse)
{
    struct Case
    {
        const char* what;
        std::string field, decoded;
    };
    // Only a backslash followed by exactly three octal digits, with a value up to 377, is
    // replaced, and the result is never decoded again. So "\\134040" gives a backslash followed by
    // the literal "040", not a space.
    const Case cases[] = {
        { "space", "/media/dj/My\\040Stick", "/media/dj/My Stick" },
        { "tab", "a\\011b", "a\tb" },
        { "line feed", "a\\012b", "a\nb" },
        { "backslash", "back\\134slash", "back\\slash" },
        { "an escaped backslash before digits stays a backslash", "\\134040", "\\040" },
        { "two in a row", "\\040\\040", "  " },
        { "UTF-8 bytes", "caf\\303\\251", "caf\xc3\xa9" },
        { "highest byte", "\\377", "\xff" },
        { "beyond a byte", "\\400", "\\400" },
        { "too few digits at the end", "end\\04", "end\\04" },
        { "not octal", "\\081", "\\081" },
        { "not a digit", "\\x41", "\\x41" },
        { "backslash last", "trail\\", "trail\\" },
        { "nothing", "", "" },
    };
    for (auto& c : cases)
        EXPECT_EQ (paths::decodeMountField (c.field), c.decoded) << c.what;
}

TEST (MountTable, WellFormedLinesGiveMountPointAndSource)
{
    struct Case
    {
        const char* what;
        std::string line;
        bool listed;
        juce::String mountPoint, source;
    };
    // Each line has fields up to the mount point, then optional tagged fields, a lone "-", the
    // filesystem type and the source. A line is listed only if it has a separator after the mount
    // point, a source after the type, and an absolute mount point that decodes to UTF-8 without
    // NUL. A source that is not UTF-8 still lists the line, with an empty source.
    const Case cases[] = {
        { "optional fields", "36 35 8:17 / /media/dj/USB rw,nosuid shared:12 master:3 - vfat /dev/sdb1 rw,uid=1000", true,
          "/media/dj/USB", "/dev/sdb1" },
        { "no optional field", "36 35 8:17 / /media/dj/USB rw - vfat /dev/sdb1 rw", true, "/media/dj/USB", "/dev/sdb1" },
        { "escaped mount point and source", "1 2 8:1 / /media/dj/My\\040\"Stick\"\\040$(x) rw - exfat /dev/disk/by-label/A\\040B rw",
          true, "/media/dj/My \"Stick\" $(x)", "/dev/disk/by-label/A B" },
        { "line feed in the name", "1 2 8:1 / /media/dj/two\\012lines rw - vfat /dev/sdc1 rw", true, "/media/dj/two\nlines",
          "/dev/sdc1" },
        { "no separator", "36 35 8:17 / /media/dj/USB rw shared:1 vfat /dev/sdb1 rw", false, {}, {} },
        { "separator without source", "36 35 8:17 / /media/dj/USB rw - vfat", false, {}, {} },
        { "separator too early", "36 35 - / /media/dj/USB rw vfat /dev/sdb1 rw", false, {}, {} },
        { "relative mount point", "36 35 8:17 / media/dj/USB rw - vfat /dev/sdb1 rw", false, {}, {} },
        { "mount point not UTF-8", "36 35 8:17 / /media/dj/\\377 rw - vfat /dev/sdb1 rw", false, {}, {} },
        { "NUL in the mount point", "36 35 8:17 / /media/dj/a\\000b rw - vfat /dev/sdb1 rw", false, {}, {} },
        { "source not UTF-8", "36 35 8:17 / /media/dj/USB rw - vfat /dev/\\377 rw", true, "/media/dj/USB", "" },
        { "blank", "", false, {}, {} },
        { "too short", "36 35", false, {}, {} },
    };
    for (auto& c : cases)
    {
        // Each case gets a trailing line end here; the multi-line call below shows that the last
        // line needs none.
        const auto mounts = paths::parseMountInfo (c.line + "\n");
        ASSERT_EQ (mounts.size(), c.listed ? 1u : 0u) << c.what;
        if (! c.listed)
            continue;
        EXPECT_EQ (mounts[0].mountPoint, c.mountPoint) << c.what;
        EXPECT_EQ (mounts[0].source, c.source) << c.what;
    }

    // Lines keep their order; a bad one between good ones is skipped alone, and the last
    // line needs no line end.
    const auto mounts = paths::parseMountInfo ("1 0 0:1 / / rw - ext4 /dev/sda1 rw\ngarbage\n2 1 8:17 / /media/dj/USB rw - vfat /dev/sdb1 rw");
    ASSERT_EQ (mounts.size(), 2u);
    EXPECT_EQ (mounts[0].mountPoint, "/");
    EXPECT_EQ (mounts[1].mountPoint, "/media/dj/USB");
}

TEST (MountTable, ReadingTheTableNeverBlocksOnSomethingElse)
{
    // This process's own table always lists its root.
    const auto own = paths::readMounts();
    ASSERT_FALSE (own.empty());
    EXPECT_TRUE (std::any_of (own.begin(), own.end(), [] (const paths::Mount& m) { return m.mountPoint == "/"; }));

    test::TempFolder tmp ("mounttable");
    EXPECT_TRUE (paths::readMounts (tmp.file ("missing")).empty());
    EXPECT_TRUE (paths::readMounts (tmp.get()).empty()); // a folder
    const auto fifo = tmp.file ("fifo");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    // The FIFO has no writer, so the test checks that this call returns at all.
    EXPECT_TRUE (paths::readMounts (fifo).empty()); // no writer: a read would wait for ever
}

TEST (MountTable, DrivesAreMountedFoldersOnlyInPathOrder)
{
    test::TempFolder tmp ("drivelist");
    const auto media = tmp.file ("media/dj");
    const auto runMedia = tmp.file ("run/media/dj");
    const juce::String odd = "My \"Stick\" $(touch x)";
    // Six folders, a plain file and a symbolic link are made; the table below names all of them
    // except "Plain". So "Plain" shows that being a folder alone does not make a drive.
    for (auto f : { media.getChildFile ("USB"), media.getChildFile ("USB 1"), media.getChildFile (odd),
                    media.getChildFile (".hidden"), media.getChildFile ("Plain"), runMedia.getChildFile ("Card") })
        ASSERT_TRUE (f.createDirectory());
    ASSERT_TRUE (media.getChildFile ("file.txt").replaceWithText ("x"));
    ASSERT_TRUE (media.getChildFile ("USB").createSymbolicLink (media.getChildFile ("Link"), true));

    // The stand-in table lists every entry but "Plain", escaped as the kernel writes it.
    auto escaped = [] (const juce::File& f) {
        // Backslashes are escaped first so that the backslashes added for spaces are not escaped
        // again. For example, "USB 1" becomes "USB\\0401".
        return f.getFullPathName().replace ("\\", "\\134").replace (" ", "\\040").toStdString();
    };
    std::string table;
    int id = 100;
    for (auto name : { "USB", "USB 1", ".hidden", "Link", "file.txt" })
        table += std::to_string (id++) + " 1 8:1 / " + escaped (media.getChildFile (name)) + " rw - vfat /dev/sdb1 rw\n";
    table += "200 1 8:2 / " + escaped (media.getChildFile (odd)) + " rw - exfat /dev/sdc1 rw\n";
    table += "201 1 8:3 / " + escaped (runMedia.getChildFile ("Card")) + " rw - vfat /dev/sdd1 rw\n";
    const auto info = tmp.file ("mountinfo");
    ASSERT_TRUE (info.replaceWithText (table, false, false, "\n"));

    // Of the eight entries, four are kept: ".hidden", the symbolic link "Link", the file
    // "file.txt" and the unlisted "Plain" are left out. The rest come in full-path string order,
    // so the name starting with "My" sorts before "USB", "USB" sorts before "USB 1", and the
    // run/media parent comes last.
    const auto found = paths::drives ({ media, runMedia }, paths::mountTable (info));
    ASSERT_EQ (found.size(), 4);
    EXPECT_EQ (found[0], media.getChildFile (odd));
    EXPECT_EQ (found[1], media.getChildFile ("USB"));
    EXPECT_EQ (found[2], media.getChildFile ("USB 1"));
    EXPECT_EQ (found[3], runMedia.getChildFile ("Card"));

    // Without a stand-in the real table decides, and no temporary folder is a mount point.
    EXPECT_EQ (paths::drives ({ media, runMedia }).size(), 0);
}
