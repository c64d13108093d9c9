/*
 * Checks where the settings, data and music paths point under the temporary home that the test
 * support provides, and how they follow the user-dirs file. xdgFolder reads one key from
 * .config/user-dirs.dirs and keeps the value only when it names an existing absolute folder;
 * otherwise it falls back to a named folder under home. Other tests check that asking for a path
 * creates nothing, that a FIFO in place of the user-dirs file never stalls any lookup, and how
 * drives and their parent folders are chosen.
 */
#include "platform/Paths.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace kvo;

TEST (Paths, LiveUnderTheTemporaryHome)
{
    // test::homeFolder is the home these calls see, so each expected path is that home plus a
    // fixed suffix.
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

TEST (Paths, TheXdgFoldersFollowTheUserDirsFileByJucesRules)
{
    test::TempFolder tmp ("xdg");
    const auto home = tmp.get();
    ASSERT_TRUE (home.getChildFile (".config").createDirectory());
    for (auto* name : { "Musik", "Dokumente", "Bilder", "conf" })
        ASSERT_TRUE (home.getChildFile (name).createDirectory());
    const auto dirs = home.getChildFile (".config/user-dirs.dirs");
    struct Case
    {
        juce::String text;
        const char* key;
        const char* fallback;
        juce::String expected; // relative to home
    };
    // Each row holds the file's text, the key asked for, the fallback relative to home, and the
    // expected folder. Comments, leading spaces, CRLF line ends and unquoted absolute values are
    // accepted. A missing folder, a relative value, a different key or an empty file gives the
    // fallback.
    const Case cases[] = {
        { "XDG_MUSIC_DIR=\"$HOME/Musik\"\n", "XDG_MUSIC_DIR", "Music", "Musik" },
        { "# comment\n  XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "XDG_PICTURES_DIR", "Pictures", "Bilder" },
        { "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\r\n", "XDG_DOCUMENTS_DIR", "Documents", "Dokumente" },
        { "XDG_CONFIG_HOME=" + home.getChildFile ("conf").getFullPathName() + "\n", "XDG_CONFIG_HOME", ".config", "conf" },
        { "XDG_MUSIC_DIR=\"$HOME/Gone\"\n", "XDG_MUSIC_DIR", "Music", "Music" },        // no such folder
        { "XDG_MUSIC_DIR=\"Musik\"\n", "XDG_MUSIC_DIR", "Music", "Music" },             // not an absolute path
        { "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "XDG_MUSIC_DIR", "Music", "Music" },   // another key
        { "", "XDG_MUSIC_DIR", "Music", "Music" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // A null line feed makes replaceWithText keep the text's own line ends, so the CRLF row
        // reaches the parser exactly as written.
        ASSERT_TRUE (dirs.replaceWithText (c.text, false, false, nullptr));
        EXPECT_EQ (paths::xdgFolder (c.key, c.fallback, home).getFullPathName(), home.getChildFile (c.expected).getFullPathName());
    }
    dirs.deleteFile();
    EXPECT_EQ (paths::xdgFolder ("XDG_MUSIC_DIR", "Music", home).getFullPathName(), home.getChildFile ("Music").getFullPathName())
        << "no file";
}

// A named pipe in place of user-dirs.dirs: every folder is asked without waiting on it and
// comes out as its fallback. A watchdog opens the pipe's other end if a reader waits, so a
// regression fails instead of hanging.
TEST (Paths, AUserDirsPipeNeverBlocksAndGivesTheFallbacks)
{
    const auto home = test::homeFolder().getFullPathName();
    const auto config = test::homeFolder().getChildFile (".config");
    ASSERT_TRUE (config.createDirectory());
    const auto fifo = config.getChildFile ("user-dirs.dirs");
    fifo.deleteFile();
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    std::atomic<bool> done { false }, freed { false };
    // The first loop gives the lookups 200 × 50 ms = 10 s to finish. After that, the watchdog
    // keeps trying to open the write end without blocking. Such an open succeeds only while a
    // reader has the FIFO open, so freed records that a lookup was waiting, and the open lets that
    // lookup go on.
    std::thread watchdog (
        [&]
        {
            for (int i = 0; i < 200 && !done; ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
            while (!done)
            {
                const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                {
                    freed = true;
                    ::close (fd);
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
            }
        });

    // Every lookup that may consult the user-dirs file runs while the FIFO occupies its place.
    const juce::StringArray got { paths::settingsFile().getFullPathName(),   paths::dataFolder().getFullPathName(),
                                  paths::instanceLockFile().getFullPathName(), paths::musicFolder().getFullPathName(),
                                  paths::userMusicFolder().getFullPathName(), paths::seratoFolder().getFullPathName(),
                                  paths::appleMusicCandidates()[0].getFullPathName(), paths::userDocumentsFolder().getFullPathName(),
                                  paths::userPicturesFolder().getFullPathName() };
    // done is set before join so both loops end, and the FIFO is deleted only after the thread has
    // stopped opening it.
    done = true;
    watchdog.join();
    fifo.deleteFile();

    EXPECT_FALSE (freed) << "a reader waited on the pipe";
    // Every user-dirs folder comes out as its fallback under home, and the folders derived from
    // them build on those fallbacks.
    const juce::StringArray expected { home + "/.config/ZI KARVELO.settings", home + "/.config/ZI KARVELO",
                                       home + "/.config/ZI KARVELO/instance.lock", home + "/Music/ZI KARVELO",
                                       home + "/Music", home + "/Music/_Serato_",
                                       home + "/Music/Music/Library.xml", home + "/Documents",
                                       home + "/Pictures" };
    EXPECT_EQ (got, expected);
}

TEST (Paths, NothingIsCreatedByAsking)
{
    // Records whether the data folder already existed, since an earlier test may have made it;
    // asking for paths must not change this either way.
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
    // When the logon name is empty the test is skipped. Otherwise the parents are /media/<user>
    // and then /run/media/<user>.
    const auto parents = paths::driveParents();
    const auto user = juce::SystemStats::getLogonName();
    if (user.isEmpty())
        GTEST_SKIP() << "no logon name on this machine";
    ASSERT_EQ (parents.size(), 2);
    EXPECT_EQ (parents[0].getFullPathName(), "/media/" + user);
    EXPECT_EQ (parents[1].getFullPathName(), "/run/media/" + user);
}
