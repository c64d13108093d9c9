#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <sys/types.h>

/** Child processes, always started from an argument list and never through a shell:
    a file name such as "$(touch x).mp3" stays one inert argument.

    A Child is started by one thread; kill() may be called from another thread while
    that one reads the output or waits (the stem manager kills its separation at quit). */
namespace kvo::process
{
/** How a finished child ended. */
struct Ending
{
    bool exited = false; ///< it called exit (false: killed by a signal, or not known)
    int exitCode = -1;   ///< its exit code when exited
    int signal = 0;      ///< the signal that ended it, when one did

    /** True only for a normal exit with code 0. */
    bool succeeded() const { return exited && exitCode == 0; }
};

/** One child process whose standard output and standard error go to one pipe that the
    parent reads; its standard input is /dev/null. The child leads a process group of its
    own, so kill() also ends anything it started. Destroying a running Child kills it. */
class Child
{
public:
    Child() = default;
    ~Child();

    /** Starts args[0] (searched on PATH when it holds no '/') with args[1..] as its
        arguments, each passed exactly as given. Returns false when it could not start. */
    bool start (const juce::StringArray& args);

    /** The process id, 0 before a successful start. */
    pid_t pid() const { return childPid; }

    /** Reads all output until every writer of the pipe has closed it, keeping at most the
        last maxBytes bytes. Returns early (with what was read) when timeoutMs (negative:
        none) has passed, or when the pipe stays open more than a second after the child
        ended (something it started kept the pipe). */
    juce::String readAllOutput (size_t maxBytes = 8 * 1024 * 1024, int timeoutMs = -1);

    /** True while the child has not ended. */
    bool isRunning();

    /** Sends SIGKILL to the child's process group. Safe from any thread and after the
        child ended (then it does nothing). Returns true when a signal was sent. */
    bool kill();

    /** Waits up to timeoutMs (negative: forever) for the child to end; true when it has. */
    bool waitForExit (int timeoutMs);

    /** How the child ended, once it has (after isRunning() false or waitForExit() true). */
    std::optional<Ending> ending() const;

private:
    bool reap();

    pid_t childPid = 0;
    int readFd = -1;
    juce::CriticalSection lock; // guards reaped/status against a kill() from another thread
    bool reaped = false;
    bool statusKnown = false;
    int status = 0;

    JUCE_DECLARE_NON_COPYABLE (Child)
};

/** Runs a command to its end, with its output (standard output and error together)
    written whole to logFile. Returns how it ended, or nothing when it could not start
    or did not end within timeoutMs (it is then killed). */
std::optional<Ending> runToLog (const juce::StringArray& args, const juce::File& logFile, int timeoutMs);
} // namespace kvo::process
