// The controller's real-time promises: the filter on the MIDI thread and the jog tick
// allocate nothing once warm.
#include "ControllerFixture.h"

#include "support/Allocations.h"

#include <thread>

using kvo::test::ControllerFixture;
using kvo::test::grv;

TEST_F (ControllerFixture, FilterThreadAllocatesNothingAfterWarmUp)
{
    fake->addInput (grv, "20-0");
    fake->addInput ("Fine Wheel", "21-0");
    ctl->timerCallback();
    std::array<ctl::Jog, 2> jogs;
    jogs[0] = { 0x90, 20, 0xB0, 33, 0, 1440 };
    ctl->jogs["Fine Wheel"] = jogs;

    // Identifiers as Strings made here: building one from a literal would allocate in the loop.
    const std::vector<std::pair<juce::String, std::vector<juce::uint8>>> messages = {
        { "20-0", { 0x90, 54, 127 } }, { "20-0", { 0xB0, 34, 70 } }, { "20-0", { 0x80, 54, 0 } },
        { "20-0", { 0xB0, 33, 60 } },  { "20-0", { 0x90, 11, 127 } }, { "20-0", { 0x80, 11, 0 } },
        { "20-0", { 0xF0, 1, 2 } },    { "21-0", { 0x90, 20, 127 } }, { "21-0", { 0xB0, 33, 65 } },
        { "21-0", { 0xB0, 7, 65 } },
    };
    std::thread midi ([&] {
        for (const auto& [id, bytes] : messages) // warm-up
            fake->inject (id, bytes.data(), (int) bytes.size());
        kvo::test::AllocationScope scope;
        for (int round = 0; round < 200; ++round)
            for (const auto& [id, bytes] : messages)
                fake->inject (id, bytes.data(), (int) bytes.size());
        EXPECT_EQ (scope.allocations(), 0u);
        EXPECT_EQ (scope.deallocations(), 0u);
    });
    midi.join();
    EXPECT_EQ (queued().size(), 201u * 3u); // two buttons and one knob per round

    // Draining swaps the queue with its spare: the next messages still allocate nothing.
    ctl->timerCallback();
    EXPECT_TRUE (queued().empty());
    std::thread again ([&] {
        kvo::test::AllocationScope scope;
        for (const auto& [id, bytes] : messages)
            fake->inject (id, bytes.data(), (int) bytes.size());
        EXPECT_EQ (scope.allocations(), 0u);
    });
    again.join();
}

TEST_F (ControllerFixture, JogTickAllocatesNothing)
{
    const juce::String port (grv);
    send (port, 0x90, 54, 127);
    send (grv, 0xB1, 33, 70);
    engine.decks[1].playing.store (true);
    ctl->hiResTimerCallback();
    kvo::test::AllocationScope scope;
    for (int i = 0; i < 100; ++i)
    {
        send (port, 0xB0, 34, 66);
        ctl->hiResTimerCallback();
    }
    EXPECT_EQ (scope.allocations(), 0u);
}
