// The built-in handlers of the REV7, FLX10, FLX6 and RX2 families, as a table of MIDI
// bytes and what must follow: the controller functions run (written down by the main
// component's observer), a direct effect on the decks and the mixer, or nothing. Events a
// handler does not take must reach the generic map, so its calls show in the table too.

#include "ControllerFixture.h"

#include <functional>

namespace
{
using kvo::test::ControllerMain;
using kvo::test::Calls;
using kvo::test::Msg;
using enum kvo::test::Family;

using Step = std::function<void (MainComponent&)>;
using Check = std::function<bool (MainComponent&)>;

// One table row: the MIDI bytes sent in order from one family, the exact list of calls the
// observer must record, and optionally a direct effect checked after the asynchronous clicks have
// run.
struct Case
{
    // Shown by SCOPED_TRACE when the row fails.
    const char* name;
    // Sent as the event's model, which chooses the handler.
    int family;
    std::vector<Msg> bytes;
    // Selects two- or four-deck mode in reset.
    bool fourDecks;
    // Compared as a whole, order included; an empty list means neither handler nor generic map ran
    // a function or pad.
    Calls calls;
    Check check = {}; // the direct effect, when the row has one
    Step before = {}; // state the row starts from, beyond the common one
};

/** The effect id a mixer strip's list shows. */
juce::String effectOf (MainComponent& m, int strip)
{
    // List ids are one-based into the mixer's effect items. An id of 0 or one past the list gives
    // an empty string.
    const int id = m.mixer.strips[strip].fxList.getSelectedId();
    return id >= 1 && id <= (int)m.mixer.fxItems.size() ? juce::String (m.mixer.fxItems[(size_t)id - 1]->id) : juce::String();
}

/** Lets asynchronous button clicks run. */
void settle()
{
    // Runs the message loop for 40 ms so that asynchronous button clicks are applied before a
    // check.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (40);
}

// Builds the observer's text for one function call with a relative value of 0. The default
// -1.00000 is a note's value, and fn (60, true, "1.00000") gives "fn 60 1 1.00000 0".
std::string fn (int id, bool pressed = true, const char* value = "-1.00000")
{
    return "fn " + std::to_string (id) + " " + (pressed ? "1" : "0") + " " + value + " 0";
}

struct Handlers : ControllerMain
{
    void SetUp() override
    {
        ControllerMain::SetUp();
        auto& m = buildObserved();
        // All four decks get a 120 BPM track, so rows on decks C and D and the four-deck cases
        // have something to act on.
        for (int d = 0; d < 4; ++d)
            m.engine.decks[d].setTrack (fakeTrack ("/music/deck" + juce::String (d) + ".mp3", 120.0));
    }

    /** The state every row starts from. */
    void reset (MainComponent& m, bool fourDecks)
    {
        // The preference and the controller's four-deck flag are set together, so the dispatcher
        // and the main component agree on the deck layout.
        prefs().fourDecks = fourDecks;
        prefs().hotCuesEnabled = true;
        MidiController::fourDeckMode().store (fourDecks);
        for (auto& s : m.midiShift)
            s = false;
        m.fxTarget = -1;
        // The FLX6 effect channels 4 and 5 start on decks A and B. The Flx6Effects rows rely on
        // this default.
        m.flxFxTarget[4] = 0;
        m.flxFxTarget[5] = 1;
        for (auto& p : m.padMode)
            p = 0;
        m.library.midiFocusSidebar = false;
        m.library.midiBrowsing = false;
        for (int d = 0; d < 4; ++d)
        {
            auto& deck = m.engine.decks[d];
            // -1.0 marks empty loop points, hot cues and seeks; the rows compare against it.
            deck.setPlaying (false);
            deck.position.store (2.0);
            deck.seekTo.store (-1.0);
            deck.bend.store (0.0);
            deck.pitch.store (0.0);
            deck.keyShift.store (0);
            deck.loopActive.store (false);
            deck.loopIn.store (-1.0);
            deck.loopOut.store (-1.0);
            for (auto& h : deck.hotCues)
                h.store (-1.0);
            m.engine.channels[d].cue.store (false);
        }
        for (int s = 0; s < 2; ++s)
        {
            auto& strip = m.mixer.strips[s];
            // Beat length id 4 is the baseline, so one step down reads 3 and one step up reads 5.
            strip.fxBeats.setSelectedId (4, juce::sendNotificationSync);
            // Reverb is the effect that rows picking nothing expect to still see on both strips.
            m.mixer.midiFxPick (s, "reverb");
            // The FX and cue buttons are switched off only when they are on, and synchronously, so
            // the mixer follows before the row starts.
            if (strip.fx.getToggleState())
                strip.fx.setToggleState (false, juce::sendNotificationSync);
            strip.fxAmount.setValue (strip.fxAmount.getMinimum(), juce::sendNotificationSync);
            if (strip.cue.getToggleState())
                strip.cue.setToggleState (false, juce::sendNotificationSync);
        }
        // The crossfader starts at 0, so rows that drive it to its maximum, or must leave it
        // alone, can tell the difference.
        m.mixer.crossfader.setValue (0.0, juce::sendNotificationSync);
        // Drains clicks queued by the reset so that they are not charged to the row.
        settle();
    }

