#include "app/SystemQuit.h"

#include <atomic>
#include <iterator>

namespace
{
// Written by the signal handler, read by the message thread: only a lock-free atomic is
// safe to touch from a handler.
std::atomic<int> pendingSignal{ 0 };
static_assert (std::atomic<int>::is_always_lock_free);

extern "C" void noteQuitSignal (int sig)
{
    pendingSignal.store (sig);
}

// Often enough that a logout is answered at once, rarely enough to cost nothing.
constexpr int pollMs = 50;
} // namespace

struct SystemQuit::Previous
{
    struct sigaction actions[std::size (SystemQuit::signalsHandled)]{};
};

SystemQuit::SystemQuit (std::function<void()> hook) : onQuit (std::move (hook)), previous (std::make_unique<Previous>())
{
    pendingSignal.store (0);
    struct sigaction action
    {
    };
    action.sa_handler = noteQuitSignal;
    sigemptyset (&action.sa_mask);
    // Threads blocked in a read or a wait carry on; the timer notices the flag.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size (signalsHandled); ++i)
        sigaction (signalsHandled[i], &action, &previous->actions[i]);
    startTimer (pollMs);
}

SystemQuit::~SystemQuit()
{
    stopTimer();
    for (size_t i = 0; i < std::size (signalsHandled); ++i)
        sigaction (signalsHandled[i], &previous->actions[i], nullptr);
}

void SystemQuit::timerCallback()
{
    if (pendingSignal.exchange (0) != 0 && onQuit)
        onQuit();
}
