#pragma once
// Pointer and key events sent straight to a window, as the X server delivers them.
#include <X11/Xlib.h>

namespace kvo::test
{
/** Sends a left-button press or release (type ButtonPress or ButtonRelease) at x, y of the
    window, with the modifier state given (ShiftMask...) and the event time (ms), if any. */
inline void sendButton (Display* d, Window w, int type, int x, int y, unsigned int state = 0, Time time = CurrentTime)
{
    XEvent ev{};
    ev.xbutton.type = type;
    ev.xbutton.window = w;
    ev.xbutton.root = DefaultRootWindow (d);
    ev.xbutton.x = x;
    ev.xbutton.y = y;
    ev.xbutton.time = time;
    ev.xbutton.button = Button1;
    ev.xbutton.state = state | (type == ButtonRelease ? Button1Mask : 0);
    ev.xbutton.same_screen = True;
    XSendEvent (d, w, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
}

/** Sends a key going down (type KeyPress) or up (KeyRelease) to the window, the key named
    by its keysym (XK_q, XK_space...). */
inline void sendKey (Display* d, Window w, int type, KeySym sym, unsigned int state = 0, Time time = CurrentTime)
{
    XEvent ev{};
    ev.xkey.type = type;
    ev.xkey.window = w;
    ev.xkey.root = DefaultRootWindow (d);
    ev.xkey.time = time;
    ev.xkey.state = state;
    ev.xkey.keycode = XKeysymToKeycode (d, sym);
    ev.xkey.same_screen = True;
    XSendEvent (d, w, False, type == KeyPress ? KeyPressMask : KeyReleaseMask, &ev);
}
} // namespace kvo::test
