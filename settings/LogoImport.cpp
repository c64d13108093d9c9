#include "settings/LogoImport.h"

#include "foundation/Logos.h"
#include "platform/SafeFile.h"
#include "tracks/StemManager.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstring>

namespace kvo::logoimport
{
namespace
{
std::atomic<juce::uint32> latest{ 0 }; // the last choice made
std::atomic<int> pending{ 0 };         // imports queued or running

/** Removes one entry of the logo folder without ever following a link. */
void removeEntry (const juce::File& entry)
{
    if (entry.isSymbolicLink() || !entry.isDirectory())
        entry.deleteFile();
    else
        entry.deleteRecursively (false);
}
/** False for a PNG file whose chunks do not all lie inside it up to IEND. The system's
    PNG library crashes on some damaged files instead of failing, so a cut-off PNG never
    reaches the decoder. Other formats pass through to the decoder's own checks. */
bool wholeIfPng (const juce::File& file)
{
    const auto stream = kvo::safefile::openRegular (file);
    if (stream == nullptr)
        return false;
    auto& in = *stream;
    const juce::uint8 signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    juce::uint8 head[8] = {};
    if (in.read (head, 8) != 8 || std::memcmp (head, signature, 8) != 0)
        return true;
    const auto size = in.getTotalLength();
    juce::int64 at = 8;
    while (at + 12 <= size)
    {
        in.setPosition (at);
        juce::uint8 chunk[8] = {};
        if (in.read (chunk, 8) != 8)
            return false;
        const juce::int64 length = ((juce::int64)chunk[0] << 24) | (chunk[1] << 16) | (chunk[2] << 8) | chunk[3];
        at += 12 + length;
        if (at > size)
            return false;
        if (std::memcmp (chunk + 4, "IEND", 4) == 0)
            return true;
    }
    return false;
}
} // namespace

Result importInto (const juce::File& dir, const juce::File& src, juce::int64 ms)
{
    Result result;
    // A pipe or device chosen as the image would block the copy for ever.
    if (src.getFullPathName().isEmpty() || !kvo::safefile::isRegularFile (src) || src.getSize() > maxBytes)
        return result;
    // A file standing where the folder must be is left alone: the import is refused.
    if (!dir.isDirectory() && !dir.createDirectory())
        return result;

    const auto extension = src.getFileExtension().toLowerCase();
    const auto temporary = dir.getChildFile (".import-" + juce::String (ms) + extension);
    removeEntry (temporary);
    juce::Image image;
    if (!src.copyFileTo (temporary) || !temporary.existsAsFile() || !wholeIfPng (temporary) ||
        !(image = theme::loadLogoFile (temporary)).isValid())
    {
        removeEntry (temporary);
        return result;
    }

    const auto logo = dir.getChildFile ("mylogo_" + juce::String (ms) + extension);
    for (const auto& entry : dir.findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                 juce::File::FollowSymlinks::no))
        if (entry != temporary)
            removeEntry (entry);
    if (!temporary.moveFileTo (logo))
    {
        removeEntry (temporary);
        return result;
    }
    result.ok = true;
    result.logo = logo;
    result.image = image;
    return result;
}

void importAsync (const juce::File& src, std::function<void (const Result&)> done)
{
    const auto ticket = ++latest;
    ++pending;
    theme::postLogoJob (
        [src, ticket, done = std::move (done)]() mutable
        {
            // A newer choice was made while this one waited: it wins.
            if (ticket == latest.load())
            {
                const auto dir = StemManager::baseDir().getChildFile ("Logo");
                auto result = importInto (dir, src, juce::Time::currentTimeMillis());
                juce::MessageManager::callAsync ([result, done = std::move (done)] { done (result); });
            }
            --pending;
        });
}

bool busy()
{
    return pending.load() > 0;
}
} // namespace kvo::logoimport
