// The built-in controller maps and the dispatcher's stages, as tables of MIDI bytes and
// the controller calls they must make (written down by the main component's observer).

#include "ControllerFixture.h"

#include <functional>

namespace
{
using kvo::test::ControllerMain;
using kvo::test::Calls;
using kvo::test::Msg;
using enum kvo::test::Family;

// One row of the table: the bytes sent in order on a port of the given controller family, the deck
// mode and SHIFT state set up before them, and what must follow.
struct MapCase
{
    const char* name;
    // Holds a value of kvo::test::Family, brought in unqualified by the using enum above, so rows
    // write generic, rev5 and so on.
    int family;
    std::vector<Msg> bytes;
    // Sets both the preference and the shared MidiController mode before the row, since the
    // dispatcher and the map read deck mode from them.
    bool fourDecks;
    bool shiftA; // the controller's SHIFT of deck A is held before the bytes arrive
    // The exact, ordered strings the observer records; an empty list means the row must record no
    // call at all. Across rows a deck's function number is the deck A number plus 100 per deck,
    // e.g. PLAY is 1, 101, 201.
    Calls calls;
    std::function<bool (MainComponent&)> check; // the direct effect, when the row has one
};
} // namespace

// Runs every row against one main component, so each row resets the shared state it could have
// changed before sending its bytes.
TEST_F (ControllerMain, BuiltInMapTable)
{
    auto& m = buildObserved();
    const std::vector<MapCase> cases = {
        // Generic deck notes.
        { "PLAY A", generic, { { 0x90, 11, 127 } }, false, false, { "fn 1 1 -1.00000 0" }, {} },
        { "PLAY B on channel 1", generic, { { 0x91, 11, 127 } }, false, false, { "fn 101 1 -1.00000 0" }, {} },
        { "PLAY release does nothing", generic, { { 0x90, 11, 0 } }, false, false, {}, {} },
        { "channel 2 repeats deck A in two-deck mode", generic, { { 0x92, 11, 127 } }, false, false, { "fn 1 1 -1.00000 0" }, {} },
        { "channel 2 is deck C in four-deck mode", generic, { { 0x92, 11, 127 } }, true, false, { "fn 201 1 -1.00000 0" }, {} },
        { "CUE B press and release", generic, { { 0x91, 12, 127 }, { 0x91, 12, 0 } }, false, false,
          { "fn 102 1 -1.00000 0", "fn 102 0 -1.00000 0" }, {} },
        { "stems V M B D", generic, { { 0x90, 0, 127 }, { 0x90, 1, 127 }, { 0x90, 2, 127 }, { 0x90, 3, 127 } }, false, false,
          { "fn 17 1 -1.00000 0", "fn 18 1 -1.00000 0", "fn 19 1 -1.00000 0", "fn 20 1 -1.00000 0" }, {} },
        { "loops, key lock, slip", generic,
          { { 0x90, 16, 127 }, { 0x90, 17, 127 }, { 0x90, 20, 127 }, { 0x90, 26, 127 }, { 0x90, 64, 127 } }, false, false,
          { "fn 4 1 -1.00000 0", "fn 5 1 -1.00000 0", "fn 7 1 -1.00000 0", "fn 12 1 -1.00000 0", "fn 14 1 -1.00000 0" }, {} },
        { "reloop, jumps, phones, sync, key sync", generic,
          { { 0x91, 77, 127 }, { 0x91, 80, 127 }, { 0x91, 81, 127 }, { 0x91, 83, 127 }, { 0x91, 84, 127 }, { 0x91, 88, 127 },
            { 0x91, 101, 127 } },
          false, false,
          { "fn 106 1 -1.00000 0", "fn 106 1 -1.00000 0", "fn 110 1 -1.00000 0", "fn 111 1 -1.00000 0",
            "fn 121 1 -1.00000 0", "fn 103 1 -1.00000 0", "fn 113 1 -1.00000 0" },
          {} },
        { "unlisted deck note", generic, { { 0x90, 13, 127 } }, false, false, {}, {} },
        { "pad mode notes", generic, { { 0x91, 107, 127 } }, false, false, {}, [] (MainComponent& mc) { return mc.padMode[1] == 5; } },
        { "pad mode 7", generic, { { 0x90, 111, 127 } }, false, false, {}, [] (MainComponent& mc) { return mc.padMode[0] == 7; } },
        { "SHIFT press", generic, { { 0x90, 63, 127 } }, false, false, {}, [] (MainComponent& mc) { return mc.midiShift[0]; } },
        { "SHIFT release", generic, { { 0x90, 63, 0 } }, false, true, {}, [] (MainComponent& mc) { return ! mc.midiShift[0]; } },
        { "quantize toggles", generic, { { 0x90, 53, 127 } }, false, false, {}, [] (MainComponent&) { return prefs().quantize; } },
        // Generic deck controllers.
        { "EQ HI coarse", generic, { { 0xB1, 7, 64 } }, false, false, { "fn 163 1 0.50394 0" }, {} },
        { "EQ HI 14-bit pair", generic, { { 0xB1, 7, 64 }, { 0xB1, 39, 0 } }, false, false,
          { "fn 163 1 0.50394 0", "fn 163 1 0.50003 0" }, {} },
        { "tempo, trim, mid, low, fader", generic,
          { { 0xB0, 0, 127 }, { 0xB0, 4, 0 }, { 0xB0, 11, 0 }, { 0xB0, 15, 0 }, { 0xB0, 19, 127 } }, false, false,
          { "fn 60 1 1.00000 0", "fn 62 1 0.00000 0", "fn 64 1 0.00000 0", "fn 65 1 0.00000 0", "fn 67 1 1.00000 0" }, {} },
        { "a fine half without its coarse half stands alone", generic, { { 0xB0, 40, 5 } }, false, false, {}, {} },
        { "unlisted controller", generic, { { 0xB0, 1, 5 } }, false, false, {}, {} },
        // Channel 4: the effect section.
        { "FX ON on both strips", generic, { { 0x94, 71, 127 } }, false, false, { "fn 22 1 -1.00000 0", "fn 122 1 -1.00000 0" }, {} },
        { "target B then FX BEAT -", generic, { { 0x94, 17, 127 }, { 0x94, 74, 127 } }, false, false, { "fn 124 1 -1.00000 0" }, {} },
        { "target A then FX BEAT +", generic, { { 0x94, 18, 127 }, { 0x94, 75, 127 } }, false, false, { "fn 25 1 -1.00000 0" }, {} },
        { "target both then depth", generic, { { 0x94, 22, 127 }, { 0xB4, 2, 127 } }, false, false,
          { "fn 61 1 1.00000 0", "fn 161 1 1.00000 0" }, {} },
        { "target B then phaser on the right strip only", generic, { { 0x94, 17, 127 }, { 0x94, 36, 127 } }, false, false, {},
          [] (MainComponent& mc) {
              // Maps a strip's selected id, which counts from 1, to the effect item's id; 0 or any
              // id past the list gives an empty string, so an empty strip never compares equal to
              // "phaser".
              auto idOf = [&] (int s) {
                  const int id = mc.mixer.strips[s].fxList.getSelectedId();
                  return id >= 1 && id <= (int) mc.mixer.fxItems.size() ? juce::String (mc.mixer.fxItems[(size_t) id - 1]->id) : juce::String();
              };
              // After target B (note 17) the phaser note must reach only the right strip; the left
              // strip must stay on something else.
              return idOf (1) == "phaser" && idOf (0) != "phaser";
          } },
        // Channel 6: browser and master.
        { "mic gain -40 dB", generic, { { 0xB6, 5, 0 } }, false, false, {}, [] (MainComponent& mc) { return mc.engine.micGainDb.load() == -40.0f; } },
        { "mic gain +12 dB", generic, { { 0xB6, 5, 127 } }, false, false, {}, [] (MainComponent& mc) { return mc.engine.micGainDb.load() == 12.0f; } },
        { "crossfader to the right", generic, { { 0xB6, 31, 127 } }, false, false, {},
          [] (MainComponent& mc) { return mc.mixer.crossfader.getValue() == mc.mixer.crossfader.getMaximum(); } },
        { "filter knobs, two decks", generic, { { 0xB6, 23, 0 }, { 0xB6, 26, 0 } }, false, false,
          { "fn 66 1 0.00000 0", "fn 166 1 0.00000 0" }, {} },
        { "filter knobs, four decks", generic, { { 0xB6, 25, 0 }, { 0xB6, 26, 0 } }, true, false,
          { "fn 266 1 0.00000 0", "fn 366 1 0.00000 0" }, {} },
        { "browse encoder starts browsing", generic, { { 0xB6, 64, 127 } }, false, false, {},
          [] (MainComponent& mc) { return mc.library.midiBrowsing; } },
        { "back moves the focus to the sidebar", generic, { { 0x96, 101, 127 } }, false, false, {},
          [] (MainComponent& mc) { return mc.library.midiFocusSidebar && mc.toastText == tr ("browseFolders"); } },
        { "back, then songs", generic, { { 0x96, 101, 127 }, { 0x96, 65, 127 } }, false, false, {},
          [] (MainComponent& mc) { return ! mc.library.midiFocusSidebar && mc.toastText == tr ("browseSongs"); } },
        // Pads.
        { "pad on channel 7", generic, { { 0x97, 0x13, 127 } }, false, false, { "pad 0 1 3 1 0" }, {} },
        { "pad on channel 7 with SHIFT held", generic, { { 0x97, 0x22, 127 } }, false, true, { "pad 0 2 2 1 1" }, {} },
        { "shifted pad channel 8", generic, { { 0x98, 0x00, 127 }, { 0x98, 0x00, 0 } }, false, false,
          { "pad 0 0 0 1 1", "pad 0 0 0 0 1" }, {} },
        { "channel 9 is deck B", generic, { { 0x99, 0x61, 127 } }, false, false, { "pad 1 6 1 1 0" }, {} },
        { "channel 11 is deck A in two-deck mode", generic, { { 0x9B, 0x05, 127 } }, false, false, { "pad 0 0 5 1 0" }, {} },
        { "channel 11 is deck C in four-deck mode", generic, { { 0x9B, 0x05, 127 } }, true, false, { "pad 2 0 5 1 0" }, {} },
        { "channel 14 is deck D in four-deck mode", generic, { { 0x9E, 0x75, 127 } }, true, false, { "pad 3 7 5 1 1" }, {} },
        { "controllers on pad channels", generic, { { 0xB7, 1, 127 } }, false, false, {}, {} },
        { "channel 5 does nothing", generic, { { 0x95, 11, 127 }, { 0xB5, 2, 1 } }, false, false, {}, {} },
        // REV5.
        { "REV5 falls back for PLAY", rev5, { { 0x90, 11, 127 } }, false, false, { "fn 1 1 -1.00000 0" }, {} },
        { "REV5 own notes", rev5, { { 0x91, 1, 127 }, { 0x91, 3, 127 }, { 0x91, 4, 127 }, { 0x91, 7, 127 }, { 0x91, 9, 127 }, { 0x91, 10, 127 } },
          false, false,
          { "fn 108 1 -1.00000 0", "fn 109 1 -1.00000 0", "fn 107 1 -1.00000 0", "fn 121 1 -1.00000 0", "fn 112 1 -1.00000 0",
            "fn 103 1 -1.00000 0" },
          {} },
        { "REV5 slip and stems", rev5, { { 0x90, 40, 127 }, { 0x90, 44, 127 }, { 0x90, 47, 127 } }, false, false,
          { "fn 14 1 -1.00000 0", "fn 17 1 -1.00000 0", "fn 20 1 -1.00000 0" }, {} },
        { "REV5 note 27 stops at the cue instead of a pad mode", rev5, { { 0x90, 32, 127 }, { 0x90, 27, 127 } }, false, false, {},
          [] (MainComponent& mc) { return mc.padMode[0] == 2 && ! mc.engine.decks[0].playing.load(); } },
        { "REV5 SHIFT on channel 6 holds all decks", rev5, { { 0x96, 63, 127 } }, false, false, {},
          [] (MainComponent& mc) { return mc.midiShift[0] && mc.midiShift[1] && mc.midiShift[2] && mc.midiShift[3]; } },
        { "REV5 effect unit B", rev5, { { 0x95, 113, 127 }, { 0x95, 6, 127 }, { 0x95, 7, 127 }, { 0xB5, 4, 127 }, { 0x95, 71, 127 } },
          false, false,
          { "fn 122 1 -1.00000 0", "fn 124 1 -1.00000 0", "fn 125 1 -1.00000 0", "fn 161 1 1.00000 0" }, {} },
        { "REV5 deck controllers use the generic table", rev5, { { 0xB0, 19, 0 } }, false, false, { "fn 67 1 0.00000 0" }, {} },
        { "REV5 pads use the generic channels", rev5, { { 0x99, 0x10, 127 } }, false, false, { "pad 1 1 0 1 0" }, {} },
        // Families with a handler of their own fall back or end there.
        { "REV7 note 12 reaches the generic CUE", rev7, { { 0x90, 12, 127 } }, false, false, { "fn 2 1 -1.00000 0" }, {} },
        { "FLX10 note 16 reaches the generic LOOP IN", flx10, { { 0x91, 16, 127 } }, false, false, { "fn 104 1 -1.00000 0" }, {} },
        { "FLX6 deck notes use the generic map", flx6, { { 0x90, 11, 127 } }, false, false, { "fn 1 1 -1.00000 0" }, {} },
        { "FLX6 channel 4 ends in its handler", flx6, { { 0x94, 74, 127 } }, false, false, {}, {} },
        { "RX2 never reaches the generic map", rx2, { { 0x90, 20, 127 }, { 0x90, 26, 127 } }, false, false, {}, {} },
    };

    for (const auto& c : cases)
    {
        // Names the row in any failure, since all rows share one test body.
        SCOPED_TRACE (c.name);
        // quantize starts false in every row, so the "quantize toggles" row proves one press flips
        // it to true.
        prefs().fourDecks = c.fourDecks;
        prefs().quantize = false;
        MidiController::fourDeckMode().store (c.fourDecks);
        for (auto& s : m.midiShift)
            s = false;
        // Only deck A's SHIFT is ever held by a row; shifted pad rows on channel 7 depend on it
        // being set before the pad byte.
        m.midiShift[0] = c.shiftA;
        // -1 is the both-strips target, which the FX ON and depth rows expect to hit both strips.
        m.fxTarget = -1;
        for (auto& p : m.padMode)
            p = 0;
        // Resets the browser focus and toast so the back and songs rows see their own effect, not
        // one left by an earlier row.
        m.library.midiFocusSidebar = false;
        m.toastText = {};
        // Drains calls left by the previous row's reset or bytes, so the comparison below sees
        // only this row's calls.
        take();
        for (const auto& b : c.bytes)
            send (b.status, b.data1, b.data2, c.family);
        // In the EQ row, coarse 64 alone gives 64/127 = 0.50394; followed by fine 0 it becomes
        // 64*128/16383 = 8192/16383 = 0.50003.
        EXPECT_EQ (take(), c.calls);
        // The check runs once, after all of the row's bytes, and is skipped where the row gives an
        // empty function.
        if (c.check)
        {
            EXPECT_TRUE (c.check (m));
        }
    }
}

