// The deck panel: layout by the scale rule, z-order and preference-driven visibility,
// the timer's refresh, and what its controls do to the deck, the engine and the track.
#include "decks/DeckPanel.h"
#include "DeckTestSupport.h"
#include "foundation/Prefs.h"
#include "foundation/Texts.h"
#include "support/Snapshots.h"

#include <gtest/gtest.h>

using namespace kvo::deckstest;

namespace
{
/** Restores the preferences a test changes. */
struct PrefsGuard
{
    // Members initialise in declaration order, so the reference to the shared preferences is bound
    // before the copies below read through it; each copy is the value at the moment the fixture is
    // built.
    Prefs& p = prefs();
    bool showBeatJump = p.showBeatJump, hotCuesEnabled = p.hotCuesEnabled, quantize = p.quantize, endWarning = p.endWarning,
         fourDecks = p.fourDecks, needle = p.noNeedleWhilePlaying2;
    // Snapshots the whole-number preferences the tests change: sync mode, beat-jump length, skin
    // and platter speed.
    int syncMode = p.syncMode, beatJumpBeats = p.beatJumpBeats, skin = p.skin, rpm = p.platterRpm;
    juce::String language = p.language;
    // Runs when the fixture is destroyed, after every test body, so one test's preference changes
    // never carry into the next.
    ~PrefsGuard()
    {
        p.showBeatJump = showBeatJump;
        p.hotCuesEnabled = hotCuesEnabled;
        p.quantize = quantize;
        p.endWarning = endWarning;
        p.fourDecks = fourDecks;
        p.noNeedleWhilePlaying2 = needle;
        p.syncMode = syncMode;
        p.beatJumpBeats = beatJumpBeats;
        p.skin = skin;
        p.platterRpm = rpm;
        // The language is written back only when it differs, and only then is the text version
        // bumped, so a test that leaves the language alone does not make every panel reload its
        // texts.
        if (p.language != language)
        {
            p.language = language;
            ++lang::versionRef();
        }
        // TransportButtons installs a hook that captures a local counter by reference; clearing it
        // here keeps a later preference change from calling into a finished test's stack.
        p.onChange = nullptr;
    }
};

// The guard is declared first, so it is built before the engine and panel and destroyed after
// them, and the preferences are restored only once the panel is gone.
struct PanelTest : public ::testing::Test
{
    PrefsGuard guard;
    DJEngine engine;
    // The panel under test drives deck 0; the reference below names that same deck in the engine.
    DeckPanel panel{ engine, 0 };
    kvo::Deck& deck = engine.decks[0];
    // Counters fed by onTrackEdited; edits counts every call, the other two count calls with the
    // cue or grid flag set.
    int edits = 0, gridEdits = 0, cueEdits = 0;

    PanelTest()
    {
        // 700 by 392 is the size the layout test treats as scale one.
        panel.setSize (700, 392);
        // Each bool is added as 0 or 1, so one call with cues false and grid true leaves edits 1,
        // cueEdits 0, gridEdits 1.
        panel.onTrackEdited = [this] (bool cues, bool grid)
        {
            ++edits;
            cueEdits += cues;
            gridEdits += grid;
        };
    }

    // Returns the published pointer so a test can later compare it with track() and tell whether
    // an edit made a new copy.
    std::shared_ptr<kvo::Track> load (std::shared_ptr<kvo::Track> t = makeTrack())
    {
        deck.setTrack (t);
        return t;
    }

    // The deck's track is read with std::atomic_load, and edits publish a replacement, so
    // comparing two results of this call shows whether a copy was published.
    std::shared_ptr<kvo::Track> track() { return std::atomic_load (&deck.track); }
};

using R = juce::Rectangle<int>;
} // namespace

