// Starts the built application as a user would, under the test run's X display,
// and talks to it only through X11: find the window, check it, close it.
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "support/XClicks.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>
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

// The program's save writer puts running.lock on the disk soon after the start, on a thread
// of its own: true once the file is there.
bool lockWritten (const juce::File& data, int timeoutMs = 30000)
{
    const auto lock = data.getChildFile ("running.lock");
    for (int waited = 0; waited < timeoutMs && ! lock.existsAsFile(); waited += 20)
        juce::Thread::sleep (20);
    return lock.existsAsFile();
}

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

// Starts the application, with HOME pointing to home when one is given.
pid_t startApp (const juce::File& home = {})
{
    char* argv[] = { const_cast<char*> (KARVELO_APP_BINARY), nullptr };
    std::vector<std::string> vars;
    for (char** e = environ; *e != nullptr; ++e)
        if (home == juce::File() || std::strncmp (*e, "HOME=", 5) != 0)
            vars.emplace_back (*e);
    if (home != juce::File())
        vars.push_back ("HOME=" + home.getFullPathName().toStdString());
    std::vector<char*> envp;
    for (auto& v : vars)
        envp.push_back (v.data());
    envp.push_back (nullptr);
    pid_t pid = -1;
    if (posix_spawn (&pid, KARVELO_APP_BINARY, nullptr, nullptr, argv, envp.data()) != 0)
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

// The main window's size on this display: the main component's, cut to the screen.
std::pair<int, int> mainWindowSize (Display* d)
{
    return { juce::jmin (1500, DisplayWidth (d, DefaultScreen (d))), juce::jmin (920, DisplayHeight (d, DefaultScreen (d))) };
}

bool isMainWindow (Display* d, Window w)
{
    XWindowAttributes attrs;
    const auto size = mainWindowSize (d);
    return XGetWindowAttributes (d, w, &attrs) && attrs.width == size.first && attrs.height == size.second;
}

// Before the main window, the starting program maps a small window of the same title that
// goes again (for seconds in a slow build): wait until the process shows count windows, the
// main window among them at the main component's size, and the same ones at two looks in a
// row. Returns them, or none when the process ended or that never came within the time.
std::vector<Window> settledWindows (Display* d, pid_t pid, size_t count, int timeoutMs = 60000)
{
    std::vector<Window> last;
    for (int waited = 0; waited < timeoutMs; waited += 50)
    {
        juce::Thread::sleep (50);
        if (waitpid (pid, nullptr, WNOHANG) == pid)
            return {};
        auto now = windowsOf (d, pid);
        const bool complete = now.size() == count
                              && std::any_of (now.begin(), now.end(), [d] (Window w) { return isMainWindow (d, w); });
        if (complete && now == last)
            return now;
        last = complete ? now : std::vector<Window>();
    }
    return {};
}

// A plain left click at a point of the window, as the X server would deliver it.
void click (Display* d, Window w, int x, int y)
{
    for (int type : { MotionNotify, ButtonPress, ButtonRelease })
    {
        if (type == MotionNotify)
        {
            XEvent ev {};
            ev.type = type;
            ev.xmotion.window = w;
            ev.xmotion.root = DefaultRootWindow (d);
            ev.xmotion.x = x;
            ev.xmotion.y = y;
            ev.xmotion.same_screen = True;
            XSendEvent (d, w, False, PointerMotionMask, &ev);
        }
        else
        {
            kvo::test::sendButton (d, w, type, x, y);
        }
        XFlush (d);
        juce::Thread::sleep (100);
    }
}

// Where the quit confirmation's yes button lies in a window of this size.
std::pair<int, int> yesButtonCentre (int width, int height)
{
    const int boxX = (width - 460) / 2, boxY = (height - 200) / 2;
    return { boxX + 60 + 70, boxY + 118 + 25 };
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

    const auto windows = settledWindows (x.d, first, 1); // up to 20 s under the sanitizers
    ASSERT_EQ (windows.size(), 1u) << "the application ended or showed no single window";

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
    EXPECT_NE (waitForExit (second, 60000), -1) << "the second instance kept running";
    secondApp.pid = -1;
    EXPECT_TRUE (windowsOf (x.d, second).empty());
    EXPECT_EQ (windowsOf (x.d, first).size(), 1u);

    // The close button's message goes through the quit confirmation: the program keeps
    // running until the DJ confirms.
    sendClose (x.d, windows[0]);
    EXPECT_EQ (waitForExit (first, 1500), -1) << "the close button quit without asking";
    const auto yes = yesButtonCentre (attrs.width, attrs.height);
    click (x.d, windows[0], yes.first, yes.second);
    const int status = waitForExit (first, 60000);
    if (status != -1)
        app.pid = -1;
    EXPECT_EQ (status, 0);
}

TEST (EndToEnd, KilledAppOffersRecoveryAndAConfirmedQuitRemovesTheLock)
{
    Display_ x;
    if (x.d == nullptr)
        GTEST_SKIP() << "no X display (run the tests under xvfb-run)";
    XSetErrorHandler (ignoreXErrors);
    kvo::test::TempFolder home ("e2e-home");
    const auto data = home.get().getChildFile (".config").getChildFile ("ZI KARVELO");

    // First run: killed without warning once the autosave-free start is done.
    {
        Running app { startApp (home.get()) };
        ASSERT_GT (app.pid, 0);
        ASSERT_EQ (settledWindows (x.d, app.pid, 1).size(), 1u);
        EXPECT_TRUE (lockWritten (data));
        kill (app.pid, SIGKILL);
        waitpid (app.pid, nullptr, 0);
        app.pid = -1;
    }
    // No session was saved yet (the first autosave comes after 30 s): write the one a
    // run would have left, so that both files exist as after a crash.
    ASSERT_TRUE (data.getChildFile ("running.lock").existsAsFile());
    ASSERT_TRUE (data.getChildFile ("session.json").replaceWithText (
        "{\"decks\":[{\"path\":\"\",\"pos\":0,\"pitch\":0},{\"path\":\"\",\"pos\":0,\"pitch\":0}],\"xfader\":0}"));

    // Second run: the main window and the recovery question, a window of its own.
    Running app { startApp (home.get()) };
    ASSERT_GT (app.pid, 0);
    auto windows = settledWindows (x.d, app.pid, 2);
    ASSERT_EQ (windows.size(), 2u) << "no recovery question";
    Window mainWindow = 0, question = 0;
    for (auto w : windows)
    {
        XWindowAttributes a;
        ASSERT_TRUE (XGetWindowAttributes (x.d, w, &a));
        (a.width >= 1000 ? mainWindow : question) = w;
    }
    ASSERT_NE (mainWindow, 0u);
    ASSERT_NE (question, 0u);

    // Dismiss the question (nothing is loaded), then quit through the confirmation.
    sendClose (x.d, question);
    ASSERT_EQ (settledWindows (x.d, app.pid, 1).size(), 1u);
    sendClose (x.d, mainWindow);
    EXPECT_EQ (waitForExit (app.pid, 1500), -1);
    XWindowAttributes a;
    ASSERT_TRUE (XGetWindowAttributes (x.d, mainWindow, &a));
    const auto yes = yesButtonCentre (a.width, a.height);
    click (x.d, mainWindow, yes.first, yes.second);
    const int status = waitForExit (app.pid, 60000);
    if (status != -1)
        app.pid = -1;
    EXPECT_EQ (status, 0);
    EXPECT_FALSE (data.getChildFile ("running.lock").exists());
    EXPECT_TRUE (data.getChildFile ("session.json").existsAsFile());
}

TEST (EndToEnd, TheSystemsQuitSignalsTakeTheOrderlyWayOut)
{
    Display_ x;
    if (x.d == nullptr)
        GTEST_SKIP() << "no X display (run the tests under xvfb-run)";
    XSetErrorHandler (ignoreXErrors);

    struct Case
    {
        const char* name;
        int signal;
        bool confirmationShown; // the close button was pressed first: nobody answers the overlay
    };
    const Case cases[] = {
        { "SIGTERM (logout, shutdown, kill)", SIGTERM, false },
        { "SIGINT (Ctrl+C in a terminal)", SIGINT, false },
        { "SIGHUP (terminal closed) while the quit confirmation waits", SIGHUP, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        kvo::test::TempFolder home ("e2e-signal");
        const auto data = home.get().getChildFile (".config").getChildFile ("ZI KARVELO");
        Running app { startApp (home.get()) };
        ASSERT_GT (app.pid, 0);
        const auto windows = settledWindows (x.d, app.pid, 1);
        ASSERT_EQ (windows.size(), 1u);
        ASSERT_TRUE (lockWritten (data));
        if (c.confirmationShown)
        {
            sendClose (x.d, windows[0]);
            EXPECT_EQ (waitForExit (app.pid, 1000), -1);
        }

        ASSERT_EQ (kill (app.pid, c.signal), 0);
        const int status = waitForExit (app.pid, 60000);
        if (status != -1)
            app.pid = -1;
        EXPECT_EQ (status, 0) << "the signal ended the process instead of the quit path";
        EXPECT_FALSE (data.getChildFile ("running.lock").exists()) << "the next start would offer a recovery";
        EXPECT_TRUE (data.getChildFile ("session.json").existsAsFile());
    }
}

TEST (EndToEnd, OneInstancePerUserNotPerMachine)
{
    Display_ x;
    if (x.d == nullptr)
        GTEST_SKIP() << "no X display (run the tests under xvfb-run)";
    XSetErrorHandler (ignoreXErrors);
    kvo::test::TempFolder homeOne ("e2e-user-one"), homeTwo ("e2e-user-two");

    Running one { startApp (homeOne.get()) };
    ASSERT_GT (one.pid, 0);
    ASSERT_EQ (settledWindows (x.d, one.pid, 1).size(), 1u);

    // Another user (another HOME) starts the program beside the first.
    Running two { startApp (homeTwo.get()) };
    ASSERT_GT (two.pid, 0);
    EXPECT_EQ (settledWindows (x.d, two.pid, 1).size(), 1u) << "the other user's start was refused";

    // The first user's second start is refused, the others carry on.
    Running again { startApp (homeOne.get()) };
    ASSERT_GT (again.pid, 0);
    EXPECT_EQ (waitForExit (again.pid, 60000), 0);
    again.pid = -1;
    EXPECT_EQ (windowsOf (x.d, one.pid).size(), 1u);
    EXPECT_EQ (windowsOf (x.d, two.pid).size(), 1u);

    for (auto* app : { &one, &two })
    {
        kill (app->pid, SIGTERM);
        if (waitForExit (app->pid, 60000) == 0)
            app->pid = -1;
    }
}