    void run (const std::vector<Case>& cases)
    {
        auto& m = *main;
        for (const auto& c : cases)
        {
            // Failures inside the loop name the row.
            SCOPED_TRACE (c.name);
            // Every row starts from the common state, and then from the row's own state if it has
            // one.
            reset (m, c.fourDecks);
            if (c.before)
                c.before (m);
            // Discards calls recorded while resetting, so only the row's bytes are counted.
            take();
            for (const auto& b : c.bytes)
                send (b.status, b.data1, b.data2, c.family);
            EXPECT_EQ (take(), c.calls);
            if (c.check)
            {
                settle();
                EXPECT_TRUE (c.check (m));
            }
        }
    }
};
} // namespace

TEST_F (Handlers, Rev7)
{
    // Gives a deck by index, for rows that set up or read deck state.
    const auto& d = [this] (int i) -> kvo::Deck& { return main->engine.decks[i]; };
    // clang-format off
    run ({
        { "PLAY A", rev7, { { 0x90, 11, 127 } }, false, { fn (1) } },
        { "PLAY B", rev7, { { 0x91, 11, 127 } }, false, { fn (101) } },
        { "a released PLAY is taken without action", rev7, { { 0x90, 11, 0 } }, false, {} },
        { "deck C in four-deck mode: nothing, and no generic PLAY", rev7, { { 0x92, 11, 127 } }, true, {} },
        { "deck D controllers in four-deck mode: no generic TEMPO", rev7, { { 0xB3, 0, 127 } }, true, {} },
        { "note 12 is not taken: the generic CUE, press and release", rev7, { { 0x90, 12, 127 }, { 0x90, 12, 0 } }, false,
          { fn (2), fn (2, false) } },
        { "notes 16 and 17 are taken: no generic LOOP IN or LOOP OUT", rev7, { { 0x90, 16, 127 }, { 0x90, 17, 127 } }, false, {} },
        { "loops", rev7, { { 0x91, 18, 127 }, { 0x91, 19, 127 }, { 0x91, 20, 127 }, { 0x91, 35, 127 } }, false,
          { fn (108), fn (109), fn (107), fn (107) } },
        { "key lock and slip", rev7, { { 0x91, 26, 127 }, { 0x91, 64, 127 } }, false, { fn (112), fn (114) } },
        { "key up", rev7, { { 0x90, 28, 127 } }, false, {}, [&] (MainComponent&) { return d (0).keyShift.load() == 1; } },
        { "key up stops at 12", rev7, { { 0x90, 28, 127 } }, false, {},
          [&] (MainComponent&) { return d (0).keyShift.load() == 12; }, [&] (MainComponent&) { d (0).keyShift.store (12); } },
        { "key down stops at -12", rev7, { { 0x91, 31, 127 } }, false, {},
          [&] (MainComponent&) { return d (1).keyShift.load() == -12; }, [&] (MainComponent&) { d (1).keyShift.store (-12); } },
        { "bend down held", rev7, { { 0x90, 57, 127 } }, false, {}, [&] (MainComponent&) { return d (0).bend.load() == -0.04; } },
        { "bend up released", rev7, { { 0x91, 58, 127 }, { 0x91, 58, 0 } }, false, {},
          [&] (MainComponent&) { return d (1).bend.load() == 0.0; } },
        { "bend up held", rev7, { { 0x91, 58, 127 } }, false, {}, [&] (MainComponent&) { return d (1).bend.load() == 0.04; } },
        { "tempo back to 0", rev7, { { 0x90, 69, 127 } }, false, {}, [&] (MainComponent&) { return d (0).pitch.load() == 0.0; },
          [&] (MainComponent&) { d (0).pitch.store (0.06); } },
        { "stop at the cue point", rev7, { { 0x90, 71, 127 } }, false, {},
          [&] (MainComponent&) { return ! d (0).playing.load() && d (0).seekTo.load() == 1.5; },
          [&] (MainComponent&) {
              // Deck A plays with its cue point at 1.5, so note 71 has to stop it and seek to 1.5.
              d (0).cuePoint = 1.5;
              d (0).setPlaying (true);
          } },
        { "reloop switches a stored loop on at its start", rev7, { { 0x91, 80, 127 } }, false, {},
          [&] (MainComponent&) { return d (1).loopActive.load() && d (1).seekTo.load() == 1.0; },
          [&] (MainComponent&) {
              // A loop from 1.0 to 3.0 is stored but inactive; reloop turns it on and seeks to its
              // start, 1.0.
              d (1).loopIn.store (1.0);
              d (1).loopOut.store (3.0);
          } },
        { "reloop switches an active loop off", rev7, { { 0x91, 80, 127 } }, false, {},
          [&] (MainComponent&) { return ! d (1).loopActive.load() && d (1).seekTo.load() == -1.0; },
          [&] (MainComponent&) {
              // The same loop is active this time; reloop turns it off and asks for no seek.
              d (1).loopIn.store (1.0);
              d (1).loopOut.store (3.0);
              d (1).loopActive.store (true);
          } },
        { "deck controllers are not taken: the generic TEMPO", rev7, { { 0xB0, 0, 127 } }, false, { fn (60, true, "1.00000") } },
        { "SHIFT on channel 6 holds all four decks", rev7, { { 0x96, 63, 127 } }, false, {},
          [] (MainComponent& m) { return m.midiShift[0] && m.midiShift[1] && m.midiShift[2] && m.midiShift[3]; } },
        { "SHIFT released", rev7, { { 0x96, 63, 127 }, { 0x96, 63, 0 } }, false, {},
          [] (MainComponent& m) { return ! (m.midiShift[0] || m.midiShift[1] || m.midiShift[2] || m.midiShift[3]); } },
        { "effect picks on both strips", rev7, { { 0x96, 2, 127 } }, false, {},
          [] (MainComponent& m) { return effectOf (m, 0) == "flanger" && effectOf (m, 1) == "flanger"; } },
        { "echo and backspin", rev7, { { 0x96, 0, 127 }, { 0x96, 1, 127 } }, false, {},
          [] (MainComponent& m) { return effectOf (m, 0) == "backspin" && effectOf (m, 1) == "backspin"; } },
        { "note 5 picks nothing", rev7, { { 0x96, 5, 127 } }, false, {},
          [] (MainComponent& m) { return effectOf (m, 0) == "reverb" && effectOf (m, 1) == "reverb"; } },
        { "beat lengths of both strips down", rev7, { { 0x96, 6, 127 } }, false, {},
          [] (MainComponent& m) { return m.mixer.strips[0].fxBeats.getSelectedId() == 3 && m.mixer.strips[1].fxBeats.getSelectedId() == 3; } },
        { "beat lengths of both strips up", rev7, { { 0x96, 7, 127 } }, false, {},
          [] (MainComponent& m) { return m.mixer.strips[0].fxBeats.getSelectedId() == 5 && m.mixer.strips[1].fxBeats.getSelectedId() == 5; } },
        { "other channel-6 notes reach the generic browser", rev7, { { 0x96, 101, 127 } }, false, {},
          [] (MainComponent& m) { return m.library.midiFocusSidebar; } },
        { "depth of decks A and B", rev7, { { 0xB6, 10, 127 } }, false, {},
          [] (MainComponent& m) {
              // A value of 127 on controller 10 of channel 6 sets both strips' depth to full.
              return m.mixer.strips[0].fxAmount.getValue() == m.mixer.strips[0].fxAmount.getMaximum()
                     && m.mixer.strips[1].fxAmount.getValue() == m.mixer.strips[1].fxAmount.getMaximum();
          } },
        { "other channel-6 controllers reach the generic crossfader", rev7, { { 0xB6, 31, 127 } }, false, {},
          [] (MainComponent& m) { return m.mixer.crossfader.getValue() == m.mixer.crossfader.getMaximum(); } },
        { "pad channel 7, note 9: deletes hot cue 2 of deck A without SHIFT", rev7, { { 0x97, 9, 127 } }, false, {},
          [&] (MainComponent&) { return d (0).hotCues[1].load() == -1.0 && d (0).hotCues[0].load() == 4.0; },
          [&] (MainComponent&) {
              // Notes 0 to 7 on pad channel 7 set hot cues and notes 8 to 15 delete them. Note 9
              // therefore clears slot 1, and slot 0 must keep its 4.0.
              d (0).hotCues[1].store (5.0);
              d (0).hotCues[0].store (4.0);
          } },
        { "pad channel 7, note 1 sets hot cue 2", rev7, { { 0x97, 1, 127 } }, false, {},
          [&] (MainComponent&) { return d (0).hotCues[1].load() >= 0.0; } },
        { "pad channel 9 with SHIFT deletes on deck B", rev7, { { 0x99, 3, 127 } }, false, {},
          [&] (MainComponent&) { return d (1).hotCues[3].load() == -1.0; },
          [&] (MainComponent& m) {
              // SHIFT held on deck B makes note 3 on channel 9 a delete of slot 3.
              d (1).hotCues[3].store (5.0);
              m.midiShift[1] = true;
          } },
        { "pad channels are taken: no generic pads, no note 16 and up", rev7,
          { { 0x97, 20, 127 }, { 0x99, 0x13, 127 }, { 0xB7, 1, 127 } }, false, {},
          [&] (MainComponent&) { return d (0).hotCues[4].load() == -1.0 && d (1).hotCues[3].load() == -1.0; } },
        { "pads off while hot cues are disabled", rev7, { { 0x97, 2, 127 } }, false, {},
          [&] (MainComponent&) { return d (0).hotCues[2].load() == -1.0; },
          [] (MainComponent&) { prefs().hotCuesEnabled = false; } },
        { "channel 8 is not taken: the generic shifted pad", rev7, { { 0x98, 0x00, 127 } }, false, { "pad 0 0 0 1 1" } },
        { "effect unit A on while held", rev7, { { 0x94, 80, 127 } }, false, {},
          [] (MainComponent& m) { return m.mixer.strips[0].fx.getToggleState() && ! m.mixer.strips[1].fx.getToggleState(); } },
        { "effect unit B off at release", rev7, { { 0x95, 80, 0 } }, false, {},
          [] (MainComponent& m) { return ! m.mixer.strips[1].fx.getToggleState(); },
          [this] (MainComponent& m) {
              // The press comes before the row, so that the row's release has a lit FX button to
              // turn off.
              send (0x95, 80, 127, rev7);
              settle();
              EXPECT_TRUE (m.mixer.strips[1].fx.getToggleState());
          } },
        { "effect unit A: a quick tap, press and release in one drain, ends off", rev7, { { 0x94, 80, 127 }, { 0x94, 80, 0 } },
          false, {},
          [] (MainComponent& m) { return ! m.mixer.strips[0].fx.getToggleState() && ! m.engine.channels[0].fxOn.load(); } },
        { "effect unit B beat lengths", rev7, { { 0x95, 6, 127 }, { 0x95, 6, 127 }, { 0x94, 7, 127 } }, false, {},
          [] (MainComponent& m) { return m.mixer.strips[1].fxBeats.getSelectedId() == 2 && m.mixer.strips[0].fxBeats.getSelectedId() == 5; } },
        { "effect unit depth", rev7, { { 0xB5, 4, 127 }, { 0xB4, 11, 127 } }, false, {},
          [] (MainComponent& m) {
              // Full depth is expected on strip B from channel 5's controller 4, while strip A
              // must stay at its minimum after controller 11 on channel 4.
              return m.mixer.strips[1].fxAmount.getValue() == m.mixer.strips[1].fxAmount.getMaximum()
                     && m.mixer.strips[0].fxAmount.getValue() == m.mixer.strips[0].fxAmount.getMinimum();
          } },
    });
    // clang-format on
}

