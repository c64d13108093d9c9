// The mixer panel and its beat-effect rows: every control to its engine value, meter
// ballistics, layout limits, effect choice and timing and the controller entry points.
#include "decks/MixerPanel.h"

#include "PanelsFixtures.h"

#include <gtest/gtest.h>

using namespace kvo::panelstest;

namespace
{
// Each test gets a fresh engine and panel. SetUp writes the five-effect list into prefs before
// constructing the panel, so the strips' effect menus hold these five entries.
struct MixerTest : ::testing::Test
{
    PrefsGuard guard;
    theme::LookAndFeel lookAndFeel;
    DJEngine engine;
    std::unique_ptr<MixerPanel> mixer;

    void SetUp() override
    {
        prefs().myFx = "echo,reverb,braker,backspin,brakeecho";
        mixer = std::make_unique<MixerPanel> (engine);
        // At this size the layout gives the exact bounds that LayoutAtFullSizeAndWhenTiny expects.
        mixer->setSize (1484, 84);
    }

    // Picks through the controller entry point and reads back strip side & 1, so side 3 reads
    // strip 1. The returned id is the 1-based position in the menu, for example 2 for reverb.
    int selectFx (int side, const char* id)
    {
        mixer->midiFxPick (side, id);
        return mixer->strips[side & 1].fxList.getSelectedId();
    }
};
} // namespace

