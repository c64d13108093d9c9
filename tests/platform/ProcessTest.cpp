/*
 * Checks that process::Child runs an argument list without a shell. Its standard output and
 * standard error arrive together through readAllOutput, and waitForExit followed by ending reports
 * how it ended: by exit code or by signal. The tests read the output first, then wait, then
 * inspect ending. runToLog does the same for a whole run, writing the output to a log file and
 * killing the child at a time-out.
 */
#include "platform/Process.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

using namespace kvo;

TEST (Process, ArgumentsArePassedExactlyWithoutAShell)
{
    test::TempFolder tmp ("proc");
    const auto marker = tmp.file ("PWNED");
    process::Child child;
    // Spaces, an empty argument, quotes and command substitution all arrive unchanged.
    ASSERT_TRUE (
        child.start ({ "printf", "[%s]\\n", "a b", "", "$(touch " + marker.getFullPathName() + ")", "'q' \"r\"", "`id`" }));
    const auto out = child.readAllOutput();
    ASSERT_TRUE (child.waitForExit (5000));
    EXPECT_EQ (out, "[a b]\n[]\n[$(touch " + marker.getFullPathName() + ")]\n['q' \"r\"]\n[`id`]\n");
    EXPECT_FALSE (marker.exists());
    ASSERT_TRUE (child.ending().has_value());
    EXPECT_TRUE (child.ending()->succeeded());
}

TEST (Process, EndingsAndCombinedOutput)
{
    process::Child child;
    ASSERT_TRUE (child.start ({ "/bin/sh", "-c", "echo out; echo err >&2; exit 3" }));
    // Standard error arrives in the same output, after the standard output.
    EXPECT_EQ (child.readAllOutput(), "out\nerr\n");
    ASSERT_TRUE (child.waitForExit (5000));
    EXPECT_TRUE (child.ending()->exited);
    EXPECT_EQ (child.ending()->exitCode, 3);
    EXPECT_FALSE (child.ending()->succeeded());

    process::Child missing;
    // A missing program and an empty argument list both fail to start, and neither leaves an
    // ending.
    EXPECT_FALSE (missing.start ({ "/nonexistent/program" }));
    EXPECT_FALSE (missing.start ({}));
    EXPECT_FALSE (missing.ending().has_value());
}

TEST (Process, KillFromAnotherThreadEndsTheWholeGroupAndCountsAsFailure)
{
    process::Child child;
    // The sleep is a grandchild holding the output pipe: killing only the shell would leave
    // the reader waiting for 30 s.
    ASSERT_TRUE (child.start ({ "/bin/sh", "-c", "echo started; sleep 30; echo never" }));
    std::thread killer (
        [&child]
        {
            juce::Thread::sleep (200);
            child.kill();
        });
    const auto out = child.readAllOutput();
    killer.join();
    EXPECT_EQ (out, "started\n");
    ASSERT_TRUE (child.waitForExit (5000));
    const auto ending = child.ending();
    ASSERT_TRUE (ending.has_value());
    EXPECT_FALSE (ending->exited);
    EXPECT_EQ (ending->signal, SIGKILL);
    EXPECT_FALSE (ending->succeeded());
    // After the exit has been collected, kill returns false rather than signal a process id that
    // may now belong to another process.
    EXPECT_FALSE (child.kill()); // already collected: no signal to a reused process id
}

TEST (Process, RunToLogWritesTheOutputAndKillsOnTimeOut)
{
    test::TempFolder tmp ("proc");
    const auto log = tmp.file ("logs/run.log");
    // runToLog creates the log's folder, writes the combined output there and returns the ending.
    // On a time-out it returns no value, and the log keeps what was written before the kill.
    const auto ending = process::runToLog ({ "/bin/sh", "-c", "echo hello; echo oops >&2; exit 1" }, log, 10000);
    ASSERT_TRUE (ending.has_value());
    EXPECT_EQ (ending->exitCode, 1);
    EXPECT_EQ (log.loadFileAsString(), "hello\noops\n");

    EXPECT_FALSE (process::runToLog ({ "/bin/sh", "-c", "echo slow; sleep 30" }, log, 300).has_value());
    EXPECT_EQ (log.loadFileAsString(), "slow\n");
}