TEST_F (Handlers, Rev7BendHoldsUntilRelease)
{
    auto& m = *main;
    reset (m, false);
    auto& a = m.engine.decks[0];
    // A playing deck with the bend note held: 20 high-resolution timer ticks must leave the bend
    // at -0.04, and one tick after release must bring it back to 0.
    a.setPlaying (true);
    send (0x90, 57, 127, rev7);
    for (int i = 0; i < 20; ++i)
        m.midi->hiResTimerCallback();
    EXPECT_EQ (a.bend.load(), -0.04);
    send (0x90, 57, 0, rev7);
    m.midi->hiResTimerCallback();
    EXPECT_EQ (a.bend.load(), 0.0);
}

TEST_F (Handlers, CensorSoundsOnlyWhileHeld)
{
    struct Held
    {
        const char* name;
        int family, status, note, deck;
    };
    // The censor notes of three families, on both decks. The censor must follow the note's edges
    // on its own deck only.
    const Held cases[] = {
        { "REV7 note 21, deck A", rev7, 0x90, 21, 0 },
        { "REV7 note 21, deck B", rev7, 0x91, 21, 1 },
        { "FLX10 note 21, deck B", flx10, 0x91, 21, 1 },
        { "FLX10 note 21, deck A", flx10, 0x90, 21, 0 },
        { "REV5 note 41, deck A", rev5, 0x90, 41, 0 },
        { "REV5 note 41, deck B", rev5, 0x91, 41, 1 },
    };
    auto& m = *main;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        reset (m, false);
        // Every deck starts with its censor off, so the held and the other deck can both be
        // checked.
        for (auto& deck : m.engine.decks)
            deck.censor.store (false);
        take();
        auto& held = m.engine.decks[c.deck];
        // With two decks in use, 1 - deck is the deck that must stay untouched.
        auto& other = m.engine.decks[1 - c.deck];
        // Twice in a row: a second hold must sound again and end again.
        for (int round = 0; round < 2; ++round)
        {
            // The flag changes during send, so no settle runs between the edge and the check.
            send (c.status, c.note, 127, c.family);
            EXPECT_TRUE (held.censor.load()) << "held, round " << round;
            EXPECT_FALSE (other.censor.load());
            send (c.status, c.note, 0, c.family);
            EXPECT_FALSE (held.censor.load()) << "released, round " << round;
        }
        // Neither edge reaches another function of the generic map.
        EXPECT_EQ (take(), Calls{});
    }
}

