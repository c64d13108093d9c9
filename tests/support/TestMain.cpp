// The main of every test program: a temporary HOME for the whole run (so nothing
// touches the real settings, data or music folders), then JUCE's GUI support.
#include "support/TestHome.h"
#include "midi/ControllerServices.h"
#include "midi/FakeMidiBackend.h"
#include "platform/Dialogs.h"
#include "platform/Launcher.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Last: Xlib defines macros (KeyPress, None) that JUCE's headers use as names.
#include "support/WindowManagerAtoms.h"

#include <cstdlib>
#include <unistd.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    char pattern[] = "/tmp/karvelo-test-home-XXXXXX";
    const char* home = mkdtemp (pattern);
    if (home == nullptr)
        return 2;
    setenv ("HOME", home, 1);
    // JUCE resolves ~/.config and the XDG folders from HOME alone once these are gone.
    unsetenv ("XDG_CONFIG_HOME");
    unsetenv ("XDG_MUSIC_DIR");
    kvo::test::homeFolder() = juce::File (juce::CharPointer_UTF8 (home));

    Display* keepAtoms = kvo::test::internWindowManagerAtoms();

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        // No test reaches a real MIDI port or the desktop: a main component built by any
        // test takes these (a test that drives the ports sets a fake of its own first).
        kvo::desktopLauncher() = std::make_shared<kvo::RecordingLauncher>();
        ControllerServices::current().backend = std::make_shared<kvo::midi::FakeMidiBackend>();
        ControllerServices::current().launcher = kvo::desktopLauncher();
        kvo::desktopDialogs() = std::make_shared<kvo::RecordingDialogs>(); // no box waits for a click
        ControllerServices::current().fetcher = ctl::unavailableFetcher(); // no test reaches the network
        // No test opens the machine's audio device (a running JACK server would otherwise
        // render the engines that the tests render by hand).
        ControllerServices::current().openAudioDevice = nullptr;
        result = RUN_ALL_TESTS();
    }
    if (keepAtoms != nullptr)
        XCloseDisplay (keepAtoms);
    juce::File (juce::CharPointer_UTF8 (home)).deleteRecursively();
    return result;
}
