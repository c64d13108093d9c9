// Controller functions and performance pads on the real main component, its engine and
// its panels, with tracks placed on the decks.

#include "ControllerFixture.h"

namespace
{
using kvo::test::ControllerMain;

struct Functions : ControllerMain
{
    void SetUp() override
    {
        ControllerMain::SetUp();
        auto& m = buildObserved();
        for (int d = 0; d < 2; ++d)
        {
            m.engine.decks[d].setTrack (fakeTrack ("/music/deck" + juce::String (d) + ".mp3", 120.0));
            m.engine.decks[d].position.store (2.0);
            m.engine.decks[d].seekTo.store (-1.0);
        }
    }
    kvo::Deck& deck (int d) { return main->engine.decks[d]; }
    /** Lets the asynchronous button clicks run. */
    static void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil (30); }
};
} // namespace

// Function ids carry the deck in their hundreds: 1 plays deck A and 101 plays deck B. So the press
// below starts only deck B, and a release of the same id leaves it playing.
TEST_F (Functions, TransportAndCue)
{
    auto& m = *main;
    auto& b = deck (1);
    b.cuePoint = 1.5;
    m.runFunction (101, true, -1.0, 0);
    EXPECT_TRUE (b.playing.load());
    EXPECT_FALSE (deck (0).playing.load());
    m.runFunction (101, false, -1.0, 0); // a release does nothing
    EXPECT_TRUE (b.playing.load());
    // With SHIFT held on deck B, the same play id stops the deck and asks for a seek to its cue
    // point (1.5) instead of toggling play.
    m.midiShift[1] = true;
    m.runFunction (101, true, -1.0, 0);
    EXPECT_FALSE (b.playing.load());
    EXPECT_DOUBLE_EQ (b.seekTo.load(), 1.5);
    m.midiShift[1] = false;

    // CUE held from the cue point previews; its release returns there and stops.
    auto& a = deck (0);
    // Position and cue point are both 2.0, so the CUE press starts from the cue point and becomes
    // a held preview rather than a move of the cue.
    a.cuePoint = 2.0;
    a.position.store (2.0);
    m.runFunction (2, true, -1.0, 0);
    ASSERT_TRUE (a.cuePreview);
    ASSERT_TRUE (a.playing.load());
    // The pending seek is cleared before the release, so the 2.0 read afterwards proves the
    // release itself asked to go back.
    a.seekTo.store (-1.0);
    m.runFunction (2, false, -1.0, 0);
    EXPECT_FALSE (a.cuePreview);
    EXPECT_FALSE (a.playing.load());
    EXPECT_DOUBLE_EQ (a.seekTo.load(), 2.0);

    // SHIFT acts on both edges; ids below -99 address deck A, ids past deck D go to D.
    m.runFunction (27, true, -1.0, 0);
    EXPECT_TRUE (m.midiShift[0]);
    m.runFunction (27, false, -1.0, 0);
    EXPECT_FALSE (m.midiShift[0]);
    // -173 and 927 are out of the deck range. 927 lands on deck D as SHIFT (27), which is why
    // midiShift[3] turns on.
    m.runFunction (-173, true, -1.0, 0);
    m.runFunction (927, true, -1.0, 0);
    EXPECT_TRUE (m.midiShift[3]);
    // These three ids assert nothing; they only have to return without touching the state checked
    // later.
    m.runFunction (-1, true, -1.0, 0);
    m.runFunction (99, true, 0.5, 0);
    m.runFunction (1009, true, 0.5, 0);

    // Toggles and a continuous function bound to a note.
    m.runFunction (112, true, -1.0, 0);
    // Ids 112, 114 and 115 toggle key lock, slip and reverse on deck B; each starts off after
    // SetUp, so one press of each turns all three on.
    m.runFunction (114, true, -1.0, 0);
    m.runFunction (115, true, -1.0, 0);
    EXPECT_TRUE (b.keyLock.load() && b.slip.load() && b.reverse.load());
    // Id 62 is deck A's trim, a continuous function. A note delivers the value -1.0, which must
    // leave the trim where it was.
    const float trim = m.engine.channels[0].trimDb.load();
    m.runFunction (62, true, -1.0, 0);
    EXPECT_EQ (m.engine.channels[0].trimDb.load(), trim);
}

