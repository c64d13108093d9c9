// Controller LED feedback as the bytes a fake output receives, and a DDJ-GRV6 playing
// deck A end to end: fake ports, the real main component, a generated track.

#include "ControllerFixture.h"

#include <map>
#include <set>

namespace
{
using kvo::test::ControllerMain;
using Bytes = std::vector<juce::uint8>;

struct Leds : ControllerMain
{
    MainComponent& buildWithPorts()
    {
        fake->addInput (kvo::test::grvPort, "in1");
        fake->addOutput (kvo::test::grvPort, "out1");
        auto& m = buildObserved();
        m.stopTimer(); // only the test's passes send
        m.midi->timerCallback(); // the first tick opens the ports
        EXPECT_EQ (fake->openInputCount(), 1);
        EXPECT_EQ (fake->openOutputCount(), 1);
        return m;
    }
    /** One LED pass: what the output received, in order. */
    std::vector<Bytes> pass()
    {
        fake->clearSent();
        main->updateLeds();
        std::vector<Bytes> out;
        for (const auto& s : fake->sent())
            out.push_back (s.bytes);
        return out;
    }
    /** The last value of every (status, number) in a pass. */
    static std::map<std::pair<int, int>, int> values (const std::vector<Bytes>& sent)
    {
        std::map<std::pair<int, int>, int> v;
        for (const auto& b : sent)
            if (b.size() == 3)
                v[{ b[0], b[1] }] = b[2];
        return v;
    }
    static std::multiset<Bytes> asSet (const std::vector<Bytes>& sent) { return { sent.begin(), sent.end() }; }
    /** Injects bytes on the input and drains the queue into the dispatcher. */
    void play (std::initializer_list<juce::uint8> bytes)
    {
        ASSERT_TRUE (fake->inject ("in1", bytes));
        main->midi->timerCallback();
    }
};
} // namespace

TEST_F (Leds, DeckPadAndEffectValues)
{
    auto& m = buildWithPorts();
    m.engine.decks[0].setTrack (fakeTrack ("/music/a.mp3", 128.0));
    m.engine.decks[1].setTrack (fakeTrack ("/music/b.mp3", 128.0));
    m.engine.decks[1].pitch.store (0.04 / 128.0);

    auto v = values (pass());
    EXPECT_EQ (v.size(), 4u * (13 + 4 + 16) + 2); // the first pass sends every value
    for (int status : { 0x90, 0x92 })
    {
        EXPECT_EQ ((v[{ status, 12 }]), 127) << status; // loaded, stopped
        EXPECT_EQ ((v[{ status, 11 }]), 0);
        EXPECT_EQ ((v[{ status, 88 }]), 127); // 128.00 against 128.04
    }
    EXPECT_TRUE (pass().empty()); // nothing changed: nothing is sent

    m.engine.decks[1].pitch.store (0.06 / 128.0);
    auto sent = asSet (pass());
    EXPECT_EQ (sent, (std::multiset<Bytes> { { 0x90, 88, 0 }, { 0x92, 88, 0 }, { 0x91, 88, 0 }, { 0x93, 88, 0 } }));

    // Pitch-play pads of deck B with key shift -1: pad 2 lit on its channels (and the
    // repeated ones in two-deck mode), the other seven of that mode dark.
    m.padMode[1] = 4;
    m.engine.decks[1].keyShift.store (-1);
    v = values (pass());
    for (int status : { 0x99, 0x9A, 0x9D, 0x9E })
        for (int p = 0; p < 8; ++p)
            EXPECT_EQ ((v[{ status, 0x40 + p }]), p == 2 ? 127 : 0) << status << " pad " << p;
    EXPECT_EQ (v.count ({ 0x91, 27 }), 0u); // mode 4 shares the hot-cue mode's lit LED: unchanged
    EXPECT_EQ (v.count ({ 0x97, 0x42 }), 0u); // deck A's pads do not move

    // The effect section shows the left strip while the target is both strips.
    m.fxTarget = -1;
    m.mixer.midiFxPick (0, "echo");
    m.mixer.strips[0].fxBeats.setSelectedId (5, juce::sendNotificationSync);
    m.mixer.strips[1].fxBeats.setSelectedId (2, juce::sendNotificationSync);
    m.mixer.strips[0].fx.setToggleState (true, juce::dontSendNotification);
    v = values (pass());
    EXPECT_EQ ((v[{ 0x94, 71 }]), 127);
    EXPECT_EQ ((v[{ 0xB4, 100 }]), 6);
    m.fxTarget = 1;
    v = values (pass());
    EXPECT_EQ ((v[{ 0x94, 71 }]), 0);
    EXPECT_EQ ((v[{ 0xB4, 100 }]), 3);
    m.mixer.strips[1].fxBeats.setSelectedId (0, juce::dontSendNotification);
    v = values (pass());
    EXPECT_EQ ((v[{ 0xB4, 100 }]), 5);
    m.mixer.strips[0].fx.setToggleState (false, juce::dontSendNotification);
}

