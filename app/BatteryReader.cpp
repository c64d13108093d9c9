#include "app/BatteryReader.h"

BatteryReader::BatteryReader (juce::File powerSupplyFolder) : juce::Thread ("battery"), folder (std::move (powerSupplyFolder))
{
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
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findDirectories))
    {
        const auto dir = entry.getFile();
        const auto name = dir.getFileName();
        if (! batteryFound && name.startsWith ("BAT") && dir.getChildFile ("capacity").existsAsFile())
        {
            batteryFound = true;
            const auto text = readSmall (dir.getChildFile ("capacity"));
            charge = text.containsOnly ("0123456789") && text.isNotEmpty() ? juce::jlimit (0, 100, text.getIntValue()) : 0;
        }
        else if ((name == "AC" || name.startsWith ("ADP")) && dir.getChildFile ("online").existsAsFile())
        {
            mainsFound = true;
            mains = mains || readSmall (dir.getChildFile ("online")) == "1";
        }
    }
    if (! batteryFound)
    {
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
