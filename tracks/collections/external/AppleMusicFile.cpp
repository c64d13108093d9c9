#include "tracks/collections/external/ExternalLibrary.h"

#include "platform/Paths.h"

namespace kvo::ext
{
juce::File chooseAppleMusicFile (const juce::String& preferred, bool autoFind)
{
    if (juce::File::isAbsolutePath (preferred) && juce::File (preferred).existsAsFile())
        return juce::File (preferred);
    if (autoFind)
        for (const auto& candidate : kvo::paths::appleMusicCandidates())
            if (candidate.existsAsFile())
                return candidate;
    return {};
}
} // namespace kvo::ext
