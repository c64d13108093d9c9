#pragma once

namespace kvo
{
/** Lets the calling thread give way to the message thread and the audio thread: for work
    made ahead of time (decoding pictures, composing a movie's). On Linux the thread is
    scheduled as a batch thread at nice 5, so that a thread it wakes is never preempted for
    it; elsewhere nothing changes. Threads it starts inherit it. */
void giveWayToInteractiveThreads();
} // namespace kvo
