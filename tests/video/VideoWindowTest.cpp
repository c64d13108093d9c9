// The big-screen window on a real X display: opening, hiding and showing the one window,
// and the mouse (sent through the X server with xdotool) dragging it, resizing it by its
// corner and switching it to full screen. The display has no window manager, so stacking
// is only checked as the request it is (always on top).
#include "video/VideoWindow.h"
#include "FakeVideoPlayer.h"
#include "foundation/LookAndFeel.h"
#include "platform/Process.h"
#include "support/MessageLoop.h"
#include "support/Snapshots.h"

#include <gtest/gtest.h>

// Last: Xlib defines macros (KeyPress, None) that JUCE's headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace
{
/** Counts the mouse events that reach a component or its children. */
struct MouseCount : juce::MouseListener
{
    int downs = 0, ups = 0, moves = 0;
    void mouseDown (const juce::MouseEvent&) override { ++downs; }
    void mouseUp (const juce::MouseEvent&) override { ++ups; }
    void mouseMove (const juce::MouseEvent&) override { ++moves; }
    void mouseDrag (const juce::MouseEvent&) override { ++moves; }
};

/** Runs xdotool with these arguments while the message loop keeps turning. */
bool xdotool (const juce::StringArray& args)
{
    kvo::process::Child child;
    juce::StringArray all{ "xdotool" };
    all.addArray (args);
    if (!child.start (all))
        return false;
    kvo::test::pumpUntil ([&child] { return !child.isRunning(); }, 20000);
    child.waitForExit (1000);
    const auto ending = child.ending();
    return ending.has_value() && ending->succeeded();
}

bool moveMouse (juce::Point<int> p)
{
    return xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) });
}

/** The mouse over a point, with the window having seen it there. */
void hover (MouseCount& count, juce::Point<int> p)
{
    const int before = count.moves;
    ASSERT_TRUE (moveMouse (p));
    // A move onto the point the pointer already has sends nothing: wiggle first.
    if (!kvo::test::pumpUntil ([&] { return count.moves > before; }, 1500))
    {
        ASSERT_TRUE (moveMouse (p + juce::Point<int> (3, 3)));
        ASSERT_TRUE (moveMouse (p));
        ASSERT_TRUE (kvo::test::pumpUntil ([&] { return count.moves > before; }, 10000));
    }
}

/** Presses at from, moves to to, releases; waits for each step to arrive. */
void drag (juce::Component& target, MouseCount& count, juce::Point<int> from, juce::Point<int> to,
           const std::function<bool()>& arrived)
{
    hover (count, from);
    const int downs = count.downs, ups = count.ups;
    ASSERT_TRUE (xdotool ({ "mousedown", "1" }));
    // On a loaded machine a press now and then goes missing between the server and the
    // window (one in many full runs): released and pressed again, it arrives.
    if (!kvo::test::pumpUntil ([&] { return count.downs > downs; }, 3000))
    {
        ASSERT_TRUE (xdotool ({ "mouseup", "1" }));
        ASSERT_TRUE (moveMouse (from + juce::Point<int> (1, 1)));
        ASSERT_TRUE (moveMouse (from));
        ASSERT_TRUE (xdotool ({ "mousedown", "1" }));
        ASSERT_TRUE (kvo::test::pumpUntil ([&] { return count.downs > downs; }, 10000)) << "press not seen";
    }
    // Two steps, so that the drag starts before the mouse reaches its end.
    ASSERT_TRUE (moveMouse ((from + to) / 2));
    ASSERT_TRUE (moveMouse (to));
    EXPECT_TRUE (kvo::test::pumpUntil (arrived, 10000)) << target.getScreenBounds().toString();
    ASSERT_TRUE (xdotool ({ "mouseup", "1" }));
    ASSERT_TRUE (kvo::test::pumpUntil ([&] { return count.ups > ups; }, 10000)) << "release not seen";
}
/** A double-click where the pointer is. A press lost on the way (see drag) leaves a single
    click: once the double-click time has passed, the retry is a double-click of its own. */
