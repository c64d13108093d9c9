#include "midi/ControllerServices.h"

ControllerServices ControllerServices::production()
{
    auto openDevice = [] (juce::AudioDeviceManager& devices, const juce::XmlElement* saved)
    {
        // No device at all is not an error here: the program runs silent and the header says so.
        juce::ignoreUnused (devices.initialise (0, 4, saved, true));
    };
    return { kvo::midi::alsaBackend(), kvo::systemClock(), kvo::desktopLauncher(), ctl::serviceFetcher(), true, openDevice };
}

ControllerServices& ControllerServices::current()
{
    static ControllerServices services = production();
    return services;
}
