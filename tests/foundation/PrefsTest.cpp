/*
 * Checks how Prefs reads a settings file of VALUE elements, clamping or replacing bad values key
 * by key and keeping defaults for absent keys. It also checks that saving writes every key, leaves
 * keys it does not own in the file, and sets a damaged or special file aside under the name plus
 * ".bad" before starting a fresh one. Files are opened with Prefs::openSettingsFile and read with
 * load. Saves reach the disk through kvo::safefile, so tests that read the file back first wait
 * with waitForSaves.
 */
#include "engine/FxRegistry.h"
#include "foundation/Prefs.h"
#include "foundation/Texts.h"
#include "platform/Paths.h"
#include "support/TestHome.h"

#include "platform/SafeFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>

namespace
{
juce::String settingsXml (const juce::String& values)
{
    // Wraps VALUE lines in the PROPERTIES root; the damaged-file cases show that another root
    // element is refused.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n" + values + "</PROPERTIES>\n";
}

juce::String value (const juce::String& key, const juce::String& val)
{
    // Key and value are pasted in unescaped, so callers must pass no quotes or markup characters.
    return "  <VALUE name=\"" + key + "\" val=\"" + val + "\"/>\n";
}

// Reads a settings file holding these values into a fresh record.
std::unique_ptr<Prefs> readBack (const juce::File& file)
{
    // The opened settings live only until load returns; the Prefs record keeps its own copies of
    // the values.
    auto props = Prefs::openSettingsFile (file);
    auto p = std::make_unique<Prefs>();
    p->load (*props);
    return p;
}
} // namespace

TEST (Prefs, ReadingRulesClampAndConvert)
{
    struct Case
    {
        const char* key;
        const char* stored;
        std::function<int (const Prefs&)> read;
        int expected;
    };
    // Each reader turns one field into an int so that all cases share one table; lockPlayingDeck
    // is a bool cast to 0 or 1.
    const auto rpm = [] (const Prefs& p) { return p.platterRpm; };
    const auto bright = [] (const Prefs& p) { return p.brightness; };
    const auto font = [] (const Prefs& p) { return p.libraryFont; };
    const auto logo = [] (const Prefs& p) { return p.visualsLogo; };
    const auto lock = [] (const Prefs& p) { return (int) p.lockPlayingDeck; };
    const auto jump = [] (const Prefs& p) { return p.beatJumpBeats; };
    // platterRpm falls back to 33 for both 78 and 0, brightness is held to 0..4, libraryFont to
    // 11..17, and visualsLogo 0 becomes 1; the text "true" reads as 0 for lockPlayingDeck;
    // beatJumpBeats takes a leading number after spaces and gives 0 when the text starts with
    // none.
    const Case cases[] = {
        { "platterRpm", "78", rpm, 33 },      { "platterRpm", "0", rpm, 33 },       { "platterRpm", "45", rpm, 45 },
        { "brightness", "9", bright, 4 },     { "brightness", "-3", bright, 0 },    { "brightness", "2", bright, 2 },
        { "libraryFont", "5", font, 11 },     { "libraryFont", "40", font, 17 },    { "libraryFont", "15", font, 15 },
        { "visualsLogo", "0", logo, 1 },      { "visualsLogo", "2", logo, 2 },      { "visualsLogo", "7", logo, 7 },
        { "lockPlayingDeck", "true", lock, 0 }, { "lockPlayingDeck", "1", lock, 1 }, { "lockPlayingDeck", "0", lock, 0 },
        { "beatJumpBeats", " 16beats", jump, 16 }, { "beatJumpBeats", "x8", jump, 0 }, { "beatJumpBeats", "-2", jump, -2 },
        // A damaged number saturates instead of overflowing.
        { "beatJumpBeats", "99999999999999999999", jump, INT_MAX },
        { "beatJumpBeats", "-99999999999999999999", jump, INT_MIN },
    };

    // One file name is rewritten for each case, so no key carries over from the case before.
    kvo::test::TempFolder dir;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.key) + "=" + c.stored);
        auto file = dir.file ("case.settings");
        ASSERT_TRUE (file.replaceWithText (settingsXml (value (c.key, c.stored))));
        EXPECT_EQ (c.read (*readBack (file)), c.expected);
    }
}