void doubleClick (MouseCount& count)
{
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        const int downs = count.downs;
        ASSERT_TRUE (xdotool ({ "click", "--repeat", "2", "--delay", "80", "1" }));
        if (kvo::test::pumpUntil ([&] { return count.downs >= downs + 2; }, 3000))
            return;
        kvo::test::pumpUntil ([] { return false; }, 1000);
    }
    FAIL() << "double-click not seen";
}

Window xwindowOf (juce::Component& c) { return (Window)c.getPeer()->getNativeHandle(); }

/** The states an X window asks of the window manager (its _NET_WM_STATE), by name, sorted. */
std::string netState (Display* d, Window w)
{
    juce::StringArray names;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty (d, w, XInternAtom (d, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type, &format, &count,
                            &after, &data)
            == Success
        && data != nullptr)
    {
        for (unsigned long i = 0; i < count; ++i)
            if (char* name = XGetAtomName (d, reinterpret_cast<Atom*> (data)[i]))
            {
                names.add (name);
                XFree (name);
            }
        XFree (data);
    }
    names.sort (false);
    return names.joinIntoString (" ").toStdString();
}

/** True when window a is stacked above window b (both children of the root, no window manager). */
bool stackedAbove (Display* d, Window a, Window b)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    int ia = -1, ib = -1;
    if (XQueryTree (d, DefaultRootWindow (d), &root, &parent, &children, &n) != 0)
        for (unsigned int i = 0; i < n; ++i)
        {
            ia = children[i] == a ? (int)i : ia;
            ib = children[i] == b ? (int)i : ib;
        }
    if (children != nullptr)
        XFree (children);
    return ia >= 0 && ib >= 0 && ia > ib;
}
} // namespace

TEST (VideoWindow, OpensHidesAndShowsTheSameWindow)
{
    kvo::test::FakeVideoRig rig;
    std::unique_ptr<VideoWindow> window;

    VideoWindow::toggle (window, rig.video);
    ASSERT_NE (window, nullptr);
    auto* first = window.get();
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_EQ (window->getName(), "ZI KARVELO  |  Video");
    EXPECT_FALSE (window->isUsingNativeTitleBar());
    EXPECT_EQ (window->getTitleBarHeight(), 0);
    EXPECT_TRUE (window->isAlwaysOnTop()); // a request to the window manager, when there is one
    EXPECT_TRUE (window->isResizable());
    EXPECT_EQ (window->getWidth(), 480);
    EXPECT_EQ (window->getHeight(), 270);
    const auto display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window->getScreenBounds())->userArea;
    EXPECT_EQ (window->getBounds().getCentre(), display.getCentre());
    auto& content = window->content();
    EXPECT_EQ (content.screen.getBounds(), content.getLocalBounds());
    bool screenClicks = true, childClicks = true;
    content.screen.getInterceptsMouseClicks (screenClicks, childClicks);
    EXPECT_FALSE (screenClicks);
    EXPECT_FALSE (childClicks);
    EXPECT_EQ (content.closeButton.getBounds(), juce::Rectangle<int> (content.getWidth() - 34, 6, 28, 28));
    EXPECT_EQ (content.closeButton.getButtonText(), juce::String::fromUTF8 ("×"));
    EXPECT_TRUE (theme::hasGlyph (content.closeButton.getButtonText()[0]));
    const auto shown = window->getBounds();

    VideoWindow::toggle (window, rig.video);
    EXPECT_EQ (window.get(), first);
    EXPECT_FALSE (window->isVisible());

    VideoWindow::toggle (window, rig.video);
    EXPECT_EQ (window.get(), first);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getBounds(), shown);

    // "×" hides it; moved and resized meanwhile, the next call shows it where it was.
    window->setBounds (shown.translated (-100, -50).withSize (640, 360));
    content.closeButton.triggerClick();
    ASSERT_TRUE (kvo::test::pumpUntil ([&] { return !window->isVisible(); }, 5000));
    EXPECT_EQ (window.get(), first);
    VideoWindow::toggle (window, rig.video);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getBounds(), shown.translated (-100, -50).withSize (640, 360));

    // The window's own close request hides it too.
    window->closeButtonPressed();
    EXPECT_FALSE (window->isVisible());
    EXPECT_EQ (window.get(), first);
}

