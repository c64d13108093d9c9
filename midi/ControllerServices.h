#pragma once

#include "midi/MidiBackend.h"
#include "midi/ProfileFetcher.h"
#include "platform/Clock.h"
#include "platform/Launcher.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

/** The outside world of the application in one place: the MIDI ports, the audio device, the
    clock, the desktop launcher and the profile service. The main component copies current()
    when it is built; a test replaces members of current() first (a fake backend, a manual
    clock, no audio device) and so never reaches a real port, device, link or network.
    Message thread. */
struct ControllerServices
{
    std::shared_ptr<kvo::midi::Backend> backend;   ///< MIDI ports: ALSA through JUCE
    std::shared_ptr<kvo::Clock> clock;             ///< milliseconds and wall time
    std::shared_ptr<kvo::Launcher> launcher;       ///< reveal a folder, open a link: kvo::desktopLauncher()
    std::shared_ptr<ctl::ProfileFetcher> fetcher;  ///< the maker's profile service
    bool startTimers = true;                       ///< false: the controller's ticks are driven by hand
    /** Opens the audio device (from the saved state, else the default with four outputs);
        empty opens none, and the engine is then rendered only by whoever calls it. */
    std::function<void (juce::AudioDeviceManager&, const juce::XmlElement* saved)> openAudioDevice;

    /** The production forms. */
    static ControllerServices production();
    /** What the next main component takes; production() until changed. */
    static ControllerServices& current();
};