TEST_F (PanelTest, LayoutAtScaleOneMatchesTheHandComputedBoxes)
{
    // The header spans the width less a 10 px margin on each side: 700 - 2 × 10 = 680.
    EXPECT_EQ (panel.headerArea, R (10, 8, 680, 28));
    // The key box ends at x 690, the header's right edge; the BPM box ends at 642, 8 px before it.
    EXPECT_EQ (panel.keyArea, R (650, 10, 40, 24));
    EXPECT_EQ (panel.bpmArea, R (558, 10, 84, 24));
    // Stem buttons are 26 px wide on a 30 px step, so button 3 sits at 432 + 3 × 30 = 522.
    EXPECT_EQ (panel.stemButtons[3]->getBounds(), R (522, 11, 26, 22));
    EXPECT_EQ (panel.stemButtons[0]->getBounds(), R (432, 11, 26, 22));
    // The label ends at 382 + 46 = 428, 4 px before the first stem button.
    EXPECT_EQ (panel.stemsLabelArea, R (382, 8, 46, 28));
    // The overview starts 6 px below the header's bottom at 8 + 28 = 36.
    EXPECT_EQ (panel.overview.getBounds(), R (10, 42, 680, 16));
    // Five 130 px pad-mode buttons on a 136 px step: 13 + 4 × 136 = 557.
    EXPECT_EQ (panel.padModeButtons[0]->getBounds(), R (13, 298, 130, 20));
    EXPECT_EQ (panel.padModeButtons[4]->getBounds(), R (557, 298, 130, 20));
    // Hot-cue pads form two rows of four on a 170 px step across and 33 px down: pad 7 is at 12 +
    // 3 × 170 = 522, 323 + 33 = 356.
    EXPECT_EQ (panel.hotCuePads[0]->getBounds(), R (12, 323, 166, 28));
    EXPECT_EQ (panel.hotCuePads[7]->getBounds(), R (522, 356, 166, 28));
    EXPECT_EQ (panel.padButtons[5]->getBounds(), R (183, 356, 164, 28));
    EXPECT_EQ (panel.platter.getBounds(), R (265, 66, 224, 224));
    // LOOP OUT starts 4 px after LOOP IN ends (12 + 71 + 4 = 87), and RELOOP below spans both: 71
    // + 4 + 71 = 146.
    EXPECT_EQ (panel.loopInButton.getBounds(), R (12, 66, 71, 26));
    EXPECT_EQ (panel.loopOutButton.getBounds(), R (87, 66, 71, 26));
    EXPECT_EQ (panel.reloopButton.getBounds(), R (12, 97, 146, 21));
    EXPECT_EQ (panel.callPrevButton.getBounds(), R (12, 123, 71, 21));
    EXPECT_EQ (panel.quantizeButton.getBounds(), R (87, 149, 71, 21));
    // PLAY sits under CUE: CUE ends at 192 + 46 = 238 and PLAY starts 6 px later.
    EXPECT_EQ (panel.playButton.getBounds(), R (10, 244, 46, 46));
    EXPECT_EQ (panel.cueButton.getBounds(), R (10, 192, 46, 46));
    EXPECT_EQ (panel.censorButton.getBounds(), R (68, 193, 90, 20));
    EXPECT_EQ (panel.reverseButton.getBounds(), R (68, 217, 90, 20));
    EXPECT_EQ (panel.jumpBackButton.getBounds(), R (68, 245, 90, 20));
    EXPECT_EQ (panel.jumpForwardButton.getBounds(), R (68, 269, 90, 20));
    // The two tempo buttons are 44 px with a 4 px gap, and the GRID and KEY LOCK buttons below
    // span both: 44 + 4 + 44 = 92.
    EXPECT_EQ (panel.bpmDoubleButton.getBounds(), R (596, 66, 44, 21));
    EXPECT_EQ (panel.bpmHalveButton.getBounds(), R (644, 66, 44, 21));
    EXPECT_EQ (panel.gridButton.getBounds(), R (596, 92, 92, 21));
    EXPECT_EQ (panel.keyLockButton.getBounds(), R (596, 118, 92, 21));
    EXPECT_EQ (panel.keySyncButton.getBounds(), R (596, 269, 92, 21));
    EXPECT_EQ (panel.syncButton.getBounds(), R (596, 235, 92, 26));
    EXPECT_EQ (panel.pitchSlider.getBounds(), R (625, 144, 34, 85));
    EXPECT_EQ (panel.rangeButton.getBounds(), R (663, 211, 28, 18));
}

TEST_F (PanelTest, LayoutScalesWithTheHeightAndRounds)
{
    panel.setSize (464, 200); // scale 0.6: S(28) = 17, S(24) = 14, S(40) = 24, S(16) = 10
    EXPECT_EQ (panel.headerArea, R (10, 8, 444, 17));
    EXPECT_EQ (panel.keyArea, R (430, 9, 24, 14));
    EXPECT_EQ (panel.overview.getBounds(), R (10, 29, 444, 10));
    panel.setSize (900, 800); // scale 1.35: S(28) = 38, S(150) = 203 (202.5 rounds up)
    EXPECT_EQ (panel.headerArea.getHeight(), 38);
    // Summing both widths with a fixed twelve makes the check hold however the rounded total is
    // split between the two buttons.
    EXPECT_EQ (panel.loopInButton.getWidth() + panel.loopOutButton.getWidth() + 4 * 3, 203);
    // Too small a panel gives empty boxes, never negative ones.
    panel.setSize (12, 10);
    // Taking the smaller of width and height checks both dimensions with one comparison.
    for (auto* c : panel.getChildren())
        EXPECT_GE (juce::jmin (c->getWidth(), c->getHeight()), 0);
}

