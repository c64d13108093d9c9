#include "platform/Paths.h"

namespace kvo::paths
{
static juce::File configFolder()
{
    // JUCE resolves this to ~/.config on Linux; the XDG file is honoured by JUCE itself.
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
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
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile (appName);
}

juce::File userMusicFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory);
}

juce::File seratoFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("_Serato_");
}

juce::Array<juce::File> appleMusicCandidates()
{
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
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