TEST_F (Handlers, Flx10)
{
    // In this family, notes 13 to 16 on a deck's channel run stem functions, except that 16 falls
    // through to the generic LOOP IN. Deck C's functions sit at 200 and up, so note 14 gives 217
    // there.
    const auto& d = [this] (int i) -> kvo::Deck& { return main->engine.decks[i]; };
    // clang-format off
    run ({
        { "note 14 on deck B: the vocal stem", flx10, { { 0x91, 14, 127 } }, false, { fn (117) } },
        { "note 16 falls to the generic LOOP IN", flx10, { { 0x91, 16, 127 } }, false, { fn (104) } },
        { "drums, melody", flx10, { { 0x90, 13, 127 }, { 0x90, 15, 127 } }, false, { fn (20), fn (18) } },
        { "note 26 is taken: no generic KEY LOCK", flx10, { { 0x90, 26, 127 } }, false, {} },
        { "tempo back to 0", flx10, { { 0x91, 65, 127 } }, false, {}, [&] (MainComponent&) { return d (1).pitch.load() == 0.0; },
          [&] (MainComponent&) { d (1).pitch.store (-0.02); } },
        { "beat jumps", flx10, { { 0x90, 94, 127 }, { 0x90, 95, 127 } }, false, { fn (10), fn (11) } },
        { "deck C in four-deck mode", flx10, { { 0x92, 14, 127 } }, true, { fn (217) } },
        { "controllers use the generic map", flx10, { { 0xB1, 19, 0 } }, false, { fn (167, true, "0.00000") } },
        { "other notes use the generic map", flx10, { { 0x90, 11, 127 } }, false, { fn (1) } },
        { "the effect channel uses the generic map", flx10, { { 0x94, 71, 127 } }, false, { fn (22), fn (122) } },
    });
    // clang-format on
}

