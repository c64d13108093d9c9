// The jog engine through its 4 ms tick: scratch rate, held bend, search seek, and the
// mends (bend ownership, stuck scratching, pending seeks, wheel fractions).
#include "ControllerFixture.h"

#include <thread>

using kvo::test::ControllerFixture;
using kvo::test::grv;

TEST_F (ControllerFixture, ScratchRateFollowsTheFilter)
{
    send (grv, 0x90, 54, 127);
    send (grv, 0xB0, 34, 70); // 6 ticks: target 6 / 720 / 0.004 / 0.5555... = 3.75
    ctl->hiResTimerCallback();
    EXPECT_DOUBLE_EQ (engine.decks[0].scratchRate.load(), 0.9375);
    EXPECT_TRUE (engine.decks[0].scratching.load());
    ctl->hiResTimerCallback(); // no motion: the filter decays toward 0
    EXPECT_DOUBLE_EQ (engine.decks[0].scratchRate.load(), 0.703125);

    // A new touch restarts the filter from 0 (asked of the jog thread, not written here).
    send (grv, 0x90, 54, 0);
    EXPECT_FALSE (engine.decks[0].scratching.load());
    send (grv, 0x90, 54, 127);
    send (grv, 0xB0, 34, 70);
    ctl->hiResTimerCallback();
    EXPECT_DOUBLE_EQ (engine.decks[0].scratchRate.load(), 0.9375);
}

TEST_F (ControllerFixture, ScratchRateIsClamped)
{
    send (grv, 0x91, 54, 127);
    for (int i = 0; i < 10; ++i)
        send (grv, 0xB1, 35, 127); // 630 ticks in one tick
    ctl->hiResTimerCallback();
    EXPECT_DOUBLE_EQ (engine.decks[1].scratchRate.load(), 6.0);
    for (int i = 0; i < 10; ++i)
        send (grv, 0xB1, 35, 0);
    ctl->hiResTimerCallback();
    EXPECT_DOUBLE_EQ (engine.decks[1].scratchRate.load(), -6.0);
}

TEST_F (ControllerFixture, BendHoldsTwelveTicksOnAPlayingDeck)
{
    auto& deck = engine.decks[0];
    deck.playing.store (true);
    send (grv, 0xB0, 33, 94); // 30 ticks: 30 / 720 / 0.004 * 0.05 = 0.52, clamped
    ctl->hiResTimerCallback();
    EXPECT_DOUBLE_EQ (deck.bend.load(), 0.3);
    for (int i = 1; i <= 12; ++i)
    {
        ctl->hiResTimerCallback();
        EXPECT_DOUBLE_EQ (deck.bend.load(), 0.3) << "tick " << i;
    }
    ctl->hiResTimerCallback();
    EXPECT_DOUBLE_EQ (deck.bend.load(), 0.0);
    // Much later the count no longer grows without end.
    for (int i = 0; i < 100000; ++i)
        ctl->hiResTimerCallback();
    EXPECT_LE (ctl->holdCount[0], MidiController::bendHoldTicks + 1);
}

TEST_F (ControllerFixture, SearchOnAStoppedDeckSeeks)
{
    auto& deck = engine.decks[0];
    deck.position.store (10.0);
    send (grv, 0xB0, 33, 94);
    ctl->hiResTimerCallback();
    EXPECT_NEAR (deck.seekTo.load(), 10.0375, 1e-12);
    EXPECT_DOUBLE_EQ (deck.bend.load(), 0.0);

    // Backwards past the start: never below 0.
    deck.seekTo.store (-1.0);
    deck.position.store (0.01);
    send (grv, 0xB0, 33, 34);
    ctl->hiResTimerCallback();
    EXPECT_DOUBLE_EQ (deck.seekTo.load(), 0.0);
}

TEST_F (ControllerFixture, TwoSearchTicksWithinOneBlockAdd)
{
    auto& deck = engine.decks[1];
    deck.position.store (10.0);
    send (grv, 0xB1, 33, 94);
    ctl->hiResTimerCallback();
    send (grv, 0xB1, 33, 94);
    ctl->hiResTimerCallback(); // the audio thread has not taken the first seek yet
    EXPECT_NEAR (deck.seekTo.load(), 10.075, 1e-12);
    // Once taken (-1), the next seek starts from the position again.
    deck.seekTo.store (-1.0);
    deck.position.store (20.0);
    send (grv, 0xB1, 33, 94);
    ctl->hiResTimerCallback();
    EXPECT_NEAR (deck.seekTo.load(), 20.0375, 1e-12);
}

TEST_F (ControllerFixture, OtherBendsSurviveJogTicks)
{
    auto& deck = engine.decks[0];
    deck.playing.store (true);
    // A platter nudge or a bend button with no jog hold running: the tick leaves it alone.
    deck.bend.store (0.08);
    for (int i = 0; i < 50; ++i)
        ctl->hiResTimerCallback();
    EXPECT_DOUBLE_EQ (deck.bend.load(), 0.08);

    // During its own hold the jog's bend rules; when the hold ends it writes 0 once...
    send (grv, 0xB0, 33, 94);
    for (int i = 0; i < 14; ++i)
        ctl->hiResTimerCallback();
    EXPECT_DOUBLE_EQ (deck.bend.load(), 0.0);
    // ...and then stays out of the way again.
    deck.bend.store (-0.05);
    for (int i = 0; i < 50; ++i)
        ctl->hiResTimerCallback();
    EXPECT_DOUBLE_EQ (deck.bend.load(), -0.05);
    // The other decks were never written.
    engine.decks[1].bend.store (0.02);
    ctl->hiResTimerCallback();
    EXPECT_DOUBLE_EQ (engine.decks[1].bend.load(), 0.02);
}

TEST_F (ControllerFixture, ProfileWheelDrivesTheDeckAtItsTrueSpeed)
{
    // One revolution of a 2048-step wheel within one tick, touched: the same rate as a
    // built-in wheel's 720 ticks.
    std::array<ctl::Jog, 2> jogs;
    jogs[0] = { 0x90, 20, 0xB0, 33, 1, 2048 };
    ctl->jogs["Fine Wheel"] = jogs;
    send ("Fine Wheel", 0x90, 20, 127);
    for (int i = 0; i < 2048 / 32; ++i)
        send ("Fine Wheel", 0xB0, 33, 32);
    EXPECT_EQ (ctl->scratchTicks[0].load(), 720);
}

TEST_F (ControllerFixture, TouchAndReleaseRaceEndsNotScratching)
{
    // One thread touches, turns and releases; another runs the jog ticks. Whatever the
    // interleaving, a deck whose last message was a release is not left scratching.
    fake->addInput (grv, "20-0");
    ctl->timerCallback(); // opens the port
    ASSERT_EQ (fake->openInputCount(), 1);
    std::atomic<bool> done { false };
    std::thread ticks ([&] {
        while (! done.load())
            ctl->hiResTimerCallback();
        ctl->hiResTimerCallback();
    });
    std::thread midi ([&] {
        for (int i = 0; i < 20000; ++i)
        {
            fake->inject ("20-0", { 0x90, 54, 127 });
            fake->inject ("20-0", { 0xB0, 34, 70 });
            fake->inject ("20-0", { 0x80, 54, 0 });
        }
        done.store (true);
    });
    midi.join();
    ticks.join();
    EXPECT_FALSE (ctl->touching[0].load());
    EXPECT_FALSE (engine.decks[0].scratching.load());
    EXPECT_DOUBLE_EQ (engine.decks[0].scratchRate.load(), 0.0);
}
