/*
 * Checks the language table and its lookup. The rows must match an independent key list in order,
 * and each row's Spanish, English and French texts must be non-empty, valid UTF-8 and carry the
 * same number of %s and %n placeholders. tr follows the shared prefs().language, picks a
 * translation only for an exact code and falls back to Spanish otherwise. The version counter may
 * only grow, and every character of every text, plus fixed symbols and emoji, needs a glyph in the
 * application font.
 */
#include "foundation/LookAndFeel.h"
#include "foundation/Prefs.h"
#include "foundation/Texts.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// The keys in their required order, kept here independently of the table.
const char* const expectedKeys[] = {
"play", "pause", "load", "keylock", "stems", "vocal", "melody", "bass", 
"drums", "loading", "dropHere", "folderBtn", "crateBtn", "search", "analyse", "stopAnalyse", 
"colSong", "colArtist", "colKey", "colAlbum", "colLen", "colGenre", "all", "history", 
"unanalysed", "hdrFolder", "hdrMyCrates", "hdrSerato", "hdrDrives", "songs", "notAnalysed", "analysing", 
"of", "separating", "dragHint", "noLibrary", "aSelected", "aList", "aAll", "sSelected", 
"sList", "settings", "tabDJ", "tabAudio", "tabLibrary", "tabSkin", "tabVideo", "version", 
"language", "exitQ", "yes", "no", "deckPlaying", "recording", "deckBusy", "eject", 
"ejectBusy", "driveGone", "newCrate", "newSubCrate", "rename", "duplicate", "moveUp", "moveDown", 
"delete", "deleteCrateQ", "crateName", "removeFromCrate", "cancel", "stemsMissing", "brightness", "brightNormal", 
"midiLearnHdr", "midiLearnHelp", "midiTouch", "midiReset", "midiInvertTempo", "wizButton", "openProfiles", "wizTitle", 
"wizSkip", "wizBack", "wizSave", "wizDone", "wizControls", "deckLeft", "deckRight", "mixerSec", 
"wizPress", "wizMove", "wizTouch", "wizTurn", "wizHintButton", "wizHintKnob", "wizHintTouch", "wizHintTurn", 
"wizNewCtrl", "wizSendQ", "profileOk", "profileDl", "autoFolderTip", "autoFolderOn", "browseFolders", "browseSongs", 
"fourDecks", "tooLong", "stemsTooLong", "video", "visuals", "off", "videoShort", "visualsShort", "offShort", "lockPlaying", "enableCues", 
"endWarn", "noNeedle", "showJump", "sortCues", "quantize", "jumpSize", "onLoad", "playStart", 
"playFirstCue", "keepSync", "controlPrefs", "platterSpeed", "syncModeHdr", "syncOff", "syncSimple", "syncSmart", 
"recordingHdr", "libraryHdr", "readSerato", "fontSize", "musicFolder", "choose", "skinHdr", "skinClassic", 
"videoHdr", "showScreen", "visualsNoVideo", "openBig", "stemsHdr", "stemsReady", "removedFromVol", "recordingTo", 
"couldNotRec", "recLost", "recDiskFailed", "recTooSlow", "recRateChanged", "recSkipped", "recDeviceLost", "openFile", "musicFolderQ", "cueRename", "jump", "setHere", "colour", "tabFx", 
"fxHdr", "fxAvailable", "fxMine", "fxAdd", "fxRemove", "fxReset", "fxHelp", "displayHdr", 
"vertWaves", "harmonicHi", "keyUp", "keyDown", "keyReset", "keyUnknown", "prepare", "addToPrepare", "revealFiles", 
"removeFromPrepare", "clearPrepare", "automixTip", "automixEmpty", "automixDone", "exportHistory", "historyFolder", "historyEmpty", 
"loadSample", "clearSample", "noMicInput", "otherLibsHdr", "importRb", "importAm", "notImported", "autoFoundAt", "autoNotFoundIn", 
"amAuto", "otherLibsHelp", "trFade", "trCut", "trWipe", "trPush", "trZoom", "trIris", 
"trFlash", "trPixel", "tabMidi", "midiHdr", "monitorsAB", "recVideoHdr", "recVideo", "loadImage", 
"skinMine", "visualsLogo", "controlName", "listen", "stopListen", "clear", "saveCapture", "noMidi", 
"descr", "pressed", "released", "knob", "jog", "tipSlip", "tipRev", "tipCensor", 
"tipGrid", "tipGridSet", "recoverQ", "recovered", "logoRefused", "saveFailed", "dataUnsaved", "keptAside", "analysisFailed", };

// Saves prefs().language on construction and writes it back in the destructor, so each case leaves
// the shared preference as it found it, even when a failed ASSERT ends the test early.
struct LanguageScope
{
    explicit LanguageScope (const juce::String& language) : saved (prefs().language) { prefs().language = language; }
    ~LanguageScope() { prefs().language = saved; }
    juce::String saved;
};