TEST_F (Functions, TempoAndMixer)
{
    auto& m = *main;
    auto& pitch = m.deckPanels[0].pitchSlider;
    // A full value (1.0) on tempo id 60 drives deck A's pitch slider to its minimum. The deck's
    // pitch is the slider value negated, so the fader and the playback speed run in opposite
    // directions.
    m.runFunction (60, true, 1.0, 0);
    EXPECT_DOUBLE_EQ (pitch.getValue(), pitch.getMinimum());
    EXPECT_DOUBLE_EQ (deck (0).pitch.load(), -pitch.getValue());
    // With the tempo invert preference on, the same value 1.0 lands on the slider's maximum
    // instead.
    prefs().midiTempoInvert = true;
    m.runFunction (60, true, 1.0, 0);
    EXPECT_DOUBLE_EQ (pitch.getValue(), pitch.getMaximum());
    prefs().midiTempoInvert = false;

    // The right strip shows deck B: its EQ knob moves and writes the channel.
    auto& right = m.mixer.strips[1];
    // Id 163 is deck B's high EQ. The value 0.25 is a proportion of the knob's travel, and the
    // engine channel receives whatever value the knob ends on.
    m.runFunction (163, true, 0.25, 0);
    EXPECT_DOUBLE_EQ (right.hi.getValue(), right.hi.proportionOfLengthToValue (0.25));
    EXPECT_FLOAT_EQ (m.engine.channels[1].hi.load(), (float) right.hi.getValue());

    // The right strip shows deck D: deck B's trim is written directly through the strip's range.
    prefs().fourDecks = true;
    // Four-deck mode has to be on in both the preferences and the controller's flag before deck D
    // can be shown on a strip.
    MidiController::fourDeckMode().store (true);
    m.showDeck (3);
    ASSERT_EQ (m.mixer.stripDeck[1], 3);
    const double before = right.trim.getValue();
    // Id 162 still addresses deck B's trim while the right strip shows deck D. The strip's slider
    // must stay put, and channel 1 receives the value 0.5 mapped through that slider's range.
    m.runFunction (162, true, 0.5, 0);
    EXPECT_DOUBLE_EQ (right.trim.getValue(), before);
    EXPECT_FLOAT_EQ (m.engine.channels[1].trimDb.load(), (float) right.trim.proportionOfLengthToValue (0.5));
    m.showDeck (1);

    // Microphone gain, -40 to +12 dB.
    m.runFunction (1064, true, 0.0, 0);
    // The microphone gain maps 0.0 to -40 dB and 1.0 to +12 dB.
    EXPECT_FLOAT_EQ (m.engine.micGainDb.load(), -40.0f);
    m.runFunction (1064, true, 1.0, 0);
    EXPECT_FLOAT_EQ (m.engine.micGainDb.load(), 12.0f);
    m.runFunction (1064, true, -1.0, 0); // a note carries no value
    EXPECT_FLOAT_EQ (m.engine.micGainDb.load(), 12.0f);

    // Ids from 1000 up act on the whole mixer rather than on a deck: 1061 is the master fader and
    // 1003 fires sampler pad 3.
    m.runFunction (1061, true, 0.0, 0);
    EXPECT_DOUBLE_EQ (m.mixer.master.getValue(), m.mixer.master.getMinimum());
    m.runFunction (1003, true, -1.0, 0);
    EXPECT_TRUE (m.engine.sampler.pads[3].trigger.load());
}

