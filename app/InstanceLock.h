#pragma once

#include <juce_core/juce_core.h>

/** One running instance per user: an advisory lock on a file beside the user's own data.

    The framework's own single-instance lock is one file for the whole machine (in
    /var/tmp), so one DJ's running program would stop every other user's, and any program
    started with another HOME. The lock here is taken on the paths module's lock file and
    held for the life of this object; the kernel drops it when the process ends in any way
    (a crash or kill -9 included), so a stale file never blocks a start. */
class InstanceLock
{
public:
    /** Tries once, without waiting, to lock the file (creating it and its folder). */
    explicit InstanceLock (const juce::File& lockFile);
    /** Releases the lock (the file stays). */
    ~InstanceLock();

    /** True when this object holds the lock: no other instance of this user runs. */
    bool isLocked() const noexcept { return fd >= 0; }

    /** True only when another holder has the lock. A lock that cannot be taken at all (a
        read-only or lock-less home folder) says false: the program then runs unguarded
        rather than never. */
    bool heldElsewhere() const noexcept { return busy; }

private:
    int fd = -1;
    bool busy = false;

    JUCE_DECLARE_NON_COPYABLE (InstanceLock)
};
