#include "foundation/Prefs.h"

#include "foundation/Numbers.h"
#include "foundation/SafeXml.h"
#include "foundation/Texts.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"

namespace
{
// One row per settings key, in declaration order except that fourDecks comes last,
// which is the order both reading and saving use.
struct Field
{
    const char* key;
    bool Prefs::*flag;
    int Prefs::*number;
    juce::String Prefs::*text;
};

constexpr Field flagField (const char* key, bool Prefs::*m) { return { key, m, nullptr, nullptr }; }
constexpr Field intField (const char* key, int Prefs::*m) { return { key, nullptr, m, nullptr }; }
constexpr Field textField (const char* key, juce::String Prefs::*m) { return { key, nullptr, nullptr, m }; }

const Field fields[] = {
    flagField ("lockPlayingDeck", &Prefs::lockPlayingDeck),
    flagField ("hotCuesEnabled", &Prefs::hotCuesEnabled),
    flagField ("endWarning", &Prefs::endWarning),
    flagField ("noNeedleWhilePlaying2", &Prefs::noNeedleWhilePlaying2),
    flagField ("showBeatJump", &Prefs::showBeatJump),
    flagField ("sortCuesByTime", &Prefs::sortCuesByTime),
    flagField ("quantize", &Prefs::quantize),
    intField ("beatJumpBeats", &Prefs::beatJumpBeats),
    flagField ("loadPlayFromStart", &Prefs::loadPlayFromStart),
    flagField ("loadPlayFromFirstCue", &Prefs::loadPlayFromFirstCue),
    flagField ("keepSyncOnLoad", &Prefs::keepSyncOnLoad),
    intField ("platterRpm", &Prefs::platterRpm),
    intField ("syncMode", &Prefs::syncMode),
    intField ("recBits", &Prefs::recBits),
    flagField ("recAiff", &Prefs::recAiff),
    flagField ("readSerato", &Prefs::readSerato),
    intField ("libraryFont", &Prefs::libraryFont),
    intField ("skin", &Prefs::skin),
    flagField ("showVideoScreen", &Prefs::showVideoScreen),
    flagField ("visualsWhenNoVideo", &Prefs::visualsWhenNoVideo),
    textField ("language", &Prefs::language),
    textField ("customLogo", &Prefs::customLogo),
    intField ("visualsLogo", &Prefs::visualsLogo),
    intField ("videoTransition", &Prefs::videoTransition),
    intField ("videoAutoBeats", &Prefs::videoAutoBeats),
    intField ("videoCodec", &Prefs::videoCodec),
    intField ("videoRes", &Prefs::videoRes),
    intField ("videoFps", &Prefs::videoFps),
    flagField ("recordVideo", &Prefs::recordVideo),
    flagField ("bigScreenMonitors", &Prefs::bigScreenMonitors),
    flagField ("verticalWaves", &Prefs::verticalWaves),
    textField ("myFx", &Prefs::myFx),
    flagField ("harmonicHighlight", &Prefs::harmonicHighlight),
    intField ("automixBeats", &Prefs::automixBeats),
    intField ("micInput", &Prefs::micInput),
    textField ("rekordboxXml", &Prefs::rekordboxXml),
    textField ("appleMusicXml", &Prefs::appleMusicXml),
    flagField ("appleMusicAuto", &Prefs::appleMusicAuto),
    intField ("brightness", &Prefs::brightness),
    textField ("midiMap", &Prefs::midiMap),
    flagField ("midiTempoInvert", &Prefs::midiTempoInvert),
    flagField ("fourDecks", &Prefs::fourDecks),
};
static_assert (std::size (fields) == 42);
} // namespace

Prefs::Prefs() = default;
Prefs::~Prefs() = default;

int Prefs::leadingInt (const juce::String& text)
{
    // Saturating, so a damaged file with a huge number reads as the nearest int
    // instead of overflowing.
    return kvo::num::saturatingInt (text);
}

