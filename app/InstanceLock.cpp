#include "app/InstanceLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

InstanceLock::InstanceLock (const juce::File& lockFile)
{
    lockFile.getParentDirectory().createDirectory();
    // O_CLOEXEC: a child process (separation, file reveal) must not inherit the lock and keep
    // it after the program ends.
    const int f = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (f < 0)
        return;
    // flock locks belong to the open file, so a second lock in this same process is refused
    // as one in another process is.
    if (::flock (f, LOCK_EX | LOCK_NB) != 0)
    {
        busy = errno == EWOULDBLOCK;
        ::close (f);
        return;
    }
    fd = f;
}

InstanceLock::~InstanceLock()
{
    if (fd >= 0)
        ::close (fd);
}
