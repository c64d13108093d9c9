#include "midi/ControllerServices.h"

ControllerServices ControllerServices::production()
{
    return { kvo::midi::alsaBackend(), kvo::systemClock(), kvo::desktopLauncher(), ctl::serviceFetcher(), true };
}

ControllerServices& ControllerServices::current()
{
    static ControllerServices services = production();
    return services;
}
