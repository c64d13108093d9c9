#pragma once

#include <X11/Xlib.h>

namespace kvo::test
{
/** A bare Xvfb has no window manager, so the atoms that JUCE looks up "if they exist"
    (and then uses unchecked) are missing and X ends the program. Creating them once per
    server makes the test display look like a desktop's. Keep the returned connection open
    while windows exist (close it with XCloseDisplay): an X server that loses its last
    client resets and forgets them. Null without a display. Shared by the test programs
    and the benchmarks that open windows. */
inline Display* internWindowManagerAtoms()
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
} // namespace kvo::test
