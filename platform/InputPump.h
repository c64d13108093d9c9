#pragma once

#include <juce_events/juce_events.h>

namespace kvo
{
/** Keeps mouse and keyboard input moving while the message thread is busy.

    JUCE's Linux loop reads the window system only when its own message queue runs dry: it
    drains the whole queue in one go, and its timer thread posts the next timer round as
    soon as the last one ends when a callback outran a timer's period (a slow paint, a
    merge slice). While that goes on the queue never empties, and a click or a key press
    waits in the X connection, for good if the overrun lasts. The pump is a timer of its
    own: in each round it hands whatever the X connection holds to JUCE's own X handler, as
    the idle loop would. It does nothing where there is no X connection (headless tests). */
class InputPump : private juce::Timer
{
public:
    /** Starts pumping every periodMs on the message thread. */
    explicit InputPump (int periodMs = defaultPeriodMs);
    ~InputPump() override;

    /** Runs JUCE's X handler now (message thread), which takes every event waiting in the
        connection. False when there is no X connection, or when called from inside a
        pump already running (a handler that lands here again). */
    static bool serviceNow();

    /** Often enough that a click waits no longer than a frame for its turn. */
    static constexpr int defaultPeriodMs = 10;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (InputPump)
};
} // namespace kvo