TEST_F (Handlers, Flx6Effects)
{
    // clang-format off
    run ({
        { "channel 5 targets deck B: only the right strip's beat length moves", flx6, { { 0x95, 29, 127 }, { 0x95, 7, 127 } }, false,
          {},
          [] (MainComponent& m) {
              // Note 29 on channel 5 points that channel at deck B, then note 7 raises only the
              // right strip's beat length from 4 to 5. Channel 4 keeps deck A.
              return m.flxFxTarget[5] == 1 && m.flxFxTarget[4] == 0 && m.mixer.strips[1].fxBeats.getSelectedId() == 5
                     && m.mixer.strips[0].fxBeats.getSelectedId() == 4;
          },
          [] (MainComponent& m) { m.flxFxTarget[5] = -1; } },
        { "channel 4 starts on deck A", flx6, { { 0x94, 6, 127 } }, false, {},
          [] (MainComponent& m) { return m.mixer.strips[0].fxBeats.getSelectedId() == 3 && m.mixer.strips[1].fxBeats.getSelectedId() == 4; } },
        { "note 20 targets both strips", flx6, { { 0x94, 20, 127 }, { 0x94, 7, 127 } }, false, {},
          [] (MainComponent& m) {
              // Note 20 sets the target to -1, so the following beat-length step reaches both
              // strips.
              return m.flxFxTarget[4] == -1 && m.mixer.strips[0].fxBeats.getSelectedId() == 5 && m.mixer.strips[1].fxBeats.getSelectedId() == 5;
          } },
        { "notes 28 and 31", flx6, { { 0x94, 31, 127 } }, false, {}, [] (MainComponent& m) { return m.flxFxTarget[4] == 1; } },
        { "note 30 back to deck A", flx6, { { 0x95, 30, 127 } }, false, {}, [] (MainComponent& m) { return m.flxFxTarget[5] == 0; } },
        { "depth, clamped, on the target's deck", flx6, { { 0xB4, 2, 127 } }, false, { fn (61, true, "1.00000") } },
        { "depth on both", flx6, { { 0x95, 20, 127 }, { 0xB5, 6, 0 } }, false, { fn (61, true, "0.00000"), fn (161, true, "0.00000") } },
        { "other controllers do nothing", flx6, { { 0xB4, 3, 127 } }, false, {} },
        { "FX click on the target strip", flx6, { { 0x94, 72, 127 } }, false, {},
          [] (MainComponent& m) { return m.mixer.strips[0].fx.getToggleState() && ! m.mixer.strips[1].fx.getToggleState(); } },
        { "next effect on the target strip", flx6, { { 0x95, 113, 127 } }, false, {},
          [] (MainComponent& m) { return effectOf (m, 1) != "reverb" && effectOf (m, 0) == "reverb"; } },
        { "releases do nothing", flx6, { { 0x94, 29, 0 }, { 0x94, 7, 0 } }, false, {},
          [] (MainComponent& m) { return m.flxFxTarget[4] == 0 && m.mixer.strips[0].fxBeats.getSelectedId() == 4; } },
        { "generic effect notes do nothing here", flx6, { { 0x94, 17, 127 }, { 0x94, 36, 127 } }, false, {},
          [] (MainComponent& m) { return m.fxTarget == -1 && effectOf (m, 1) == "reverb"; } },
    });
    // clang-format on
}

