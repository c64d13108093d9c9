/*
 * Builds xdg-open argument lists and runs them without a shell, each on a detached thread that
 * waits for the child to exit. desktopLauncher returns a reference to a static pointer, initially
 * the shared xdgLauncher, which callers may replace.
 */
#include "platform/Launcher.h"

#include "platform/Process.h"

#include <thread>

namespace kvo
{
juce::StringArray Launcher::revealCommand (const juce::File& file)
{
    const auto folder = file.isDirectory() ? file : file.getParentDirectory();
    return { "xdg-open", folder.getFullPathName() };
}

juce::StringArray Launcher::linkCommand (const juce::String& url)
{
    // scheme = letter *( letter / digit / "+" / "-" / "." ) ":"
    const int colon = url.indexOfChar (':');
    // Rejects text with no colon, a colon first, a non-letter first, or other characters before
    // the colon; e.g. "-x:y" fails on its first character.
    if (colon < 1 || ! juce::CharacterFunctions::isLetter (url[0])
        || ! url.substring (0, colon).containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-."))
        return {};
    return { "xdg-open", url };
}

namespace
{
void runDetached (juce::StringArray args)
{
    // The thread owns its own copy of the arguments, so it may outlive the caller.
    std::thread ([args = std::move (args)] {
        kvo::process::Child child;
        if (child.start (args))
            child.waitForExit (-1);
    }).detach();
}

struct XdgLauncher final : Launcher
{
    void reveal (const juce::File& file) override { runDetached (revealCommand (file)); }
    bool openLink (const juce::String& url) override
    {
        auto args = linkCommand (url);
        if (args.isEmpty())
            return false;
        runDetached (std::move (args));
        return true;
    }
};
} // namespace

std::shared_ptr<Launcher> xdgLauncher()
{
    static const auto launcher = std::make_shared<XdgLauncher>();
    return launcher;
}
std::shared_ptr<Launcher>& desktopLauncher()
{
    static std::shared_ptr<Launcher> launcher = xdgLauncher();
    return launcher;
}
} // namespace kvo
