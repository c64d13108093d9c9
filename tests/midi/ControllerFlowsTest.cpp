// The main component's controller flows with a fake backend: installing a profile's
// jogs for a port, and a generic controller scratching and searching deck A.
#include "app/MainComponent.h"
#include "foundation/Prefs.h"
#include "midi/FakeMidiBackend.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
// Points the shared controller services at a fake backend with the timers off before each
// MainComponent is built, and puts them back afterwards. The profile folder is emptied on both
// sides so that files from other runs never change the profile count the tests expect.
struct MainWithFakePorts : ::testing::Test
{
    void SetUp() override
    {
        // Copied before any change so that TearDown can restore exactly the services that were
        // there.
        saved = ControllerServices::current();
        ControllerServices::current().backend = fake;
        ControllerServices::current().startTimers = false;
        ctl::folder().deleteRecursively();
    }
    void TearDown() override
    {
        // The component goes first, while the fake services it was built on are still installed;
        // the short dispatch loop then runs messages posted during its shutdown.
        main.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        kvo::test::dismissModals();
        // Cleared because a callback set by the destroyed component may still be held here.
        prefs().onChange = nullptr;
        ControllerServices::current() = saved;
        ctl::folder().deleteRecursively();
    }
    // Writes a profile whose deck 0 touch is note touchN on status 144 (note-on, channel 1) and
    // whose deck 1 wheel is controller 33 on status 177 (channel 2), with enc 1 and 1440 steps.
    static void putProfile (const juce::String& file, const juce::String& device, const juce::String& match, int touchN)
    {
        ctl::folder().createDirectory();
        ctl::folder().getChildFile (file).replaceWithText (
            "{\"device\":\"" + device + "\",\"match\":\"" + match + "\",\"jogs\":[{\"deck\":0,\"touchSt\":144,\"touchN\":"
            + juce::String (touchN) + "},{\"deck\":1,\"turnSt\":177,\"turnN\":33,\"enc\":1,\"res\":1440}]}");
    }
    MainComponent& build()
    {
        // Built only here, after SetUp, so it finds the fake backend and whatever profiles are
        // already on disk.
        main = std::make_unique<MainComponent>();
        return *main;
    }

    ControllerServices saved;
    std::shared_ptr<kvo::midi::FakeMidiBackend> fake = std::make_shared<kvo::midi::FakeMidiBackend>();
    std::unique_ptr<MainComponent> main;
};
} // namespace

TEST_F (MainWithFakePorts, InstallProfileTakesTheFirstMatch)
{
    putProfile ("b.json", "Second", "my ctl", 2);
    // The match strings differ in case from each other and from the port name below, so matching
    // ignores case; a.json is expected to load ahead of b.json.
    putProfile ("a.json", "First", "MY CTL", 1);
    putProfile ("c.json", "Other", "Launchpad", 3);
    auto& m = build();
    ASSERT_NE (m.midi, nullptr);
    EXPECT_EQ (m.midi->backend, fake);
    ASSERT_EQ (m.profiles.profiles.size(), 3u);

    // The port name contains the match text "my ctl", so both of the first two profiles match it.
    m.installProfile ("My Ctl MIDI 1");
    ASSERT_EQ (m.midi->jogs.count ("My Ctl MIDI 1"), 1u);
    const auto& jogs = m.midi->jogs.at ("My Ctl MIDI 1");
    EXPECT_EQ (jogs[0].touchN, 1); // "First" loads before "Second"
    EXPECT_EQ (jogs[1].turnSt, 177);
    EXPECT_EQ (jogs[1].res, 1440.0);

    // No match: nothing installed.
    m.installProfile ("DDJ-GRV6");
    EXPECT_EQ (m.midi->jogs.count ("DDJ-GRV6"), 0u);

    // A later install overwrites the port's entry, never removes another.
    putProfile ("0.json", "Newest", "my ctl", 7);
    m.profiles.reload();
    m.installProfile ("My Ctl MIDI 1");
    EXPECT_EQ (m.midi->jogs.at ("My Ctl MIDI 1")[0].touchN, 7);
    EXPECT_EQ (m.midi->jogs.size(), 1u);

    // The profile's wheel now drives the decks through the port.
    fake->addInput ("My Ctl MIDI 1", "20-0");
    // This timer pass opens the port that was just added to the fake.
    m.midi->timerCallback();
    // Status 0x90 with note 7 is the newest profile's deck 0 touch, so deck A starts scratching.
    ASSERT_TRUE (fake->inject ("20-0", { 0x90, 7, 127 }));
    EXPECT_TRUE (m.engine.decks[0].scratching.load());
    for (int i = 0; i < 4; ++i)
        fake->inject ("20-0", { 0xB1, 33, 1 }); // four steps of a 1440-step wheel: 2 ticks
    EXPECT_EQ (m.midi->bendTicks[1].load(), 2);
}

TEST_F (MainWithFakePorts, GenericControllerScratchesAndSearchesDeckA)
{
    auto& m = build();
    std::vector<MidiController::Event> dispatched;
    m.midi->onEvent = [&] (const MidiController::Event& e) { dispatched.push_back (e); };
    fake->addInput ("DDJ-GRV6 MIDI 1", "20-0");
    fake->addOutput ("DDJ-GRV6 MIDI 1", "20-1");
    m.midi->timerCallback();
    ASSERT_EQ (m.midi->inputs.size(), 1u);
    ASSERT_EQ (m.midi->outputs.size(), 1u);

    auto& deck = m.engine.decks[0];
    // Note 54 touches deck A and controller 34 at 70 counts 6 scratch ticks; only the high-rate
    // tick turns those ticks into a scratch rate.
    fake->inject ("20-0", { 0x90, 54, 127 });
    fake->inject ("20-0", { 0xB0, 34, 70 });
    m.midi->hiResTimerCallback();
    EXPECT_TRUE (deck.scratching.load());
    EXPECT_DOUBLE_EQ (deck.scratchRate.load(), 0.9375);
    fake->inject ("20-0", { 0x80, 54, 0 });
    EXPECT_FALSE (deck.scratching.load());

    deck.position.store (10.0);
    // Deck A is released, so controller 33 at 94 counts 30 bend ticks (94 − 64), which the tick
    // turns into a seek 0.0375 past position 10.
    fake->inject ("20-0", { 0xB0, 33, 94 });
    m.midi->hiResTimerCallback();
    EXPECT_NEAR (deck.seekTo.load(), 10.0375, 1e-12);

    // PLAY reaches the dispatcher; the jog messages did not.
    fake->inject ("20-0", { 0x90, 11, 127 });
    // Queued events reach onEvent only on this slower timer pass.
    m.midi->timerCallback();
    ASSERT_EQ (dispatched.size(), 1u);
    EXPECT_EQ (dispatched[0].data1, 11);
    EXPECT_EQ (dispatched[0].device, "DDJ-GRV6 MIDI 1");

    // The main component's shutdown releases the controller and its ports first.
    main.reset();
    EXPECT_EQ (fake->openInputCount(), 0);
    EXPECT_EQ (fake->openOutputCount(), 0);
}
