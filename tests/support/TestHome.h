#pragma once

#include <juce_core/juce_core.h>

namespace kvo::test
{
/** The temporary HOME of this test run (set by the test main before JUCE starts). */
juce::File& homeFolder();

/** Points HOME at a new folder under /tmp named after the prefix and drops XDG_CONFIG_HOME
    and XDG_MUSIC_DIR, so that JUCE resolves every folder from HOME alone; the folder
    becomes homeFolder(). False when it could not be made. Call before JUCE starts. */
bool useTemporaryHome (const char* prefix);

/** A fresh, empty folder inside the temporary HOME, removed when this object goes. */
class TempFolder
{
public:
    explicit TempFolder (const juce::String& prefix = "tmp");
    ~TempFolder();
    const juce::File& get() const { return folder; }
    juce::File file (const juce::String& relativePath) const { return folder.getChildFile (relativePath); }

private:
    juce::File folder;
};
} // namespace kvo::test
