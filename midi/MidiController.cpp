#include "midi/MidiController.h"

#include <algorithm>

using kvo::midi::Filtered;

MidiController::MidiController (DJEngine& e, std::shared_ptr<kvo::midi::Backend> b, bool startTimers)
    : MidiController (e, std::move (b), startTimers, startTimers)
{
}

MidiController::MidiController (DJEngine& e, std::shared_ptr<kvo::midi::Backend> b, StartLater)
    : MidiController (e, std::move (b), true, false)
{
}

MidiController::MidiController (DJEngine& e, std::shared_ptr<kvo::midi::Backend> b, bool isLive, bool startNow)
    : engine (e), backend (std::move (b)), live (isLive)
{
    // Both vectors take the whole cap now and are only swapped afterwards, so queueing on
    // the MIDI thread never allocates.
    queue.reserve (queueCap + releaseReserve);
    drained.reserve (queueCap + releaseReserve);
    if (startNow)
        startTimers();
}

void MidiController::startTimers()
{
    juce::Timer::startTimer (1); // the first scan, then every scanMs
    juce::HighResolutionTimer::startTimer (4);
}

MidiController::~MidiController()
{
    stopTimers();
    for (auto& in : inputs)
        in->stop(); // waits for a running input callback
    cancelPendingUpdate();
    inputs.clear();
    openedInputIds.clear();
    {
        const std::lock_guard<std::mutex> l (queueLock);
        queue.clear();
    }
    {
        const std::lock_guard<std::mutex> l (jogLock);
        jogs.clear();
    }
    outputs.clear();
    openedOutputIds.clear();
    onEvent = nullptr;
    onDeviceAdded = nullptr;
}

void MidiController::stopTimers()
{
    juce::HighResolutionTimer::stopTimer(); // waits for a running jog tick
    juce::Timer::stopTimer();
}

int MidiController::profileForName (const juce::String& portName) { return kvo::midi::familyForName (portName); }

std::atomic<bool>& MidiController::fourDeckMode()
{
    static std::atomic<bool> flag { false };
    return flag;
}

//==============================================================================
// MIDI thread

void MidiController::handleIncomingMidiMessage (const juce::String& port, const juce::uint8* bytes, int size)
{
    handleIncomingMidiMessage (port, profileForName (port), bytes, size);
}

void MidiController::handleIncomingMidiMessage (const juce::String& port, int family, const juce::uint8* bytes, int size)
{
    const bool raw = rawMode.load();

    std::array<ctl::Jog, 2> profileJogs;
    bool hasProfile = false;
    if (! raw)
    {
        const std::lock_guard<std::mutex> l (jogLock);
        if (const auto it = jogs.find (port); it != jogs.end())
        {
            profileJogs = it->second;
            hasProfile = true;
        }
    }

    const auto f = kvo::midi::filterMessage (family, bytes, size, raw, fourDeckMode().load(), hasProfile ? &profileJogs : nullptr,
                                             filterState);
    switch (f.kind)
    {
        case Filtered::drop:
            break;
        case Filtered::queue:
            enqueue (f, port, family);
            break;
        case Filtered::touch:
            applyTouch (f.deck, f.on);
            break;
        case Filtered::turn:
            (touching[f.deck].load() ? scratchTicks : bendTicks)[f.deck].fetch_add (f.ticks);
            break;
        case Filtered::bend:
            bendTicks[f.deck].fetch_add (f.ticks);
            break;
    }
}

void MidiController::enqueue (const Filtered& f, const juce::String& port, int family)
{
    // A full queue drops new presses, but a release still goes in (up to the reserve):
    // losing it would leave a CUE preview playing or SHIFT held.
    const size_t limit = kvo::midi::isRelease (f) ? queueCap + releaseReserve : queueCap;
    {
        const std::lock_guard<std::mutex> l (queueLock);
        if (queue.size() >= limit)
            return;
        queue.push_back ({ f.status, f.data1, f.data2, (juce::uint8) family, port });
    }
    // One drain message at a time: a burst of jog or fader messages costs one callback.
    if (live)
        triggerAsyncUpdate();
}

void MidiController::applyTouch (int d, bool on)
{
    auto& deck = engine.decks[d];
    if (on)
    {
        scratchTicks[d].store (0);
        // The filter value belongs to the jog thread: ask it to restart rather than write it here.
        resetSmoothing[d].store (true);
    }
    touching[d].store (on);
    deck.scratchRate.store (0.0);
    deck.scratching.store (on);
}

//==============================================================================
// Jog thread

void MidiController::hiResTimerCallback()
{
    for (int d = 0; d < 4; ++d)
        tickDeck (d);
}