TEST (Prefs, AbsentKeysKeepDefaultsAndEmptyTextsStay)
{
    kvo::test::TempFolder dir;
    auto file = dir.file ("a.settings");
    // Only language is stored; myFx and hotCuesEnabled must come out as a default-constructed
    // Prefs has them.
    ASSERT_TRUE (file.replaceWithText (settingsXml (value ("language", "fr"))));
    auto p = readBack (file);
    EXPECT_EQ (p->myFx, Prefs().myFx);
    EXPECT_EQ (p->language, "fr");
    EXPECT_TRUE (p->hotCuesEnabled);

    // A key stored with an empty value stays empty and does not fall back to the default effect
    // list.
    ASSERT_TRUE (file.replaceWithText (settingsXml (value ("myFx", ""))));
    EXPECT_EQ (readBack (file)->myFx, "");
}

TEST (Prefs, DefaultEffectMenuNamesRegistryEffects)
{
    Prefs p;
    // The default myFx text resolves through the effect registry to ten entries, with echo first
    // and backspin last.
    const auto menu = kvo::fx::mine (p.myFx);
    ASSERT_EQ (menu.size(), 10u);
    EXPECT_STREQ (menu.front()->id, "echo");
    EXPECT_STREQ (menu.back()->id, "backspin");
}

TEST (Prefs, SaveAndLoadRoundTrip)
{
    kvo::test::TempFolder dir;
    auto file = dir.file ("round.settings");
    {
        Prefs p;
        p.lockPlayingDeck = false;
        p.beatJumpBeats = 32;
        p.platterRpm = 45;
        p.language = "en";
        // A path holding quotes, <, & and a UTF-8 letter, and a midiMap holding a newline, must
        // come back unchanged through the XML escaping.
        p.customLogo = juce::CharPointer_UTF8 ("/tmp/Logo \"\xc3\xb1\" <&>.png");
        p.myFx = "delay,reverb";
        p.brightness = 3;
        p.midiMap = "line one\nline two";
        p.fourDecks = true;
        p.midiTempoInvert = true;
        auto props = Prefs::openSettingsFile (file);
        // props is released at the end of this block, before the wait below.
        p.save (*props);
    }
    // Waits up to 60000 ms; the test stops here rather than reading a file the writer has not
    // finished.
    ASSERT_TRUE (kvo::safefile::waitForSaves (60000)); // the save writer puts it on the disk
    ASSERT_TRUE (file.existsAsFile());
    auto q = readBack (file);
    EXPECT_FALSE (q->lockPlayingDeck);
    EXPECT_EQ (q->beatJumpBeats, 32);
    EXPECT_EQ (q->platterRpm, 45);
    EXPECT_EQ (q->language, "en");
    EXPECT_EQ (q->customLogo, juce::String (juce::CharPointer_UTF8 ("/tmp/Logo \"\xc3\xb1\" <&>.png")));
    EXPECT_EQ (q->myFx, "delay,reverb");
    EXPECT_EQ (q->brightness, 3);
    EXPECT_EQ (q->midiMap, "line one\nline two");
    EXPECT_TRUE (q->fourDecks);
    EXPECT_TRUE (q->midiTempoInvert);

    // 42 keys, booleans as 1/0, fourDecks written after midiTempoInvert.
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    // Every key is written, changed or not, so a record holding defaults also gives 42 children,
    // as the damaged-file test checks.
    EXPECT_EQ (xml->getNumChildElements(), 42);
    EXPECT_EQ (xml->getChildElement (40)->getStringAttribute ("name"), "midiTempoInvert");
    EXPECT_EQ (xml->getChildElement (41)->getStringAttribute ("name"), "fourDecks");
    EXPECT_EQ (xml->getChildElement (41)->getStringAttribute ("val"), "1");
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("val"), "0");
}

TEST (Prefs, OtherKeysOfTheFileSurviveASave)
{
    kvo::test::TempFolder dir;
    auto file = dir.file ("keep.settings");
    // Two keys that Prefs does not own; save must merge into the opened properties and not replace
    // them.
    ASSERT_TRUE (file.replaceWithText (settingsXml (value ("libraryFolder", "/music") + value ("samplerShown", "1"))));
    auto props = Prefs::openSettingsFile (file);
    Prefs().save (*props);
    // The first settings object is released before the file is opened a second time.
    props.reset();
    auto again = Prefs::openSettingsFile (file);
    EXPECT_EQ (again->getValue ("libraryFolder"), "/music");
    EXPECT_TRUE (again->getBoolValue ("samplerShown"));
}