// Decodes the bytes explicitly as UTF-8 because the table texts hold accented characters that the
// plain const char* constructor would not decode.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

// Overlapping matches count too, since each search restarts one past the last hit. For example,
// count("%s and %s", "%s") finds 0, then 7, then nothing, giving 2.
int count (const juce::String& text, const char* what)
{
    int n = 0;
    for (int i = text.indexOf (what); i >= 0; i = text.indexOf (i + 1, what))
        ++n;
    return n;
}
} // namespace

TEST (Texts, TableHoldsTheKeysInOrderWithThreeTexts)
{
    const auto& rows = lang::rows();
    // The size is checked against the independent list and against the literal 236. A key added to
    // both the table and the list still fails until the literal is updated as well.
    ASSERT_EQ (rows.size(), std::size (expectedKeys));
    ASSERT_EQ (rows.size(), 236u);
    EXPECT_EQ (lang::table().size(), 236u);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& [key, entry] = rows[i];
        SCOPED_TRACE (key);
        EXPECT_STREQ (key, expectedKeys[i]);
        const juce::String texts[] = { utf8 (entry.es), utf8 (entry.en), utf8 (entry.fr) };
        for (const auto& t : texts)
        {
            EXPECT_TRUE (t.trim().isNotEmpty());
            EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (t.toRawUTF8(), 100000));
            // Placeholders line up in every language.
            EXPECT_EQ (count (t, "%s"), count (texts[0], "%s"));
            EXPECT_EQ (count (t, "%n"), count (texts[0], "%n"));
        }
    }
}

TEST (Texts, LookupFollowsTheLanguageWithSpanishFallback)
{
    struct Case
    {
        const char* language;
        const char* expected;
    };
    // Only the exact lowercase codes en and fr pick a translation. Empty, unknown and upper-case
    // codes all get the Spanish text.
    const Case cases[] = {
        { "en", "The deck is playing. Stop it before loading another track." },
        { "fr", "La platine joue. Arrête-la avant de charger un autre morceau." },
        { "es", "El deck está sonando. Páralo antes de cargar otro tema." },
        { "", "El deck está sonando. Páralo antes de cargar otro tema." },
        { "de", "El deck está sonando. Páralo antes de cargar otro tema." },
        { "EN", "El deck está sonando. Páralo antes de cargar otro tema." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.language);
        LanguageScope scope (c.language);
        EXPECT_EQ (tr ("deckBusy"), utf8 (c.expected));
        // An unknown key comes back as the key itself, and an empty key as an empty string,
        // whatever the language.
        EXPECT_EQ (tr ("noSuchKey"), "noSuchKey");
        EXPECT_EQ (tr (""), "");
    }

    LanguageScope en ("en");
    EXPECT_EQ (tr ("profileOk").replace ("%s", "GRV6 Pro"), "Profile loaded: GRV6 Pro");
    // profileDl embeds lang::profileHost in its text and leaves %s for the caller to fill.
    EXPECT_EQ (tr ("profileDl"), juce::String ("Profile downloaded from ") + lang::profileHost + ": %s");
}

TEST (Texts, VersionCounterOnlyGrows)
{
    int& v = lang::versionRef();
    EXPECT_GE (v, 1);
    EXPECT_EQ (&v, &lang::versionRef());
    const int before = v;
    // The bump is left in place. Because the counter only ever grows, nothing reads a fixed value
    // from it.
    ++lang::versionRef();
    EXPECT_EQ (lang::versionRef(), before + 1);
}

TEST (Texts, EveryCharacterHasAGlyphInTheApplicationFont)
{
    juce::String all;
    for (const auto& [key, entry] : lang::rows())
        all << utf8 (entry.es) << utf8 (entry.en) << utf8 (entry.fr);
    // Symbols of fixed labels and buttons, and the crate-name emoji.
    all << utf8 ("▶◀↻⤢●■♯♭✓▼▲⇄→←—–−×·…¿¡ÁÉÍÓÚáéíóúñÑçàâêîôûèëïü°±≈")
        << utf8 ("🔥🇫🇷🎉💃🎤🥂❤🌴💍👑⚡🎧🍾🌙🌍🇪🇸");

    // A sorted set gathers each glyphless code point once and skips spaces, so the failure message
    // lists every missing character with its U+ hex code.
    std::set<juce::juce_wchar> missing;
    for (auto p = all.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c != ' ' && ! theme::hasGlyph (c))
            missing.insert (c);
    }
    juce::String list;
    for (auto c : missing)
        list << juce::String::charToString (c) << " U+" << juce::String::toHexString ((int) c) << "  ";
    EXPECT_TRUE (missing.empty()) << list;
}