TEST_F (Handlers, Rx2)
{
    // Tempo arrives as a 14-bit pair. The high byte 64 alone gives 64/127 = 0.50394; adding the
    // low byte 0 on controller 32 gives (64 × 128 + 0)/16383 = 0.50003.
    const auto& d = [this] (int i) -> kvo::Deck& { return main->engine.decks[i]; };
    // True when a slider sits at its maximum, as the master-section and depth rows need.
    const auto full = [] (juce::Slider& s) { return s.getValue() == s.getMaximum(); };
    // clang-format off
    run ({
        { "note 0 on channel 1 plays deck B", rx2, { { 0x91, 0, 127 } }, false, { fn (101) } },
        { "note 11 jumps forward (the generic map would play)", rx2, { { 0x90, 11, 127 } }, false, { fn (11) } },
        { "CUE press and release", rx2, { { 0x90, 1, 127 }, { 0x90, 1, 0 } }, false, { fn (2), fn (2, false) } },
        { "deck notes", rx2,
          { { 0x91, 6, 127 }, { 0x91, 7, 127 }, { 0x91, 8, 127 }, { 0x91, 12, 127 }, { 0x91, 17, 127 }, { 0x91, 31, 127 },
            { 0x91, 33, 127 }, { 0x91, 44, 127 }, { 0x91, 69, 127 }, { 0x91, 81, 127 } },
          false, { fn (104), fn (105), fn (106), fn (110), fn (112), fn (103), fn (115), fn (114), fn (107), fn (126) } },
        { "releases and other notes do nothing", rx2, { { 0x90, 0, 0 }, { 0x90, 2, 127 }, { 0x90, 63, 127 } }, false, {} },
        { "tempo, 14 bits", rx2, { { 0xB0, 0, 64 }, { 0xB0, 32, 0 } }, false,
          { fn (60, true, "0.50394"), fn (60, true, "0.50003") } },
        { "controller 39 is no pair and does nothing", rx2, { { 0xB0, 39, 5 } }, false, {} },
        { "browse up", rx2, { { 0xB0, 79, 127 } }, false, {}, [] (MainComponent& m) { return m.library.midiBrowsing; } },
        { "hot-cue pads, deck A on channel 5", rx2, { { 0x95, 0, 127 } }, false, {},
          [&] (MainComponent&) { return d (0).hotCues[0].load() >= 0.0; } },
        { "hot-cue pads, deck B on channel 8 delete from note 8", rx2, { { 0x98, 9, 127 } }, false, {},
          [&] (MainComponent&) { return d (1).hotCues[1].load() == -1.0; }, [&] (MainComponent&) { d (1).hotCues[1].store (5.0); } },
        { "hot-cue pads, deck A on channel 7, deck B on channel 6", rx2, { { 0x97, 2, 127 }, { 0x96, 3, 127 } }, false, {},
          [&] (MainComponent&) { return d (0).hotCues[2].load() >= 0.0 && d (1).hotCues[3].load() >= 0.0; } },
        { "pads off while hot cues are disabled", rx2, { { 0x95, 0, 127 } }, false, {},
          [&] (MainComponent&) { return d (0).hotCues[0].load() == -1.0; }, [] (MainComponent&) { prefs().hotCuesEnabled = false; } },
        { "mixer of deck A", rx2,
          { { 0xB4, 1, 0 }, { 0xB4, 12, 0 }, { 0xB4, 2, 0 }, { 0xB4, 14, 0 }, { 0xB4, 3, 0 }, { 0xB4, 15, 0 }, { 0xB4, 4, 0 },
            { 0xB4, 21, 0 }, { 0xB4, 5, 0 }, { 0xB4, 22, 0 }, { 0xB4, 17, 0 }, { 0xB4, 19, 0 } },
          false,
          { fn (62, true, "0.00000"), fn (62, true, "0.00000"), fn (63, true, "0.00000"), fn (63, true, "0.00000"),
            fn (64, true, "0.00000"), fn (64, true, "0.00000"), fn (65, true, "0.00000"), fn (65, true, "0.00000"),
            fn (66, true, "0.00000"), fn (66, true, "0.00000"), fn (67, true, "0.00000"), fn (67, true, "0.00000") } },
        { "mixer of deck B, EQ MID on 92", rx2,
          { { 0xB4, 6, 127 }, { 0xB4, 80, 127 }, { 0xB4, 7, 127 }, { 0xB4, 81, 127 }, { 0xB4, 8, 127 }, { 0xB4, 92, 127 },
            { 0xB4, 9, 127 }, { 0xB4, 82, 127 }, { 0xB4, 10, 127 }, { 0xB4, 83, 127 }, { 0xB4, 18, 127 }, { 0xB4, 20, 127 } },
          false,
          { fn (162, true, "1.00000"), fn (162, true, "1.00000"), fn (163, true, "1.00000"), fn (163, true, "1.00000"),
            fn (164, true, "1.00000"), fn (164, true, "1.00000"), fn (165, true, "1.00000"), fn (165, true, "1.00000"),
            fn (166, true, "1.00000"), fn (166, true, "1.00000"), fn (167, true, "1.00000"), fn (167, true, "1.00000") } },
        { "master section", rx2, { { 0xB4, 11, 127 }, { 0xB4, 24, 127 }, { 0xB4, 27, 127 }, { 0xB4, 26, 127 } }, false, {},
          [&] (MainComponent& m) { return full (m.mixer.crossfader) && full (m.mixer.master) && full (m.mixer.cueMix) && full (m.mixer.phones); } },
        { "controller 35 then 55 picks echo in the right strip only", rx2, { { 0xB4, 35, 127 }, { 0xB4, 55, 127 } }, false, {},
          [] (MainComponent& m) { return m.fxTarget == 1 && effectOf (m, 1) == "echo" && effectOf (m, 0) == "reverb"; } },
        { "picks on both strips", rx2, { { 0xB4, 41, 127 }, { 0xB4, 59, 127 } }, false, {},
          [] (MainComponent& m) { return effectOf (m, 0) == "phaser" && effectOf (m, 1) == "phaser"; } },
        { "a pick with value 0 does nothing", rx2, { { 0xB4, 42, 0 } }, false, {},
          [] (MainComponent& m) { return effectOf (m, 0) == "reverb" && effectOf (m, 1) == "reverb"; } },
        { "targets need a value", rx2, { { 0xB4, 34, 127 }, { 0xB4, 36, 0 }, { 0xB4, 40, 0 } }, false, {},
          [] (MainComponent& m) { return m.fxTarget == 0; } },
        { "controller 70 with value 0 does nothing", rx2, { { 0xB4, 70, 0 } }, false, {},
          [] (MainComponent& m) { return ! m.mixer.strips[0].cue.getToggleState() && ! m.engine.channels[0].cue.load(); } },
        { "headphone cue of deck B", rx2, { { 0xB4, 73, 127 } }, false, {},
          [] (MainComponent& m) { return m.mixer.strips[1].cue.getToggleState() && m.engine.channels[1].cue.load() && ! m.engine.channels[0].cue.load(); } },
        { "depth of the target strip", rx2, { { 0xB4, 39, 127 }, { 0xB4, 91, 127 } }, false, {},
          [&] (MainComponent& m) { return full (m.mixer.strips[0].fxAmount) && ! full (m.mixer.strips[1].fxAmount); } },
        { "FX click on the target strip", rx2, { { 0xB4, 40, 127 }, { 0xB4, 64, 127 } }, false, {},
          [] (MainComponent& m) { return m.mixer.strips[1].fx.getToggleState() && ! m.mixer.strips[0].fx.getToggleState(); } },
        { "beat lengths on both strips", rx2, { { 0xB4, 76, 127 }, { 0xB4, 76, 127 }, { 0xB4, 77, 127 }, { 0xB4, 77, 0 } }, false, {},
          [] (MainComponent& m) { return m.mixer.strips[0].fxBeats.getSelectedId() == 3 && m.mixer.strips[1].fxBeats.getSelectedId() == 3; } },
        { "notes on channel 4 and other channels do nothing", rx2,
          { { 0x94, 71, 127 }, { 0x99, 0x00, 127 }, { 0xB6, 31, 127 }, { 0x96, 101, 127 } }, false, {},
          [] (MainComponent& m) { return ! m.library.midiFocusSidebar && m.mixer.crossfader.getValue() == 0.0; } },
    });
    // clang-format on
}

