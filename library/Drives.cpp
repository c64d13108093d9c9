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

EjectStep runCommand (const juce::StringArray& args, int timeoutMs)
{
    EjectStep step;
    step.args = args;
    kvo::process::Child child;
    if (! child.start (args))
        return step;
    step.started = true;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // Read (and drop) what it writes, so that a talkative command never blocks on a full pipe.
    (void) child.readAllOutput (64 * 1024, timeoutMs);
    const auto waited = (int) (juce::Time::getMillisecondCounterHiRes() - start);
    const int left = timeoutMs < 0 ? -1 : juce::jmax (0, timeoutMs - waited);
    if (! child.waitForExit (left))
    {
        // Killed, then waited for, so that no zombie stays behind this thread.
        step.timedOut = true;
        child.kill();
        child.waitForExit (5000);
        return step;
    }
    if (auto ending = child.ending())
        step.succeeded = ending->succeeded();
    return step;
}

std::vector<EjectStep> eject (const juce::String& mountPoint, const EjectCommands& commands)
{
    std::vector<EjectStep> steps;
    const auto device = deviceOf (mountPoint, kvo::paths::readMounts (commands.mountInfo));
    if (device.isNotEmpty())
    {
        steps.push_back (runCommand ({ commands.udisksctl, "unmount", "--no-user-interaction", "-b", device }, commands.timeoutMs));
        if (steps.back().started)
        {
            if (steps.back().succeeded)
                steps.push_back (runCommand ({ commands.udisksctl, "power-off", "--no-user-interaction", "-b", device },
                                             commands.timeoutMs));
            return steps;
        }
    }
    steps.push_back (runCommand ({ commands.gio, "mount", "-e", mountPoint }, commands.timeoutMs));
    return steps;
}
} // namespace kvo::drives
