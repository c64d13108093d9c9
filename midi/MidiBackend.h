#pragma once

/*  The MIDI ports as the controller code sees them: list, open an input by identifier
    with a callback that receives the port name and the bytes, start and stop it, open an
    output and send. The product's form is ALSA through JUCE (identifiers "client-port");
    FakeMidiBackend stands in for it in tests and benchmarks.

    Threads: listing and opening run on the message thread. An input's callback runs on
    the backend's MIDI thread once the input is started; stop() and destroying the input
    return only when no callback of it runs any more. */

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace kvo::midi
{
/** One port as listed. */
struct Port
{
    juce::String name;       ///< shown name, e.g. "DDJ-GRV6 MIDI 1"
    juce::String identifier; ///< stable while the device stays plugged in
    bool operator== (const Port&) const = default;
};

/** Receives one message: the input port's name and its bytes (MIDI thread). */
using InputCallback = std::function<void (const juce::String& port, const juce::uint8* bytes, int size)>;

/** An open input port. */
class Input
{
public:
    virtual ~Input() = default;
    virtual void start() = 0;                         ///< callbacks begin
    virtual void stop() = 0;                          ///< callbacks end (waits for a running one)
    virtual const juce::String& name() const = 0;       ///< the port's name
    virtual const juce::String& identifier() const = 0; ///< the identifier it was opened by
};

/** An open output port. */
class Output
{
public:
    virtual ~Output() = default;
    virtual void send (const juce::uint8* bytes, int size) = 0; ///< sends one message now
    virtual const juce::String& name() const = 0;
    virtual const juce::String& identifier() const = 0;
};

/** The system's MIDI ports. */
class Backend
{
public:
    virtual ~Backend() = default;
    virtual juce::Array<Port> inputs() = 0;
    virtual juce::Array<Port> outputs() = 0;
    /** Null when the port cannot be opened (gone, busy). */
    virtual std::unique_ptr<Input> openInput (const juce::String& identifier, InputCallback callback) = 0;
    virtual std::unique_ptr<Output> openOutput (const juce::String& identifier) = 0;
};

/** ALSA's sequencer ports through JUCE. Without a sequencer both lists are empty. */
std::shared_ptr<Backend> alsaBackend();

/** Whether a port can be a controller: ALSA always lists its "Midi Through" port, which
    only echoes what others send. Keeps it out of the scan, the monitor and the wizard. */
inline bool isController (const juce::String& portName) { return ! portName.containsIgnoreCase ("Midi Through"); }
} // namespace kvo::midi