// On a REV5 port, deck A note 42 steps the key shift down and note 43 steps it up, and the result
// is held to -12..12; a start outside that range is pulled to the nearer end, e.g. 13 with note 42
// gives 12.
TEST_F (ControllerMain, Rev5KeyShiftStaysWithinAnOctave)
{
    auto& m = buildObserved();
    auto& k = m.engine.decks[0].keyShift;
    struct Case
    {
        int from, note, to;
    };
    for (const auto& c : { Case { -12, 42, -12 }, Case { 12, 43, 12 }, Case { 0, 42, -1 }, Case { 0, 43, 1 }, Case { -13, 43, -12 },
                           Case { 13, 42, 12 } })
    {
        k.store (c.from);
        // A press and its release are sent together; the pair must move the shift by one step
        // only.
        send (0x90, c.note, 127, rev5);
        send (0x90, c.note, 0, rev5);
        EXPECT_EQ (k.load(), c.to) << c.from << " note " << c.note;
    }
}

// Checks which dispatcher stage takes an event first: an open wizard, then learning, then the
// learned map, then four-deck switching ahead of the built-in map.
TEST_F (ControllerMain, StageOrder)
{
    auto& m = buildObserved();

    // A wizard open on one port: every event ends there, also a PLAY from another port.
    m.wizard = std::make_unique<MidiWizard> ("Other Controller");
    // Uses the fixture's default port and family, which is not the wizard's port, yet the event
    // must still end in the wizard.
    send (0x90, 11, 127);
    EXPECT_TRUE (take().empty());
    EXPECT_FALSE (m.engine.decks[0].playing.load());
    // Closing the wizard lets the later stages see events again.
    m.wizard.reset();

    // Learning: a release is ignored, the press is learned and does nothing else, its
    // own release already runs the learned function.
    midimap::learning() = 101;
    // A release while learning neither learns nor ends learning, so the function number stays 101.
    send (0x91, 11, 0);
    EXPECT_EQ (midimap::learning(), 101);
    send (0x91, 11, 127);
    EXPECT_EQ (midimap::learning(), -1);
    // The learned entry is function:status:number in decimal; 145 is 0x91, channel 1's note-on.
    EXPECT_EQ (prefs().midiMap, "101:145:11");
    // The learning press itself records no call.
    EXPECT_TRUE (take().empty());
    send (0x91, 11, 0);
    EXPECT_EQ (take(), (Calls { "fn 101 0 -1.00000 0" }));

    // A learned map takes the event before the built-in map; the map is read again when its text changes.
    prefs().midiMap = "1:144:11,101:144:11";
    // Both entries bind the same event, and both fire in map order; the learned path records the
    // data byte as the last field.
    send (0x90, 11, 127);
    EXPECT_EQ (take(), (Calls { "fn 1 1 -1.00000 127", "fn 101 1 -1.00000 127" }));
    prefs().midiMap = "163:177:7";
    // 177 is 0xB1, so this is channel 1's controller 7.
    send (0xB1, 7, 0);
    EXPECT_EQ (take(), (Calls { "fn 163 1 0.00000 0" })); // continuous: pressed for every value, 0 included
    send (0x90, 11, 127);                                   // not in the map: the built-in map plays
    EXPECT_EQ (take(), (Calls { "fn 1 1 -1.00000 0" }));

    // A button learned on a controller is pressed only by a value above 0.
    prefs().midiMap = "1:176:20";
    // A learned controller used as a button: 127 presses with value 1.0, 0 releases with value
    // 0.0.
    send (0xB0, 20, 127);
    send (0xB0, 20, 0);
    EXPECT_EQ (take(), (Calls { "fn 1 1 1.00000 127", "fn 1 0 0.00000 0" }));
    EXPECT_TRUE (m.engine.decks[0].playing.load() == false); // no track: PLAY does nothing, but once

    // A controller on 32..63 can be learned on its own; right after its coarse half it pairs.
    prefs().midiMap = "63:176:40";
    // Controller 40 is 8 plus 32; on its own it is its own event and fires the learned function.
    send (0xB0, 40, 127);
    EXPECT_EQ (take(), (Calls { "fn 63 1 1.00000 127" }));
    // Sent right after coarse 8, controller 40 becomes 8's fine half and the learned binding for
    // 40 does not fire; 8 itself records nothing.
    send (0xB0, 8, 1);
    send (0xB0, 40, 0);
    EXPECT_TRUE (take().empty());

    // On an RX2 port, controller 39 does not pair.
    prefs().midiMap = "63:176:39";
    // On an RX2 port 7 then 39 does not pair, so 39 reaches the learned map as its own event; 7
    // records nothing, as RX2 events never reach the built-in map.
    send (0xB0, 7, 64, rx2, "XDJ-RX2");
    send (0xB0, 39, 127, rx2, "XDJ-RX2");
    EXPECT_EQ (take(), (Calls { "fn 63 1 1.00000 127" }));
    // Clearing the learned map keeps it from taking the four-deck notes below.
    prefs().midiMap = {};

    // Four-deck mode: note 114 shows deck C, then the built-in map still runs.
    prefs().fourDecks = true;
    // Deck mode lives in both the preference and this shared flag; both are set here and both are
    // reset at the end so other tests start in two-deck mode.
    MidiController::fourDeckMode().store (true);
    // Channel 2 note 114 puts deck C on the left side (sideDeck 2); note 114 on channel 0 puts
    // deck A back.
    send (0x92, 114, 127);
    EXPECT_EQ (m.sideDeck[0], 2);
    send (0x93, 60, 127);
    EXPECT_EQ (m.sideDeck[1], 3);
    // Velocity 100 with note 60 leaves the left side on deck C.
    send (0x92, 60, 100); // only velocity 127 switches with note 60
    EXPECT_EQ (m.sideDeck[0], 2);
    send (0x90, 114, 127);
    send (0x90, 11, 127);
    EXPECT_EQ (m.sideDeck[0], 0);
    // Of all events since the map was cleared, only this PLAY records a call, so none of the
    // switching notes recorded one.
    EXPECT_EQ (take(), (Calls { "fn 1 1 -1.00000 0" }));
    prefs().fourDecks = false;
    MidiController::fourDeckMode().store (false);
}

