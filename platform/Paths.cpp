#include "platform/Paths.h"

#include "platform/SafeFile.h"

namespace kvo::paths
{
juce::File homeFolder()
{
    // JUCE takes HOME (or the password database): no file is read.
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

juce::File xdgFolder (const juce::String& key, const juce::String& fallback, const juce::File& home)
{
    // ~/.config/user-dirs.dirs holds lines such as XDG_MUSIC_DIR="$HOME/Music". It is read
    // only when it is a regular file: a named pipe or a device there must not hang the start.
    juce::String text;
    if (kvo::safefile::readText (home.getChildFile (".config/user-dirs.dirs"), 64 * 1024, text) == kvo::safefile::ReadStatus::ok)
    {
        for (const auto& raw : juce::StringArray::fromLines (text))
        {
            const auto line = raw.trimStart();
            if (!line.startsWith (key))
                continue;
            const auto value = line.replace ("$HOME", home.getFullPathName()).fromFirstOccurrenceOf ("=", false, false).trim().unquoted();
            if (!juce::File::isAbsolutePath (value))
                continue;
            const juce::File folder (value);
            if (folder.isDirectory())
                return folder;
        }
    }
    return home.getChildFile (fallback);
}

static juce::File configFolder()
{
    // Asked for every save and every stems check: no file is read for it.
    return homeFolder().getChildFile (".config");
}

juce::File settingsFile()
{
    return configFolder().getChildFile (juce::String (appName) + ".settings");
}

juce::File dataFolder()
{
    return configFolder().getChildFile (appName);
}

juce::File dataFile (const juce::String& name)
{
    return dataFolder().getChildFile (name);
}

juce::File musicFolder()
{
    return userMusicFolder().getChildFile (appName);
}

juce::File userMusicFolder()
{
    return xdgFolder ("XDG_MUSIC_DIR", "Music");
}

juce::File userDocumentsFolder()
{
    return xdgFolder ("XDG_DOCUMENTS_DIR", "Documents");
}

juce::File userPicturesFolder()
{
    return xdgFolder ("XDG_PICTURES_DIR", "Pictures");
}

juce::File seratoFolder()
{
    return userMusicFolder().getChildFile ("_Serato_");
}

juce::Array<juce::File> appleMusicCandidates()
{
    const auto music = userMusicFolder();
    juce::Array<juce::File> files;
    for (auto* name : { "Music/Library.xml", "Music/Music Library.xml", "iTunes/iTunes Music Library.xml",
                        "iTunes/iTunes Library.xml" })
        files.add (music.getChildFile (name));
    return files;
}

juce::File instanceLockFile()
{
    return dataFile ("instance.lock");
}

juce::File powerSupplyFolder()
{
    return juce::File ("/sys/class/power_supply");
}

juce::Array<juce::File> driveParents()
{
    const auto user = juce::SystemStats::getLogonName();
    if (user.isEmpty() || user.containsAnyOf ("/\\") || user == "." || user == "..")
        return {};
    return { juce::File ("/media").getChildFile (user), juce::File ("/run/media").getChildFile (user) };
}

// The mount table and drives(): PathsDrives.cpp.
} // namespace kvo::paths
