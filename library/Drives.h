#pragma once

/*  Ejecting a removable drive on Linux.

    The drive is unmounted and powered off through udisks (udisksctl, with the device the
    mount table names), or, where udisksctl cannot be started or the mount has no device,
    ejected through GIO (gio mount -e). Every command is started from an argument list
    (kvo::process::Child, no shell), so a volume named "$(…)" or holding quotes reaches the
    command as one inert argument.

    eject() runs on the thread that calls it and blocks until its commands end, time out or
    the caller's stop request is seen: the library runs it on a pool of its own, and the
    job touches nothing of the library. */

#include "platform/Paths.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace kvo::drives
{
/** The commands an eject runs and how long each may take. */
struct EjectCommands
{
    juce::String udisksctl { "udisksctl" };                 ///< found on PATH when it holds no '/'
    juce::String gio { "gio" };                             ///< the fallback
    juce::File mountInfo { kvo::paths::mountInfoFile() };   ///< where the device is looked up
    int timeoutMs = 30000;                                  ///< a command still running then is killed
};

/** One command an eject ran. */
struct EjectStep
{
    juce::StringArray args;  ///< the argument list, command first
    bool started = false;    ///< the child process started
    bool timedOut = false;   ///< it was still running at the time-out: killed and reaped
    bool succeeded = false;  ///< it exited with code 0
    bool stopped = false;    ///< the caller's stop request ended it: killed and reaped
};

/** The device mounted on a mount point: the source of the last mount on that folder when it
    names something under /dev/; empty otherwise. */
juce::String deviceOf (const juce::String& mountPoint, const std::vector<kvo::paths::Mount>& mounts);

/** Runs one command and waits up to timeoutMs (negative: no limit) for it; a child still
    running then, or when shouldStop (asked a few times a second) answers true, is killed
    and reaped. Its output is read and dropped. */
EjectStep runCommand (const juce::StringArray& args, int timeoutMs, const std::function<bool()>& shouldStop = {});

/** Ejects the drive mounted at mountPoint: "udisksctl unmount --no-user-interaction -b
    <device>" and, when that succeeded, "udisksctl power-off --no-user-interaction -b
    <device>"; when udisksctl does not start or the mount has no device, "gio mount -e
    <mountPoint>". Blocks; returns the commands run, in order. A stop request kills the
    running command and runs no further one. */
std::vector<EjectStep> eject (const juce::String& mountPoint, const EjectCommands& commands,
                              const std::function<bool()>& shouldStop = {});
} // namespace kvo::drives
