#include "platform/Paths.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

using namespace kvo;

TEST (Paths, LiveUnderTheTemporaryHome)
{
    const auto home = test::homeFolder().getFullPathName();
    EXPECT_EQ (paths::settingsFile().getFullPathName(), home + "/.config/ZI KARVELO.settings");
    EXPECT_EQ (paths::dataFolder().getFullPathName(), home + "/.config/ZI KARVELO");
    EXPECT_EQ (paths::dataFile ("library.json").getFullPathName(), home + "/.config/ZI KARVELO/library.json");
    EXPECT_EQ (paths::musicFolder().getFullPathName(), home + "/Music/ZI KARVELO");
}

TEST (Paths, MusicFolderFollowsTheXdgUserDirsFile)
{
    const auto config = test::homeFolder().getChildFile (".config");
    const auto dirs = config.getChildFile ("user-dirs.dirs");
    const auto custom = test::homeFolder().getChildFile ("Musik");
    ASSERT_TRUE (config.createDirectory());
    ASSERT_TRUE (custom.createDirectory());
    ASSERT_TRUE (dirs.replaceWithText ("XDG_MUSIC_DIR=\"$HOME/Musik\"\n"));
    EXPECT_EQ (paths::musicFolder(), custom.getChildFile ("ZI KARVELO"));
    dirs.deleteFile();
    custom.deleteRecursively();
}

TEST (Paths, NothingIsCreatedByAsking)
{
    const auto before = paths::dataFolder().exists();
    (void) paths::dataFile ("session.json");
    (void) paths::musicFolder();
    EXPECT_EQ (paths::dataFolder().exists(), before);
}

TEST (Paths, DrivesAreTheMountPointsUnderTheUsersMediaFolders)
{
    test::TempFolder tmp ("drives");
    const auto media = tmp.file ("media/dj");
    const auto runMedia = tmp.file ("run/media/dj");
    for (auto f : { media.getChildFile ("USB B"), media.getChildFile ("USB A"), runMedia.getChildFile ("Stick"),
                    media.getChildFile (".hidden") })
        ASSERT_TRUE (f.createDirectory());
    ASSERT_TRUE (media.getChildFile ("not-a-drive.txt").replaceWithText ("x"));

    // Every folder counts as mounted here; the mount test itself is tested with the drives.
    const auto found = paths::drives ({ media, runMedia, tmp.file ("missing") }, [] (const juce::String&) { return true; });
    ASSERT_EQ (found.size(), 3);
    EXPECT_EQ (found[0], media.getChildFile ("USB A")); // full paths in string order
    EXPECT_EQ (found[1], media.getChildFile ("USB B"));
    EXPECT_EQ (found[2], runMedia.getChildFile ("Stick"));
}

TEST (Paths, DriveParentsAreNamedAfterTheUser)
{
    const auto parents = paths::driveParents();
    const auto user = juce::SystemStats::getLogonName();
    if (user.isEmpty())
        GTEST_SKIP() << "no logon name on this machine";
    ASSERT_EQ (parents.size(), 2);
    EXPECT_EQ (parents[0].getFullPathName(), "/media/" + user);
    EXPECT_EQ (parents[1].getFullPathName(), "/run/media/" + user);
}
