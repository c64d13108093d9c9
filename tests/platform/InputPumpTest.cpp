// Mouse input reaches a window while the message queue never runs dry, as it does when
// timer callbacks outrun their periods (slow paints, merge slices).
#include "platform/InputPump.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include "support/XClicks.h"

#include <functional>

namespace
{
struct ClickTarget : juce::Component
{
    int clicks = 0;
    void mouseDown (const juce::MouseEvent&) override { ++clicks; }
};

// Sends a press and release to the window, as the X server delivers a click.
void click (Display* d, Window w, int x, int y)
{
    for (int type : { ButtonPress, ButtonRelease })
        kvo::test::sendButton (d, w, type, x, y);
    XFlush (d);
}

// Keeps the queue from ever emptying: each message works a while (a paint's worth) and
// posts the next before it returns, until the click is seen or `limit` rounds are done.
// Returns the rounds that ran before the click was handled.
int roundsUntilClickHandled (Display* d, ClickTarget& target, int limit)
{
    int rounds = 0;
    bool ended = false;
    std::function<void()> round = [&] {
        ++rounds;
        juce::Thread::sleep (2);
        if (target.clicks == 0 && rounds < limit)
            juce::MessageManager::callAsync (round);
        else
            ended = true;
    };
    juce::MessageManager::callAsync (round);
    click (d, (Window) target.getPeer()->getNativeHandle(), 20, 20);
    kvo::test::pumpUntil ([&] { return ended; }, 120000);
    return rounds;
}
} // namespace

TEST (InputPump, AClickIsHandledWhileTheMessageQueueNeverRunsDry)
{
    Display* d = XOpenDisplay (nullptr);
    if (d == nullptr)
        GTEST_SKIP() << "no X display (run the tests under xvfb-run)";

    ClickTarget target;
    target.setBounds (50, 50, 200, 120);
    target.addToDesktop (0);
    target.setVisible (true);
    const auto w = (Window) target.getPeer()->getNativeHandle();
    ASSERT_TRUE (kvo::test::pumpUntil ([&] {
        XWindowAttributes a;
        return XGetWindowAttributes (d, w, &a) && a.map_state == IsViewable;
    }, 20000));
    kvo::test::pumpUntil ([] { return false; }, 300); // the window settles

    constexpr int limit = 3000;
    {
        kvo::InputPump pump;
        const int rounds = roundsUntilClickHandled (d, target, limit);
        EXPECT_EQ (target.clicks, 1);
        // The pump's 10 ms come round within a few 2 ms rounds; without it the click
        // waits until the queue empties, here after all `limit` rounds.
        EXPECT_LT (rounds, 200) << "rounds the click waited";
    }
    // A direct call, with no message loop running, serves what waits.
    target.clicks = 0;
    click (d, w, 20, 20);
    XSync (d, False);
    for (int i = 0; i < 2000 && target.clicks == 0; ++i)
    {
        EXPECT_TRUE (kvo::InputPump::serviceNow());
        juce::Thread::sleep (5);
    }
    EXPECT_EQ (target.clicks, 1);

    target.removeFromDesktop();
    XCloseDisplay (d);
}