TEST_F (PanelTest, ChildrenAreInTheirZOrder)
{
    // The expected back-to-front order: in a JUCE component child 0 is painted first, so each
    // later entry draws over the earlier ones.
    std::vector<juce::Component*> order{
        &panel.overview,       &panel.platter,           &panel.keySyncButton,        &panel.playButton,
        &panel.cueButton,      &panel.syncButton,        &panel.rangeButton,          &panel.bpmDoubleButton,
        &panel.bpmHalveButton, &panel.keyLockButton,     &panel.jumpBackButton,       &panel.jumpForwardButton,
        &panel.slipButton,     &panel.reverseButton,     &panel.censorButton,         &panel.gridButton,
        &panel.quantizeButton, &panel.tapButton,         &panel.gridBackBigButton,    &panel.gridBackButton,
        &panel.gridSetButton,  &panel.gridForwardButton, &panel.gridForwardBigButton, &panel.bpmDownButton,
        &panel.bpmUpButton
    };
    for (auto* p : panel.hotCuePads)
        order.push_back (p);
    for (auto* c :
         { &panel.loopInButton, &panel.loopOutButton, &panel.reloopButton, &panel.callPrevButton, &panel.callNextButton })
        order.push_back (c);
    for (auto* b : panel.padModeButtons)
        order.push_back (b);
    for (auto* b : panel.padButtons)
        order.push_back (b);
    for (auto* b : panel.stemButtons)
        order.push_back (b);
    order.push_back (&panel.pitchSlider);
    // The count is asserted first so the loop below never reads past the end of the expected list.
    ASSERT_EQ (panel.getNumChildComponents(), 56);
    for (int i = 0; i < 56; ++i)
        EXPECT_EQ (panel.getChildComponent (i), order[(size_t)i]) << "child " << i;
    // Only the presence of these properties is checked, not their values.
    EXPECT_TRUE (panel.keyLockButton.getProperties().contains ("tint"));
    EXPECT_TRUE (panel.pitchSlider.getProperties().contains ("thin"));
    EXPECT_EQ (panel.stemButtons[2]->findColour (juce::TextButton::buttonOnColourId), juce::Colour (0xff3db4ff));
}

TEST_F (PanelTest, VisibilityFollowsThePreferencesAndGridMode)
{
    // Defaults at construction: SYNC and the hot-cue pads shown, TAP hidden because grid mode is
    // off.
    EXPECT_TRUE (panel.syncButton.isVisible());
    EXPECT_TRUE (panel.hotCuePads[0]->isVisible());
    EXPECT_FALSE (panel.tapButton.isVisible());
    prefs().syncMode = 0;
    prefs().showBeatJump = false;
    prefs().hotCuesEnabled = false;
    // Visibility is applied in resized(), so the test calls it after changing the preferences.
    panel.resized();
    EXPECT_FALSE (panel.syncButton.isVisible());
    EXPECT_FALSE (panel.jumpBackButton.isVisible());
    EXPECT_FALSE (panel.jumpForwardButton.isVisible());
    for (auto* p : panel.hotCuePads)
        EXPECT_FALSE (p->isVisible());
    for (auto* b : panel.padButtons)
        EXPECT_FALSE (b->isVisible());

    // Grid mode replaces the pad-mode row and fills the pad grid with the grid buttons.
    click (panel.gridButton);
    EXPECT_TRUE (panel.gridMode);
    EXPECT_TRUE (panel.gridButton.getToggleState());
    for (auto* b : panel.padModeButtons)
        EXPECT_FALSE (b->isVisible());
    EXPECT_TRUE (panel.tapButton.isVisible());
    // The grid buttons sit one pixel inside each pad box: pad 0 is (12, 323, 166, 28), TAP is (13,
    // 323, 164, 28); BPM+ takes pad 7's box the same way.
    EXPECT_EQ (panel.tapButton.getBounds(), R (13, 323, 164, 28));
    EXPECT_EQ (panel.bpmUpButton.getBounds(), R (523, 356, 164, 28));
    // A second click leaves grid mode and the pad-mode row returns.
    click (panel.gridButton);
    EXPECT_FALSE (panel.bpmUpButton.isVisible());
    EXPECT_TRUE (panel.padModeButtons[0]->isVisible());
}

TEST_F (PanelTest, RefreshAssignsOnlyWhatChanged)
{
    load();
    // State 2 is the one in which stem buttons toggle gains (see StemButtonsAndStemPads), so the
    // stem buttons are lit here.
    panel.stemsState = [] { return 2; };
    panel.setPadMode (4);
    // The first refresh assigns everything that differs from construction; only the second shows
    // the steady state.
    panel.refresh();
    EXPECT_EQ (panel.refresh(), 0); // steady state: nothing assigned

    deck.playing.store (true);
    deck.keyLock.store (true);
    deck.pitch.store (0.02);
    // Three assignments: the play toggle, the key-lock toggle and the slider value.
    EXPECT_EQ (panel.refresh(), 3);
    EXPECT_TRUE (panel.playButton.getToggleState());
    EXPECT_TRUE (panel.keyLockButton.getToggleState());
    // The slider shows the pitch negated, so pitch 0.02 puts it at -0.02.
    EXPECT_DOUBLE_EQ (panel.pitchSlider.getValue(), -0.02);
    EXPECT_DOUBLE_EQ (deck.pitch.load(), 0.02); // set without notification: no write back

    // A two-beat loop lights pad 3 in loop mode; pad 2 is the one-beat pad.
    deck.autoLoop (2.0);
    EXPECT_GE (panel.refresh(), 2); // RELOOP and the lit loop pad
    EXPECT_TRUE (panel.padButtons[3]->getToggleState());
    EXPECT_FALSE (panel.padButtons[2]->getToggleState());

    deck.stemGains[1].store (0.0f);
    // Only stem button 1 changes, so exactly one assignment is reported.
    EXPECT_EQ (panel.refresh(), 1);
    EXPECT_FALSE (panel.stemButtons[1]->getToggleState());
    EXPECT_EQ (panel.refresh(), 0);
}

