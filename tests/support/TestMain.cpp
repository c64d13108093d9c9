// The main of every test program: a temporary HOME for the whole run (so nothing
// touches the real settings, data or music folders), then JUCE's GUI support.
#include "support/TestHome.h"
#include "midi/ControllerServices.h"
#include "midi/FakeMidiBackend.h"
#include "platform/Dialogs.h"
#include "platform/Launcher.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <X11/Xlib.h>
#include <cstdlib>
#include <unistd.h>

// A bare Xvfb has no window manager, so the atoms that JUCE looks up "if they exist"
// (and then uses unchecked) are missing and X ends the program. Creating them once
// per server makes the test display look like a desktop's. The connection stays open
// for the whole run: an X server that loses its last client resets and forgets them.
static Display* internWindowManagerAtoms()
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return nullptr;
    const char* names[] = { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                            "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                            "_NET_WM_STATE_FULLSCREEN", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS",
                            "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_FULLSCREEN",
                            "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_CLOSE", "_NET_WM_WINDOW_TYPE_NORMAL",
                            "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_NAME", "UTF8_STRING" };
    for (auto* name : names)
        XInternAtom (display, name, False);
    XSync (display, False);
    return display;
}

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    if (! kvo::test::useTemporaryHome ("karvelo-test-home"))
        return 2;

    Display* keepAtoms = internWindowManagerAtoms();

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
        result = RUN_ALL_TESTS();
    }
    if (keepAtoms != nullptr)
        XCloseDisplay (keepAtoms);
    kvo::test::homeFolder().deleteRecursively();
    return result;
}
