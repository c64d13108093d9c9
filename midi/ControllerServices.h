#pragma once

#include "midi/MidiBackend.h"
#include "midi/ProfileFetcher.h"
#include "platform/Clock.h"
#include "platform/Launcher.h"

#include <memory>

/** The outside world of the controller code in one place: the MIDI ports, the clock, the
    desktop launcher and the profile service. The main component copies current() when it
    is built; a test replaces members of current() first (a fake backend, a manual clock)
    and so never reaches a real port, link or network. Message thread. */
struct ControllerServices
{
    std::shared_ptr<kvo::midi::Backend> backend;   ///< MIDI ports: ALSA through JUCE
    std::shared_ptr<kvo::Clock> clock;             ///< milliseconds and wall time
    std::shared_ptr<kvo::Launcher> launcher;       ///< reveal a folder, open a link: kvo::desktopLauncher()
    std::shared_ptr<ctl::ProfileFetcher> fetcher;  ///< the maker's profile service
    bool startTimers = true;                       ///< false: the controller's ticks are driven by hand

    /** The production forms. */
    static ControllerServices production();
    /** What the next main component takes; production() until changed. */
    static ControllerServices& current();
};
