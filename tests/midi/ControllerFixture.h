#pragma once

#include "midi/FakeMidiBackend.h"
#include "midi/MidiController.h"

#include <gtest/gtest.h>

namespace kvo::test
{
/** The name of a generic controller's port (built-in jogs, LED output). */
inline constexpr const char* grv = "DDJ-GRV6 MIDI 1";

/** A controller on a real engine (no audio device) and a fake backend, with its timers
    off: a test calls timerCallback and hiResTimerCallback itself. */
struct ControllerFixture : ::testing::Test
{
    void SetUp() override { MidiController::fourDeckMode().store (false); }
    void TearDown() override { MidiController::fourDeckMode().store (false); }

    /** Sends three bytes through the filter as if from that port. */
    void send (const juce::String& port, juce::uint8 a, juce::uint8 b, juce::uint8 c)
    {
        const juce::uint8 bytes[] = { a, b, c };
        ctl->handleIncomingMidiMessage (port, bytes, 3);
    }
    /** The events waiting in the queue. */
    std::vector<MidiController::Event> queued()
    {
        const std::lock_guard<std::mutex> l (ctl->queueLock);
        return ctl->queue;
    }

    DJEngine engine;
    std::shared_ptr<midi::FakeMidiBackend> fake = std::make_shared<midi::FakeMidiBackend>();
    std::unique_ptr<MidiController> ctl = std::make_unique<MidiController> (engine, fake, false);
};
} // namespace kvo::test