TEST (VideoWindow, MouseDragsResizesAndGoesFullScreen)
{
    theme::LookAndFeel lookAndFeel;
    kvo::test::FakeVideoRig rig;
    rig.video.output = juce::Image (juce::Image::ARGB, 1280, 720, true);
    rig.video.output.clear (rig.video.output.getBounds(), juce::Colours::darkgreen);
    std::unique_ptr<VideoWindow> window;
    VideoWindow::toggle (window, rig.video);
    ASSERT_NE (window, nullptr);
    MouseCount count;
    window->addMouseListener (&count, true);
    ASSERT_TRUE (kvo::test::pumpUntil ([&] { return window->isShowing() && window->getPeer() != nullptr; }, 10000));
    // The display is shared with the tests that ran before: one of them may have left a
    // button held at the server, and a press of a held button is never delivered.
    for (const char* button : { "1", "2", "3" })
        xdotool ({ "mouseup", button });

    const auto snapshot = kvo::test::render (window->content());
    ASSERT_TRUE (kvo::test::savePng (snapshot, "video", "big-screen.png"));
    EXPECT_EQ (snapshot.getPixelAt (40, 200), juce::Colours::darkgreen.withAlpha (1.0f));
    const auto cross = window->content().closeButton.getBounds();
    const auto inside = cross.reduced (6);
    EXPECT_GT (inside.getWidth() * inside.getHeight() - kvo::test::pixelsNear (snapshot, inside, theme::card, 60), 6)
        << "the cross draws";
    // The button is black at alpha 0x99 over the picture, its cross white.
    const auto overPicture = juce::Colours::darkgreen.withAlpha (1.0f).overlaidWith (juce::Colours::black.withAlpha ((juce::uint8)0x99));
    for (const auto p : { juce::Point<int> (4, 14), juce::Point<int> (14, 4), juce::Point<int> (23, 14), juce::Point<int> (14, 23) })
        EXPECT_LE (kvo::test::colourDistance (snapshot.getPixelAt (cross.getX() + p.x, cross.getY() + p.y), overPicture), 6)
            << p.toString() << ": " << snapshot.getPixelAt (cross.getX() + p.x, cross.getY() + p.y).toDisplayString (true);
    EXPECT_GE (kvo::test::pixelsNear (snapshot, inside, juce::Colours::white, 60), 6) << "a white cross";

    // A drag on the picture moves the window by the mouse's way.
    const auto start = window->getScreenBounds();
    const juce::Point<int> grab = start.getPosition() + juce::Point<int> (120, 150);
    drag (*window, count, grab, grab + juce::Point<int> (-200, -100),
          [&] { return window->getScreenPosition() == start.getPosition() + juce::Point<int> (-200, -100); });
    EXPECT_EQ (window->getScreenBounds(), start.translated (-200, -100));

    // The corner resizer stops at 240 x 135.
    const auto moved = window->getScreenBounds();
    const juce::Point<int> corner = moved.getBottomRight() - juce::Point<int> (4, 4);
    drag (*window, count, corner, corner - juce::Point<int> (400, 300),
          [&] { return window->getWidth() == 240 && window->getHeight() == 135; });
    EXPECT_EQ (window->getScreenBounds(), moved.withSize (240, 135));

    // A double-click on the picture switches to full screen and back.
    const auto normal = window->getScreenBounds();
    const auto display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (normal)->userArea;
    hover (count, normal.getCentre());
    doubleClick (count);
    ASSERT_FALSE (HasFatalFailure());
    ASSERT_TRUE (kvo::test::pumpUntil ([&] { return window->isFullScreen(); }, 10000));
    EXPECT_TRUE (kvo::test::pumpUntil ([&] { return window->getScreenBounds() == display; }, 10000))
        << window->getScreenBounds().toString() << " on " << display.toString();

    hover (count, display.getCentre());
    doubleClick (count);
    ASSERT_FALSE (HasFatalFailure());
    ASSERT_TRUE (kvo::test::pumpUntil ([&] { return !window->isFullScreen(); }, 10000));
    EXPECT_TRUE (kvo::test::pumpUntil ([&] { return window->getScreenBounds() == normal; }, 10000))
        << window->getScreenBounds().toString() << " back to " << normal.toString();

    // A real click on the "×" hides the window.
    // A press the X server loses on a busy machine is clicked again, as the double-clicks are.
    hover (count, window->content().closeButton.getScreenBounds().getCentre());
    ASSERT_TRUE (xdotool ({ "click", "1" }));
    if (! kvo::test::pumpUntil ([&] { return ! window->isVisible(); }, 2000))
        ASSERT_TRUE (xdotool ({ "click", "1" }));
    EXPECT_TRUE (kvo::test::pumpUntil ([&] { return ! window->isVisible(); }, 10000));
    EXPECT_EQ (window->getScreenBounds(), normal);

    window->removeMouseListener (&count);
}

