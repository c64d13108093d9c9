#include "midi/ControllerServices.h"

ControllerServices ControllerServices::production()
{
    return { kvo::midi::alsaBackend(), kvo::systemClock(), kvo::desktopLauncher(), ctl::unavailableFetcher(), true };
}

ControllerServices& ControllerServices::current()
{
    static ControllerServices services = production();
    return services;
}