TEST_F (Functions, BrowseEncoderSteps)
{
    auto& m = *main;
    // Items are added only once no library reload is pending.
    ASSERT_TRUE (pumpUntil ([&] { return ! m.library.reloadPending(); }));
    addLibraryTracks (5);
    ASSERT_EQ (m.library.shown.size(), 5u);
    // Gives the first selected row, or -1 when no row is selected.
    auto row = [&] { return m.library.table.getSelectedRows().isEmpty() ? -1 : m.library.table.getSelectedRows()[0]; };
    m.library.table.selectRow (2);
    // The browse encoder's relative value uses two's-complement steps. 127 counts as -1 and moves
    // up from row 2 to 1; 1 moves back down to 2; 0 leaves the selection alone.
    m.runFunction (1065, true, 0.0, 127);
    EXPECT_EQ (row(), 1);
    m.runFunction (1065, true, 0.0, 1);
    EXPECT_EQ (row(), 2);
    m.runFunction (1065, true, 0.0, 0);
    EXPECT_EQ (row(), 2);
    // The same encoder arrives as controller 64 on channel 6 through the dispatcher. 127 moves
    // from row 2 to 1; 3 moves three rows down, from 1 to 4.
    send (0xB6, 64, 127);
    EXPECT_EQ (row(), 1);
    send (0xB6, 64, 3);
    EXPECT_EQ (row(), 4);
    send (0xB6, 64, 0);
    EXPECT_EQ (row(), 4);
    // Id 1013 steps the selection up one row, from 4 to 3, which is the item with path
    // /music/t3.mp3.
    m.runFunction (1013, true, -1.0, 0);
    EXPECT_EQ (row(), 3);
    EXPECT_EQ (m.library.selectedFile(), juce::File ("/music/t3.mp3"));
}

TEST_F (Functions, BrowserLoadsTheSelectedTrack)
{
    auto& m = *main;
    ASSERT_TRUE (pumpUntil ([&] { return ! m.library.reloadPending(); }));
    const auto file = clickFile ("browse.wav");
    Library::Item it;
    it.path = file.getFullPathName();
    it.file = file;
    it.title = "browse";
    m.library.addItem (it);
    m.library.applyFilter();
    // With no row selected, the load note has no file to take.
    m.library.table.deselectAllRows();
    send (0x96, 71, 127); // nothing selected: nothing loads
    EXPECT_FALSE (m.deckPanels[1].loading);
    // From no selection, one step down selects the only item.
    m.library.midiBrowse (1);
    ASSERT_EQ (m.library.selectedFile(), file);
    send (0x96, 71, 127); // two-deck mode: odd notes load deck B
    // The load runs asynchronously, so the test pumps until deck B holds a track with the clicked
    // file's path.
    ASSERT_TRUE (pumpUntil ([&] {
        auto t = trackOn (m, 1);
        return t != nullptr && juce::String::fromUTF8 (t->path.c_str()) == file.getFullPathName();
    }));
    EXPECT_EQ (m.sideDeck[1], 1);
}

TEST_F (Functions, StemPadsSoloAndReturn)
{
    auto& m = *main;
    auto& a = deck (0);
    // All four stem gains start at 1, so a solo and its return can both be seen.
    for (auto& g : a.stemGains)
        g.store (1.0f);
    auto gains = [&] { return std::vector<float> { a.stemGains[0].load(), a.stemGains[1].load(), a.stemGains[2].load(), a.stemGains[3].load() }; };
    // In pad mode 1, pads 4 to 7 act on stems 0 to 3. Pad 5 solos stem 1, its release keeps the
    // solo, and a second press returns all gains to 1.
    m.padPressed (0, 1, 5, true, false);
    EXPECT_EQ (gains(), (std::vector<float> { 0.0f, 1.0f, 0.0f, 0.0f }));
    EXPECT_EQ (m.padMode[0], 1);
    m.padPressed (0, 1, 5, false, false);
    EXPECT_EQ (gains(), (std::vector<float> { 0.0f, 1.0f, 0.0f, 0.0f }));
    m.padPressed (0, 1, 5, true, false);
    EXPECT_EQ (gains(), (std::vector<float> { 1.0f, 1.0f, 1.0f, 1.0f }));
    m.padPressed (0, 1, 7, true, false);
    EXPECT_EQ (gains(), (std::vector<float> { 0.0f, 0.0f, 0.0f, 1.0f }));
    // The pad mode is stored whatever the pad does; modes past 7 do nothing else.
    m.padPressed (0, 9, 0, true, false);
    EXPECT_EQ (m.padMode[0], 9);
    EXPECT_EQ (gains(), (std::vector<float> { 0.0f, 0.0f, 0.0f, 1.0f }));
}