TEST_F (PanelTest, TextsFollowTheLanguageWithinOneTick)
{
    // Bumping the version is what makes the panel's next refresh reload its texts.
    prefs().language = "es";
    ++lang::versionRef();
    panel.refresh();
    const auto spanish = panel.stemButtons[0]->getTooltip();
    prefs().language = "en";
    // Changed before the second bump, so the jump buttons are relabelled with 8 in the same
    // reload.
    prefs().beatJumpBeats = 8;
    ++lang::versionRef();
    panel.refresh();
    EXPECT_NE (panel.stemButtons[0]->getTooltip(), spanish);
    EXPECT_EQ (panel.stemButtons[0]->getTooltip(), tr ("vocal"));
    EXPECT_EQ (panel.slipButton.getTooltip(), tr ("tipSlip"));
    EXPECT_EQ (panel.jumpBackButton.getButtonText(), juce::String::fromUTF8 ("◀ 8"));
    EXPECT_EQ (panel.jumpForwardButton.getButtonText(), juce::String::fromUTF8 ("8 ▶"));
    // The panel records the version it applied, so later refreshes skip the reload until the
    // version moves again.
    EXPECT_EQ (panel.textsVersion, lang::versionRef());
}

TEST_F (PanelTest, RangeButtonCyclesAndEveryPanelFollows)
{
    // A second panel on the same engine, to show that the pitch range is held by the engine and
    // not by a panel.
    DeckPanel other (engine, 1);
    other.setSize (700, 392);
    // ±8 stands for a range of 0.08; each click below steps 8 → 16 → 50 → back to 8.
    EXPECT_EQ (panel.rangeButton.getButtonText(), juce::String::fromUTF8 ("±8"));
    const char* labels[] = { "±16", "±50", "±8" };
    const double ranges[] = { 0.16, 0.5, 0.08 };
    for (int i = 0; i < 3; ++i)
    {
        click (panel.rangeButton);
        EXPECT_DOUBLE_EQ (engine.pitchRange, ranges[i]);
        EXPECT_EQ (panel.rangeButton.getButtonText(), juce::String::fromUTF8 (labels[i]));
        // The range is shared: the other deck's panel re-ranges on its next tick.
        other.refresh();
        EXPECT_EQ (other.rangeButton.getButtonText(), juce::String::fromUTF8 (labels[i]));
        EXPECT_DOUBLE_EQ (other.pitchSlider.getMaximum(), ranges[i]);
        EXPECT_DOUBLE_EQ (other.pitchSlider.getMinimum(), -ranges[i]);
    }
    // Re-ranging clamps the slider without changing the deck's pitch.
    engine.decks[1].pitch.store (-0.3);
    engine.pitchRange = 0.5;
    other.refresh();
    engine.pitchRange = 0.08;
    other.refresh();
    EXPECT_DOUBLE_EQ (engine.decks[1].pitch.load(), -0.3);
    // The slider shows the negated pitch, 0.3, clamped to the new maximum of 0.08, while the deck
    // keeps -0.3.
    EXPECT_DOUBLE_EQ (other.pitchSlider.getValue(), 0.08);
}

