#pragma once

#include <juce_core/juce_core.h>

namespace kvo::test
{
/** The temporary HOME of this test run (set by the test main before JUCE starts). */
juce::File& homeFolder();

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