TEST_F (Functions, PitchPlayKeyAndJumpPads)
{
    auto& m = *main;
    auto& a = deck (0);
    // Pad mode 4 shifts the key and plays from a hot cue. Pad 0 sets -3 semitones and, with hot
    // cue 0 empty, neither seeks nor plays. Pad 7 sets +4 and jumps to hot cue 0 at 1.25, then
    // plays.
    m.padPressed (0, 4, 0, true, false);
    EXPECT_EQ (a.keyShift.load(), -3);
    EXPECT_FALSE (a.playing.load());
    EXPECT_EQ (a.seekTo.load(), -1.0);
    a.hotCues[0].store (1.25);
    m.padPressed (0, 4, 7, true, false);
    EXPECT_EQ (a.keyShift.load(), 4);
    EXPECT_DOUBLE_EQ (a.seekTo.load(), 1.25);
    EXPECT_TRUE (a.playing.load());

    // In pad mode 7, pads 0 to 3 give keys 0 to +3 and pads 4 to 7 give -1 to -4.
    const int keys[8] = { 0, 1, 2, 3, -1, -2, -3, -4 };
    for (int p = 0; p < 8; ++p)
    {
        m.padPressed (0, 7, p, true, false);
        EXPECT_EQ (a.keyShift.load(), keys[p]) << p;
    }

    // Pad mode 3 drives the sampler. Pad 6 triggers sampler pad 6, and the same pad with SHIFT
    // stops it.
    m.padPressed (1, 3, 6, true, false);
    EXPECT_TRUE (m.engine.sampler.pads[6].trigger.load());
    m.padPressed (1, 3, 6, true, true);
    EXPECT_TRUE (m.engine.sampler.pads[6].stop.load());
}

TEST_F (Functions, LoopPads)
{
    auto& m = *main;
    auto& a = deck (0);
    // Pad 4 in mode 6 asks for a 4-beat loop. If that length already runs, the pad ends the loop;
    // if another length runs, the pad replaces it.
    a.autoLoop (4.0);
    ASSERT_TRUE (a.loopActive.load());
    m.padPressed (0, 6, 4, true, false); // 4 beats on a 4-beat loop: the loop ends
    EXPECT_FALSE (a.loopActive.load());
    a.autoLoop (2.0);
    ASSERT_TRUE (a.loopActive.load());
    m.padPressed (0, 6, 4, true, false); // 4 beats on a 2-beat loop: a new 4-beat loop
    EXPECT_TRUE (a.loopActive.load());
    EXPECT_DOUBLE_EQ (a.loopBeats, 4.0);
    // A beat at 120 BPM lasts 0.5 s, so 4 beats span 2.0 s between loop in and loop out.
    EXPECT_NEAR (a.loopOut.load() - a.loopIn.load(), 2.0, 1e-6); // 4 beats at 120 BPM
}

TEST_F (Functions, ForFxTargetClicksTheTargetStrips)
{
    auto& m = *main;
    auto& left = m.mixer.strips[0].fx;
    auto& right = m.mixer.strips[1].fx;
    // Echo is picked on both strips so that their FX buttons toggle on click, as the assertion
    // requires.
    m.mixer.midiFxPick (0, "echo");
    m.mixer.midiFxPick (1, "echo");
    ASSERT_TRUE (left.getClickingTogglesState());
    // A target of -1 addresses both strips, so id 22 runs for deck A and 122 for deck B. The
    // values show as -1.00000 because the observer formats them with five decimals.
    m.fxTarget = -1;
    take();
    m.forFxTarget (22);
    settle();
    EXPECT_EQ (take(), (std::vector<std::string> { "fn 22 1 -1.00000 0", "fn 122 1 -1.00000 0" }));
    EXPECT_TRUE (left.getToggleState());
    EXPECT_TRUE (right.getToggleState());
    // A target of 0 clicks only the left strip, turning it off; a target of 1 then clicks only the
    // right strip.
    m.fxTarget = 0;
    m.forFxTarget (22);
    settle();
    EXPECT_FALSE (left.getToggleState());
    EXPECT_TRUE (right.getToggleState());
    m.fxTarget = 1;
    m.forFxTarget (22);
    settle();
    EXPECT_FALSE (left.getToggleState());
    EXPECT_FALSE (right.getToggleState());
}

