// Starts the built application as a user would, under the test run's X display,
// and talks to it only through X11: find the window, check it, close it.
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace
{
struct Display_
{
    Display* d = XOpenDisplay (nullptr);
    ~Display_()
    {
        if (d != nullptr)
            XCloseDisplay (d);
    }
};

juce::String windowName (Display* d, Window w)
{
    // JUCE writes WM_NAME as UTF8_STRING, which XFetchName does not return.
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    juce::String name;
    if (XGetWindowProperty (d, w, XA_WM_NAME, 0, 256, False, AnyPropertyType, &type, &format, &count, &after, &data) == Success
        && data != nullptr && format == 8)
        name = juce::String::fromUTF8 ((const char*) data, (int) count);
    if (data != nullptr)
        XFree (data);
    return name;
}

long windowPid (Display* d, Window w)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty (d, w, XInternAtom (d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type, &format,
                            &count, &after, &data) == Success
        && data != nullptr && count == 1)
        pid = (long) *reinterpret_cast<unsigned long*> (data);
    if (data != nullptr)
        XFree (data);
    return pid;
}

// Other tests of the run open windows of the same name on the same display at the
// same time: only the windows of the given process count.
void findWindows (Display* d, Window w, const juce::String& title, pid_t pid, std::vector<Window>& found)
{
    XWindowAttributes attrs;
    if (XGetWindowAttributes (d, w, &attrs) && attrs.map_state == IsViewable && windowName (d, w) == title
        && windowPid (d, w) == pid)
        found.push_back (w);
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (XQueryTree (d, w, &root, &parent, &children, &n))
    {
        for (unsigned int i = 0; i < n; ++i)
            findWindows (d, children[i], title, pid, found);
        if (children != nullptr)
            XFree (children);
    }
}

std::vector<Window> windowsOf (Display* d, pid_t pid, const juce::String& title = "ZI KARVELO")
{
    std::vector<Window> found;
    XSync (d, False);
    findWindows (d, DefaultRootWindow (d), title, pid, found);
    return found;
}

int ignoreXErrors (Display*, XErrorEvent*) { return 0; }

// Whatever the test's outcome, the started program does not outlive it.
struct Running
{
    pid_t pid = -1;
    ~Running()
    {
        if (pid > 0 && waitpid (pid, nullptr, WNOHANG) == 0)
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    }
};

pid_t startApp()
{
    char* argv[] = { const_cast<char*> (KARVELO_APP_BINARY), nullptr };
    pid_t pid = -1;
    if (posix_spawn (&pid, KARVELO_APP_BINARY, nullptr, nullptr, argv, environ) != 0)
        return -1;
    return pid;
}

// Waits for the process to end; returns its exit status, or -1 on time-out.
int waitForExit (pid_t pid, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 50)
    {
        int status = 0;
        if (waitpid (pid, &status, WNOHANG) == pid)
            return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        juce::Thread::sleep (50);
    }
    return -1;
}

void sendClose (Display* d, Window w)
{
    XEvent ev {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom (d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long) XInternAtom (d, "WM_DELETE_WINDOW", False);
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent (d, w, False, NoEventMask, &ev);
    XFlush (d);
}
} // namespace

TEST (EndToEnd, OneWindowOfTheRightSizeOneInstanceAndCloseQuits)
{
    Display_ x;
    if (x.d == nullptr)
        GTEST_SKIP() << "no X display (run the tests under xvfb-run)";
    XSetErrorHandler (ignoreXErrors); // a window that vanished must fail the test, not end it

    Running app { startApp() };
    const pid_t first = app.pid;
    ASSERT_GT (first, 0);

    std::vector<Window> windows;
    for (int i = 0; i < 400 && windows.empty(); ++i) // up to 20 s under the sanitizers
    {
        juce::Thread::sleep (50);
        windows = windowsOf (x.d, first);
        if (waitpid (first, nullptr, WNOHANG) == first)
            FAIL() << "the application ended before showing its window";
    }
    ASSERT_EQ (windows.size(), 1u);

    // The window may be mapped before its final size reaches the server: give it time.
    XWindowAttributes attrs;
    const int screenW = DisplayWidth (x.d, DefaultScreen (x.d)), screenH = DisplayHeight (x.d, DefaultScreen (x.d));
    for (int i = 0; i < 200; ++i)
    {
        ASSERT_TRUE (XGetWindowAttributes (x.d, windows[0], &attrs));
        if (attrs.width == juce::jmin (1500, screenW) && attrs.height == juce::jmin (920, screenH))
            break;
        juce::Thread::sleep (50);
    }
    EXPECT_EQ (attrs.width, juce::jmin (1500, screenW));
    EXPECT_EQ (attrs.height, juce::jmin (920, screenH));

    // A second start while the first runs ends without a window of its own.
    Running secondApp { startApp() };
    const pid_t second = secondApp.pid;
    ASSERT_GT (second, 0);
    EXPECT_NE (waitForExit (second, 20000), -1) << "the second instance kept running";
    secondApp.pid = -1;
    EXPECT_TRUE (windowsOf (x.d, second).empty());
    EXPECT_EQ (windowsOf (x.d, first).size(), 1u);

    // The close button's message goes through the quit request and ends the program.
    sendClose (x.d, windows[0]);
    const int status = waitForExit (first, 20000);
    if (status != -1)
        app.pid = -1;
    EXPECT_EQ (status, 0);
}