TEST (Prefs, DamagedOrForeignFileIsKeptAsideAndDefaultsUsed)
{
    // Not XML, a foreign root, an unclosed root, and a document type declaring an entity: each
    // file is refused whole, so brightness reads 0 and not the 3 the file holds.
    const char* damaged[] = {
        "not xml at all",
        "<?xml version=\"1.0\"?><SETTINGS><VALUE name=\"brightness\" val=\"3\"/></SETTINGS>",
        "<PROPERTIES><VALUE name=\"brightness\" val=\"3\"/>",
        "<!DOCTYPE p [<!ENTITY a \"3\">]><PROPERTIES><VALUE name=\"brightness\" val=\"&a;\"/></PROPERTIES>",
    };
    kvo::test::TempFolder dir;
    for (const auto* text : damaged)
    {
        SCOPED_TRACE (text);
        auto file = dir.file ("bad.settings");
        // The refused text must appear here unchanged; the file is deleted first so an earlier
        // case cannot pass the check.
        auto aside = dir.file ("bad.settings.bad");
        aside.deleteFile();
        ASSERT_TRUE (file.replaceWithText (text));
        auto props = Prefs::openSettingsFile (file);
        Prefs p;
        p.load (*props);
        EXPECT_EQ (p.brightness, 0);
        EXPECT_TRUE (aside.existsAsFile());
        EXPECT_EQ (aside.loadFileAsString(), text);

        // The next save starts a clean file with every key.
        p.save (*props);
        ASSERT_TRUE (kvo::safefile::waitForSaves (60000));
        auto xml = juce::parseXML (file);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getNumChildElements(), 42);
    }
}

TEST (Prefs, SpecialFilesInPlaceOfTheSettingsAreSetAsideWithoutBlocking)
{
    // JUCE's own reader would wait on a pipe for ever: the window never appeared.
    kvo::test::TempFolder dir;
    const auto file = dir.file ("special.settings");
    const auto aside = dir.file ("special.settings.bad");
    // A named pipe and a symbolic link to /dev/zero: neither is a regular file, and /dev/zero
    // never ends.
    const std::function<bool()> makers[] = {
        [&] { return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0; },
        [&] { return juce::File ("/dev/zero").createSymbolicLink (file, true); },
    };
    for (const auto& make : makers)
    {
        // Both names are cleared so each maker starts from nothing; mkfifo fails when the name
        // already exists.
        file.deleteFile();
        aside.deleteFile();
        ASSERT_TRUE (make());
        auto props = Prefs::openSettingsFile (file);
        Prefs p;
        p.load (*props);
        EXPECT_EQ (p.brightness, 0);
        // exists, not existsAsFile, because what is set aside need not be a regular file.
        EXPECT_TRUE (aside.exists());
        p.brightness = 2;
        EXPECT_TRUE (p.save (*props));
        ASSERT_TRUE (kvo::safefile::waitForSaves (60000));
        // After the save the name holds a regular file again, no longer the pipe or link, and that
        // file holds the brightness key.
        ASSERT_TRUE (kvo::safefile::isRegularFile (file));
        EXPECT_TRUE (file.loadFileAsString().contains ("brightness"));
    }
}

TEST (Prefs, DefaultLocationAndVersionCounter)
{
    // Read before the load and the save; one load-and-save cycle through the default file must
    // raise it by exactly one.
    const int before = lang::versionRef();
    {
        auto props = Prefs::openSettingsFile();
        // With no argument the settings come from kvo::paths::settingsFile, which lies under
        // .config in the test home folder.
        EXPECT_EQ (props->getFile(), kvo::paths::settingsFile());
        Prefs p;
        p.load (*props);
        p.save (*props);
    }
    ASSERT_TRUE (kvo::safefile::waitForSaves (60000));
    EXPECT_EQ (lang::versionRef(), before + 1);
    EXPECT_TRUE (kvo::paths::settingsFile().existsAsFile());
    EXPECT_EQ (kvo::paths::settingsFile().getFullPathName(),
               kvo::test::homeFolder().getChildFile (".config/ZI KARVELO.settings").getFullPathName());
    // Deleted so that later tests using the same home start without it.
    kvo::paths::settingsFile().deleteFile();
}