TEST_F (PanelTest, PitchSliderWritesTheNegatedValue)
{
    // Synchronous notification runs the slider's listener before the next line, so the deck's
    // pitch can be checked at once.
    panel.pitchSlider.setValue (0.05, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (deck.pitch.load(), -0.05);
    panel.pitchSlider.setValue (0.5, juce::sendNotificationSync); // clamped to the range
    // 0.5 is first clamped to the slider's maximum 0.08, and the negation then writes -0.08.
    EXPECT_DOUBLE_EQ (deck.pitch.load(), -0.08);
}

TEST_F (PanelTest, TransportButtons)
{
    // Without a loaded track PLAY has nothing to start.
    click (panel.playButton);
    EXPECT_FALSE (deck.playing.load()); // no track
    load();
    click (panel.playButton);
    EXPECT_TRUE (deck.playing.load());
    click (panel.playButton);
    EXPECT_FALSE (deck.playing.load());

    // Holding CUE at the cue point previews; letting go returns to the cue point.
    deck.cuePoint = 4.0;
    deck.position.store (4.0);
    // Setting the button state stands in for a press held down, without any mouse event.
    panel.cueButton.setState (juce::Button::buttonDown);
    EXPECT_TRUE (panel.cueHeld);
    EXPECT_TRUE (deck.playing.load());
    EXPECT_TRUE (deck.cuePreview);
    deck.position.store (6.0);
    // The playhead moved to 6 during the preview; letting go stops the deck and seeks back to the
    // cue point at 4.
    panel.cueButton.setState (juce::Button::buttonNormal);
    EXPECT_FALSE (panel.cueHeld);
    EXPECT_FALSE (deck.playing.load());
    EXPECT_DOUBLE_EQ (deck.seekTo.load(), 4.0);

    // CENSOR lasts exactly as long as the button is held.
    panel.censorButton.setState (juce::Button::buttonDown);
    EXPECT_TRUE (deck.censor.load());
    // Going from down to over ends CENSOR: hovering over the button does not count as holding it.
    panel.censorButton.setState (juce::Button::buttonOver);
    EXPECT_FALSE (deck.censor.load());

    int syncs = 0, keySyncs = 0;
    // With no onSync hook a click is ignored rather than counted.
    click (panel.syncButton); // no hook: nothing happens
    panel.onSync = [&] { ++syncs; };
    panel.onKeySync = [&] { ++keySyncs; };
    click (panel.syncButton);
    click (panel.keySyncButton);
    EXPECT_EQ (syncs, 1);
    EXPECT_EQ (keySyncs, 1);

    click (panel.keyLockButton);
    click (panel.slipButton);
    click (panel.reverseButton);
    EXPECT_TRUE (deck.keyLock.load());
    EXPECT_TRUE (deck.slip.load());
    EXPECT_TRUE (deck.reverse.load());

    const bool q = prefs().quantize;
    int changes = 0;
    // The guard clears this hook once the test ends.
    prefs().onChange = [&] { ++changes; };
    click (panel.quantizeButton);
    EXPECT_NE (prefs().quantize, q);
    EXPECT_EQ (changes, 1);
}

TEST_F (PanelTest, BeatJumpLoopsAndCall)
{
    // 120 BPM with the first beat at 0 gives a 0.5 s beat, so four beats are 2 s.
    load (makeTrack (180.0, 120.0, 0.0));
    prefs().beatJumpBeats = 4;
    deck.position.store (20.0);
    click (panel.jumpForwardButton);
    // Four beats forward from 20 s: 20 + 4 × 0.5 = 22.
    EXPECT_DOUBLE_EQ (deck.seekTo.load(), 22.0);
    // The button reads the current modifiers, so the test sets Shift globally for one click.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    click (panel.jumpBackButton); // Shift: four times the size, from where the first jump goes
    // Cleared again so the clicks that follow are not shifted.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    // Sixteen beats, 8 s, back from the pending 22 s: 22 - 8 = 14.
    EXPECT_DOUBLE_EQ (deck.seekTo.load(), 14.0);

    deck.seekTo.store (-1.0); // the audio thread takes the jump
    deck.position.store (10.0);
    click (panel.loopInButton);
    deck.position.store (12.0);
    click (panel.loopOutButton);
    EXPECT_TRUE (deck.loopActive.load());
    // RELOOP with a loop running leaves the loop.
    click (panel.reloopButton);
    EXPECT_FALSE (deck.loopActive.load());
    deck.seekTo.store (-1.0);
    // RELOOP with no loop running re-enters the last loop and seeks to its start at 10 s.
    click (panel.reloopButton);
    EXPECT_TRUE (deck.loopActive.load());
    EXPECT_DOUBLE_EQ (deck.seekTo.load(), 10.0);

    deck.hotCues[2].store (10.0);
    deck.hotCues[5].store (20.0);
    deck.seekTo.store (-1.0);
    deck.position.store (20.3);
    // A cue just behind the playhead counts as the current one: from 20.3 s CALL ◀ skips the cue
    // at 20 and goes to 10.
    click (panel.callPrevButton);
    EXPECT_DOUBLE_EQ (deck.seekTo.load(), 10.0);
    deck.position.store (9.97);
    // Likewise a cue just ahead: from 9.97 s CALL ▶ skips the cue at 10 and goes to 20.
    click (panel.callNextButton);
    EXPECT_DOUBLE_EQ (deck.seekTo.load(), 20.0);
    deck.seekTo.store (-1.0);
    deck.position.store (25.0);
    click (panel.callNextButton); // no cue after the playhead
    EXPECT_DOUBLE_EQ (deck.seekTo.load(), -1.0);
}

TEST_F (PanelTest, TempoDoublingPublishesOneCopyOnlyWhenAllowed)
{
    struct Case
    {
        double bpm;
        juce::Button* button;
        double want;
    };
    // Doubling is refused at 120 and halving at 90, and neither changes a track with no tempo;
    // only 100 doubled to 200 is an effective edit.
    const Case cases[] = { { 120, &panel.bpmDoubleButton, 120 },
                           { 100, &panel.bpmDoubleButton, 200 },
                           { 90, &panel.bpmHalveButton, 90 },
                           { 0, &panel.bpmDoubleButton, 0 } };
    for (const auto& c : cases)
    {
        const auto before = load (makeTrack (20.0, c.bpm, 0.3));
        edits = 0;
        click (*c.button);
        EXPECT_DOUBLE_EQ (track()->bpm, c.want);
        // Tempo changes keep the first beat.
        EXPECT_DOUBLE_EQ (track()->firstBeat, 0.3);
        const bool changed = c.want != c.bpm;
        // A new track is published exactly when the tempo changed, and each publication reports
        // one edit.
        EXPECT_EQ (track() != before, changed) << c.bpm;
        EXPECT_EQ (edits, changed ? 1 : 0);
        EXPECT_EQ (before->bpm, c.bpm); // the published track is never changed in place
    }
}

TEST_F (PanelTest, GridEditsCopyTheTrackOncePerEffectiveEdit)
{
    const auto original = load (makeTrack (30.0, 120.0, 0.1, true));
    // The grid buttons act in grid mode, entered here.
    click (panel.gridButton);

    // The big step moves the first beat by 0.02 s: 0.1 → 0.12.
    click (panel.gridForwardBigButton);
    EXPECT_NEAR (track()->firstBeat, 0.12, 1e-12);
    EXPECT_EQ (gridEdits, 1);
    // The copy keeps the stems of the track it replaces.
    EXPECT_EQ (track()->stems[0].left.size(), original->stems[0].left.size());
    EXPECT_DOUBLE_EQ (original->firstBeat, 0.1);

    // The small step is 0.005 s: 0.12 → 0.115; the big step back and small step forward then
    // return to 0.1, four effective edits in all.
    click (panel.gridBackButton);
    EXPECT_NEAR (track()->firstBeat, 0.115, 1e-12);
    click (panel.gridBackBigButton);
    click (panel.gridForwardButton);
    EXPECT_NEAR (track()->firstBeat, 0.1, 1e-12);
    EXPECT_EQ (gridEdits, 4);

    // An edit that changes nothing makes no copy and saves nothing.
    const auto before = track();
    panel.applyGrid (before->bpm, before->firstBeat);
    // At 120 BPM the period is 0.5 s, so a first beat half a second later describes the same grid.
    panel.applyGrid (before->bpm, before->firstBeat + 0.5); // one period later: the same grid
    EXPECT_EQ (track(), before);
    EXPECT_EQ (gridEdits, 4);

    // A tempo clamped at its limit: BPM+ at 250 changes nothing.
    panel.applyGrid (250.0, 0.0);
    const auto atLimit = track();
    EXPECT_EQ (gridEdits, 5);
    // BPM+ at the limit leaves the track pointer and the edit count as they were.
    click (panel.bpmUpButton);
    EXPECT_EQ (track(), atLimit);
    EXPECT_EQ (gridEdits, 5);
    // Grid and tempo edits never report a cue edit.
    EXPECT_EQ (cueEdits, 0);
}

TEST_F (PanelTest, SetAndTempoNudge)
{
    // A track with no tempo: SET gives it 120 BPM and anchors the grid at the playhead.
    load (makeTrack (120.0, 0.0, 0.0));
    deck.position.store (10.3);
    click (panel.gridSetButton);
    EXPECT_DOUBLE_EQ (track()->bpm, 120.0);
    // 10.3 s is 20 periods of 0.5 s plus 0.3, so the first beat lands at 0.3.
    EXPECT_NEAR (track()->firstBeat, 0.3, 1e-9);

    load (makeTrack (120.0, 128.0, 0.1));
    deck.position.store (60.1);
    // The tempo nudge is 0.05 BPM, and the grid is re-anchored so the playhead stays on a beat.
    click (panel.bpmUpButton);
    EXPECT_NEAR (track()->bpm, 128.05, 1e-9);
    const double period = 60.0 / track()->bpm;
    const double beats = (60.1 - track()->firstBeat) / period;
    EXPECT_NEAR (beats, std::round (beats), 1e-6); // a beat still lies at 60.1 s
    click (panel.bpmDownButton);
    EXPECT_NEAR (track()->bpm, 128.0, 1e-9);

    // Without a tempo the shifts and nudges do nothing.
    const auto none = load (makeTrack (20.0, 0.0, 0.0));
    // Called directly, the shift and nudge leave a tempo-less track unpublished.
    panel.shiftGrid (0.02);
    panel.nudgeBpm (0.05);
    EXPECT_EQ (track(), none);
}

TEST_F (PanelTest, TapSetsTheGridAndRestartsAfterAPause)
{
    load (makeTrack (120.0, 128.0, 0.2));
    // Tap times are in seconds; the button shows the tap count until a tempo is known.
    panel.tap (100.0);
    EXPECT_EQ (panel.tapButton.getButtonText(), "TAP 1");
    panel.tap (100.5);
    panel.tap (101.0);
    EXPECT_EQ (panel.tapButton.getButtonText(), "TAP 3");
    // Three taps do not yet set the track's tempo.
    EXPECT_DOUBLE_EQ (track()->bpm, 128.0);
    // The fourth tap gives three 0.5 s intervals, 120 BPM, which is shown and applied with the
    // first beat kept at 0.2.
    panel.tap (101.5);
    EXPECT_EQ (panel.tapButton.getButtonText(), "120.0");
    EXPECT_DOUBLE_EQ (track()->bpm, 120.0);
    EXPECT_NEAR (track()->firstBeat, 0.2, 1e-12);
    // A tap 2.5 s after the last one starts the count again.
    panel.tap (104.0);
    EXPECT_EQ (panel.tapButton.getButtonText(), "TAP 1");

    // Taps at the same instant give no tempo and leave the track alone.
    const auto before = track();
    // Cleared so earlier taps do not mix into the next run.
    panel.tapTimes.clear();
    for (int i = 0; i < 5; ++i)
        panel.tap (200.0);
    // Zero intervals give no tempo, so the count goes on being shown.
    EXPECT_EQ (panel.tapButton.getButtonText(), "TAP 5");
    EXPECT_EQ (track(), before);

    // Without a track TAP still counts and shows its tempo.
    deck.setTrack (nullptr);
    panel.tapTimes.clear();
    for (int i = 0; i < 4; ++i)
        panel.tap (300.0 + 0.4 * i);
    // Intervals of 0.4 s give 60 / 0.4 = 150 BPM.
    EXPECT_EQ (panel.tapButton.getButtonText(), "150.0");

    // A track without tempo anchors the tapped tempo at the playhead.
    load (makeTrack (60.0, 0.0, 0.0));
    deck.position.store (10.3);
    panel.tapTimes.clear();
    for (int i = 0; i < 4; ++i)
        panel.tap (400.0 + 0.5 * i);
    // Taps 0.5 s apart give 120 BPM, and the grid is anchored at 10.3 s: 10.3 - 20 × 0.5 = 0.3.
    EXPECT_DOUBLE_EQ (track()->bpm, 120.0);
    EXPECT_NEAR (track()->firstBeat, 0.3, 1e-9);
}

TEST_F (PanelTest, StemButtonsAndStemPads)
{
    int requests = 0;
    panel.onRequestStems = [&] { ++requests; };
    // With no stem-state hook a stem button only requests stems.
    click (*panel.stemButtons[0]); // no stem state hook: stems are not ready
    panel.stemsState = [] { return 1; };
    // State 1 also only requests, and the gain stays 1.
    click (*panel.stemButtons[2]);
    EXPECT_EQ (requests, 2);
    EXPECT_FLOAT_EQ (deck.stemGains[2].load(), 1.0f);

    panel.stemsState = [] { return 2; };
    // In state 2 each click toggles the stem's gain between 1 and 0.
    click (*panel.stemButtons[2]);
    EXPECT_FLOAT_EQ (deck.stemGains[2].load(), 0.0f);
    click (*panel.stemButtons[2]);
    EXPECT_FLOAT_EQ (deck.stemGains[2].load(), 1.0f);

    // Pad mode 1 turns the pad grid into stem pads and hides the hot-cue pads.
    click (*panel.padModeButtons[1]);
    EXPECT_EQ (panel.padMode, 1);
    EXPECT_TRUE (panel.padModeButtons[1]->getToggleState());
    EXPECT_FALSE (panel.padModeButtons[0]->getToggleState());
    EXPECT_EQ (panel.padButtons[4]->getButtonText(), "SOLO V");
    EXPECT_TRUE (panel.padButtons[0]->isVisible());
    EXPECT_FALSE (panel.hotCuePads[0]->isVisible());

    // Solo keeps stem 0 and mutes the other three.
    click (*panel.padButtons[4]); // SOLO V
    EXPECT_FLOAT_EQ (deck.stemGains[0].load(), 1.0f);
    for (int i = 1; i < 4; ++i)
        EXPECT_FLOAT_EQ (deck.stemGains[i].load(), 0.0f);
    click (*panel.padButtons[4]); // again: all four back
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (deck.stemGains[i].load(), 1.0f);
    click (*panel.padButtons[3]); // D
    EXPECT_FLOAT_EQ (deck.stemGains[3].load(), 0.0f);

    // In state 0 a stem pad requests stems too.
    panel.stemsState = [] { return 0; };
    click (*panel.padButtons[1]);
    EXPECT_EQ (requests, 3);
}

TEST_F (PanelTest, JumpSamplerAndLoopPads)
{
    load (makeTrack (180.0, 120.0, 0.0));
    // Quantize off so the jump is not snapped to the grid.
    deck.quantize = false;
    click (*panel.padModeButtons[2]);
    EXPECT_EQ (panel.padButtons[6]->getButtonText(), "-8");
    deck.position.store (30.0);
    // Eight beats back at 0.5 s each: 30 - 4 = 26.
    click (*panel.padButtons[6]);
    EXPECT_DOUBLE_EQ (deck.seekTo.load(), 26.0);

    click (*panel.padModeButtons[3]);
    click (*panel.padButtons[5]);
    // In sampler mode pad 5 triggers sampler pad 5.
    EXPECT_TRUE (engine.sampler.pads[5].trigger.load());

    click (*panel.padModeButtons[4]);
    deck.position.store (30.0);
    click (*panel.padButtons[2]); // 1 beat
    EXPECT_TRUE (deck.loopActive.load());
    // A one-beat loop at 120 BPM is 0.5 s long.
    EXPECT_DOUBLE_EQ (deck.loopOut.load() - deck.loopIn.load(), 0.5);
    // Pads are lit by refresh, so it must run before the toggle state is checked.
    panel.refresh();
    EXPECT_TRUE (panel.padButtons[2]->getToggleState());
    click (*panel.padButtons[2]); // the lit pad ends the loop
    EXPECT_FALSE (deck.loopActive.load());
    click (*panel.padButtons[0]); // 1/4 beat
    // Pad 0 sets a quarter-beat loop.
    EXPECT_DOUBLE_EQ (deck.loopBeats, 0.25);

    click (*panel.padModeButtons[0]);
    for (auto* b : panel.padButtons)
        EXPECT_FALSE (b->isVisible());
    EXPECT_TRUE (panel.hotCuePads[3]->isVisible());
}

TEST_F (PanelTest, HotCuePadChangesReportCueEdits)
{
    load();
    deck.position.store (12.0);
    deck.quantize = false;
    // A pad click reaches the panel through the pad's onChanged, reported as a cue edit only.
    panel.hotCuePads[1]->mouseDown (mouseAt (*panel.hotCuePads[1], { 20, 10 }, leftButton));
    EXPECT_DOUBLE_EQ (deck.hotCues[1].load(), 12.0);
    EXPECT_EQ (cueEdits, 1);
    EXPECT_EQ (gridEdits, 0);
}

TEST_F (PanelTest, HotCuePadsShowCueChangesMadeWithoutTheMouse)
{
    // The panel is buffered to an image, so a picture of it shows what a window shows: only
    // what something asked to repaint is drawn anew. Cues change here as the keyboard, a
    // controller and a load change them, with no mouse event on a pad; after the timer's
    // repaints each pad must show what a fresh paint of it shows, and its picture must change.
    using kvo::test::pictureDifference;
    load();
    deck.quantize = false;
    deck.position.store (25.5);
    panel.setVisible (true); // as in the window: a hidden component asks for no repaint
    // Buffered, the panel shows only what was asked to repaint, so stale pads stay visible in its
    // picture.
    panel.setBufferedToImage (true);
    // The first picture fills the buffer before any change is made.
    kvo::test::shown (panel);
    // Settles what the first picture left pending, so the cases start from a steady state.
    panel.repaintChanged();

    struct Case
    {
        const char* name;
        std::function<void()> change;
        std::vector<int> pads; // the pads whose picture changes
    };
    const Case cases[] = {
        { "set", [this] { deck.hotCue (2); }, { 2 } },
        { "renamed", [this] { deck.hotCueNames[2] = "DROP"; }, { 2 } },
        { "recoloured", [this] { deck.hotCueColours[2] = 0xffffff; }, { 2 } },
        { "cleared", [this] { deck.deleteHotCue (2); }, { 2 } },
        { "loaded with a new track's cues",
          [this]
          {
              deck.setTrack (makeTrack (200.0));
              deck.clearCues();
              deck.hotCues[0].store (12.0);
              deck.hotCues[7].store (95.0);
              deck.hotCueNames[7] = "OUTRO";
          },
          { 0, 7 } },
        { "cleared by a load without cues",
          [this]
          {
              deck.setTrack (makeTrack (150.0));
              deck.clearCues();
          },
          { 0, 7 } },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        const auto before = kvo::test::shown (panel);
        c.change();
        // The timer's repaint pass: each pad whose cue differs from what it last drew must ask to
        // be repainted here.
        panel.repaintChanged();
        const auto after = kvo::test::shown (panel);
        // A full fresh render of the panel is the reference for what each pad should show.
        const auto fresh = kvo::test::render (panel);
        kvo::test::savePng (after, "panels-png", "hot-cue-pads-" + juce::String (++n) + ".png");
        for (int i = 0; i < 8; ++i)
        {
            const auto area = panel.hotCuePads[i]->getBounds();
            // Pad bounds are in the panel's coordinates, so they clip the panel pictures directly.
            const auto now = after.getClippedImage (area);
            // Fewer than one pixel in a thousand may differ much from the fresh render.
            EXPECT_LT (pictureDifference (now, fresh.getClippedImage (area)).farShare, 0.001)
                << c.name << ": pad " << i + 1 << " does not show its cue";
            // Only the pads listed for the case must also look different from before; the rest are
            // only checked against the fresh render.
            if (std::find (c.pads.begin(), c.pads.end(), i) != c.pads.end())
            {
                // More than one percent of the pad's pixels must differ, with tolerance 40, from
                // the picture before the change.
                EXPECT_GT (pictureDifference (before.getClippedImage (area), now, 40).farShare, 0.01)
                    << c.name << ": pad " << i + 1 << " did not change";
            }
        }
    }

    // Nothing changes: no pad asks to be drawn again.
    for (auto* pad : panel.hotCuePads)
        EXPECT_FALSE (pad->refresh());
}