TEST_F (Functions, BeatEffectPadSoundsWhileHeld)
{
    auto& m = *main;
    auto& strip = m.mixer.strips[0];
    int continuous = -1;
    // Looks through the first eight effect items for one with no deck action, so that holding its
    // pad keeps an effect running.
    for (size_t i = 0; i < m.mixer.fxItems.size() && i < 8 && continuous < 0; ++i)
        if (m.mixer.fxItems[i]->deckAction == kvo::fx::noAction)
            continuous = (int) i;
    ASSERT_GE (continuous, 0);
    // Pad mode 5 picks an effect by pad index. The list's ids are one higher than the index, and
    // the strip's FX stays on only while the pad is held.
    m.padPressed (0, 5, continuous, true, false);
    settle();
    EXPECT_EQ (strip.fxList.getSelectedId(), continuous + 1);
    EXPECT_TRUE (strip.fx.getToggleState());
    m.padPressed (0, 5, continuous, false, false);
    settle();
    EXPECT_FALSE (strip.fx.getToggleState());

    // A quick tap: press and release in one drain, no message loop between them.
    m.padPressed (0, 5, continuous, true, false);
    m.padPressed (0, 5, continuous, false, false);
    settle();
    EXPECT_FALSE (strip.fx.getToggleState());
    EXPECT_FALSE (m.engine.channels[0].fxOn.load());
}

TEST_F (Functions, HotCueRoutesSaveOnlyWhatChanged)
{
    auto& m = *main;
    auto& a = deck (0);
    const juce::String path ("/music/deck0.mp3");
    // Reads whether the cache entry of deck A's track has its cue-edited mark set; a missing entry
    // counts as not edited.
    auto edited = [&] {
        TrackCache::Entry e;
        return m.cache.get (path, e) && e.cuesEdited;
    };
    // Clears the mark so the next step shows whether that step alone saved anything.
    auto unmark = [&] {
        TrackCache::Entry e;
        m.cache.get (path, e);
        e.cuesEdited = false;
        m.cache.set (path, e);
    };

    // Switched off: no route sets or deletes a cue.
    prefs().hotCuesEnabled = false;
    // Three routes to hot cue 1: function 40, pad 1 in mode 0, and the generic shifted pad from
    // channel 8. With hot cues disabled, none of them may change a slot or mark the track.
    m.runFunction (40, true, -1.0, 0);
    m.padPressed (0, 0, 1, true, false);
    send (0x98, 0x02, 127);
    EXPECT_EQ (a.hotCues[0].load(), -1.0);
    EXPECT_EQ (a.hotCues[1].load(), -1.0);
    EXPECT_FALSE (edited());
    prefs().hotCuesEnabled = true;

    m.runFunction (40, true, -1.0, 0);
    EXPECT_GE (a.hotCues[0].load(), 0.0);
    EXPECT_TRUE (edited());

    // A jump to a set cue changes nothing and saves nothing, from every route.
    unmark();
    m.runFunction (40, true, -1.0, 0);
    m.padPressed (0, 0, 0, true, false);
    main->keyPressed (juce::KeyPress ('1', {}, '1'));
    EXPECT_FALSE (edited());
    EXPECT_TRUE (a.playing.load());

    // Deleting an empty slot changes nothing either; deleting a set one saves.
    m.padPressed (0, 0, 5, true, true);
    EXPECT_FALSE (edited());
    // SHIFT on deck A turns function 40 into a delete of the set cue 0, which marks the track.
    m.midiShift[0] = true;
    m.runFunction (40, true, -1.0, 0);
    EXPECT_EQ (a.hotCues[0].load(), -1.0);
    EXPECT_TRUE (edited());
}
