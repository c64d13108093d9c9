/*
 * Keeps hand-set port lists and records what outputs send, standing in for hardware. Open inputs
 * and outputs register raw pointers to themselves in the backend's lists and remove them in their
 * destructors, so the backend must outlive every port it opens. Two mutexes split the work:
 * listLock guards the port lists, open outputs and the send log; deliverLock guards open inputs
 * and their started flags. inject holds deliverLock across each callback, so start, stop and
 * destruction wait for a running delivery.
 */
#include "midi/FakeMidiBackend.h"

#include <algorithm>

namespace kvo::midi
{
struct FakeMidiBackend::FakeInput final : Input
{
    FakeInput (FakeMidiBackend& b, Port p, InputCallback cb) : backend (b), port (std::move (p)), callback (std::move (cb)) {}
    // Takes deliverLock so a delivery running on another thread finishes before this input leaves
    // openInputs; after that inject can no longer reach it.
    ~FakeInput() override
    {
        const std::lock_guard<std::mutex> l (backend.deliverLock);
        auto& list = backend.openInputs;
        list.erase (std::remove (list.begin(), list.end(), this), list.end());
    }
    void start() override
    {
        const std::lock_guard<std::mutex> l (backend.deliverLock);
        started = true;
    }
    void stop() override
    {
        const std::lock_guard<std::mutex> l (backend.deliverLock);
        started = false;
    }
    const juce::String& name() const override { return port.name; }
    const juce::String& identifier() const override { return port.identifier; }

    FakeMidiBackend& backend;
    const Port port;
    const InputCallback callback;
    bool started = false; // guarded by deliverLock
};

struct FakeMidiBackend::FakeOutput final : Output
{
    FakeOutput (FakeMidiBackend& b, Port p) : backend (b), port (std::move (p)) {}
    ~FakeOutput() override
    {
        const std::lock_guard<std::mutex> l (backend.listLock);
        auto& list = backend.openOutputs;
        list.erase (std::remove (list.begin(), list.end(), this), list.end());
    }
    void send (const juce::uint8* bytes, int size) override
    {
        const std::lock_guard<std::mutex> l (backend.listLock);
        // Copies the bytes with the output's identifier, in call order across all outputs; size is
        // taken as given.
        backend.sentMessages.push_back ({ port.identifier, std::vector<juce::uint8> (bytes, bytes + size) });
    }
    const juce::String& name() const override { return port.name; }
    const juce::String& identifier() const override { return port.identifier; }

    FakeMidiBackend& backend;
    const Port port;
};

namespace
{
// Overwrites in place the first listed port with the same identifier, else appends, so a renamed
// port keeps its place in the list.
void put (juce::Array<Port>& list, const Port& port)
{
    for (auto& p : list)
        if (p.identifier == port.identifier)
        {
            p = port;
            return;
        }
    list.add (port);
}

// Removes every port with that identifier; open ports are untouched because each holds its own
// Port copy.
void drop (juce::Array<Port>& list, const juce::String& identifier)
{
    list.removeIf ([&] (const Port& p) { return p.identifier == identifier; });
}

const Port* findPort (const juce::Array<Port>& list, const juce::String& identifier)
{
    for (auto& p : list)
        if (p.identifier == identifier)
            return &p;
    return nullptr;
}
} // namespace

juce::Array<Port> FakeMidiBackend::inputs()
{
    const std::lock_guard<std::mutex> l (listLock);
    return inputPorts;
}

juce::Array<Port> FakeMidiBackend::outputs()
{
    const std::lock_guard<std::mutex> l (listLock);
    return outputPorts;
}

std::unique_ptr<Input> FakeMidiBackend::openInput (const juce::String& identifier, InputCallback callback)
{
    Port port;
    {
        const std::lock_guard<std::mutex> l (listLock);
        const auto* p = findPort (inputPorts, identifier);
        // A missing or failing identifier gives null and registers nothing.
        if (p == nullptr || failingOpens.contains (identifier))
            return nullptr;
        // The port is copied under listLock, which is released before deliverLock is taken, so
        // this method never holds both locks together.
        port = *p;
    }
    auto input = std::make_unique<FakeInput> (*this, port, std::move (callback));
    const std::lock_guard<std::mutex> l (deliverLock);
    openInputs.push_back (input.get());
    return input;
}

std::unique_ptr<Output> FakeMidiBackend::openOutput (const juce::String& identifier)
{
    const std::lock_guard<std::mutex> l (listLock);
    const auto* p = findPort (outputPorts, identifier);
    if (p == nullptr || failingOpens.contains (identifier))
        return nullptr;
    // The output is registered under the same listLock that checked the port.
    auto output = std::make_unique<FakeOutput> (*this, *p);
    openOutputs.push_back (output.get());
    return output;
}

void FakeMidiBackend::addInput (const juce::String& name, const juce::String& identifier)
{
    const std::lock_guard<std::mutex> l (listLock);
    put (inputPorts, { name, identifier });
}

void FakeMidiBackend::addOutput (const juce::String& name, const juce::String& identifier)
{
    const std::lock_guard<std::mutex> l (listLock);
    put (outputPorts, { name, identifier });
}

void FakeMidiBackend::removeInput (const juce::String& identifier)
{
    const std::lock_guard<std::mutex> l (listLock);
    drop (inputPorts, identifier);
}

void FakeMidiBackend::removeOutput (const juce::String& identifier)
{
    const std::lock_guard<std::mutex> l (listLock);
    drop (outputPorts, identifier);
}

// Runs each matching callback on the calling thread while holding deliverLock, so concurrent
// injections are delivered one after another. Every started input open on the identifier receives
// the bytes: two opens of one port give two callbacks and true; stopped inputs are skipped.
bool FakeMidiBackend::inject (const juce::String& identifier, const juce::uint8* bytes, int size)
{
    const std::lock_guard<std::mutex> l (deliverLock);
    bool delivered = false;
    for (auto* input : openInputs)
        if (input->started && input->port.identifier == identifier)
        {
            input->callback (input->port.name, bytes, size);
            delivered = true;
        }
    return delivered;
}

bool FakeMidiBackend::inject (const juce::String& identifier, std::initializer_list<juce::uint8> bytes)
{
    // The initializer list's storage lives until this call returns, so the pointer stays valid
    // through the delivery.
    return inject (identifier, bytes.begin(), (int) bytes.size());
}

// Returns a copy, so the caller can read it while outputs keep sending.
std::vector<FakeMidiBackend::Sent> FakeMidiBackend::sent() const
{
    const std::lock_guard<std::mutex> l (listLock);
    return sentMessages;
}

void FakeMidiBackend::clearSent()
{
    const std::lock_guard<std::mutex> l (listLock);
    sentMessages.clear();
}

int FakeMidiBackend::openInputCount() const
{
    const std::lock_guard<std::mutex> l (deliverLock);
    return (int) openInputs.size();
}

int FakeMidiBackend::openOutputCount() const
{
    const std::lock_guard<std::mutex> l (listLock);
    return (int) openOutputs.size();
}
} // namespace kvo::midi
