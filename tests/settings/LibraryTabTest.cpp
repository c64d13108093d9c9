// The Library tab's file choosers (their completion, tested without a dialog), the
// patterns they offer, the lines the tab paints and the stems status.

#include "SettingsFixture.h"
#include "platform/Paths.h"
#include "support/TestHome.h"
#include "tracks/StemManager.h"

namespace
{
using kvo::test::SettingsFixture;
} // namespace

TEST_F (SettingsFixture, ChooserCompletionTable)
{
    // An existing export whose name and extension are in capitals, which the chooser must still
    // take.
    kvo::test::TempFolder dir ("xml");
    const auto file = dir.file ("Collection.XML");
    ASSERT_TRUE (file.replaceWithText ("<DJ_PLAYLISTS/>"));
    struct Case
    {
        const char* name;
        juce::File result;
        bool taken;
    };
    // Four chooser results: nothing picked (an empty File), a path that does not exist, a
    // directory, and an existing file; only the last is stored.
    const Case cases[] = {
        { "cancelled", juce::File(), false },
        { "missing", dir.file ("gone.xml"), false },
        { "directory", dir.get(), false },
        { "file", file, true },
    };
    // Each case runs for both targets, true for the rekordbox field and false for Apple Music, and
    // the other field must keep its old path.
    for (bool rekordbox : { true, false })
        for (const auto& c : cases)
        {
            // The reset comes first, then both fields get old paths, so an ignored result can be
            // told apart from a cleared field. The hook is installed again after the reset, and
            // the panel is built last.
            kvo::test::resetSettingsPrefs();
            prefs().rekordboxXml = "/old/rb.xml";
            prefs().appleMusicXml = "/old/am.xml";
            changes = 0;
            prefs().onChange = [this] { ++changes; };
            auto& p = build();
            p.xmlChosen (rekordbox, c.result);
            const auto& field = rekordbox ? prefs().rekordboxXml : prefs().appleMusicXml;
            const auto& other = rekordbox ? prefs().appleMusicXml : prefs().rekordboxXml;
            EXPECT_EQ (field, c.taken ? file.getFullPathName() : juce::String (rekordbox ? "/old/rb.xml" : "/old/am.xml"))
                << c.name;
            EXPECT_EQ (other, rekordbox ? "/old/am.xml" : "/old/rb.xml") << c.name;
            // The hook is called exactly once when a path is taken, and never otherwise.
            EXPECT_EQ (changes, c.taken ? 1 : 0) << c.name << (rekordbox ? " rekordbox" : " Apple Music");
        }
}

