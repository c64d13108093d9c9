#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** Reads the battery state once a minute on its own thread for the header's gauge.

    On Linux the kernel's power-supply folder stands in for the Mac's battery command:
    a BAT* entry's `capacity` file holds the charge in percent and an AC or ADP* entry's
    `online` file says whether the adapter is plugged in. */
class BatteryReader : public juce::Thread
{
public:
    /** The folder it reads; /sys/class/power_supply unless a test gives another. */
    explicit BatteryReader (juce::File powerSupplyFolder = juce::File ("/sys/class/power_supply"));
    /** Stops the thread, waking its wait (3000 ms at most). */
    ~BatteryReader() override;

    std::atomic<int> percent { -1 };     ///< charge in percent; -1 unknown or no battery
    std::atomic<bool> onMains { false }; ///< the power adapter is plugged in

    /** One reading: updates percent and onMains from the folder. */
    void readOnce();

    /** The loop: a reading, then a 60 s wait that a stop request ends at once. */
    void run() override;

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (BatteryReader)
};
