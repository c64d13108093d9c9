/*
 * Starts a child with posix_spawnp, sending its standard output and error into one close-on-exec
 * pipe and reading its input from /dev/null, with the child leading its own process group. reap()
 * is the one place that collects the exit status: it calls a non-blocking waitpid under the lock,
 * and isRunning, waitForExit and ending all go through it. kill() takes the same lock, so it never
 * signals an id that was already reaped and may have been reused. readAllOutput polls the pipe,
 * and runToLog chains start, read, wait, kill and the log write.
 */
#include "platform/Process.h"
#include "platform/SafeFile.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kvo::process
{
Child::~Child()
{
    // A child not yet reaped is killed and given up to five seconds. If it still has not ended by
    // then, it stays unreaped.
    if (childPid > 0 && !reap())
    {
        kill();
        waitForExit (5000);
    }
    if (readFd >= 0)
        ::close (readFd);
}

bool Child::start (const juce::StringArray& args)
{
    // childPid is set only on success, so after a failed start the same Child may try again.
    if (childPid != 0 || args.isEmpty() || args[0].isEmpty())
        return false;

    // Close-on-exec, so a child started at the same moment by another thread does not
    // inherit our pipe and keep it open.
    int fds[2];
    if (::pipe2 (fds, O_CLOEXEC) != 0)
        return false;

    // Every argument is passed as it is, empty ones included: there is no shell to split
    // or expand anything.
    std::vector<std::string> storage;
    storage.reserve (static_cast<size_t> (args.size()));
    for (const auto& a : args)
        storage.emplace_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // dup2 gives the child stdout and stderr copies without close-on-exec, while fds[1] itself
    // still closes on exec.
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], STDERR_FILENO);

    posix_spawnattr_t attr;
    posix_spawnattr_init (&attr);
    sigset_t noSignals, allSignals;
    sigemptyset (&noSignals);
    sigfillset (&allSignals);
    // An empty mask and default handlers keep the child from inheriting blocked or ignored
    // signals. Group 0 makes the child's pid its group id, which kill() uses as -childPid.
    posix_spawnattr_setsigmask (&attr, &noSignals);
    posix_spawnattr_setsigdefault (&attr, &allSignals);
    posix_spawnattr_setpgroup (&attr, 0);
    posix_spawnattr_setflags (&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int err = ::posix_spawnp (&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attr);
    ::close (fds[1]);

    if (err != 0)
    {
        ::close (fds[0]);
        return false;
    }

    const juce::ScopedLock sl (lock);
    childPid = pid;
    readFd = fds[0];
    return true;
}

bool Child::reap()
{
    const juce::ScopedLock sl (lock);
    if (childPid <= 0)
        return true;
    if (reaped)
        return true;
    int st = 0;
    // WNOHANG returns 0 while the child runs, so reaped stays false.
    const auto r = ::waitpid (childPid, &st, WNOHANG);
    if (r == childPid)
    {
        reaped = statusKnown = true;
        status = st;
    }
    else if (r < 0 && errno != EINTR)
    {
        reaped = true; // someone else collected it; how it ended is unknown
    }
    return reaped;
}

bool Child::isRunning()
{
    return childPid > 0 && !reap();
}

bool Child::kill()
{
    // Under the lock, so the process cannot be reaped (and its id reused) in between.
    const juce::ScopedLock sl (lock);
    if (childPid <= 0 || reaped)
        return false;
    // Both the group and the pid are signalled. The result is true when either signal was
    // delivered.
    const bool sent = ::kill (-childPid, SIGKILL) == 0;
    return ::kill (childPid, SIGKILL) == 0 || sent;
}

bool Child::waitForExit (int timeoutMs)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (!reap())
    {
        // With timeoutMs 0, one reap is tried, and the call returns false if the child has not
        // ended.
        if (timeoutMs >= 0 && juce::Time::getMillisecondCounterHiRes() - start >= timeoutMs)
            return false;
        juce::Thread::sleep (5);
    }
    return true;
}

std::optional<Ending> Child::ending() const
{
    const juce::ScopedLock sl (lock);
    if (childPid <= 0 || !reaped)
        return std::nullopt;
    Ending e;
    if (statusKnown && WIFEXITED (status))
    {
        e.exited = true;
        e.exitCode = WEXITSTATUS (status);
    }
    else if (statusKnown && WIFSIGNALED (status))
    {
        e.signal = WTERMSIG (status);
    }
    return e;
}

juce::String Child::readAllOutput (size_t maxBytes, int timeoutMs)
{
    std::string text;
    if (readFd < 0)
        return {};

    const auto start = juce::Time::getMillisecondCounterHiRes();
    double endedAt = -1.0;
    char buffer[65536];
    for (;;)
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (timeoutMs >= 0 && now - start >= timeoutMs)
            break;

        pollfd pfd{ readFd, POLLIN, 0 };
        // The 100 ms poll rechecks the timeout and the child's state about ten times a second.
        const int n = ::poll (&pfd, 1, 100);
        if (n < 0 && errno != EINTR)
            break;
        if (n > 0)
        {
            const auto got = ::read (readFd, buffer, sizeof (buffer));
            if (got == 0)
                break; // every writer closed the pipe
            if (got < 0)
            {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                break;
            }
            text.append (buffer, static_cast<size_t> (got));
            // The buffer may grow to twice maxBytes before it is cut back to the last maxBytes.
            // With 8 MiB, the cut happens past 16 MiB, so erases are rare.
            if (text.size() > 2 * maxBytes)
                text.erase (0, text.size() - maxBytes);
            continue;
        }

        // The first idle poll after the child ends starts a one-second grace period for data still
        // in the pipe.
        if (endedAt < 0.0 && !isRunning())
            endedAt = now;
        if (endedAt >= 0.0 && now - endedAt > 1000.0)
            break;
    }

    if (text.size() > maxBytes)
        text.erase (0, text.size() - maxBytes);
    size_t first = 0;
    // Trimming can leave UTF-8 continuation bytes (10xxxxxx) at the front, and these are skipped.
    while (first < text.size() && (static_cast<unsigned char> (text[first]) & 0xC0) == 0x80)
        ++first; // do not start inside a multi-byte character
    return juce::String::fromUTF8 (text.data() + first, static_cast<int> (text.size() - first));
}

std::optional<Ending> runToLog (const juce::StringArray& args, const juce::File& logFile, int timeoutMs)
{
    Child child;
    if (!child.start (args))
        return std::nullopt;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto output = child.readAllOutput (8 * 1024 * 1024, timeoutMs);
    // The wait gets what the read left: a 10000 ms limit after 9700 ms of reading gives 300 ms. A
    // negative limit stays -1, meaning no limit.
    const auto left = timeoutMs < 0 ? -1 : juce::jmax (0, timeoutMs - (int)(juce::Time::getMillisecondCounterHiRes() - start));
    const bool ended = child.waitForExit (left);
    if (!ended)
    {
        child.kill();
        child.waitForExit (5000);
    }
    // The log is written even for a killed child. In that case the result is nullopt.
    safefile::writeText (logFile, output);
    return ended ? child.ending() : std::nullopt;
}
} // namespace kvo::process
