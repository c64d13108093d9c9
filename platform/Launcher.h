#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace kvo
{
/** Hands a folder or a link to the desktop (the file manager, the browser, the mail
    program). Never through a shell: the path or link is one argument of xdg-open. */
class Launcher
{
public:
    virtual ~Launcher() = default;
    /** Shows a folder (a file's folder, for a file) in the file manager. */
    virtual void reveal (const juce::File& file) = 0;
    /** Opens a link (https:, mailto:) with the desktop's handler; false when it is no link. */
    virtual bool openLink (const juce::String& url) = 0;

    /** The command that reveal runs: xdg-open and the folder's full path. */
    static juce::StringArray revealCommand (const juce::File& file);
    /** The command that openLink runs, or nothing when the text is not a link (it must start
        with a scheme, so that it can never read as an option of xdg-open). */
    static juce::StringArray linkCommand (const juce::String& url);
};

/** A launcher that only records what it was asked (tests). Message thread. */
class RecordingLauncher final : public Launcher
{
public:
    void reveal (const juce::File& file) override { revealed.add (file); }
    bool openLink (const juce::String& url) override
    {
        if (linkCommand (url).isEmpty())
            return false;
        links.add (url);
        return true;
    }
    juce::Array<juce::File> revealed; ///< every reveal, in order
    juce::StringArray links;          ///< every link opened, in order
};

/** The desktop's launcher: xdg-open through kvo::process, waited for on a thread of its
    own (the file manager may keep its launcher in the foreground). */
std::shared_ptr<Launcher> xdgLauncher();

/** The launcher every part of the application uses (xdgLauncher() until a test replaces
    it before building what reveals or opens). Message thread. */
std::shared_ptr<Launcher>& desktopLauncher();
} // namespace kvo