TEST_F (Leds, NothingWithoutAnOutput)
{
    auto& m = buildObserved();
    m.stopTimer();
    m.midi->timerCallback();
    m.updateLeds();
    EXPECT_TRUE (fake->sent().empty());
}

TEST_F (Leds, GrvPlaysDeckAEndToEnd)
{
    auto& m = buildWithPorts();
    ASSERT_NE (loadAndWait (m, clickFile ("click120.wav"), 0), nullptr);
    auto& a = m.engine.decks[0];

    // PLAY press and its note-off release: deck A plays and the blocks it renders are not silent.
    play ({ 0x90, 0x0B, 0x7F });
    play ({ 0x80, 0x0B, 0x40 });
    ASSERT_TRUE (a.playing.load());
    const double start = a.position.load();
    EXPECT_GT (render (m, 100), 0.001);
    EXPECT_GT (a.position.load(), start + 1.0);

    // EQ HI as a 14-bit pair through the left strip's knob.
    play ({ 0xB0, 0x07, 0x40 });
    play ({ 0xB0, 0x27, 0x00 });
    auto& hi = m.mixer.strips[0].hi;
    EXPECT_NEAR (hi.valueToProportionOfLength (hi.getValue()), 8192.0 / 16383.0, 1e-9);
    EXPECT_FLOAT_EQ (m.engine.channels[0].hi.load(), (float) hi.getValue());

    // The tempo fader at 0 puts the pitch slider at its maximum.
    play ({ 0xB0, 0x00, 0x00 });
    play ({ 0xB0, 0x20, 0x00 });
    EXPECT_DOUBLE_EQ (m.deckPanels[0].pitchSlider.getValue(), m.deckPanels[0].pitchSlider.getMaximum());
    m.deckPanels[0].pitchSlider.setValue (0.0, juce::sendNotificationSync);

    // Jog touch and one turn: scratching; the release lets the deck play on.
    play ({ 0x90, 0x36, 0x7F });
    play ({ 0xB0, 0x22, 0x46 });
    m.midi->hiResTimerCallback();
    EXPECT_TRUE (a.scratching.load());
    EXPECT_NEAR (a.scratchRate.load(), 0.9375, 1e-9);
    play ({ 0x90, 0x36, 0x00 });
    m.midi->hiResTimerCallback();
    EXPECT_FALSE (a.scratching.load());
    EXPECT_TRUE (a.playing.load());

    // Hot-cue pad mode, pad 1 sets hot cue 1.
    play ({ 0x90, 0x1B, 0x7F });
    play ({ 0x97, 0x00, 0x7F });
    EXPECT_GE (a.hotCues[0].load(), 0.0);

    auto first = asSet (pass());
    for (const Bytes& b : { Bytes { 0x90, 0x0B, 0x7F }, Bytes { 0x92, 0x0B, 0x7F }, Bytes { 0x90, 0x0C, 0x00 },
                            Bytes { 0x97, 0x00, 0x7F }, Bytes { 0x98, 0x00, 0x7F } })
        EXPECT_EQ (first.count (b), 1u) << (int) b[0] << " " << (int) b[1];
    EXPECT_TRUE (pass().empty());

    // The shifted pad channel deletes the cue: only its four pad LEDs change.
    play ({ 0x98, 0x00, 0x7F });
    EXPECT_EQ (a.hotCues[0].load(), -1.0);
    EXPECT_EQ (asSet (pass()), (std::multiset<Bytes> { { 0x97, 0, 0 }, { 0x98, 0, 0 }, { 0x9B, 0, 0 }, { 0x9C, 0, 0 } }));

    // PLAY stops the deck: PLAY dark, CUE lit on channels 0 and 2.
    play ({ 0x90, 0x0B, 0x7F });
    EXPECT_FALSE (a.playing.load());
    EXPECT_EQ (asSet (pass()), (std::multiset<Bytes> { { 0x90, 0x0B, 0 }, { 0x90, 0x0C, 0x7F }, { 0x92, 0x0B, 0 }, { 0x92, 0x0C, 0x7F } }));
}