TEST_F (Handlers, Rx2BrowseEncoderSteps)
{
    auto& m = *main;
    reset (m, false);
    // Items are added only once no library reload is pending.
    ASSERT_TRUE (kvo::test::pumpUntil ([&] { return !m.library.reloadPending(); }));
    addLibraryTracks (6);
    ASSERT_EQ (m.library.shown.size(), 6u);
    auto row = [&] { return m.library.table.getSelectedRows().isEmpty() ? -1 : m.library.table.getSelectedRows()[0]; };
    // The encoder reads two's-complement steps: from row 3, 127 is -1 (row 2), 2 is +2 (row 4),
    // and 126 is -2 (back to row 2).
    m.library.table.selectRow (3);
    // Controller 79 on channel 0 browses before anything else: two's-complement steps.
    send (0xB0, 79, 127, rx2);
    EXPECT_EQ (row(), 2);
    send (0xB0, 79, 2, rx2);
    EXPECT_EQ (row(), 4);
    send (0xB0, 79, 126, rx2);
    EXPECT_EQ (row(), 2);
    // The same controller on deck B's channel is a plain deck controller: nothing.
    send (0xB1, 79, 1, rx2);
    // The selection must stay at row 2 and no function may be recorded.
    EXPECT_EQ (row(), 2);
    EXPECT_TRUE (take().empty());
}