// Profiles are read from the profile folder when the main component is built, so the files are
// written first; a profile takes events after the learned map and before the built-in one.
TEST_F (ControllerMain, ProfilesComeAfterTheLearnedMap)
{
    ctl::folder().createDirectory();
    // Two profiles match the port: only the first loaded one acts.
    ctl::folder().getChildFile ("a.json").replaceWithText (
        R"({"device":"First","match":"my ctl","hires":true,"bindings":[)"
        R"({"fn":101,"st":144,"n":5},{"fn":63,"st":144,"n":6},{"fn":1,"st":176,"n":9},{"fn":163,"st":176,"n":2},)"
        R"({"fn":1065,"st":176,"n":10,"enc":1},{"fn":1065,"st":176,"n":11,"enc":0},{"fn":1065,"st":176,"n":43,"enc":1}]})");
    // Matches the same port as a.json with the letters in other case, and binds note 5 to PLAY;
    // since the calls below show 101, only a.json acts.
    ctl::folder().getChildFile ("b.json").replaceWithText (
        R"({"device":"Second","match":"MY CTL","bindings":[{"fn":1,"st":144,"n":5}]})");
    auto& m = buildObserved();
    // Both files must load, so the match below is decided by order, not by one file failing to
    // load.
    ASSERT_EQ (m.profiles.profiles.size(), 2u);
    const juce::String port ("My Ctl MIDI 1");

    // Sends on a port whose name contains the match text, ignoring case.
    send (0x90, 5, 127, generic, port);
    send (0x90, 5, 0, generic, port);
    EXPECT_EQ (take(), (Calls { "fn 101 1 -1.00000 0", "fn 101 0 -1.00000 0" }));
    // A continuous function on a note is ignored; an unbound event is swallowed.
    send (0x90, 6, 127, generic, port);
    // Channel 0 note 11 is PLAY in the built-in map, yet on a matched port with no binding for it
    // nothing is recorded.
    send (0x90, 11, 127, generic, port);
    EXPECT_TRUE (take().empty());
    // PLAY on a controller: pressed by every value above 0, released by 0.
    send (0xB0, 9, 30, generic, port);
    // Value 30 presses and 0 releases; PLAY is a button, so the value field stays -1.
    send (0xB0, 9, 0, generic, port);
    EXPECT_EQ (take(), (Calls { "fn 1 1 -1.00000 0", "fn 1 0 -1.00000 0" }));
    // 14-bit pairs of a hires profile.
    send (0xB0, 2, 64, generic, port);
    // 34 is 2 plus 32, so with hires on it pairs with controller 2: 8192/16383 = 0.50003, as in
    // the built-in map.
    send (0xB0, 34, 0, generic, port);
    EXPECT_EQ (take(), (Calls { "fn 163 1 0.50394 0", "fn 163 1 0.50003 0" }));

    // The browse encoder, two's complement and around 64; its fine half does not browse.
    send (0xB0, 10, 1, generic, port);
    // Controller 10 is a two's-complement encoder; value 1 is a step of +1 and starts browsing.
    EXPECT_TRUE (m.library.midiBrowsing);
    m.library.midiBrowsing = false;
    // Controller 11 counts around 64, so 64 is a step of 0; browsing still starts.
    send (0xB0, 11, 64, generic, port); // step 0: browsing starts, nothing moves
    EXPECT_TRUE (m.library.midiBrowsing);
    m.library.midiBrowsing = false;
    // 43 is 11 plus 32; it is taken as 11's fine half and leaves browsing off.
    send (0xB0, 43, 1, generic, port); // the fine half of 11 pairs as 11 but does not browse
    EXPECT_FALSE (m.library.midiBrowsing);
    // Encoder steps move the browser and record no function call.
    EXPECT_TRUE (take().empty());
}
