/*
 * Implements the MIDI backend over JUCE's MidiInput and MidiOutput. Listing converts JUCE's device
 * infos to Ports; opening wraps a JUCE device in an Input or Output that keeps the port's name and
 * identifier. Each input registers itself as the JUCE callback and passes every message's raw
 * bytes, with the stored port name, to its InputCallback.
 */
#include "midi/MidiBackend.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace kvo::midi
{
namespace
{
juce::Array<Port> portsOf (const juce::Array<juce::MidiDeviceInfo>& devices)
{
    juce::Array<Port> ports;
    for (const auto& d : devices)
        ports.add ({ d.name, d.identifier });
    return ports;
}

class AlsaInput final : public Input, private juce::MidiInputCallback
{
public:
    AlsaInput (juce::String nameOfPort, juce::String identifierOfPort, InputCallback cb)
        : portName (std::move (nameOfPort)), id (std::move (identifierOfPort)), callback (std::move (cb))
    {
    }

    bool open()
    {
        // Registers this object as the device's callback; JUCE delivers nothing until start().
        device = juce::MidiInput::openDevice (id, this);
        if (device != nullptr && portName.isEmpty())
            portName = device->getName(); // set before start(): no callback reads it yet
        return device != nullptr;
    }

    // JUCE's stop only clears a flag: a callback already running may still finish. The
    // device's destructor takes the client's callback lock, so it waits for that one.
    ~AlsaInput() override { device.reset(); }

    void start() override { device->start(); }
    void stop() override { device->stop(); }
    const juce::String& name() const override { return portName; }
    const juce::String& identifier() const override { return id; }

private:
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& m) override
    {
        // The bytes pointer refers into m, so the callback must not keep it past this call.
        callback (portName, m.getRawData(), m.getRawDataSize());
    }

    juce::String portName;
    const juce::String id;
    const InputCallback callback;
    std::unique_ptr<juce::MidiInput> device; // last member: goes first
};

class AlsaOutput final : public Output
{
public:
    // device is declared before portName and id, so it is set before they are read from it.
    explicit AlsaOutput (std::unique_ptr<juce::MidiOutput> d)
        : device (std::move (d)), portName (device->getName()), id (device->getIdentifier())
    {
    }
    // Wraps the bytes in a MidiMessage and sends it immediately rather than scheduling it.
    void send (const juce::uint8* bytes, int size) override { device->sendMessageNow (juce::MidiMessage (bytes, size)); }
    const juce::String& name() const override { return portName; }
    const juce::String& identifier() const override { return id; }

private:
    std::unique_ptr<juce::MidiOutput> device;
    const juce::String portName, id;
};

class AlsaBackend final : public Backend
{
public:
    juce::Array<Port> inputs() override { return portsOf (juce::MidiInput::getAvailableDevices()); }
    juce::Array<Port> outputs() override { return portsOf (juce::MidiOutput::getAvailableDevices()); }

    std::unique_ptr<Input> openInput (const juce::String& identifier, InputCallback callback) override
    {
        juce::String name;
        // Looks the name up in a fresh listing; if several entries match, the last wins, and an
        // unlisted identifier leaves the name empty so open() takes the device's own name.
        for (const auto& p : inputs())
            if (p.identifier == identifier)
                name = p.name;
        auto input = std::make_unique<AlsaInput> (name, identifier, std::move (callback));
        // A failed open destroys the wrapper, whose device is null, and returns null.
        if (! input->open())
            return nullptr;
        return input;
    }

    std::unique_ptr<Output> openOutput (const juce::String& identifier) override
    {
        auto device = juce::MidiOutput::openDevice (identifier);
        if (device == nullptr)
            return nullptr;
        return std::make_unique<AlsaOutput> (std::move (device));
    }
};
} // namespace

// Each call makes a new backend object.
std::shared_ptr<Backend> alsaBackend() { return std::make_shared<AlsaBackend>(); }
} // namespace kvo::midi
