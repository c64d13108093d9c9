// The main of every test program: a temporary HOME for the whole run (so nothing
// touches the real settings, data or music folders), then JUCE's GUI support.
#include "support/TestHome.h"
#include "midi/ControllerServices.h"
#include "midi/FakeMidiBackend.h"
#include "platform/Dialogs.h"
#include "platform/Launcher.h"
#include "platform/SafeFile.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Last: Xlib defines macros (KeyPress, None) that JUCE's headers use as names.
#include "support/WindowManagerAtoms.h"

#include <cstdlib>
#include <unistd.h>

namespace
{
// What a test queued for the save writer is on the disk before the next test starts
// (tests destroy libraries and windows without the quit that waits for it).
struct SavesEndWithTheirTest : testing::EmptyTestEventListener
{
    void OnTestEnd (const testing::TestInfo&) override { kvo::safefile::waitForSaves (60000); }
};
} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append (new SavesEndWithTheirTest());

    if (! kvo::test::useTemporaryHome ("karvelo-test-home"))
        return 2;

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
    kvo::test::homeFolder().deleteRecursively();
    return result;
}
