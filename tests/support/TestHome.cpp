/*
 * Gives a test run its own HOME under /tmp so JUCE folders resolve inside it, and hands out
 * scratch folders below that HOME which are deleted when their owner goes.
 */
#include "support/TestHome.h"

#include <cstdlib>
#include <string>

namespace kvo::test
{
juce::File& homeFolder()
{
    static juce::File home;
    return home;
}

bool useTemporaryHome (const char* prefix)
{
    // mkdtemp fills in the XXXXXX of this writable buffer in place, and home points into it.
    std::string pattern = std::string ("/tmp/") + prefix + "-XXXXXX";
    const char* home = ::mkdtemp (pattern.data());
    if (home == nullptr)
        return false;
    ::setenv ("HOME", home, 1);
    // JUCE resolves ~/.config and the XDG folders from HOME alone once these are gone.
    ::unsetenv ("XDG_CONFIG_HOME");
    ::unsetenv ("XDG_MUSIC_DIR");
    homeFolder() = juce::File (juce::CharPointer_UTF8 (home));
    return true;
}

TempFolder::TempFolder (const juce::String& prefix)
{
    static std::atomic<int> counter { 0 };
    // The counter keeps names apart within a run, and the random hex suffix makes a clash with a
    // folder left from before unlikely.
    folder = homeFolder().getChildFile ("scratch").getChildFile (prefix + "-" + juce::String (++counter) + "-"
                                                                 + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()));
    folder.createDirectory();
}

TempFolder::~TempFolder()
{
    folder.deleteRecursively();
}
} // namespace kvo::test
