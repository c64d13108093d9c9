#include "library/Drives.h"

#include "platform/Process.h"

namespace kvo::drives
{
juce::String deviceOf (const juce::String& mountPoint, const std::vector<kvo::paths::Mount>& mounts)
{
    // Mounts stacked on one folder are listed in mount order: the last one is what shows.
    juce::String source;
    for (auto& m : mounts)
        if (m.mountPoint == mountPoint)
            source = m.source;
    // Only a device node is handed to udisksctl -b; "tmpfs" or a network share is no device.
    if (! source.startsWith ("/dev/") || source.contains ("/../"))
        return {};
    return source;
}

EjectStep runCommand (const juce::StringArray& args, int timeoutMs, const std::function<bool()>& shouldStop)
{
    EjectStep step;
    step.args = args;
    kvo::process::Child child;
    if (! child.start (args))
        return step;
    step.started = true;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // Waited for in short slices, so that a stop request (the library closing) is seen soon.
    constexpr int sliceMs = 100;
    for (;;)
    {
        if (shouldStop && shouldStop())
        {
            step.stopped = true;
            break;
        }
        const auto waited = (int) (juce::Time::getMillisecondCounterHiRes() - start);
        if (timeoutMs >= 0 && waited >= timeoutMs)
        {
            step.timedOut = true;
            break;
        }
        const int slice = timeoutMs < 0 ? sliceMs : juce::jmin (sliceMs, timeoutMs - waited);
        // Read (and drop) what it writes, so that a talkative command never blocks on a full pipe.
        (void) child.readAllOutput (64 * 1024, slice);
        if (child.waitForExit (slice))
            break;
    }
    if (step.stopped || step.timedOut)
    {
        // Killed, then waited for, so that no zombie stays behind this thread.
        child.kill();
        child.waitForExit (5000);
        return step;
    }
    if (auto ending = child.ending())
        step.succeeded = ending->succeeded();
    return step;
}

std::vector<EjectStep> eject (const juce::String& mountPoint, const EjectCommands& commands,
                              const std::function<bool()>& shouldStop)
{
    std::vector<EjectStep> steps;
    const auto run = [&] (const juce::StringArray& args) {
        steps.push_back (runCommand (args, commands.timeoutMs, shouldStop));
        return steps.back();
    };
    const auto device = deviceOf (mountPoint, kvo::paths::readMounts (commands.mountInfo));
    if (device.isNotEmpty())
    {
        const auto unmount = run ({ commands.udisksctl, "unmount", "--no-user-interaction", "-b", device });
        if (unmount.started)
        {
            if (unmount.succeeded)
                run ({ commands.udisksctl, "power-off", "--no-user-interaction", "-b", device });
            return steps;
        }
    }
    if (shouldStop && shouldStop())
        return steps;
    run ({ commands.gio, "mount", "-e", mountPoint });
    return steps;
}
} // namespace kvo::drives