void Prefs::load (const juce::PropertiesFile& file)
{
    for (const auto& f : fields)
    {
        if (! file.containsKey (f.key))
            continue;
        const auto stored = file.getValue (f.key);
        if (f.flag != nullptr)
            this->*f.flag = leadingInt (stored) != 0;
        else if (f.number != nullptr)
            this->*f.number = leadingInt (stored);
        else
            this->*f.text = stored;
    }

    brightness = juce::jlimit (0, 4, brightness);
    if (visualsLogo == 0)
        visualsLogo = 1;
    libraryFont = juce::jlimit (11, 17, libraryFont);
    if (platterRpm != 45)
        platterRpm = 33;

    // Everything that caches translated texts re-applies them once the language is known.
    ++lang::versionRef();
}

namespace
{
// The settings document as JUCE's own XML format writes it: one VALUE per key, a value
// that is itself an XML element (the audio device's state) nested as that element.
juce::String settingsText (juce::PropertiesFile& file)
{
    juce::XmlElement doc ("PROPERTIES");
    const auto& props = file.getAllProperties();
    for (int i = 0; i < props.size(); ++i)
    {
        auto* e = doc.createNewChildElement ("VALUE");
        e->setAttribute ("name", props.getAllKeys()[i]);
        const auto& value = props.getAllValues()[i];
        if (auto child = value.trimStart().startsWithChar ('<') ? kvo::xml::parse (value) : nullptr)
            e->addChildElement (child.release());
        else
            e->setAttribute ("val", value);
    }
    return doc.toString();
}
} // namespace

bool Prefs::saveFile (juce::PropertiesFile& file)
{
    // Settings that could not be opened safely have no file of their own: name the usual one.
    const auto named = file.getFile() == juce::File() ? kvo::paths::settingsFile() : file.getFile();
    // A failed save is tried again even when nothing changed since.
    if (! file.needsToBeSaved() && ! kvo::safefile::lastSaveFailed (named))
        return true;
    if (file.getFile() == juce::File())
        return kvo::safefile::saveOutcome (named, false);
    kvo::safefile::saveLater (named, settingsText (file));
    file.setNeedsToBeSaved (false);
    return true;
}

bool Prefs::save (juce::PropertiesFile& file) const
{
    for (const auto& f : fields)
    {
        if (f.flag != nullptr)
            file.setValue (f.key, this->*f.flag);
        else if (f.number != nullptr)
            file.setValue (f.key, this->*f.number);
        else
            file.setValue (f.key, this->*f.text);
    }
    return saveFile (file);
}

std::unique_ptr<juce::PropertiesFile> Prefs::openSettingsFile()
{
    return openSettingsFile (kvo::paths::settingsFile());
}

std::unique_ptr<juce::PropertiesFile> Prefs::openSettingsFile (const juce::File& file)
{
    // JUCE would parse the file with its entity-expanding reader and, failing that, try
    // its binary format; only a document our own loader accepts reaches it.
    // A named pipe or a device there (parseFile reads regular files only) goes aside like
    // a damaged file; one that cannot be moved is never handed to JUCE, whose reader would
    // block on it: the preferences then start from their defaults and are not saved.
    // JUCE reads the file itself, past readBytes: a save of it still queued (a window
    // closed just before) is let reach the disk first. Only starts ever wait here.
    if (kvo::safefile::savePending (file))
        kvo::safefile::waitForSaves (5000);
    auto settings = file;
    if (file.exists())
    {
        kvo::xml::Limits limits;
        limits.maxBytes = 16 * 1024 * 1024;
        auto root = kvo::xml::parseFile (file, limits);
        if (root == nullptr || ! root->hasTagName ("PROPERTIES"))
            kvo::safefile::keepAside (file);
        if (file.exists() && ! file.isDirectory() && ! kvo::safefile::isRegularFile (file))
            settings = juce::File();
    }

    juce::PropertiesFile::Options options;
    options.applicationName = kvo::paths::appName;
    options.filenameSuffix = ".settings";
    options.folderName = {};
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    // Never saved by JUCE itself (its writes would wait for the disk on the message
    // thread): every change goes through saveFile.
    options.millisecondsBeforeSaving = -1;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return std::make_unique<juce::PropertiesFile> (settings, options);
}

Prefs& prefs()
{
    static Prefs record;
    return record;
}