// A window manager honours "above" only as the window asked for it when it was mapped, and
// forgets it when the window is withdrawn (it removes _NET_WM_STATE then). The display has
// no window manager, so the test does that part of its work itself after each hide.
TEST (VideoWindow, AsksToStayAboveEachTimeItIsShown)
{
    Display* d = XOpenDisplay (nullptr);
    ASSERT_NE (d, nullptr);
    // The framework asks only for states whose atoms exist, as they do under a window manager.
    XInternAtom (d, "_NET_WM_STATE_ABOVE", False);
    XInternAtom (d, "_NET_WM_STATE_SKIP_TASKBAR", False);
    XSync (d, False);

    kvo::test::FakeVideoRig rig;
    std::unique_ptr<VideoWindow> window;
    VideoWindow::toggle (window, rig.video);
    ASSERT_NE (window, nullptr);
    const auto first = netState (d, xwindowOf (*window));
    EXPECT_NE (first.find ("_NET_WM_STATE_ABOVE"), std::string::npos) << first;

    const struct
    {
        const char* how;
        std::function<void()> hide;
    } ways[] = {
        { "toggled off", [&] { VideoWindow::toggle (window, rig.video); } },
        { "its x button", [&] { window->content().closeButton.triggerClick(); } },
        { "the close request", [&] { window->closeButtonPressed(); } },
    };
    for (const auto& way : ways)
    {
        SCOPED_TRACE (way.how);
        const auto bounds = window->getBounds();
        way.hide();
        ASSERT_TRUE (kvo::test::pumpUntil ([&] { return !window->isVisible(); }, 5000));
        XDeleteProperty (d, xwindowOf (*window), XInternAtom (d, "_NET_WM_STATE", False));
        XSync (d, False);
        VideoWindow::toggle (window, rig.video);
        ASSERT_TRUE (window->isVisible());
        EXPECT_EQ (netState (d, xwindowOf (*window)), first);
        EXPECT_EQ (window->getBounds(), bounds);
    }

    // Covered by the main window (a click there raises it): the command brings the big
    // screen back over it instead of hiding it; once seen, the next one hides it.
    juce::Component mainWindow;
    mainWindow.setBounds (window->getBounds().expanded (60));
    mainWindow.addToDesktop (0);
    mainWindow.setVisible (true);
    XRaiseWindow (d, xwindowOf (mainWindow));
    XSync (d, False);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    ASSERT_TRUE (stackedAbove (d, xwindowOf (mainWindow), xwindowOf (*window)));
    VideoWindow::toggle (window, rig.video);
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (stackedAbove (d, xwindowOf (*window), xwindowOf (mainWindow)));
    EXPECT_EQ (netState (d, xwindowOf (*window)), first);
    VideoWindow::toggle (window, rig.video);
    EXPECT_FALSE (window->isVisible());

    mainWindow.removeFromDesktop();
    window.reset();
    XCloseDisplay (d);
}
