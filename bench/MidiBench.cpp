// karvelo-bench midi: the controller input path on a real engine (no audio device)
// with the jog timer running, bytes injected through the fake backend from a thread of
// their own, as the MIDI thread delivers them.
#include "app/MainComponent.h"
#include "bench/Bench.h"
#include "engine/DJEngine.h"
#include "midi/FakeMidiBackend.h"
#include "midi/MidiController.h"

#include <atomic>
#include <chrono>
#include <random>
#include <ctime>
#include <thread>

namespace
{
/** CPU time of the calling thread, in seconds. */
double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

/** The controller with each jog tick's start time recorded (preallocated, no locks). */
struct TimedController final : MidiController
{
    TimedController (DJEngine& e, std::shared_ptr<kvo::midi::Backend> b) : MidiController (e, std::move (b), StartLater {})
    {
        startTimers(); // only now are the members and the override below there for a tick
    }
    ~TimedController() override { stopTimers(); } // no tick may reach the members below once they go
    void hiResTimerCallback() override
    {
        const auto n = count.load (std::memory_order_relaxed);
        if (recording.load() && n < (int) tickTimes.size())
        {
            tickTimes[(size_t) n] = kvo::bench::nowMs();
            if (n == 0)
                cpuAtFirstTick.store (threadCpuSeconds());
            count.store (n + 1, std::memory_order_release);
        }
        MidiController::hiResTimerCallback();
        if (recording.load())
            cpuAfterLastTick.store (threadCpuSeconds());
    }
    std::atomic<double> cpuAtFirstTick { 0.0 }, cpuAfterLastTick { 0.0 };
    std::vector<double> tickTimes = std::vector<double> (4000);
    std::atomic<int> count { 0 };
    std::atomic<bool> recording { false };
};

void sleepMicros (int us) { std::this_thread::sleep_for (std::chrono::microseconds (us)); }

template <typename Condition>
void spinUntil (Condition done)
{
    while (! done())
        std::this_thread::yield();
}

/** The controller dispatcher of the real main component, on a fake port. */
void dispatchFigures()
{
    const auto saved = ControllerServices::current();
    auto fake = std::make_shared<kvo::midi::FakeMidiBackend>();
    fake->addInput ("DDJ-GRV6 MIDI 1", "30-0");
    ControllerServices::current().backend = fake;

    // Events through handleMidi on one core: 14-bit fader and knob pairs through the
    // strips' sliders, buttons and pads of the generic map.
    {
        ControllerServices::current().startTimers = false;
        MainComponent main;
        main.stopTimer();
        auto ev = [] (int status, int data1, int data2) {
            MidiController::Event e;
            e.status = (juce::uint8) status;
            e.data1 = (juce::uint8) data1;
            e.data2 = (juce::uint8) data2;
            e.device = "DDJ-GRV6 MIDI 1";
            return e;
        };
        std::vector<MidiController::Event> events;
        for (int v = 0; v < 128; v += 8)
        {
            events.push_back (ev (0xB0, 19, v));  // fader A, coarse
            events.push_back (ev (0xB0, 51, v));  // fine
            events.push_back (ev (0xB1, 7, 127 - v)); // EQ HI B, coarse
            events.push_back (ev (0xB1, 39, v));  // fine
            events.push_back (ev (0x90, 26, 127)); // KEY LOCK A press
            events.push_back (ev (0x90, 26, 0));   // release
            events.push_back (ev (0x97, 0x20, 127)); // beat-jump pad of deck A
            events.push_back (ev (0x97, 0x20, 0));
        }
        const int rounds = 3000;
        const double t0 = kvo::bench::nowMs();
        for (int r = 0; r < rounds; ++r)
            for (const auto& e : events)
                main.handleMidi (e);
        const double seconds = (kvo::bench::nowMs() - t0) / 1000.0;
        kvo::bench::report ("midi_dispatch_per_s", (double) rounds * (double) events.size() / seconds, "events/s");
    }

    // A PLAY note injected on the backend's thread -> deck A's playing flag changed, with the
    // controller's 5 ms timer on a running message loop.
    {
        ControllerServices::current().startTimers = true;
        MainComponent main;
        auto track = std::make_shared<kvo::Track>();
        track->left.assign (441000, 0.0f);
        track->right.assign (441000, 0.0f);
        track->length = 10.0;
        track->bpm = 120.0;
        auto& deck = main.engine.decks[0];
        deck.setTrack (track);
        const double open0 = kvo::bench::nowMs();
        while (main.midi->inputs.empty() && kvo::bench::nowMs() - open0 < 5000.0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        std::vector<double> latencies;
        latencies.reserve (300);
        std::atomic<bool> done { false };
        std::thread player ([&] {
            std::mt19937 random (5);
            for (int i = 0; i < 300; ++i)
            {
                sleepMicros (1000 + (int) (random() % 9000));
                const bool was = deck.playing.load();
                const double sent = kvo::bench::nowMs();
                fake->inject ("30-0", { 0x90, 11, 127 });
                while (deck.playing.load() == was && kvo::bench::nowMs() - sent < 1000.0)
                    std::this_thread::yield();
                latencies.push_back (kvo::bench::nowMs() - sent);
                fake->inject ("30-0", { 0x90, 11, 0 });
            }
            done.store (true);
        });
        while (! done.load())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        player.join();
        kvo::bench::report ("midi_button_to_engine_ms_p99", kvo::bench::percentile (latencies, 0.99), "ms");
    }
    ControllerServices::current() = saved;
}
} // namespace

KARVELO_BENCH (midi, "controller input: touch and jog latency, jog tick timing, CPU of four busy wheels, dispatch rate, button latency")
{
    DJEngine engine;
    auto fake = std::make_shared<kvo::midi::FakeMidiBackend>();
    fake->addInput ("DDJ-GRV6 MIDI 1", "20-0");
    TimedController ctl (engine, fake);
    MidiController::fourDeckMode().store (true);
    ctl.timerCallback(); // the first scan opens the port (the message loop does not run here)
    const juce::String port ("20-0");
    auto& deck = engine.decks[0];
    std::mt19937 random (11);

    // Touch note injected -> the deck's scratching flag seen set by another thread.
    {
        std::vector<double> latencies;
        std::atomic<double> sentAt { 0.0 };
        std::atomic<bool> stop { false };
        std::atomic<int> seen { 0 }, released { 0 };
        latencies.reserve (2000);
        std::thread observer ([&] {
            int rounds = 0;
            while (! stop.load())
            {
                if (! deck.scratching.load())
                    continue; // spinning: a sleeping observer would measure its own wake-up
                const double now = kvo::bench::nowMs();
                latencies.push_back ((now - sentAt.load()) * 1000.0);
                seen.store (++rounds);
                spinUntil ([&] { return ! deck.scratching.load() || stop.load(); });
                released.store (rounds);
            }
        });
        for (int i = 1; i <= 1000; ++i)
        {
            sleepMicros ((int) (random() % 2000));
            sentAt.store (kvo::bench::nowMs());
            fake->inject (port, { 0x90, 54, 127 });
            spinUntil ([&] { return seen.load() >= i; });
            fake->inject (port, { 0x90, 54, 0 });
            spinUntil ([&] { return released.load() >= i; });
        }
        stop.store (true);
        observer.join();
        kvo::bench::report ("midi_touch_to_scratch_us_p99", kvo::bench::percentile (latencies, 0.99), "us");
    }

    // Wheel message injected while touched -> the scratch rate changed (next 4 ms tick).
    {
        std::vector<double> latencies;
        for (int i = 0; i < 400; ++i)
        {
            fake->inject (port, { 0x90, 54, 127 }); // the rate is 0 and stays 0 without motion
            sleepMicros (4500 + (int) (random() % 4000));
            const double sent = kvo::bench::nowMs();
            fake->inject (port, { 0xB0, 34, 70 });
            spinUntil ([&] { return deck.scratchRate.load() != 0.0; });
            latencies.push_back (kvo::bench::nowMs() - sent);
            fake->inject (port, { 0x90, 54, 0 });
        }
        kvo::bench::report ("midi_jog_to_rate_ms_p50", kvo::bench::percentile (latencies, 0.50), "ms");
        kvo::bench::report ("midi_jog_to_rate_ms_p99", kvo::bench::percentile (latencies, 0.99), "ms");
    }

    // Four wheels at 1000 messages per second each (two scratching, two bending), for
    // three seconds, from a MIDI thread that wakes every millisecond as a USB port's does:
    // the jog ticks' timing, and the CPU of the filter and of the jog thread (its ticks and
    // its own waking every 4 ms).
    {
        fake->inject (port, { 0x90, 54, 127 });
        fake->inject (port, { 0x91, 54, 127 });
        ctl.count.store (0);
        ctl.recording.store (true);
        const double wall0 = kvo::bench::nowMs();
        double midiCpu = 0.0;
        std::thread midi ([&] {
            auto next = std::chrono::steady_clock::now();
            for (int ms = 0; ms < 3000; ++ms)
            {
                // Only the filter's work counts: this thread's own sleeping and waking stands
                // for the MIDI thread of the system, which runs whatever the controller does.
                const double cpu0 = threadCpuSeconds();
                const juce::uint8 value = (juce::uint8) (ms % 2 ? 66 : 62);
                for (juce::uint8 ch = 0; ch < 4; ++ch)
                    fake->inject (port, { (juce::uint8) (0xB0 | ch), 34, value });
                midiCpu += threadCpuSeconds() - cpu0;
                next += std::chrono::milliseconds (1);
                std::this_thread::sleep_until (next);
            }
        });
        midi.join();
        ctl.recording.store (false);
        const double wall = kvo::bench::nowMs() - wall0;
        const double cpu = midiCpu + ctl.cpuAfterLastTick.load() - ctl.cpuAtFirstTick.load();

        const int n = ctl.count.load (std::memory_order_acquire);
        std::vector<double> periods, lateness;
        for (int i = 1; i < n; ++i)
        {
            const double period = ctl.tickTimes[(size_t) i] - ctl.tickTimes[(size_t) i - 1];
            periods.push_back (period);
            lateness.push_back (std::max (0.0, period - MidiController::tickSeconds * 1000.0));
        }
        kvo::bench::report ("jog_tick_period_ms_p50", kvo::bench::percentile (periods, 0.50), "ms");
        kvo::bench::report ("jog_tick_lateness_ms_p99", kvo::bench::percentile (lateness, 0.99), "ms");
        // Without two ticks the jog thread's time was not taken.
        kvo::bench::report ("jog_cpu_percent_1khz", n > 1 ? kvo::bench::Figure (100.0 * cpu * 1000.0 / wall) : std::nullopt, "%");
    }
    MidiController::fourDeckMode().store (false);

    dispatchFigures();
}
