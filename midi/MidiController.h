#pragma once

/*  The controller side of the application as the shell uses it today: the object the
    main component owns, its two hooks, the queued event type, the open output ports
    that the LED feedback writes, the four-deck flag and the timers. Port scanning, the
    input filter, the jog engine and the LED messages come with the controller work.

    Threads: the 5 ms timer runs on the message thread and hands queued events to
    onEvent; the 4 ms high-resolution timer thread writes only deck atomics. */

#include "engine/DJEngine.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <vector>

/** Owner of the controller ports, the event queue and the jog engine. */
class MidiController : private juce::Timer, private juce::HighResolutionTimer
{
public:
    /** One queued controller message; the shell passes it on unread. */
    struct Event
    {
        juce::String port;  ///< name of the input port
        int status = 0;     ///< full status byte
        int data1 = 0;      ///< note or controller number
        int data2 = 0;      ///< velocity or value
    };

    /** One open controller output port. */
    struct Out
    {
        std::unique_ptr<juce::MidiOutput> port; ///< the open port
    };

    /** Starts the 5 ms timer and the 4 ms high-resolution timer; opens no port itself. */
    explicit MidiController (DJEngine& engine);
    /** Stops both timers and closes the devices. */
    ~MidiController() override;

    /** Called on the message thread for each queued controller message. */
    std::function<void (const Event&)> onEvent;
    /** Called with the port name when a new input port opens. */
    std::function<void (const juce::String& port)> onDeviceAdded;

    /** The open output ports; the LED feedback runs only when there is one. */
    std::vector<Out> outs;

    /** Process-wide: MIDI channels 0 to 3 address decks A to D. */
    static std::atomic<bool>& fourDeckMode();

    /** Every 4 ms: turns the jog ticks counted since the last call into deck values. */
    void hiResTimerCallback() override;

    /** The engine whose decks the controller drives. */
    DJEngine& engine;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiController)
};

/** The text form of learned bindings kept in the midiMap preference. */
namespace midimap
{
/** One learned binding: function id, MIDI status byte, note or controller number. */
struct Binding
{
    int fn = 0, status = 0, number = 0;
    bool operator== (const Binding&) const = default;
};

/** "fn:status:number" items joined by ",". */
juce::String toString (const std::vector<Binding>& bindings);

/** Reads the text back, keeping only items of exactly three decimal fields. */
std::vector<Binding> parse (const juce::String& text);
} // namespace midimap
