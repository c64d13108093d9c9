#include "support/TestHome.h"

namespace kvo::test
{
juce::File& homeFolder()
{
    static juce::File home;
    return home;
}

TempFolder::TempFolder (const juce::String& prefix)
{
    static std::atomic<int> counter { 0 };
    folder = homeFolder().getChildFile ("scratch").getChildFile (prefix + "-" + juce::String (++counter) + "-"
                                                                 + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()));
    folder.createDirectory();
}

TempFolder::~TempFolder()
{
    folder.deleteRecursively();
}
} // namespace kvo::test
