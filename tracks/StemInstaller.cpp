// The stems installer that ships inside the program (tracks/install_stems.sh, embedded at
// build time) and the message that tells the DJ how to run it.
#include "tracks/StemManager.h"

#include "foundation/Texts.h"
#include "platform/SafeFile.h"

#include "karvelo/StemsInstaller.h"

namespace
{
// The installer is a few kilobytes; anything much larger at its place is not ours.
constexpr size_t maxInstallerBytes = 1024 * 1024;

/** A path as one word for a POSIX shell: in single quotes, each quote written as '\''. */
juce::String shellQuoted (const juce::String& path)
{
    return "'" + path.replace ("'", "'\\''") + "'";
}
} // namespace

juce::File StemManager::installer()
{
    return baseDir().getChildFile ("install_stems.sh");
}

bool StemManager::placeInstaller()
{
    const auto target = installer();
    // Something else of that name (a folder, a pipe) is the DJ's: left alone.
    if (target.exists() && !kvo::safefile::isRegularFile (target))
        return false;
    const auto shipped = juce::String::fromUTF8 (kvo::generated::stemsInstaller);
    juce::String present;
    const bool same = kvo::safefile::readText (target, maxInstallerBytes, present) == kvo::safefile::ReadStatus::ok
                      && present == shipped;
    if (!same && !kvo::safefile::writeText (target, shipped))
        return false;
    return target.setExecutePermission (true);
}

juce::String StemManager::missingText()
{
    return tr ("stemsMissing").replace ("%s", "bash " + shellQuoted (installer().getFullPathName()));
}
