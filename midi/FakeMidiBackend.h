#pragma once

#include "midi/MidiBackend.h"

#include <mutex>
#include <vector>

namespace kvo::midi
{
/** A MIDI backend without hardware, for tests and benchmarks: the ports it lists are
    set by hand, bytes are injected into an open, started input from any thread (the
    callback runs on the injecting thread), and every message sent to an output is
    recorded. Like a real backend, stopping or closing an input waits for a callback
    that runs, and injections are delivered one at a time. */
class FakeMidiBackend final : public Backend
{
public:
    juce::Array<Port> inputs() override;
    juce::Array<Port> outputs() override;
    std::unique_ptr<Input> openInput (const juce::String& identifier, InputCallback callback) override;
    std::unique_ptr<Output> openOutput (const juce::String& identifier) override;

    /** Adds a port (replacing one with the same identifier). */
    void addInput (const juce::String& name, const juce::String& identifier);
    void addOutput (const juce::String& name, const juce::String& identifier);
    /** Removes a listed port; ports already open stay open, as after an unplug. */
    void removeInput (const juce::String& identifier);
    void removeOutput (const juce::String& identifier);
    /** Identifiers whose open fails (a busy device). */
    juce::StringArray failingOpens;

    /** Delivers bytes to the started inputs open on identifier; false when none took them.
        Allocates nothing. */
    bool inject (const juce::String& identifier, const juce::uint8* bytes, int size);
    bool inject (const juce::String& identifier, std::initializer_list<juce::uint8> bytes);

    /** One message sent to an output. */
    struct Sent
    {
        juce::String identifier;
        std::vector<juce::uint8> bytes;
    };
    /** Everything sent so far, in order. */
    std::vector<Sent> sent() const;
    void clearSent();

    /** How many inputs and outputs are open now. */
    int openInputCount() const;
    int openOutputCount() const;

private:
    struct FakeInput;
    struct FakeOutput;

    mutable std::mutex listLock;   // ports, open inputs and outputs, sent messages
    mutable std::mutex deliverLock;      // open inputs; one delivery at a time, stop and close wait for it
    juce::Array<Port> inputPorts, outputPorts;
    std::vector<FakeInput*> openInputs;
    std::vector<FakeOutput*> openOutputs;
    std::vector<Sent> sentMessages;
};
} // namespace kvo::midi