TEST_F (SettingsFixture, ChooserPatternsAndStartFolders)
{
    // Wildcards are case-sensitive on Linux: an export named in capitals must still show.
    juce::WildcardFileFilter filter (SettingsPanel::xmlPatterns(), "*", "xml");
    // Names ending in .xml pass in any letter case.
    for (auto* name : { "collection.xml", "COLLECTION.XML", "Library.xml" })
        EXPECT_TRUE (filter.isFileSuitable (juce::File ("/tmp/" + juce::String (name)))) << name;
    // Another extension, or .xml followed by more text, is rejected.
    for (auto* name : { "collection.txt", "collection.xml.bak" })
        EXPECT_FALSE (filter.isFileSuitable (juce::File ("/tmp/" + juce::String (name)))) << name;

    EXPECT_EQ (SettingsPanel::xmlStartFolder (true), juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    // Before its Music subfolder exists, the Apple Music chooser starts in that folder or in a
    // folder above it.
    const auto appleStart = SettingsPanel::xmlStartFolder (false);
    EXPECT_TRUE (appleStart.isDirectory());
    EXPECT_TRUE (music.getChildFile ("Music").isAChildOf (appleStart) || appleStart == music.getChildFile ("Music"));
    // Once the folder exists the chooser starts in it.
    ASSERT_TRUE (music.getChildFile ("Music").createDirectory());
    EXPECT_EQ (SettingsPanel::xmlStartFolder (false), music.getChildFile ("Music"));
    // The folder made for the check is removed again.
    music.getChildFile ("Music").deleteRecursively();
}

TEST_F (SettingsFixture, LibraryLinesFollowThePreferences)
{
    kvo::test::TempFolder dir ("lines");
    const auto rb = dir.file ("rekordbox.xml");
    const auto am = dir.file ("Library.xml");
    ASSERT_TRUE (rb.replaceWithText ("x") && am.replaceWithText ("x"));
    prefs().language = "en";
    ++lang::versionRef();

    struct Case
    {
        juce::String rekordboxXml, appleMusicXml;
        bool autoFind;
        juce::String rekordboxLine;
        juce::String appleMusicLine;
    };
    // The automatic search looks below the music folder; with nothing there it says where it looked.
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    ASSERT_TRUE (music.isAChildOf (home));
    // Writes the music folder relative to home with a "~/" prefix, e.g. "~/Music". Music must lie
    // under home, which the line above checks, so the relative path makes sense.
    const auto shortMusic = "~/" + music.getRelativePathFrom (home);
    // Deletes every candidate file, so the automatic search finds nothing in the table below.
    for (const auto& f : kvo::paths::appleMusicCandidates())
        f.deleteFile();
    const juce::String notFound = "Apple Music:  not found in " + shortMusic;
    // Nothing set, with the search on and then off; two existing files, named by their file names
    // only; a missing path, shown as not imported, which falls back to the search when it is on; a
    // directory and a relative path, both shown as not imported.
    const Case cases[] = {
        { {}, {}, true, "rekordbox:  not imported", notFound },
        { {}, {}, false, "rekordbox:  not imported", "Apple Music:  not imported" },
        { rb.getFullPathName(), am.getFullPathName(), false, "rekordbox:  rekordbox.xml", "Apple Music:  Library.xml" },
        { dir.file ("gone.xml").getFullPathName(), dir.file ("gone.xml").getFullPathName(), true, "rekordbox:  not imported", notFound },
        { dir.get().getFullPathName(), "relative/Library.xml", false, "rekordbox:  not imported", "Apple Music:  not imported" },
    };
    for (const auto& c : cases)
    {
        prefs().rekordboxXml = c.rekordboxXml;
        prefs().appleMusicXml = c.appleMusicXml;
        prefs().appleMusicAuto = c.autoFind;
        EXPECT_EQ (SettingsPanel::rekordboxLine(), c.rekordboxLine);
        EXPECT_EQ (SettingsPanel::appleMusicLine(), c.appleMusicLine);
    }

    // A library where the search finds one: the line names that file, in each language.
    const auto found = music.getChildFile ("iTunes/iTunes Library.xml");
    // A file at iTunes/iTunes Library.xml under the music folder, which the search finds.
    ASSERT_TRUE (found.getParentDirectory().createDirectory() && found.replaceWithText ("x"));
    prefs().rekordboxXml = {};
    prefs().appleMusicXml = {};
    prefs().appleMusicAuto = true;
    const juce::String where = shortMusic + "/iTunes/iTunes Library.xml";
    // Only the prefix changes with the language; the path after it stays the same.
    for (const auto& [language, line] : { std::pair{ "en", "Apple Music:  found in " }, std::pair{ "es", "Apple Music:  encontrada en " },
                                          std::pair{ "fr", "Apple Music:  trouvée dans " } })
    {
        prefs().language = language;
        EXPECT_EQ (SettingsPanel::appleMusicLine(), juce::String::fromUTF8 (line) + where);
    }
    prefs().language = "en";
    found.getParentDirectory().deleteRecursively();
    // With the file gone, the line shows the not-found text again.
    EXPECT_EQ (SettingsPanel::appleMusicLine(), notFound);
}

TEST_F (SettingsFixture, StemsStatusTurnsReadyWhenTheEnvironmentAppears)
{
    const auto python = StemManager::python();
    // Removes the folder two levels above the interpreter, so the check starts with no environment
    // at all.
    python.getParentDirectory().getParentDirectory().deleteRecursively();
    EXPECT_FALSE (SettingsPanel::stemsReady());
    // A folder of that name is not an interpreter.
    ASSERT_TRUE (python.createDirectory());
    EXPECT_FALSE (SettingsPanel::stemsReady());
    ASSERT_TRUE (python.deleteRecursively());
    // An executable-looking script now sits at the interpreter's path.
    ASSERT_TRUE (python.replaceWithText ("#!/bin/sh\nexit 0\n"));
    // An interpreter alone is what an install interrupted during pip leaves: not ready until
    // the installer's last step marks the environment finished.
    EXPECT_FALSE (SettingsPanel::stemsReady());
    // Writing the installed mark is what turns the status to ready.
    ASSERT_TRUE (StemManager::installedMark().replaceWithText ("demucs\n"));
    EXPECT_TRUE (SettingsPanel::stemsReady());
    python.getParentDirectory().getParentDirectory().deleteRecursively();
    // Once the environment folder is removed again, the status reports not ready.
    EXPECT_FALSE (SettingsPanel::stemsReady());
}