void MidiController::tickDeck (int d)
{
    auto& deck = engine.decks[d];
    const int s = scratchTicks[d].exchange (0);
    const int b = bendTicks[d].exchange (0);

    if (touching[d].load())
    {
        if (resetSmoothing[d].exchange (false))
            smoothed[d] = 0.0;
        const double target = s / ticksPerRevolution / tickSeconds / platterRps;
        smoothed[d] += (target - smoothed[d]) * scratchSmoothing;
        deck.scratchRate.store (juce::jlimit (-scratchLimit, scratchLimit, smoothed[d]));
        deck.scratching.store (true);
        // A release that came between the read of touching and the stores above has already
        // cleared the flag, which the store just set again: clear it once more.
        if (! touching[d].load())
        {
            deck.scratching.store (false);
            deck.scratchRate.store (0.0);
        }
        return;
    }

    if (b != 0)
    {
        const double revolutions = b / ticksPerRevolution;
        heldBend[d] = juce::jlimit (-bendLimit, bendLimit, revolutions / tickSeconds * bendFactor);
        holdCount[d] = 0;
        bendOwned[d] = true;
        if (deck.playing.load())
        {
            deck.bend.store (heldBend[d]);
        }
        else
        {
            // Add to a seek the audio thread has not taken yet, so two search ticks within
            // one audio block both count.
            const double offset = revolutions / platterRps * seekSecondsPerPlatterTurn;
            double pending = deck.seekTo.load();
            double target;
            do
                target = std::max (0.0, (pending >= 0.0 ? pending : deck.position.load()) + offset);
            while (! deck.seekTo.compare_exchange_weak (pending, target));
        }
        return;
    }

    const int before = holdCount[d];
    if (holdCount[d] <= bendHoldTicks)
        ++holdCount[d]; // only "12 ticks passed" matters, so the count stops there
    if (before >= bendHoldTicks)
        heldBend[d] = 0.0;
    // The bend is written only during the jog's own hold and once when it ends, so a
    // platter nudge or a bend button is not undone every 4 ms.
    if (bendOwned[d])
    {
        deck.bend.store (deck.playing.load() ? heldBend[d] : 0.0);
        if (heldBend[d] == 0.0)
            bendOwned[d] = false;
    }
}

//==============================================================================
// Message thread

void MidiController::timerCallback()
{
    if (juce::Timer::isTimerRunning() && juce::Timer::getTimerInterval() != scanMs)
        juce::Timer::startTimer (scanMs);
    scanPorts();
    drainQueue();
}

void MidiController::handleAsyncUpdate() { drainQueue(); }

void MidiController::scanPorts()
{
    const auto inputPorts = backend->inputs();
    const auto outputPorts = backend->outputs();

    for (const auto& p : inputPorts)
    {
        if (openedInputIds.contains (p.identifier) || ! kvo::midi::isController (p.name))
            continue;
        auto in = backend->openInput (p.identifier, [this, family = profileForName (p.name)] (const juce::String& port,
                                                                                           const juce::uint8* bytes, int size) {
            handleIncomingMidiMessage (port, family, bytes, size);
        });
        if (in == nullptr)
            continue; // tried again at the next scan
        in->start();
        openedInputIds.add (p.identifier);
        inputs.push_back (std::move (in));
        if (onDeviceAdded)
            onDeviceAdded (p.name);
    }

    for (const auto& p : outputPorts)
    {
        const int family = profileForName (p.name);
        const bool lit = (family == 0 || family == 4 || family == 5)
                         && (p.name.containsIgnoreCase ("DDJ") || p.name.containsIgnoreCase ("GRV"));
        if (openedOutputIds.contains (p.identifier) || ! lit || ! kvo::midi::isController (p.name))
            continue;
        if (auto out = backend->openOutput (p.identifier))
        {
            openedOutputIds.add (p.identifier);
            outputs.push_back ({ std::move (out), {} });
        }
    }

    auto listed = [] (const juce::Array<kvo::midi::Port>& ports, const juce::String& id) {
        return std::any_of (ports.begin(), ports.end(), [&] (const kvo::midi::Port& p) { return p.identifier == id; });
    };
    for (int i = (int) outputs.size(); --i >= 0;)
    {
        const auto id = outputs[(size_t) i].output->identifier();
        if (! listed (outputPorts, id))
        {
            openedOutputIds.removeString (id);
            outputs.erase (outputs.begin() + i);
        }
    }
    for (int i = (int) inputs.size(); --i >= 0;)
    {
        const auto id = inputs[(size_t) i]->identifier();
        if (! listed (inputPorts, id))
        {
            openedInputIds.removeString (id);
            inputs[(size_t) i]->stop();
            inputs.erase (inputs.begin() + i);
        }
    }
}

void MidiController::drainQueue()
{
    if (draining)
        return;
    {
        const std::lock_guard<std::mutex> l (queueLock);
        queue.swap (drained);
    }
    draining = true;
    for (const auto& e : drained)
        if (onEvent)
            onEvent (e);
    drained.clear(); // keeps its capacity for the next swap
    draining = false;
    // What came in while a dispatcher ran a modal loop (whose drain was refused above)
    // gets a drain of its own.
    if (live)
    {
        bool waiting = false;
        {
            const std::lock_guard<std::mutex> l (queueLock);
            waiting = ! queue.empty();
        }
        if (waiting)
            triggerAsyncUpdate();
    }
}

void MidiController::led (int status, int number, int value)
{
    const int key = (status << 8) | number;
    for (auto& out : outputs)
    {
        const auto it = out.cache.find (key);
        if (it != out.cache.end() && it->second == value)
            continue;
        out.cache[key] = value;
        const juce::uint8 bytes[3] = { (juce::uint8) status, (juce::uint8) number, (juce::uint8) value };
        out.output->send (bytes, 3);
    }
}
