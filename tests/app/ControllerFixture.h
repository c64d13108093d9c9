#pragma once

// The real main component with a fake MIDI backend (controller timers off) and an
// observer that writes down every controller function and pad call it makes.

#include "LoadFixture.h"
#include "midi/FakeMidiBackend.h"
#include "midi/MidiMap.h"

#include <string>
#include <vector>

namespace kvo::test
{
inline constexpr const char* grvPort = "DDJ-GRV6 MIDI 1";

/** The controller families an event can come from. */
enum Family
{
    generic = 0,
    rev5 = 1,
    rev7 = 2,
    rx2 = 3,
    flx6 = 4,
    flx10 = 5,
};

/** One MIDI message as three bytes. */
struct Msg
{
    int status, data1, data2;
};

/** Controller calls as the observer writes them down. */
using Calls = std::vector<std::string>;

struct ControllerMain : LoadFixture
{
    void SetUp() override
    {
        LoadFixture::SetUp();
        saved = ControllerServices::current();
        ControllerServices::current().backend = fake;
        ControllerServices::current().startTimers = false;
        ctl::folder().deleteRecursively();
        midimap::learning() = -1;
        MidiController::fourDeckMode().store (false);
        prefs().midiMap = {};
        prefs().midiTempoInvert = false;
    }
    void TearDown() override
    {
        LoadFixture::TearDown();
        ControllerServices::current() = saved;
        ctl::folder().deleteRecursively();
        midimap::learning() = -1;
        MidiController::fourDeckMode().store (false);
        prefs().midiMap = {};
    }

    /** Builds the main component and starts writing down its controller calls. */
    MainComponent& buildObserved()
    {
        auto& m = build();
        prefs().midiMap = {};
        m.onRunFunction = [this] (int id, bool pressed, double value, int rel) {
            calls.push_back ("fn " + std::to_string (id) + " " + (pressed ? "1" : "0") + " "
                             + juce::String (value, 5).toStdString() + " " + std::to_string (rel));
        };
        m.onPadPressed = [this] (int deck, int mode, int pad, bool pressed, bool shift) {
            calls.push_back ("pad " + std::to_string (deck) + " " + std::to_string (mode) + " " + std::to_string (pad) + " "
                             + (pressed ? "1" : "0") + " " + (shift ? "1" : "0"));
        };
        return m;
    }

    /** One event through the dispatcher, as from a port of the given family. */
    void send (int status, int data1, int data2, int family = 0, const juce::String& device = grvPort)
    {
        MidiController::Event e;
        e.status = (juce::uint8) status;
        e.data1 = (juce::uint8) data1;
        e.data2 = (juce::uint8) data2;
        e.model = (juce::uint8) family;
        e.device = device;
        main->handleMidi (e);
    }

    /** Adds n library items, /music/t0.mp3 titled "t0" and so on, and shows them. */
    void addLibraryTracks (int n)
    {
        for (int i = 0; i < n; ++i)
        {
            Library::Item it;
            it.path = "/music/t" + juce::String (i) + ".mp3";
            it.file = juce::File (it.path);
            it.title = "t" + juce::String (i);
            main->library.addItem (it);
        }
        main->library.applyFilter();
    }

    /** The calls written down so far, then forgets them. */
    std::vector<std::string> take()
    {
        auto c = calls;
        calls.clear();
        return c;
    }

    ControllerServices saved;
    std::shared_ptr<kvo::midi::FakeMidiBackend> fake = std::make_shared<kvo::midi::FakeMidiBackend>();
    std::vector<std::string> calls;
};
} // namespace kvo::test
