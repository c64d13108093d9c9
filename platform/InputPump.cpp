#include "platform/InputPump.h"

#if JUCE_LINUX || JUCE_BSD
 #include <juce_events/native/juce_linux_EventLoopInternal.h>

 #include <sys/socket.h>
 #include <unistd.h>
#endif

namespace kvo
{
namespace
{
bool pumping = false; // message thread only

#if JUCE_LINUX || JUCE_BSD
// The loop watches two descriptors in a standalone program: its own message queue, one
// end of a socket pair whose other end this process holds, and the X connection, whose
// other end is the X server (or, over TCP, no local process at all).
int xConnection()
{
    const auto self = ::getpid();
    for (const int fd : juce::LinuxEventLoopInternal::getRegisteredFds())
    {
        struct ucred peer {};
        socklen_t size = sizeof (peer);
        if (::getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.pid == self)
            continue;
        return fd;
    }
    return -1;
}
#endif
} // namespace

InputPump::InputPump (int periodMs) { startTimer (juce::jmax (1, periodMs)); }

InputPump::~InputPump() { stopTimer(); }

bool InputPump::serviceNow()
{
    JUCE_ASSERT_MESSAGE_THREAD
#if JUCE_LINUX || JUCE_BSD
    if (pumping)
        return false;
    const int fd = xConnection();
    if (fd < 0)
        return false;
    // JUCE's handler asks Xlib for what is pending, which also covers events that a paint
    // already read into Xlib's queue (the descriptor no longer shows those as readable).
    struct Guard
    {
        Guard() { pumping = true; }
        ~Guard() { pumping = false; }
    } guard;
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
    return true;
#else
    return false;
#endif
}

void InputPump::timerCallback() { serviceNow(); }
} // namespace kvo