TEST_F (Handlers, HotCuePadsSaveOnlyWhatChanged)
{
    auto& m = *main;
    const juce::String path ("/music/deck0.mp3");
    auto edited = [&]
    {
        TrackCache::Entry e;
        return m.cache.get (path, e) && e.cuesEdited;
    };
    auto unmark = [&]
    {
        TrackCache::Entry e;
        m.cache.get (path, e);
        e.cuesEdited = false;
        m.cache.set (path, e);
    };
    struct Route
    {
        const char* name;
        int family, setStatus, setNote, eraseStatus, eraseNote;
    };
    // REV7 sets cue 1 with note 0 on channel 7 and deletes it with note 8 on the same channel. RX2
    // sets on channel 5 and deletes on channel 7.
    for (const auto& r : { Route{ "REV7", rev7, 0x97, 0, 0x97, 8 }, Route{ "RX2", rx2, 0x95, 0, 0x97, 8 } })
    {
        SCOPED_TRACE (r.name);
        reset (m, false);
        auto& a = m.engine.decks[0];
        // The track starts unmarked, so the first set shows its own save.
        unmark();

        // An empty slot is set: saved.
        send (r.setStatus, r.setNote, 127, r.family);
        EXPECT_GE (a.hotCues[0].load(), 0.0);
        EXPECT_TRUE (edited());

        // A press on a set cue jumps there and plays: nothing to save.
        unmark();
        // The deck is moved away from the cue, so the second press is a jump that plays, not a new
        // set.
        a.position.store (7.0);
        send (r.setStatus, r.setNote, 127, r.family);
        EXPECT_TRUE (a.playing.load());
        EXPECT_FALSE (edited());

        // Deleting it saves; deleting the empty slot again does not.
        send (r.eraseStatus, r.eraseNote, 127, r.family);
        EXPECT_EQ (a.hotCues[0].load(), -1.0);
        EXPECT_TRUE (edited());
        unmark();
        // A second delete hits the now-empty slot and must leave the track unmarked.
        send (r.eraseStatus, r.eraseNote, 127, r.family);
        EXPECT_FALSE (edited());
    }
}
