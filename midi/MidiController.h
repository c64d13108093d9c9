#pragma once

/*  MidiController owns every controller MIDI port of the application.

    - MIDI thread (the backend's input callback): handleIncomingMidiMessage filters each
      message (InputFilter.h). Jog touches and motion go to per-deck atomics; everything
      else is appended to `queue` under `queueLock`. Nothing is allocated here once the
      queue is reserved, and only two short locks are taken, never together.
    - 4 ms high-resolution timer thread: hiResTimerCallback, the jog engine, turns the
      counted ticks into the deck's scratch rate, bend or seek request (deck atomics only).
    - Message thread: a queued message posts one drain (coalesced: none while one waits),
      which hands the queue to onEvent; timerCallback (every 2 s) scans the ports and
      drains too; led() sends LED messages that differ from what the port last got. No
      short timer runs here: a 5 ms timer outran by a slow paint makes JUCE's Linux loop
      post timer rounds back to back, and mouse and keys wait behind them.

    The main component creates it last and destroys it first. Tests build it without its
    timers (and without the posted drains) and call both ticks by hand. */

#include "engine/DJEngine.h"
#include "midi/InputFilter.h"
#include "midi/MidiBackend.h"
#include "midi/MidiMap.h"
#include "midi/Profile.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

/** Owner of the controller ports, the event queue and the jog engine. */
class MidiController : private juce::Timer, private juce::HighResolutionTimer, private juce::AsyncUpdater
{
public:
    /** One queued controller message. */
    struct Event
    {
        juce::uint8 status = 0; ///< 0x9n (a note-off arrives as velocity 0) or 0xBn
        juce::uint8 data1 = 0;  ///< note or controller number (after the family renumbering)
        juce::uint8 data2 = 0;  ///< velocity or value
        juce::uint8 model = 0;  ///< family id of the source port
        juce::String device;    ///< name of the source input port
    };

    /** One open output port. */
    struct Out
    {
        std::unique_ptr<kvo::midi::Output> output; ///< the open port
        std::map<int, int> cache;                  ///< last value sent per (status << 8) | number
    };

    /** Queue cap; releases may still go in up to releaseReserve beyond it. */
    static constexpr size_t queueCap = 4096;
    /** Room kept for note releases when the queue is full, so no button stays held. */
    static constexpr size_t releaseReserve = 64;

    /** Jog engine constants. */
    static constexpr double ticksPerRevolution = 720.0;
    static constexpr double tickSeconds = 0.004;
    static constexpr double platterRps = 0.5555555555555556; // 33 1/3 rpm
    static constexpr double scratchSmoothing = 0.25;
    static constexpr double scratchLimit = 6.0;
    static constexpr double bendFactor = 0.05;
    static constexpr double bendLimit = 0.3;
    static constexpr int bendHoldTicks = 12;
    static constexpr double seekSecondsPerPlatterTurn = 0.5;

    /** Opens no port (the first scan tick, right after the loop starts, does). startTimers
        false leaves both timers and the posted drains off: tests then call timerCallback and
        hiResTimerCallback themselves. */
    MidiController (DJEngine& engine, std::shared_ptr<kvo::midi::Backend> backend, bool startTimers = true);
    /** Live like the above with startTimers, but both timers wait for startTimers(): a
        subclass whose ticks use its own members calls it once it is built (a tick arriving
        earlier would find them, and its own override, not there yet). */
    struct StartLater
    {
    };
    MidiController (DJEngine& engine, std::shared_ptr<kvo::midi::Backend> backend, StartLater);
    /** Stops the jog timer (waiting for a running tick), the scan timer and every input,
        then releases inputs, queue, jog settings, outputs and hooks. */
    ~MidiController() override;

    /** Stops the jog timer (waiting for a running tick) and the scan timer; the destructor
        does it first, a subclass whose tick uses its own members does it in its destructor.
        Queued messages still post their drain. */
    void stopTimers();
    /** Starts the scan timer (first scan at once) and the 4 ms jog timer. */
    void startTimers();

    /** The family id of a port name (0 generic, 1 REV5, 2 REV7, 3 RX2, 4 FLX6, 5 FLX10). */
    static int profileForName (const juce::String& portName);
    /** Process-wide: MIDI channels 0 to 3 address decks A to D. */
    static std::atomic<bool>& fourDeckMode();

    /** Sends one LED message to every open output whose cache differs (message thread). */
    void led (int status, int number, int value);

    /** The input filter, on the MIDI thread (the backend calls it; tests and fuzzing may too). */
    void handleIncomingMidiMessage (const juce::String& port, const juce::uint8* bytes, int size);
    /** The same for a port whose family is known (the scan works it out once per port). */
    void handleIncomingMidiMessage (const juce::String& port, int family, const juce::uint8* bytes, int size);
    /** The jog engine, every 4 ms on the high-resolution timer thread. */
    void hiResTimerCallback() override;
    /** Port scan and queue drain: soon after construction, then every scanMs (message thread). */
    void timerCallback() override;
    /** The time between two port scans. */
    static constexpr int scanMs = 2000;

    /** Called on the message thread for each queued message, in arrival order. */
    std::function<void (const Event&)> onEvent;
    /** Called with the port name when an input port opens. */
    std::function<void (const juce::String& port)> onDeviceAdded;
    /** While set, every accepted message is queued unfiltered (the mapping wizard). */
    std::atomic<bool> rawMode { false };
    /** The engine whose decks the jog engine drives. */
    DJEngine& engine;
    /** The ports (ALSA, or a fake in tests). */
    const std::shared_ptr<kvo::midi::Backend> backend;
    /** The open input ports (message thread). */
    std::vector<std::unique_ptr<kvo::midi::Input>> inputs;
    juce::StringArray openedInputIds;
    /** The open output ports (message thread). */
    std::vector<Out> outputs;
    juce::StringArray openedOutputIds;
    std::mutex queueLock;
    std::mutex jogLock;
    /** Profile jog settings per input port name; index 0 drives deck A, 1 deck B. Under jogLock. */
    std::map<juce::String, std::array<ctl::Jog, 2>> jogs;
    /** Waiting events, under queueLock. */
    std::vector<Event> queue;
    std::atomic<int> scratchTicks[4] {}; ///< ticks while touched, per deck
    std::atomic<int> bendTicks[4] {};    ///< ticks while not touched, per deck
    std::atomic<bool> touching[4] {};    ///< jog touched, per deck
    double smoothed[4] {};               ///< filtered scratch rate (timer thread)
    double heldBend[4] {};               ///< current jog bend (timer thread)
    int holdCount[4] {};                 ///< ticks since the last untouched motion, capped (timer thread)

private:
    void scanPorts();
    void drainQueue();
    void handleAsyncUpdate() override;
    void enqueue (const kvo::midi::Filtered& f, const juce::String& port, int family);
    void applyTouch (int deck, bool on);
    void tickDeck (int deck);

    std::vector<Event> drained;            // the spare the queue is swapped with (message thread)
    bool draining = false;                 // a dispatcher's modal loop must not re-enter the drain
    MidiController (DJEngine& engine, std::shared_ptr<kvo::midi::Backend> backend, bool isLive, bool startNow);

    const bool live;                       // timers run and queued messages post their drain
    kvo::midi::FilterState filterState;    // MIDI thread only
    std::atomic<bool> resetSmoothing[4] {}; // a touch asks the jog thread to restart its filter
    bool bendOwned[4] {};                  // the jog engine wrote the deck's bend and must end it (timer thread)

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiController)
};
