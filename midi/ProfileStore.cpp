#include "midi/ProfileStore.h"

#include "foundation/Json.h"
#include "platform/SafeFile.h"

#include <algorithm>
#include <filesystem>

namespace ctl
{
namespace
{
// Only plain files are read: a FIFO or device named *.json would block the message thread.
bool readableProfileFile (const juce::File& f)
{
    std::error_code error;
    return std::filesystem::is_regular_file (f.getFullPathName().toStdString(), error) && f.getSize() <= maxFileBytes;
}

bool isJson (const juce::File& f)
{
    juce::var unused;
    return readableProfileFile (f) && kvo::json::parse (f.loadFileAsString(), unused);
}
} // namespace

ProfileStore::ProfileStore() { reload(); }

void ProfileStore::reload()
{
    profiles.clear();
    auto files = folder().findChildFiles (juce::File::findFiles, false, "*");
    // Wildcards are case-sensitive here; a profile copied from another system may say ".JSON".
    files.removeIf ([] (const juce::File& f) { return ! f.getFileExtension().equalsIgnoreCase (".json"); });
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b) { return a.getFileName().compare (b.getFileName()) < 0; });
    for (const auto& f : files)
    {
        if (! readableProfileFile (f))
            continue;
        Profile p;
        if (fromJson (f.loadFileAsString(), p))
            profiles.push_back (std::move (p));
    }
}

juce::File ProfileStore::save (const Profile& profile)
{
    const auto target = folder().getChildFile (fileNameFor (profile.device));
    if (target.exists() && ! isJson (target))
        kvo::safefile::keepAside (target);
    const bool written = kvo::safefile::writeText (target, toJson (profile));
    reload();
    return written ? target : juce::File();
}

const Profile* ProfileStore::find (const juce::String& port) const
{
    for (const auto& p : profiles)
        if (matches (p, port))
            return &p;
    return nullptr;
}
} // namespace ctl
