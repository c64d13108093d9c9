#include "app/KarveloApp.h"
#include "app/MainComponent.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

TEST (MainWindow, OpensWithItsContentAtStartSizeCentredAndWithinLimits)
{
    KarveloApp::MainWindow window;
    EXPECT_EQ (window.getName(), "ZI KARVELO");
    EXPECT_TRUE (window.isUsingNativeTitleBar());
    EXPECT_TRUE (window.isResizable());
    EXPECT_TRUE (window.isVisible());
    EXPECT_EQ (window.getBackgroundColour(), juce::Colour (0xff08091a));

    auto* content = dynamic_cast<MainComponent*> (window.getContentComponent());
    ASSERT_NE (content, nullptr);

    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    if (area.getWidth() >= 1500 && area.getHeight() >= 920)
    {
        EXPECT_EQ (content->getWidth(), 1500);
        EXPECT_EQ (content->getHeight(), 920);
        EXPECT_EQ (window.getBounds().getCentre(), area.getCentre());
    }

    auto* limits = window.getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMaximumWidth(), 4000);
    EXPECT_EQ (limits->getMaximumHeight(), 3000);

    EXPECT_EQ (limits->getMinimumWidth(), juce::jmin (1200, area.getWidth()));
    EXPECT_EQ (limits->getMinimumHeight(), juce::jmin (760, area.getHeight()));
    window.setBoundsConstrained (window.getBounds().withSize (800, 500));
    EXPECT_EQ (window.getWidth(), juce::jmin (1200, area.getWidth()));
    EXPECT_EQ (window.getHeight(), juce::jmin (760, area.getHeight()));
    window.setBoundsConstrained (window.getBounds().withSize (9000, 9000));
    EXPECT_EQ (window.getWidth(), 4000);
    EXPECT_EQ (window.getHeight(), 3000);
}

TEST (MainWindow, FitsIntoASmallScreen)
{
    // The window manager's frame (top, left, bottom, right) counts: the content gets what
    // the area leaves around it.
    using Frame = juce::BorderSize<int>;
    struct Case
    {
        juce::Rectangle<int> area;
        Frame frame;
        KarveloApp::Fit expected;
        juce::Rectangle<int> placed; // the content's bounds
    };
    const Case cases[] = {
        { { 0, 0, 1920, 1080 }, {}, { 1500, 920, 1200, 760 }, { 210, 80, 1500, 920 } }, // room to spare: unchanged
        { { 0, 0, 1500, 920 }, {}, { 1500, 920, 1200, 760 }, { 0, 0, 1500, 920 } },     // exactly fits
        { { 0, 25, 1440, 875 }, {}, { 1440, 875, 1200, 760 }, { 0, 25, 1440, 875 } },   // 1440x900 laptop with a menu bar
        { { 0, 0, 1024, 700 }, {}, { 1024, 700, 1024, 700 }, { 0, 0, 1024, 700 } },     // smaller than the minimum too
        { {}, {}, { 1500, 920, 1200, 760 }, {} },                                       // no display known: leave it
        { { 0, 0, 1280, 800 }, Frame (22, 0, 0, 0), { 1280, 778, 1200, 760 }, { 0, 22, 1280, 778 } }, // title bar
        { { 0, 0, 1280, 800 }, Frame (22, 1, 1, 1), { 1278, 777, 1200, 760 }, { 1, 22, 1278, 777 } }, // and borders
        { { 0, 0, 1920, 1080 }, Frame (22, 1, 1, 1), { 1500, 920, 1200, 760 }, { 210, 90, 1500, 920 } }, // room: centred with its frame
        { { 0, 25, 1440, 875 }, Frame (28, 0, 0, 0), { 1440, 847, 1200, 760 }, { 0, 53, 1440, 847 } },
        { { 0, 0, 1024, 700 }, Frame (22, 2, 2, 2), { 1020, 676, 1020, 676 }, { 2, 22, 1020, 676 } },
        { { 100, 0, 1280, 800 }, Frame (22, 0, 0, 0), { 1280, 778, 1200, 760 }, { 100, 22, 1280, 778 } }, // a second screen
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.area.toString() + " frame " + juce::String (c.frame.getTop()) + "," + juce::String (c.frame.getLeft()));
        const auto fit = KarveloApp::fitToArea (1500, 920, c.area, c.frame);
        EXPECT_EQ (fit.width, c.expected.width);
        EXPECT_EQ (fit.height, c.expected.height);
        EXPECT_EQ (fit.minWidth, c.expected.minWidth);
        EXPECT_EQ (fit.minHeight, c.expected.minHeight);
        if (! c.area.isEmpty())
        {
            const auto placed = KarveloApp::placeInArea (fit.width, fit.height, c.area, c.frame);
            EXPECT_EQ (placed, c.placed);
            EXPECT_TRUE (c.area.contains (c.frame.addedTo (placed))) << "the frame leaves the screen";
        }
    }
}

// The real window on a 1280 x 800 screen: it opens before the window manager has told its
// frame, and fits again, title bar included, once the frame is known.
TEST (MainWindow, FitsAgainWhenTheWindowManagerTellsItsFrame)
{
    const juce::Rectangle<int> area (0, 0, 1280, 800);
    KarveloApp::MainWindow window (area);
    EXPECT_EQ (window.getBounds(), area) << "no frame known yet";

    // What a window manager does once it has framed the window: a 22-pixel title bar and
    // one-pixel borders, told through _NET_FRAME_EXTENTS (left, right, top, bottom).
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    long extents[4] = { 1, 1, 22, 1 };
    XChangeProperty (display, (Window) (juce::pointer_sized_uint) window.getWindowHandle(),
                     XInternAtom (display, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 32, PropModeReplace,
                     reinterpret_cast<unsigned char*> (extents), 4);
    XSync (display, False);
    XCloseDisplay (display);

    // The size the area leaves inside the frame. (Where the window then sits is the window
    // manager's to say: without one, X keeps it where the frame would have been.)
    EXPECT_TRUE (kvo::test::pumpUntil ([&] { return window.getWidth() == 1278 && window.getHeight() == 777; }, 20000))
        << window.getBounds().toString();
    auto* content = window.getContentComponent();
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->getHeight(), 777);
    EXPECT_EQ (window.getConstrainer()->getMinimumHeight(), 760);
}
