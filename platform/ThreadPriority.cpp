/*
 * Switches the calling thread to the Linux batch policy at nice 5; on other platforms the function
 * does nothing.
 */
#include "platform/ThreadPriority.h"

#if defined(__linux__)
 #include <pthread.h>
 #include <sched.h>
 #include <sys/resource.h>
 #include <sys/syscall.h>
 #include <unistd.h>
#endif

namespace kvo
{
void giveWayToInteractiveThreads()
{
#if defined(__linux__)
    sched_param param{};
    param.sched_priority = 0;
    pthread_setschedparam (pthread_self(), SCHED_BATCH, &param);
    // With PRIO_PROCESS and a kernel thread id, setpriority sets this thread's nice value alone.
    setpriority (PRIO_PROCESS, (id_t)syscall (SYS_gettid), 5);
#endif
}
} // namespace kvo
