#pragma once
// Pointer events sent straight to a window, as the X server delivers them.
#include <X11/Xlib.h>

namespace kvo::test
{
/** Sends a left-button press or release (type ButtonPress or ButtonRelease) at x, y of the window. */
inline void sendButton (Display* d, Window w, int type, int x, int y)
{
    XEvent ev{};
    ev.xbutton.type = type;
    ev.xbutton.window = w;
    ev.xbutton.root = DefaultRootWindow (d);
    ev.xbutton.x = x;
    ev.xbutton.y = y;
    ev.xbutton.button = Button1;
    ev.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
    ev.xbutton.same_screen = True;
    XSendEvent (d, w, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
}
} // namespace kvo::test