TEST_F (MixerTest, ControlsWriteTheirEngineValues)
{
    struct Case
    {
        const char* name;
        juce::Slider* slider;
        double value;
        std::function<float()> engineValue;
    };
    auto& left = mixer->strips[0];
    auto& right = mixer->strips[1];
    auto& a = engine.channels[0];
    auto& b = engine.channels[1];
    const Case cases[] = {
        { "trim", &left.trim, -7.5, [&] { return a.trimDb.load(); } },
        { "hi", &left.hi, -1.0, [&] { return a.hi.load(); } },
        { "mid", &right.mid, 0.25, [&] { return b.mid.load(); } },
        { "low", &right.low, 1.0, [&] { return b.low.load(); } },
        { "filter", &left.filter, -0.4, [&] { return a.filter.load(); } },
        { "fader", &right.fader, 0.3, [&] { return b.fader.load(); } },
        { "fxAmount", &left.fxAmount, 0.9, [&] { return a.fxAmount.load(); } },
        { "crossfader", &mixer->crossfader, -0.5, [&] { return engine.crossfader.load(); } },
        { "master", &mixer->master, -23.0, [&] { return engine.masterDb.load(); } },
        { "cueMix", &mixer->cueMix, 0.2, [&] { return engine.cueMix.load(); } },
        { "phones", &mixer->phones, -40.0, [&] { return engine.phonesDb.load(); } },
    };
    for (const auto& c : cases)
    {
        // A synchronous notification runs the slider's listener before the check. An asynchronous
        // one would leave the old engine value in place when the value is read.
        c.slider->setValue (c.value, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (c.engineValue(), (float)c.value) << c.name;
    }

    // The click is posted, so the message loop has to run before the cue flag changes.
    left.cue.triggerClick();
    pump (50);
    EXPECT_TRUE (a.cue.load());

    // A strip moved to deck C writes deck C's channel from the next movement on.
    mixer->stripDeck[0] = 2;
    // With strip 0 on deck C, the low knob writes channel 2 and channel 0 keeps its default of 0.
    left.low.setValue (-0.6, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (engine.channels[2].low.load(), -0.6f);
    EXPECT_FLOAT_EQ (a.low.load(), 0.0f);
}

TEST_F (MixerTest, RangesAndDefaults)
{
    struct Case
    {
        const char* name;
        juce::Slider* slider;
        double min, max, def;
    };
    auto& s = mixer->strips[1];
    // Two of the double-click defaults are not the centre of their range: the fader returns to 1
    // and cueMix to -1.
    const Case cases[] = {
        { "trim", &s.trim, -12, 12, 0 },
        { "hi", &s.hi, -1, 1, 0 },
        { "mid", &s.mid, -1, 1, 0 },
        { "low", &s.low, -1, 1, 0 },
        { "filter", &s.filter, -1, 1, 0 },
        { "fader", &s.fader, 0, 1, 1 },
        { "crossfader", &mixer->crossfader, -1, 1, 0 },
        { "master", &mixer->master, -60, 6, 0 },
        { "cueMix", &mixer->cueMix, -1, 1, -1 },
        { "phones", &mixer->phones, -40, 6, 0 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.slider->getMinimum(), c.min) << c.name;
        EXPECT_EQ (c.slider->getMaximum(), c.max) << c.name;
        EXPECT_EQ (c.slider->getDoubleClickReturnValue(), c.def) << c.name;
        EXPECT_TRUE (c.slider->isDoubleClickReturnEnabled()) << c.name;
    }
    // Master: the middle of the knob's travel is -12 dB.
    EXPECT_NEAR (mixer->master.proportionOfLengthToValue (0.5), -12.0, 1e-9);
}

TEST_F (MixerTest, ConstructionWritesOnlyTheFadersAsynchronously)
{
    DJEngine fresh;
    fresh.channels[0].fader.store (0.25f);
    fresh.channels[1].fader.store (0.5f);
    fresh.channels[1].trimDb.store (3.0f);
    fresh.crossfader.store (0.7f);
    MixerPanel panel (fresh);
    // Right after construction the engine still holds 0.25. The faders reach 1.0 only once the
    // message loop runs, while trim and crossfader keep the engine's values.
    EXPECT_EQ (fresh.channels[0].fader.load(), 0.25f);
    pump (50);
    EXPECT_EQ (fresh.channels[0].fader.load(), 1.0f);
    EXPECT_EQ (fresh.channels[1].fader.load(), 1.0f);
    EXPECT_EQ (fresh.channels[1].trimDb.load(), 3.0f);
    EXPECT_EQ (fresh.crossfader.load(), 0.7f);
}

TEST (LevelMeterTest, SegmentsAndBallistics)
{
    struct Case
    {
        float level;
        int lit;
    };
    // 3 dB per segment from -48 dBFS; rounded half away from zero.
    const Case cases[] = {
        { 0.0f, 0 }, { 1.0f, 16 }, { 2.0f, 16 }, { 0.5f, 14 }, { 0.00398f, 0 }, { 0.005f, 1 }, { 0.125f, 10 }
    };
    // For example, 0.5 is -6.02 dB, and (48 - 6.02) / 3 = 13.99 rounds to 14. 0.005 is -46.02 dB,
    // which gives 0.66 and rounds to 1. 2.0 is above full scale and still gives 16, so the count
    // is capped.
    for (const auto& c : cases)
        EXPECT_EQ (LevelMeter::litSegments (c.level), c.lit) << c.level;

    float now = 1.0f;
    LevelMeter meter ([&] { return now; });
    // A rising level is taken at once. A falling one decays by a factor of 0.9 per tick (1 to 0.9
    // to 0.81), and a new level above the decayed value jumps straight to it.
    meter.tick();
    EXPECT_EQ (meter.value, 1.0f);
    now = 0.0f;
    meter.tick();
    EXPECT_FLOAT_EQ (meter.value, 0.9f);
    meter.tick();
    EXPECT_FLOAT_EQ (meter.value, 0.81f);
    now = 0.95f;
    meter.tick();
    EXPECT_FLOAT_EQ (meter.value, 0.95f);

    // Segment colours, 10 px per segment: mint up to 10, orange 11..13, red 14 and 15.
    theme::LookAndFeel lookAndFeel;
    meter.setSize (8, 160);
    meter.value = 0.25f; // -12 dB: 12 segments
    const auto img = render (meter);
    // Segment n counts from 0 at the bottom, and its centre row is 160 - 10n - 5, so n = 11 sits
    // at y = 45.
    auto at = [&] (int segment) { return img.getPixelAt (4, 160 - segment * 10 - 5); };
    EXPECT_LT (colourDistance (at (10), theme::mint), 12);
    EXPECT_LT (colourDistance (at (11), theme::orange), 12);
    // With 12 segments lit (0 to 11), segment 12 is the first unlit one and shows the dark
    // background colour.
    EXPECT_LT (colourDistance (at (12), juce::Colour (0xff1c2046)), 12);
    meter.value = 1.0f;
    // At full level the top segment, number 15 at y = 4, must be red.
    EXPECT_LT (colourDistance (render (meter).getPixelAt (4, 4), theme::red), 12);
}

TEST_F (MixerTest, MetersReadTheStripDecksAndTheMaster)
{
    engine.channels[2].level.store (0.5f);
    engine.channels[1].level.store (0.25f);
    engine.masterPeak[0].store (0.7f);
    engine.masterPeak[1].store (0.6f);
    mixer->stripDeck[0] = 2;
    // Calling the timer directly avoids waiting for it. Strip 0 now shows deck C, so meter 0 reads
    // channel 2, and meters 2 and 3 read the left and right master peaks.
    mixer->timerCallback();
    EXPECT_EQ (mixer->meters[0].value, 0.5f);
    EXPECT_EQ (mixer->meters[1].value, 0.25f);
    EXPECT_EQ (mixer->meters[2].value, 0.7f);
    EXPECT_EQ (mixer->meters[3].value, 0.6f);
}

TEST_F (MixerTest, LayoutAtFullSizeAndWhenTiny)
{
    // b = 1464, e = 488, s = 488: left section 10..490, centre 498..986, right 994..1474.
    EXPECT_EQ (mixer->meters[0].getBounds(), juce::Rectangle<int> (482, 7, 8, 46));
    EXPECT_EQ (mixer->strips[0].fader.getBounds(), juce::Rectangle<int> (448, 4, 30, 52));
    EXPECT_EQ (mixer->strips[0].cue.getBounds(), juce::Rectangle<int> (398, 19, 46, 22));
    // The right section starts at 994, so its meter sits on the section's inner edge, mirroring
    // the left meter that ends at 490.
    EXPECT_EQ (mixer->meters[1].getBounds(), juce::Rectangle<int> (994, 7, 8, 46));
    EXPECT_EQ (mixer->strips[1].cue.getBounds(), juce::Rectangle<int> (1040, 19, 46, 22));
    // Knobs 34 px in 64 px columns, trim outermost.
    EXPECT_EQ (mixer->strips[0].trim.getBounds(), juce::Rectangle<int> (25, 8, 34, 34));
    // A 64 px column minus a 34 px knob leaves 15 px on each side. That gives 10 + 15 = 25 on the
    // left and 1474 - 15 - 34 = 1425 on the right.
    EXPECT_EQ (mixer->strips[1].trim.getBounds(), juce::Rectangle<int> (1425, 8, 34, 34));
    EXPECT_EQ (mixer->master.getBounds(), juce::Rectangle<int> (507, 20, 34, 34));
    EXPECT_EQ (mixer->meters[2].getBounds(), juce::Rectangle<int> (550, 8, 7, 68));
    EXPECT_EQ (mixer->phones.getBounds(), juce::Rectangle<int> (943, 20, 34, 34));
    // Crossfader area 566..882 (316 px): 288 - 48 = 240 wide, centred, 34 high.
    EXPECT_EQ (mixer->crossfader.getBounds(), juce::Rectangle<int> (604, 25, 240, 34));
    // Beat-effect row of the left strip (u = 480).
    EXPECT_EQ (mixer->strips[0].fxList.getBounds(), juce::Rectangle<int> (11, 59, 161, 20));
    EXPECT_EQ (mixer->strips[0].fx.getBounds(), juce::Rectangle<int> (424, 59, 65, 20));

    // At degenerate sizes, including zero, no child may get a negative width or height, and
    // painting must still complete.
    for (auto size : { juce::Point<int> (10, 20), juce::Point<int> (0, 0), juce::Point<int> (300, 31) })
    {
        mixer->setSize (size.x, size.y);
        for (auto* child : mixer->getChildren())
        {
            EXPECT_GE (child->getWidth(), 0);
            EXPECT_GE (child->getHeight(), 0);
        }
        render (*mixer);
    }
}

//==============================================================================
TEST (BeatFxTiming, ActionLengthFollowsTheDeckTempo)
{
    struct Case
    {
        double bpm, pitch;
        float beats;
        double seconds;
    };
    // The expected values follow seconds = beats × 60 / (bpm × (1 + pitch)), kept between 0.15 and
    // 8 s, with 0.5 s per beat when the tempo is 0 or 0.9. For example, 100 BPM at +0.2 plays at
    // 120, so two beats take 1.0 s. At 174 BPM, 1/8 beat is 0.043 s and is raised to 0.15. At 60
    // BPM, 16 beats would take 16 s and are cut to 8.
    const Case cases[] = {
        { 120, 0, 1, 0.5 },   { 120, 0, 16, 8.0 }, { 174, 0, 0.125f, 0.15 }, { 60, 0, 16, 8.0 },
        { 100, 0.2, 2, 1.0 }, { 0, 0, 1, 0.5 },    { 0.9, 0, 1, 0.5 },
    };
    for (const auto& c : cases)
    {
        kvo::Deck deck;
        deck.setTrack (wavyTrack (1.0, c.bpm));
        deck.pitch.store (c.pitch);
        EXPECT_NEAR (MixerPanel::actionSeconds (deck, c.beats), c.seconds, 1e-9) << c.bpm << " " << c.beats;
    }
    kvo::Deck empty;
    // A deck with no track is timed as at 120 BPM: 4 beats take 2.0 s.
    EXPECT_NEAR (MixerPanel::actionSeconds (empty, 4.0f), 2.0, 1e-9);
}

TEST_F (MixerTest, ChoosingEffectsAndActions)
{
    auto& s = mixer->strips[0];
    auto& ch = engine.channels[0];
    ASSERT_EQ (s.fxList.getNumItems(), 5);
    EXPECT_EQ (s.fxList.getText(), "Echo");
    EXPECT_EQ (s.fx.getButtonText(), "ON");

    // Switch echo on, then choose reverb: stays on, with the new effect.
    s.fx.triggerClick();
    pump (30);
    EXPECT_TRUE (ch.fxOn.load());
    // Switching the effect while it runs keeps fxOn set and stores the new type in the channel.
    selectFx (0, "reverb");
    EXPECT_TRUE (ch.fxOn.load());
    EXPECT_EQ (ch.fxType.load(), 1);

    // A one-shot action switches the running effect off and turns the button into GO.
    selectFx (0, "braker");
    EXPECT_FALSE (ch.fxOn.load());
    EXPECT_FALSE (s.fx.getToggleState());
    EXPECT_EQ (s.fx.getButtonText(), "GO");

    engine.decks[0].setTrack (wavyTrack (30.0, 120.0));
    mixer->midiFxBeats (0, 1); // "2" beats at 120 BPM
    EXPECT_EQ (ch.fxBeats.load(), 2.0f);
    s.fx.triggerClick();
    pump (30);
    EXPECT_EQ (engine.decks[0].brakeMode.load(), 1);
    // Two beats at 120 BPM give 2 × 0.5 = 1.0 s of braking.
    EXPECT_DOUBLE_EQ (engine.decks[0].brakeSeconds.load(), 1.0);
    EXPECT_FALSE (s.fx.getToggleState()); // a push button

    selectFx (0, "backspin");
    // fxPressed fires the selected action directly. Backspin sets brakeMode 2, where braker set 1.
    mixer->fxPressed (0);
    EXPECT_EQ (engine.decks[0].brakeMode.load(), 2);
}

TEST_F (MixerTest, RefreshKeepsTheEffectOrFallsBackToTheFirst)
{
    selectFx (1, "reverb");
    prefs().myFx = "flanger,reverb";
    mixer->refreshFx();
    // Reverb is still in the new list, so it stays selected under its new position id, 2.
    EXPECT_EQ (mixer->strips[1].fxList.getText(), "Reverb");
    EXPECT_EQ (mixer->strips[1].fxList.getSelectedId(), 2);

    prefs().myFx = "phaser,flanger";
    engine.channels[1].fxType.store (1);
    // Once reverb is gone from the list, the strip falls back to the first entry and writes that
    // effect's type, 3, to the channel.
    mixer->refreshFx();
    EXPECT_EQ (mixer->strips[1].fxList.getText(), "Phaser");
    EXPECT_EQ (engine.channels[1].fxType.load(), 3); // the fallback is applied
}

TEST_F (MixerTest, ControllerEntryPoints)
{
    // Master knobs by proportion of travel.
    mixer->midiMasterKnob (1, 0.5);
    EXPECT_NEAR (engine.masterDb.load(), -12.0f, 1e-4);
    // A proportion of -3 is clamped to the start of travel, -1.
    mixer->midiMasterKnob (0, -3.0);
    EXPECT_EQ (engine.crossfader.load(), -1.0f);
    mixer->midiMasterKnob (2, 0.75);
    // Three quarters of the -1..1 travel is 0.5.
    EXPECT_FLOAT_EQ (engine.cueMix.load(), 0.5f);
    mixer->midiMasterKnob (3, 1.0);
    EXPECT_FLOAT_EQ (engine.phonesDb.load(), 6.0f);

    // Effect pick by id (side & 1), unknown ids change nothing.
    EXPECT_EQ (selectFx (3, "reverb"), 2);
    // An unknown id leaves the earlier selection, id 2, in place.
    EXPECT_EQ (selectFx (1, "nosuch"), 2);

    // Beat lengths clamp at both ends.
    mixer->midiFxBeats (0, -5);
    EXPECT_EQ (mixer->strips[0].fxBeats.getText(), "1/8");
    EXPECT_EQ (engine.channels[0].fxBeats.load(), 0.125f);
    mixer->midiFxBeats (0, 10);
    EXPECT_EQ (mixer->strips[0].fxBeats.getText(), "16");
    EXPECT_EQ (engine.channels[0].fxBeats.load(), 16.0f);

    // Next effect wraps after the last.
    selectFx (0, "brakeecho");
    // From the last entry (id 5), next wraps to id 1. A second call moves on to Reverb.
    mixer->midiFxNext (0, 0);
    EXPECT_EQ (mixer->strips[0].fxList.getSelectedId(), 1);
    mixer->midiFxNext (0, 0);
    EXPECT_EQ (mixer->strips[0].fxList.getText(), "Reverb");

    // Effect amount: the knob of a strip that shows the deck, else the channel directly.
    mixer->midiKnob (1, 0, 0.3);
    EXPECT_FLOAT_EQ ((float)mixer->strips[1].fxAmount.getValue(), 0.3f);
    EXPECT_FLOAT_EQ (engine.channels[1].fxAmount.load(), 0.3f);
    mixer->midiKnob (3, 0, 2.0);
    EXPECT_EQ (engine.channels[3].fxAmount.load(), 1.0f);
    EXPECT_FLOAT_EQ ((float)mixer->strips[1].fxAmount.getValue(), 0.3f);

    // Headphone cue: a deck no strip shows flips silently; a shown one clicks its button.
    mixer->midiPhonesCue (2);
    EXPECT_TRUE (engine.channels[2].cue.load());
    EXPECT_FALSE (mixer->strips[0].cue.getToggleState());
    mixer->midiPhonesCue (0);
    EXPECT_FALSE (engine.channels[0].cue.load()); // the click is posted
    pump (50);
    EXPECT_TRUE (engine.channels[0].cue.load());
    EXPECT_TRUE (mixer->strips[0].cue.getToggleState());

    // On/off: a continuous effect follows the flag; a release does nothing to an action.
    mixer->midiFxSet (0, true);
    pump (50);
    EXPECT_TRUE (engine.channels[0].fxOn.load());
    mixer->midiFxSet (0, true);
    pump (50);
    EXPECT_TRUE (engine.channels[0].fxOn.load());
    mixer->midiFxSet (0, false);
    pump (50);
    EXPECT_FALSE (engine.channels[0].fxOn.load());

    selectFx (0, "braker");
    engine.decks[0].brakeMode.store (0);
    // For an action, a release is ignored and only a press fires the brake.
    mixer->midiFxSet (0, false);
    pump (50);
    EXPECT_EQ (engine.decks[0].brakeMode.load(), 0);
    mixer->midiFxSet (0, true);
    pump (50);
    EXPECT_EQ (engine.decks[0].brakeMode.load(), 1);
}

TEST_F (MixerTest, BrakeEchoSwitchesOffTheDeckItStartedOn)
{
    // 1/8 beat at 120 BPM: 0.0625 s, raised to 0.15 s.
    selectFx (0, "brakeecho");
    mixer->midiFxBeats (0, -5);
    // Brake-echo starts the echo (type 0) on the channel and a brake on the deck together.
    mixer->fxPressed (0);
    EXPECT_TRUE (engine.channels[0].fxOn.load());
    EXPECT_EQ (engine.channels[0].fxType.load(), 0);
    EXPECT_EQ (engine.decks[0].brakeMode.load(), 1);
    EXPECT_DOUBLE_EQ (engine.decks[0].brakeSeconds.load(), 0.15);

    // The strip moves to deck C, whose own effect is running, before the echo ends.
    mixer->stripDeck[0] = 2;
    engine.channels[2].fxOn.store (true);
    // After 400 ms, well past the 0.15 s length, the switch-off reaches channel 0, where the echo
    // started, not channel 2, which the strip now shows.
    pump (400);
    EXPECT_FALSE (engine.channels[0].fxOn.load());
    EXPECT_TRUE (engine.channels[2].fxOn.load());
}

TEST_F (MixerTest, AnOldBrakeEchoDoesNotCutANewerOne)
{
    selectFx (0, "brakeecho");
    mixer->midiFxBeats (0, -5); // 0.15 s
    mixer->fxPressed (0);
    pump (100);
    // A second, longer echo starts before the first one's switch-off is due.
    mixer->midiFxBeats (0, 3); // "1" beat at 120 BPM: 0.5 s
    mixer->fxPressed (0);
    // At 250 ms the first echo's 150 ms switch-off is past, yet the channel stays on. The second
    // echo ends at 100 + 500 = 600 ms, before the 750 ms check.
    pump (150);
    EXPECT_TRUE (engine.channels[0].fxOn.load());
    pump (500);
    EXPECT_FALSE (engine.channels[0].fxOn.load());
}

TEST_F (MixerTest, PendingSwitchOffDiesWithThePanel)
{
    selectFx (0, "brakeecho");
    mixer->midiFxBeats (0, -5);
    mixer->fxPressed (0);
    mixer.reset();
    // The panel is destroyed before the 150 ms switch-off is due. After 300 ms the channel is
    // still on, so the pending switch-off no longer reaches the engine.
    pump (300);
    EXPECT_TRUE (engine.channels[0].fxOn.load());
}
