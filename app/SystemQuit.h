#pragma once

#include <juce_events/juce_events.h>

#include <csignal>
#include <functional>
#include <memory>

/** Turns the system's requests to end the program into a call on the message thread.

    Logout, shutdown and `kill` send SIGTERM, a terminal sends SIGINT (Ctrl+C) or SIGHUP
    (closed); left alone, SIGTERM and SIGHUP end the process on the spot, without the
    orderly shutdown, so running.lock stays and the next start offers a recovery after
    what was a clean quit. The handler only sets a flag (all a signal handler may safely
    do, and it may run on any thread, the audio thread included); a timer on the message
    thread finds it and calls the hook there. One object at a time; the handlers that were
    installed before it come back when it goes. */
class SystemQuit : private juce::Timer
{
public:
    /** Installs the handlers; onQuit runs on the message thread, once per burst of signals. */
    explicit SystemQuit (std::function<void()> onQuit);
    /** Restores the previous handlers. */
    ~SystemQuit() override;

    /** The signals that ask for a quit. */
    static constexpr int signalsHandled[] = { SIGTERM, SIGINT, SIGHUP };

private:
    void timerCallback() override;

    std::function<void()> onQuit;
    struct Previous;
    std::unique_ptr<Previous> previous;

    JUCE_DECLARE_NON_COPYABLE (SystemQuit)
};
