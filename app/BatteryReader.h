#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** Reads the battery state once a minute on its own thread for the header's gauge.

    On Linux the kernel's power-supply folder stands in for the Mac's battery command:
    a BAT* entry's `capacity` file holds the charge in percent, and an adapter entry's
    `online` file says whether it is plugged in. An adapter is an entry named AC or ADP*,
    or any entry whose `type` file says "Mains" (many laptops name theirs ACAD, AC0...). */
class BatteryReader : public juce::Thread
{
public:
    /** The folder that a reader built without one reads: the paths module's power-supply
        folder, unless a test points it at a stand-in before the main component is built. */
    static juce::File& standardFolder();

    /** A reader of the folder; with startNow its thread starts at once (low priority), so the
        first reading is taken before the first header repaint. */
    explicit BatteryReader (juce::File powerSupplyFolder = standardFolder(), bool startNow = false);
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
