/*
 * Reads the battery charge and whether an adapter is plugged in from a power-supply folder, on a
 * low-priority thread of its own, and publishes both through atomics that other threads read
 * without locking. run() repeats readOnce() and then waits a minute until a stop request ends the
 * wait. A folder that cannot be read leaves both values as they were.
 */
#include "app/BatteryReader.h"

#include "foundation/Numbers.h"
#include "platform/Paths.h"

juce::File& BatteryReader::standardFolder()
{
    // A function-local static is built on its first call; since a reference is returned, a caller
    // can point it at another folder before any reader takes its default.
    static juce::File folder = kvo::paths::powerSupplyFolder();
    return folder;
}

BatteryReader::BatteryReader (juce::File powerSupplyFolder, bool startNow)
    : juce::Thread ("battery"), folder (std::move (powerSupplyFolder))
{
    // Started last, once every member exists: run() may begin before this returns.
    if (startNow)
        startThread (juce::Thread::Priority::low);
}

BatteryReader::~BatteryReader() { stopThread (3000); }

namespace
{
// Kernel attribute files are one short line; anything longer is not one of them.
juce::String readSmall (const juce::File& f)
{
    if (! f.existsAsFile() || f.getSize() > 64)
        return {};
    juce::FileInputStream in (f);
    if (! in.openedOk())
        return {};
    return in.readString().trim();
}
} // namespace

void BatteryReader::readOnce()
{
    if (! folder.isDirectory())
        return; // nothing to ask: both values keep what they were

    bool batteryFound = false, mainsFound = false, mains = false;
    int charge = 0;
    // Only direct subfolders are visited, in whatever order the directory gives them; the first
    // BAT* folder with a capacity file counts, and a later BAT* folder falls through to the
    // adapter test.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findDirectories))
    {
        const auto dir = entry.getFile();
        const auto name = dir.getFileName();
        if (! batteryFound && name.startsWith ("BAT") && dir.getChildFile ("capacity").existsAsFile())
        {
            batteryFound = true;
            const auto text = readSmall (dir.getChildFile ("capacity"));
            // Only an all-digit text is parsed, and the result is capped at 100: "87" gives 87 and
            // "120" gives 100; text with any other character gives 0.
            const auto value = text.containsOnly ("0123456789") ? kvo::num::parseInt (text, 0, LLONG_MAX) : std::nullopt;
            charge = value ? (int)juce::jmin (*value, 100LL) : 0;
        }
        else if ((name == "AC" || name.startsWith ("ADP") || readSmall (dir.getChildFile ("type")) == "Mains")
                 && dir.getChildFile ("online").existsAsFile())
        {
            mainsFound = true;
            // With several adapters, any one reporting "1" marks mains as on.
            mains = mains || readSmall (dir.getChildFile ("online")) == "1";
        }
    }
    if (! batteryFound)
    {
        // No battery found: percent becomes -1 and onMains keeps its last value.
        percent.store (-1);
        return;
    }
    percent.store (charge);
    onMains.store (mainsFound && mains);
}

void BatteryReader::run()
{
    while (! threadShouldExit())
    {
        readOnce();
        wait (60000);
    }
}
