#include "tracks/collections/external/ExternalLibrary.h"

#include "platform/Paths.h"
#include "platform/SafeFile.h"

namespace kvo::ext
{
juce::File chooseAppleMusicFile (const juce::String& preferred, bool autoFind)
{
    // A named pipe or a device is no library file: it is passed over like a folder.
    if (juce::File::isAbsolutePath (preferred) && kvo::safefile::isRegularFile (juce::File (preferred)))
        return juce::File (preferred);
    if (autoFind)
        for (const auto& candidate : kvo::paths::appleMusicCandidates())
            if (kvo::safefile::isRegularFile (candidate))
                return candidate;
    return {};
}
} // namespace kvo::ext
