/*
 * Builds one deck's control panel. The constructor creates the buttons, pads, overview, platter
 * and pitch slider and wires every click to the deck or the engine through installHandlers. A 33
 * ms timer then runs refresh, which copies deck atomics, the shared pitch range, prefs and the
 * language version into the children, changing only what differs. The same timer runs
 * repaintChanged, which repaints the frame, the header, the overview and the pads only when their
 * paint keys change. Grid edits (TAP, shifts, BPM nudges, x2, /2, SET) pass through the DeckMath
 * functions and end in publishGrid, which swaps an edited copy of the track into the deck. The
 * header works as a drag source and a key-menu target, and the panel accepts file drops and drops
 * from other decks, handing them on through its callbacks.
 */
#include "decks/DeckPanel.h"

#include "decks/DeckMath.h"
#include "foundation/LookAndFeel.h"
#include "foundation/Prefs.h"
#include "foundation/Texts.h"
#include "tracks/Keys.h"

#include <cmath>

using namespace kvo::deckmath;

namespace
{
const juce::Colour pink{ 0xffff5c8c };
const juce::Colour padBlue{ 0xff3d5cff };
// One colour per stem, in the same V, M, B, D order as the stem buttons they tint.
const juce::Colour stemColours[4] = { juce::Colour (0xffff5c8c), juce::Colour (0xffffc43d), juce::Colour (0xff3db4ff),
                                      juce::Colour (0xff78e66e) };

juce::String utf8 (const char* text)
{
    // Several labels hold non-ASCII arrows, so the literal is decoded as UTF-8 to keep those
    // characters.
    return juce::String::fromUTF8 (text);
}

double durationOf (const kvo::Track& t)
{
    // Duration is the sample count divided by the rate: 2,646,000 samples at 44100 Hz give 60 s. A
    // rate of zero gives 0 s instead of a division by zero.
    return t.sampleRate > 0.0 ? (double)t.left.size() / t.sampleRate : 0.0;
}

/** The deep blue at the bottom of the panel's gradient at the current brightness. */
juce::Colour deepBlue()
{
    return theme::brighten (juce::Colour (0xff0e1028), theme::brightnessLevel());
}

// Assigners that touch a child only when the value differs, and count what they changed.
bool assignText (juce::Button& b, const juce::String& text)
{
    if (b.getButtonText() == text)
        return false;
    b.setButtonText (text);
    return true;
}

bool assignToggle (juce::Button& b, bool on)
{
    if (b.getToggleState() == on)
        return false;
    // Without a notification, mirroring deck state into a toggle cannot fire the button's handlers
    // and write the value back to the deck.
    b.setToggleState (on, juce::dontSendNotification);
    return true;
}

bool assignTooltip (juce::TextButton& b, const juce::String& tip)
{
    if (b.getTooltip() == tip)
        return false;
    b.setTooltip (tip);
    return true;
}

bool assignVisible (juce::Component& c, bool visible)
{
    if (c.isVisible() == visible)
        return false;
    c.setVisible (visible);
    return true;
}
} // namespace

// The index is clamped to 0..3, and the same clamp picks the deck, so an out-of-range index binds
// the nearest deck.
DeckPanel::DeckPanel (DJEngine& e, int index)
    : engine (e), deckIndex (juce::jlimit (0, 3, index)), deck (e.decks[juce::jlimit (0, 3, index)]), colour (theme::deckColour (index)),
      overview (deck, colour), platter (deck, colour), playButton ("PLAY", theme::mint, true),
      cueButton ("CUE", theme::orange, false), syncButton ("BEAT SYNC"), keySyncButton ("KEY SYNC"), bpmDoubleButton ("x2"),
      bpmHalveButton ("/2"), keyLockButton ("KEY LOCK"), loopInButton ("IN"), loopOutButton ("OUT"), reloopButton ("RELOOP"),
      slipButton ("SLIP"), reverseButton ("REV"), censorButton ("CENSOR"), gridButton ("GRID"), quantizeButton ("QUANTIZE"),
      tapButton ("TAP"), gridBackBigButton (utf8 ("◀◀")), gridBackButton (utf8 ("◀")), gridSetButton ("SET"),
      gridForwardButton (utf8 ("▶")), gridForwardBigButton (utf8 ("▶▶")), bpmDownButton ("BPM-"), bpmUpButton ("BPM+"),
      callPrevButton (utf8 ("◀ CALL")), callNextButton (utf8 ("CALL ▶"))
{
    // Children added hidden are shown later by resized, according to pad mode and grid mode.
    auto add = [this] (juce::Component& c, bool visible) { visible ? addAndMakeVisible (c) : addChildComponent (c); };
    auto onColour = [] (juce::Button& b, juce::Colour c, bool tint)
    {
        b.setColour (juce::TextButton::buttonOnColourId, c);
        if (tint)
            b.getProperties().set ("tint", true);
    };

    // One HotCuePad per cue slot 0..7, all bound to this deck.
    for (int i = 0; i < 8; ++i)
        hotCuePads.add (new HotCuePad (deck, i));
    const char* stemTexts[4] = { "V", "M", "B", "D" };
    for (int i = 0; i < 4; ++i)
        stemButtons.add (new juce::TextButton (stemTexts[i]));
    const char* modeTexts[5] = { "HOT CUE", "STEMS", "B.JUMP", "SAMPLER", "LOOP" };
    for (int i = 0; i < 5; ++i)
        padModeButtons.add (new juce::TextButton (modeTexts[i]));
    for (int i = 0; i < 8; ++i)
        padButtons.add (new juce::TextButton());

    add (overview, true);
    add (platter, true);
    add (keySyncButton, true);
    onColour (playButton, theme::mint, false);
    add (playButton, true);
    onColour (cueButton, theme::orange, false);
    add (cueButton, true);
    for (auto* b : { &syncButton, &rangeButton, &bpmDoubleButton, &bpmHalveButton })
    {
        onColour (*b, colour, false);
        add (*b, true);
    }
    onColour (keyLockButton, pink, true);
    add (keyLockButton, true);
    for (auto* b : { &jumpBackButton, &jumpForwardButton })
    {
        onColour (*b, colour, false);
        add (*b, true);
    }
    onColour (slipButton, pink, true);
    add (slipButton, true);
    for (auto* b : { &reverseButton, &censorButton, &gridButton })
    {
        onColour (*b, theme::orange, false);
        add (*b, true);
    }
    onColour (quantizeButton, pink, true);
    add (quantizeButton, true);
    // The eight grid-editor buttons start hidden. resized shows them only while grid mode is on.
    for (auto* b : { &tapButton, &gridBackBigButton, &gridBackButton, &gridSetButton, &gridForwardButton, &gridForwardBigButton,
                     &bpmDownButton, &bpmUpButton })
    {
        onColour (*b, theme::orange, false);
        add (*b, false);
    }
    for (auto* pad : hotCuePads)
    {
        // Cue edits from a pad report the flags (true, false), whereas grid edits in publishGrid
        // report (false, true).
        pad->onChanged = [this]
        {
            if (onTrackEdited)
                onTrackEdited (true, false);
        };
        add (*pad, true);
    }
    for (auto* b : { &loopInButton, &loopOutButton })
    {
        onColour (*b, theme::orange, true);
        add (*b, true);
    }
    onColour (reloopButton, theme::mint, false);
    add (reloopButton, true);
    add (callPrevButton, true);
    add (callNextButton, true);
    for (auto* b : padModeButtons)
    {
        onColour (*b, padBlue, true);
        add (*b, true);
    }
    for (auto* b : padButtons)
    {
        onColour (*b, padBlue, false);
        add (*b, false);
    }
    for (int i = 0; i < 4; ++i)
    {
        onColour (*stemButtons[i], stemColours[i], true);
        add (*stemButtons[i], true);
    }
    add (pitchSlider, true);

    // Handlers are installed first and the pad mode set afterwards. setPadMode calls resized,
    // which lays out only once every button array is full, which it is by now.
    installHandlers();
    setPadMode (0);

    pitchSlider.setSliderStyle (juce::Slider::LinearVertical);
    pitchSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    pitchSlider.setColour (juce::Slider::trackColourId, colour);
    pitchSlider.getProperties().set ("thin", true);
    pitchSlider.setDoubleClickReturnValue (true, 0.0);
    // The slider holds the negated pitch, so its top end lowers the pitch: a slider value of 0.04
    // stores -0.04. A double-click returns the slider to 0, which is pitch 0.
    pitchSlider.onValueChange = [this] { deck.pitch.store (-pitchSlider.getValue()); };

    // The slider range and the labels are set before the first timer tick, so the first refresh
    // finds them already current.
    updateRange();
    applyTexts();
    // 33 ms gives about 30 refreshes per second.
    startTimer (33);
}

DeckPanel::~DeckPanel()
{
    // Stops the ticks before the members they read are destroyed.
    stopTimer();
}

void DeckPanel::installHandlers()
{
    playButton.onClick = [this]
    {
        // Without a loaded track, PLAY does nothing.
        if (std::atomic_load (&deck.track) != nullptr)
            deck.togglePlay();
    };
    cueButton.onStateChange = [this]
    {
        // onStateChange fires on every state change, including hover. cueHeld keeps one cueDown
        // per press and one release handling per release.
        const bool down = cueButton.getState() == juce::Button::buttonDown;
        if (down && !cueHeld)
        {
            cueHeld = true;
            deck.cueDown();
        }
        else if (!down && cueHeld)
        {
            cueHeld = false;
            // Releasing CUE during a preview stops the deck and seeks back to the cue point. A
            // negative cue point is raised to 0.
            if (deck.cuePreview)
            {
                deck.cuePreview = false;
                deck.playing.store (false);
                deck.seekTo.store (std::max (deck.cuePoint, 0.0));
            }
        }
    };
    syncButton.onClick = [this]
    {
        if (onSync)
            onSync();
    };
    keySyncButton.onClick = [this]
    {
        if (onKeySync)
            onKeySync();
    };
    keyLockButton.onClick = [this] { deck.keyLock.store (!deck.keyLock.load()); };
    rangeButton.onClick = [this]
    {
        // The pitch range lives on the engine. This panel re-ranges now, and the others catch up
        // in their next refresh.
        engine.pitchRange = nextPitchRange (engine.pitchRange);
        updateRange(); // the other panels follow on their next tick (refresh)
    };
    bpmDoubleButton.onClick = [this] { scaleBpm (2.0); };
    bpmHalveButton.onClick = [this] { scaleBpm (0.5); };
    auto jump = [this] (double sign)
    {
        // Holding Shift jumps four times the configured beat count: a setting of 4 jumps 16 beats.
        const double m = juce::ModifierKeys::currentModifiers.isShiftDown() ? 4.0 : 1.0;
        deck.beatJump (sign * prefs().beatJumpBeats * m);
    };
    jumpBackButton.onClick = [jump] { jump (-1.0); };
    jumpForwardButton.onClick = [jump] { jump (1.0); };
    loopInButton.onClick = [this] { deck.loopInHere(); };
    loopOutButton.onClick = [this] { deck.loopOutHere(); };
    reloopButton.onClick = [this]
    {
        const double in = deck.loopIn.load(), out = deck.loopOut.load();
        // RELOOP needs a loop whose out point is past its in point; the negated test also refuses
        // NaN.
        if (!(out > in))
            return;
        if (deck.loopActive.load())
        {
            deck.loopActive.store (false);
        }
        else
        {
            // Turning the loop on also seeks to the loop's in point, never below 0.
            deck.loopActive.store (true);
            deck.seekTo.store (std::max (in, 0.0));
        }
    };
    callPrevButton.onClick = [this] { callCue (-1); };
    callNextButton.onClick = [this] { callCue (1); };
    slipButton.onClick = [this] { deck.slip.store (!deck.slip.load()); };
    reverseButton.onClick = [this] { deck.reverse.store (!deck.reverse.load()); };
    censorButton.onStateChange = [this]
    {
        // The deck's censor flag follows the button while it is held down and clears on release.
        const bool down = censorButton.getState() == juce::Button::buttonDown;
        if (deck.censor.load() != down)
            deck.censor.store (down);
    };
    quantizeButton.onClick = []
    {
        // QUANTIZE is a global preference, not a per-deck one, and the prefs change callback is
        // told about it.
        prefs().quantize = !prefs().quantize;
        if (prefs().onChange)
            prefs().onChange();
    };
    gridButton.onClick = [this]
    {
        gridMode = !gridMode;
        gridButton.setToggleState (gridMode, juce::dontSendNotification);
        // resized is needed here because it is where the pad and grid children are shown or
        // hidden.
        resized();
        repaint();
    };
    // The high-resolution millisecond counter is converted to seconds, matching addTap's 2 s gap
    // test.
    tapButton.onClick = [this] { tap (juce::Time::getMillisecondCounterHiRes() / 1000.0); };
    // The double arrows move the grid by 20 ms and the single arrows by 5 ms.
    gridBackBigButton.onClick = [this] { shiftGrid (-0.02); };
    gridBackButton.onClick = [this] { shiftGrid (-0.005); };
    gridForwardButton.onClick = [this] { shiftGrid (0.005); };
    gridForwardBigButton.onClick = [this] { shiftGrid (0.02); };
    gridSetButton.onClick = [this]
    {
        if (const auto t = std::atomic_load (&deck.track))
            applyGrid (t->bpm > 0.0 ? t->bpm : 120.0, deck.targetPosition());
    };
    // BPM- and BPM+ change the tempo by 0.05 per click.
    bpmDownButton.onClick = [this] { nudgeBpm (-0.05); };
    bpmUpButton.onClick = [this] { nudgeBpm (0.05); };
    for (int i = 0; i < 4; ++i)
        stemButtons[i]->onClick = [this, i] { stemClicked (i); };
    for (int k = 0; k < 5; ++k)
        padModeButtons[k]->onClick = [this, k] { setPadMode (k); };
    for (int i = 0; i < 8; ++i)
        padButtons[i]->onClick = [this, i] { padClicked (i); };
}

//==============================================================================
void DeckPanel::applyTexts()
{
    // The assigners touch only labels and tips that differ. textsVersion records the language
    // version, so refresh calls this function again only when that version changes.
    assignText (keyLockButton, "KEY LOCK");
    const char* stemTips[4] = { "vocal", "melody", "bass", "drums" };
    const char* stemTexts[4] = { "V", "M", "B", "D" };
    for (int i = 0; i < stemButtons.size(); ++i)
    {
        assignText (*stemButtons[i], stemTexts[i]);
        assignTooltip (*stemButtons[i], tr (stemTips[i]));
    }
    assignTooltip (slipButton, tr ("tipSlip"));
    assignTooltip (reverseButton, tr ("tipRev"));
    assignTooltip (censorButton, tr ("tipCensor"));
    assignTooltip (gridButton, tr ("tipGrid"));
    assignTooltip (gridSetButton, tr ("tipGridSet"));
    // The jump buttons show the configured beat count, so a change to that pref appears on the
    // next applyTexts.
    const juce::String n (prefs().beatJumpBeats);
    assignText (jumpBackButton, utf8 ("◀ ") + n);
    assignText (jumpForwardButton, n + utf8 (" ▶"));
    textsVersion = lang::versionRef();
    resized();
    repaint();
}

void DeckPanel::setPadMode (int mode)
{
    // Modes outside 0..4 are clamped. Exactly one mode button ends up toggled on, and mode 0 gives
    // empty pad labels.
    padMode = juce::jlimit (0, 4, mode);
    for (int k = 0; k < padModeButtons.size(); ++k)
        assignToggle (*padModeButtons[k], k == padMode);
    const auto labels = padLabels (padMode);
    for (int i = 0; i < padButtons.size(); ++i)
        assignText (*padButtons[i], labels[(size_t)i]);
    resized();
    repaint();
}

void DeckPanel::updateRange()
{
    const double r = engine.pitchRange;
    // The range is symmetric around zero with a step of 0.0001, which is 0.01 % of pitch.
    pitchSlider.setRange (-r, r, 0.0001);
    assignText (rangeButton, rangeLabel (r));
}

//==============================================================================
void DeckPanel::resized()
{
    // The loops below index the arrays up to fixed counts, so layout waits until every array is
    // full.
    if (stemButtons.size() < 4 || padModeButtons.size() < 5 || padButtons.size() < 8)
        return;

    // At height 392 the scale is 1 and S(28) is 28. At height 300 the scale is ≈ 0.765 and S(28)
    // is 21.
    const float s = layoutScale (getHeight());
    auto S = [s] (int n) { return scaled (n, s); };
    const auto& p = prefs();

    assignText (quantizeButton, "QUANTIZE");
    assignVisible (jumpBackButton, p.showBeatJump);
    assignVisible (jumpForwardButton, p.showBeatJump);
    assignVisible (syncButton, p.syncMode != 0);

    const int W = getWidth(), H = getHeight();
    // Margins are 10 px at each side and 8 px at top and bottom, and the inner size never goes
    // below zero.
    const int w = std::max (0, W - 20), h = std::max (0, H - 16);

    // Header, filled from its right end.
    const int t = std::min (h, S (28));
    headerArea = { 10, 8, w, t };
    auto header = headerArea;
    {
        // From the right: the key box (40), a gap of 8, the BPM box (84), a gap of 10, four stem
        // buttons of 26 with gaps of 4, then the 46-wide STEMS label. The boxes are centred
        // vertically in the header.
        auto slice = header.removeFromRight (S (40));
        keyArea = { slice.getX() + (slice.getWidth() - S (40)) / 2, 8 + (t - S (24)) / 2, S (40), S (24) };
        header.removeFromRight (S (8));
        slice = header.removeFromRight (S (84));
        bpmArea = { slice.getX() + (slice.getWidth() - S (84)) / 2, 8 + (t - S (24)) / 2, S (84), S (24) };
        header.removeFromRight (S (10));
        // The loop counts down so that D lands rightmost and V leftmost.
        for (int i = 3; i >= 0; --i)
        {
            slice = header.removeFromRight (S (26));
            stemButtons[i]->setBounds (slice.getX() + (slice.getWidth() - S (26)) / 2, 8 + (t - S (22)) / 2, S (26), S (22));
            header.removeFromRight (S (4));
        }
        slice = header.removeFromRight (S (46));
        stemsLabelArea = { slice.getX(), 8, slice.getWidth(), t };
    }

    // Overview, then the body.
    juce::Rectangle<int> below (10, 8 + t, w, h - t);
    below.removeFromTop (S (6));
    overview.setBounds (below.removeFromTop (S (16)));
    below.removeFromTop (S (8));
    auto body = below;

    // The pad block holds two rows of 28 with a gap of 5.
    const auto padBlock = body.removeFromBottom (2 * S (28) + S (5));
    body.removeFromBottom (S (5));
    const auto modeRow = body.removeFromBottom (S (20));
    auto middle = body;
    middle.removeFromBottom (S (8));

    // Pad-mode row.
    {
        // The last column takes the remainder so the row fills w exactly: w = 482 gives four
        // columns of 96 and a last one of 98.
        const int U5 = w / 5;
        for (int k = 0; k < 5; ++k)
        {
            const int column = k == 4 ? w - 4 * U5 : U5;
            auto* b = padModeButtons[k];
            b->setBounds (10 + k * U5 + S (3), modeRow.getY(), std::max (0, column - 2 * S (3)),
                          std::max (0, modeRow.getHeight()));
            assignVisible (*b, !gridMode);
        }
    }

    // Pad block: hot-cue pads, pad buttons or the grid editor.
    {
        const int U = w / 4;
        for (int i = 0; i < 8; ++i)
        {
            const int r = i / 4, c = i % 4;
            const int column = c == 3 ? w - 3 * U : U;
            const int y = padBlock.getY() + r * (S (28) + S (5));
            hotCuePads[i]->setBounds (10 + c * U + S (2), y, std::max (0, column - 2 * S (2)), std::max (0, S (28)));
            // Hot-cue pads show only in pad mode 0 with hot cues enabled. The plain pad buttons
            // show in modes 1 to 4. Neither shows in grid mode.
            assignVisible (*hotCuePads[i], !gridMode && p.hotCuesEnabled && padMode == 0);
            padButtons[i]->setBounds (10 + c * U + S (3), y, std::max (0, column - 2 * S (3)), std::max (0, S (28)));
            assignVisible (*padButtons[i], !gridMode && padMode != 0);
        }
        juce::Button* gridButtons[8] = { &tapButton,         &gridBackBigButton,    &gridBackButton, &gridSetButton,
                                         &gridForwardButton, &gridForwardBigButton, &bpmDownButton,  &bpmUpButton };
        for (int i = 0; i < 8; ++i)
        {
            // Outside grid mode the grid buttons keep their old bounds and are only hidden.
            if (gridMode)
                gridButtons[i]->setBounds (10 + (i % 4) * U + S (3), padBlock.getY() + (i / 4) * (S (28) + S (5)),
                                           std::max (0, U - 2 * S (3)), S (28));
            assignVisible (*gridButtons[i], gridMode);
        }
    }

    // Middle region: left column, platter, right column.
    const int yb = middle.getY(), M = middle.getHeight();
    // The left column is 150 scaled and never wider than w. The right column is 96. The platter is
    // the largest square that fits between them, centred: a free area 200 wide and 160 high gives
    // 160 x 160, offset 20 px.
    const int L = std::min (w, S (150));
    const int g1 = std::min (w - L, S (10));
    juce::Rectangle<int> across (10 + L + g1, yb, w - L - g1, M);
    const auto rightColumn = across.removeFromRight (S (96));
    across.removeFromRight (S (10));
    const int R = rightColumn.getWidth(), xR = 10 + w - R;
    const int F = across.getWidth();
    const int P = std::min (M, F);
    platter.setBounds (10 + L + g1 + (F - P) / 2, yb + (M - P) / 2, P, P);

    // Left column.
    {
        const int d = S (2), half = L / 2;
        juce::Rectangle<int> col (10, yb, L, M);
        // For an odd width, the second button takes the extra pixel (L - half).
        auto split = [&] (juce::Button& a, juce::Button& b, juce::Rectangle<int> row)
        {
            a.setBounds (10 + d, row.getY(), std::max (0, half - 2 * d), row.getHeight());
            b.setBounds (10 + half + d, row.getY(), std::max (0, L - 2 * d - half), row.getHeight());
        };
        split (loopInButton, loopOutButton, col.removeFromTop (S (26)));
        col.removeFromTop (S (5));
        const auto reloopRow = col.removeFromTop (S (21));
        reloopButton.setBounds (10 + d, reloopRow.getY(), std::max (0, L - 2 * d), reloopRow.getHeight());
        col.removeFromTop (S (5));
        split (callPrevButton, callNextButton, col.removeFromTop (S (21)));
        col.removeFromTop (S (5));
        split (slipButton, quantizeButton, col.removeFromTop (S (21)));

        // PLAY and CUE are anchored to the bottom of the column, 46 high and at most 46 wide.
        const auto playRow = col.removeFromBottom (S (46));
        col.removeFromBottom (S (6));
        const auto cueRow = col.removeFromBottom (S (46));
        const int B = std::min (L, S (46));
        playButton.setBounds (10, playRow.getY(), B, playRow.getHeight());
        cueButton.setBounds (10, cueRow.getY(), B, cueRow.getHeight());

        const int g2 = std::min (L - B, S (10));
        const int bx = 10 + B + g2 + d, bw = std::max (0, L - B - g2 - 2 * d);
        // Two stacked buttons at most 44 high in total, centred on the row beside PLAY or CUE. The
        // top one gets about half the height and the bottom one gets the rest after a 4 px gap.
        auto pairBlock = [&] (juce::Button& top, juce::Button& bottom, juce::Rectangle<int> row)
        {
            const int k = std::min (row.getHeight(), S (44));
            juce::Rectangle<int> block (bx, row.getY() + (row.getHeight() - k) / 2, bw, k);
            top.setBounds (block.removeFromTop (std::max (0, std::min (k, k / 2 - d))));
            block.removeFromTop (S (4));
            bottom.setBounds (block);
        };
        // CENSOR and REV sit beside CUE; the beat-jump buttons sit beside PLAY.
        pairBlock (censorButton, reverseButton, cueRow);
        pairBlock (jumpBackButton, jumpForwardButton, playRow);
    }

    // Right column.
    {
        const int d = S (2), half = R / 2;
        juce::Rectangle<int> col (xR, yb, R, M);
        const auto top = col.removeFromTop (S (21));
        bpmDoubleButton.setBounds (xR + d, yb, std::max (0, half - 2 * d), top.getHeight());
        bpmHalveButton.setBounds (xR + half + d, yb, std::max (0, R - 2 * d - half), top.getHeight());
        auto full = [&] (juce::Button& b, juce::Rectangle<int> row)
        { b.setBounds (xR + d, row.getY(), std::max (0, R - 2 * d), row.getHeight()); };
        col.removeFromTop (S (5));
        full (gridButton, col.removeFromTop (S (21)));
        col.removeFromTop (S (5));
        full (keyLockButton, col.removeFromTop (S (21)));
        assignText (keySyncButton, "KEY SYNC");
        col.removeFromTop (S (5));
        // KEY SYNC and then BEAT SYNC are taken from the bottom, and the pitch slider fills what
        // remains between them and the top rows.
        full (keySyncButton, col.removeFromBottom (S (21)));
        col.removeFromBottom (S (8));
        full (syncButton, col.removeFromBottom (S (26)));
        col.removeFromBottom (S (6));
        pitchSlider.setBounds (xR + (R - S (34)) / 2, col.getY(), S (34), col.getHeight());
        // The range button sits just right of the slider, aligned with the slider's bottom.
        rangeButton.setBounds (pitchSlider.getX() + S (34) + S (4), pitchSlider.getBottom() - S (18), S (28), S (18));
    }
}

//==============================================================================
int DeckPanel::refresh()
{
    // The result counts how many child properties were changed. A text pass or a re-range counts
    // as one each.
    int assigned = 0;
    if (textsVersion != lang::versionRef())
    {
        applyTexts();
        ++assigned;
    }
    // The range is shared by every deck: a click on another panel re-ranges this one too.
    if (pitchSlider.getMinimum() != -engine.pitchRange || pitchSlider.getMaximum() != engine.pitchRange)
    {
        updateRange();
        ++assigned;
    }
    assigned += assignToggle (playButton, deck.playing.load());

    const bool ready = stemsReady();
    // What lights a pad depends on the mode. Loop pads light when an active loop matches their
    // size within 1e-6. Sampler pads light when the pad has a sample. Stem pads light for their
    // stem's gain once stems are ready, and i % 4 lights SOLO V together with V. Beat-jump pads
    // always stay off.
    if (padMode != 0)
    {
        for (int i = 0; i < padButtons.size(); ++i)
        {
            bool on = false;
            if (padMode == 4)
                on = deck.loopActive.load() && std::abs (deck.loopBeats - loopPadBeats (i)) < 1e-6;
            else if (padMode == 3)
                on = std::atomic_load (&engine.sampler.pads[(size_t)i].sample) != nullptr;
            else if (padMode == 1)
                on = ready && deck.stemGains[i % 4].load() > 0.5f;
            assigned += assignToggle (*padButtons[i], on);
        }
    }
    assigned += assignToggle (keyLockButton, deck.keyLock.load());
    assigned += assignToggle (slipButton, deck.slip.load());
    assigned += assignToggle (quantizeButton, prefs().quantize);
    assigned += assignToggle (reverseButton, deck.reverse.load());
    assigned += assignToggle (censorButton, deck.censor.load());
    assigned += assignToggle (reloopButton, deck.loopActive.load());

    for (int i = 0; i < stemButtons.size(); ++i)
    {
        auto& b = *stemButtons[i];
        assigned += assignToggle (b, ready && deck.stemGains[i].load() > 0.5f);
        // Stem buttons stay at half opacity until the stems are ready.
        const float alpha = ready ? 1.0f : 0.5f;
        if (b.getAlpha() != alpha)
        {
            b.setAlpha (alpha);
            ++assigned;
        }
    }

    const double want = -deck.pitch.load();
    // The 1e-6 tolerance leaves the slider alone for rounding noise. Updating it without a
    // notification keeps onValueChange from writing the pitch back.
    if (std::abs (want - pitchSlider.getValue()) > 1e-6)
    {
        pitchSlider.setValue (want, juce::dontSendNotification);
        ++assigned;
    }
    return assigned;
}

void DeckPanel::timerCallback()
{
    // Controls are updated before deciding what to repaint.
    refresh();
    repaintChanged();
}

void DeckPanel::repaintChanged()
{
    const auto track = std::atomic_load (&deck.track);
    // The warning blinks in 400 ms halves, so the frame key changes twice a second while the
    // warning is active.
    const bool warn = track != nullptr && kvo::deckmath::endWarningLit (prefs().endWarning, deck.playing.load(), durationOf (*track),
                                                                        deck.position.load(), juce::Time::getMillisecondCounter());
    kvo::PaintKey frame;
    frame << warn << getWidth() << getHeight();
    // A change of blink phase or panel size repaints the whole panel, since the border colour and
    // width depend on it. The header's remembered key is then dropped.
    if (warningShown.changed (frame))
    {
        repaint();
        headerShown.forget();
    }

    kvo::PaintKey header;
    // The header key gathers every input that paint reads for the header. Pitch is added only with
    // a track because it only changes the shown tempo.
    header << track.get() << loading << lang::versionRef() << prefs().fourDecks << theme::brightnessLevel()
           << (stemsState ? stemsState() : 0) << headerArea << deck.keyShift.load() << deck.effectiveKey();
    if (track != nullptr)
        header << deck.pitch.load();
    // The repaint is limited to the header grown by 4 px and clipped to the panel.
    if (headerShown.changed (header))
        repaint (headerArea.expanded (4).getIntersection (getLocalBounds()));
    overview.refresh();
    // The pads draw the deck's cues, which the keyboard, the controllers and the loads
    // change as well as the pads' own clicks.
    for (auto* pad : hotCuePads)
        pad->refresh();
}

bool DeckPanel::stemsReady() const
{
    // Only state 2 counts as ready. paint colours the STEMS label orange for state 1.
    return stemsState && stemsState() == 2;
}

//==============================================================================
void DeckPanel::callCue (int direction)
{
    if (std::atomic_load (&deck.track) == nullptr)
        return;
    std::array<double, 8> cues{};
    // The atomics are copied into a plain array so callTarget stays a pure function.
    for (int i = 0; i < 8; ++i)
        cues[(size_t)i] = deck.hotCues[i].load();
    if (const auto target = callTarget (cues, deck.targetPosition(), direction))
        deck.seekTo.store (std::max (*target, 0.0));
}

void DeckPanel::publishGrid (double bpm, double firstBeat)
{
    const auto current = std::atomic_load (&deck.track);
    if (current == nullptr)
        return;
    // A copy holds the whole audio (and stems): make one only when the grid really changes
    // (a difference below a nanosecond is the remainder's rounding, not an edit).
    if (std::abs (current->bpm - bpm) < 1e-9 && std::abs (current->firstBeat - firstBeat) < 1e-9)
        return;
    // The edit swaps in a new Track instead of changing the shared one. Code still holding the old
    // pointer keeps its own unchanged grid.
    auto edited = std::make_shared<kvo::Track> (*current);
    edited->bpm = bpm;
    edited->firstBeat = firstBeat;
    deck.setTrack (std::move (edited));
    if (onTrackEdited)
        onTrackEdited (false, true);
}

void DeckPanel::applyGrid (double bpm, double firstBeat)
{
    if (std::atomic_load (&deck.track) == nullptr)
        return;
    // Every grid edit through here is clamped and wrapped. At 120 bpm, a first beat of -0.01 is
    // stored as 0.49.
    const auto g = normaliseGrid (bpm, firstBeat);
    publishGrid (g.bpm, g.firstBeat);
    repaint();
}

void DeckPanel::shiftGrid (double seconds)
{
    const auto t = std::atomic_load (&deck.track);
    // Without a tempo there is no beat period to shift within, so the arrows do nothing.
    if (t != nullptr && t->bpm > 0.0)
        applyGrid (t->bpm, t->firstBeat + seconds);
}

void DeckPanel::nudgeBpm (double deltaBpm)
{
    const auto t = std::atomic_load (&deck.track);
    if (t == nullptr || !(t->bpm > 0.0))
        return;
    // The tempo changes while the beat nearest the playhead stays where it was, and applyGrid then
    // normalises the result.
    const auto g = nudgedGrid (t->bpm, t->firstBeat, deck.targetPosition(), deltaBpm);
    applyGrid (g.bpm, g.firstBeat);
}

void DeckPanel::scaleBpm (double factor)
{
    const auto t = std::atomic_load (&deck.track);
    if (t == nullptr)
        return;
    // This call skips normaliseGrid. A result outside 50..220 leaves the track unchanged.
    if (const auto b = scaledBpm (t->bpm, factor))
        publishGrid (*b, t->firstBeat);
}

void DeckPanel::tap (double nowSeconds)
{
    // tapTimes persists across clicks. A pause of more than 2 s starts the series over.
    addTap (tapTimes, nowSeconds);
    const auto bpm = tapBpm (tapTimes);
    if (!bpm)
    {
        // Below four taps, the button counts them, for example "TAP 3".
        assignText (tapButton, "TAP " + juce::String ((int)tapTimes.size()));
        return;
    }
    if (const auto t = std::atomic_load (&deck.track))
        applyGrid (roundHalfAway (*bpm * 10.0) / 10.0, t->bpm > 0.0 ? t->firstBeat : deck.targetPosition());
    assignText (tapButton, juce::String (*bpm, 1));
}

//==============================================================================
void DeckPanel::stemClicked (int stem)
{
    // Before stems are ready, a click asks for them instead of toggling a gain.
    if (stemsReady())
        deck.stemGains[stem].store (toggledGain (deck.stemGains[stem].load()));
    else if (onRequestStems)
        onRequestStems();
}

void DeckPanel::padClicked (int pad)
{
    switch (padMode)
    {
    case 1:
    {
        if (!stemsReady())
        {
            if (onRequestStems)
                onRequestStems();
            return;
        }
        // Pads 0 to 3 toggle one stem each. Pads 4 to 7 solo stem pad - 4.
        if (pad < 4)
        {
            deck.stemGains[pad].store (toggledGain (deck.stemGains[pad].load()));
            return;
        }
        std::array<float, 4> gains{};
        for (int i = 0; i < 4; ++i)
            gains[(size_t)i] = deck.stemGains[i].load();
        const auto solo = soloGains (gains, pad - 4);
        for (int i = 0; i < 4; ++i)
            deck.stemGains[i].store (solo[(size_t)i]);
        return;
    }
    case 2:
        deck.beatJump (jumpPadBeats (pad));
        return;
    case 3:
        // The pad only raises the trigger flag; nothing is played here.
        engine.sampler.pads[(size_t)pad].trigger.store (true);
        return;
    case 4:
    {
        const double size = loopPadBeats (pad);
        // Clicking the size of the active loop turns the loop off, if the loop is valid. Any other
        // size starts a new auto loop of that many beats.
        if (deck.loopActive.load() && std::abs (deck.loopBeats - size) < 1e-6)
        {
            if (deck.loopOut.load() > deck.loopIn.load())
                deck.loopActive.store (false);
        }
        else
        {
            deck.autoLoop (size);
        }
        return;
    }
    default:
        return;
    }
}

//==============================================================================
void DeckPanel::paint (juce::Graphics& g)
{
    const auto track = std::atomic_load (&deck.track);
    const float W = (float)getWidth(), H = (float)getHeight();
    const int t = headerArea.getHeight();

    // Most repaints lie inside the panel (behind the turning platter): there the rounded
    // outline and the corners are not touched and a plain fill draws the same pixels.
    const auto clip = g.getClipBounds();
    // The gradient runs from theme::card at the top to the deep blue at the bottom. When the clip
    // lies at least 14 px (the corner radius) inside the panel, a plain rectangle fill gives the
    // same pixels.
    g.setGradientFill (juce::ColourGradient (theme::card, 0.0f, 0.0f, deepBlue(), 0.0f, H, false));
    if (getLocalBounds().reduced (14).contains (clip))
        g.fillRect (clip);
    else
        g.fillRoundedRectangle (0.0f, 0.0f, W, H, 14.0f);
    // The border is drawn only when the clip reaches within 6 px of the panel edge.
    const bool nearEdge = !getLocalBounds().reduced (6).contains (clip);

    const auto border = juce::Rectangle<float> (0.75f, 0.75f, std::max (0.0f, W - 1.5f), std::max (0.0f, H - 1.5f));
    const bool warn = track != nullptr && kvo::deckmath::endWarningLit (prefs().endWarning, deck.playing.load(), durationOf (*track),
                                                                        deck.position.load(), juce::Time::getMillisecondCounter());

    if (nearEdge)
    {
        // While the warning is lit, the border is red and 3 px wide instead of the deck colour at
        // 1.5 px.
        g.setColour (warn ? theme::red : colour.withAlpha ((juce::uint8)0xcc));
        g.drawRoundedRectangle (border, 14.0f, warn ? 3.0f : 1.5f);
    }

    if (dropHighlight)
    {
        // A translucent wash in the deck colour marks a panel under a drag.
        g.setColour (colour.withAlpha ((juce::uint8)0x2e));
        g.fillRoundedRectangle (0.0f, 0.0f, W, H, 14.0f);
    }

    // The header: badge, title, tempo and key boxes and the "STEMS" label.
    if (!g.clipRegionIntersects (headerArea.getUnion (bpmArea).getUnion (keyArea).getUnion (stemsLabelArea).expanded (4)))
        return;

    // Badge.
    const int m = std::min (headerArea.getWidth(), t);
    // The badge is a square of header height, inset by 1 px.
    g.setColour (colour);
    g.fillRoundedRectangle ((float)headerArea.getX() + 1.0f, (float)headerArea.getY() + 1.0f, (float)std::max (0, m - 2),
                            (float)std::max (0, t - 2), 7.0f);
    g.setColour (juce::Colours::white);
    g.setFont (theme::font (0.55f * (float)std::max (0, t - 2), true));
    // With four decks the badge shows 1 to 4. Otherwise deck 0 shows A and any other deck shows B.
    const juce::String badge = prefs().fourDecks ? juce::String (deckIndex + 1) : juce::String (deckIndex == 0 ? "A" : "B");
    g.drawText (badge,
                juce::Rectangle<int> (headerArea.getX() + 1, headerArea.getY() + 1, std::max (0, m - 2), std::max (0, t - 2)),
                juce::Justification::centred, false);

    // Title area.
    // The title also stops short of the "STEMS" label, which a long title would run into.
    const int xr = std::min ({ headerArea.getRight(), bpmDoubleButton.getX() - 8, stemsLabelArea.getX() - 8 });
    // The title starts after the badge plus a gap of up to 10 px, and never past xr.
    const int xl = std::min (xr, headerArea.getX() + m + std::min (headerArea.getWidth() - m, 10));
    // The top h1 pixels hold the title and the rest the artist: t = 28 gives 16 and 12.
    const int h1 = std::min (t, t / 2 + 2);

    if (track != nullptr)
    {
        const auto box = bpmArea.toFloat();
        g.setColour (theme::cardHi);
        g.fillRoundedRectangle (box, 7.0f);
        g.setColour (theme::line);
        g.drawRoundedRectangle (box, 7.0f, 1.0f);
        g.setColour (theme::text);
        g.setFont (theme::font (0.5f * box.getHeight(), true));
        // The shown tempo includes the pitch: 124 bpm at +2 % shows 126.5. A track without a tempo
        // shows "--".
        const auto value = track->bpm > 0.0 ? juce::String (track->bpm * (1.0 + deck.pitch.load()), 1) : juce::String ("--");
        g.drawText (value, box.withWidth (box.getWidth() * 0.7f), juce::Justification::centredRight, false);
        g.setColour (theme::dim);
        g.setFont (theme::font (0.30f * box.getHeight(), true));
        g.drawText ("BPM", box.withTrimmedLeft (box.getWidth() * 0.72f), juce::Justification::centredLeft, false);

        const int shift = deck.keyShift.load();
        // The key box is mint while the key is unshifted and orange once it is shifted.
        const auto keyColour = shift == 0 ? theme::mint : theme::orange;
        const auto kbox = keyArea.toFloat();
        g.setColour (theme::cardHi);
        g.fillRoundedRectangle (kbox, 7.0f);
        g.setColour (keyColour.withAlpha ((juce::uint8)0x99));
        g.drawRoundedRectangle (kbox, 7.0f, 1.0f);
        g.setColour (keyColour);
        g.setFont (theme::font (0.48f * kbox.getHeight(), true));
        g.drawText (keyLabel (deck.effectiveKey(), shift), kbox, juce::Justification::centred, false);
    }

    g.setColour (theme::text);
    // The title font is 0.48 of the header height, kept within 13..19.
    g.setFont (theme::font (juce::jlimit (13.0f, 19.0f, 0.48f * (float)t), true));
    const auto title = track != nullptr ? juce::String::fromUTF8 (track->title.c_str()) : tr (loading ? "loading" : "dropHere");
    g.drawText (title, juce::Rectangle<int> (xl, headerArea.getY(), xr - xl, h1), juce::Justification::bottomLeft, true);
    if (track != nullptr)
    {
        g.setColour (theme::dim);
        g.setFont (theme::font (juce::jlimit (10.0f, 13.0f, 0.62f * (float)(t - h1)), false));
        g.drawText (juce::String::fromUTF8 (track->artist.c_str()),
                    juce::Rectangle<int> (xl, headerArea.getY() + h1, xr - xl, t - h1), juce::Justification::topLeft, true);
    }

    // Only stem state 1 turns the label orange.
    g.setColour (stemsState && stemsState() == 1 ? theme::orange : theme::dim);
    g.setFont (theme::font (juce::jlimit (8.5f, 10.5f, 0.03f * H), true));
    g.drawText ("STEMS", stemsLabelArea, juce::Justification::centredLeft, false);
}

//==============================================================================
void DeckPanel::mouseDrag (const juce::MouseEvent& e)
{
    // One drag per gesture: mouseUp clears dragStarted.
    if (dragStarted)
        return;
    const auto track = std::atomic_load (&deck.track);
    if (track == nullptr || !headerArea.contains (e.getMouseDownPosition()))
        return;
    // A drag starts only when it begins in the header, moves at least 8 px and finds a
    // drag-and-drop container above the panel.
    if (e.getDistanceFromDragStart() < 8)
        return;
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    if (container == nullptr)
        return;
    dragStarted = true;

    // A 240 x 30 image showing the title is drawn for the cursor to carry.
    juce::Image image (juce::Image::ARGB, 240, 30, true);
    {
        juce::Graphics g (image);
        g.setColour (colour.withAlpha ((juce::uint8)0xd9));
        g.fillRoundedRectangle (0.0f, 0.0f, 240.0f, 30.0f, 8.0f);
        g.setColour (juce::Colours::white);
        g.setFont (theme::font (14.0f, true));
        g.drawText (juce::String::fromUTF8 (track->title.c_str()), juce::Rectangle<int> (10, 0, 220, 30),
                    juce::Justification::centredLeft, true);
    }
    // The payload carries this deck's index, which the receiving panels read back with
    // payloadDeck.
    container->startDragging (deckPayload (deckIndex, juce::String::fromUTF8 (track->path.c_str())), this,
                              juce::ScaledImage (image, 1.0), true);
}

juce::PopupMenu DeckPanel::buildKeyMenu() const
{
    const int key = deck.effectiveKey();
    juce::PopupMenu menu;
    // Item IDs 1 to 4 are handled in handleKeyMenuResult. The reset item is enabled only while the
    // key is shifted.
    menu.addSectionHeader (juce::String (kvo::camelot (key)) + "  (" + juce::String::fromUTF8 (kvo::keyName (key)) + ")");
    menu.addItem (1, "KEY SYNC");
    menu.addSeparator();
    menu.addItem (2, tr ("keyUp"));
    menu.addItem (3, tr ("keyDown"));
    menu.addItem (4, tr ("keyReset"), deck.keyShift.load() != 0);
    return menu;
}

void DeckPanel::handleKeyMenuResult (int result)
{
    // 0 is what the menu returns when dismissed without a choice.
    if (result == 0)
        return;
    if (result == 1)
    {
        if (onKeySync)
            onKeySync();
    }
    else if (result == 2)
        deck.keyShift.store (keyShiftUp (deck.keyShift.load()));
    else if (result == 3)
        deck.keyShift.store (keyShiftDown (deck.keyShift.load()));
    else
        deck.keyShift.store (0);
    repaint();
}

void DeckPanel::mouseUp (const juce::MouseEvent& e)
{
    // Releasing a drag only clears the flag, so a drag that ends over the key box does not open
    // the menu.
    if (dragStarted)
    {
        dragStarted = false;
        return;
    }
    if (!keyArea.contains (e.getPosition()) || std::atomic_load (&deck.track) == nullptr)
        return;
    // The menu answers asynchronously. The SafePointer drops the result if the panel was deleted
    // in the meantime.
    juce::Component::SafePointer<DeckPanel> safe (this);
    buildKeyMenu().showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (localAreaToGlobal (keyArea)),
                                  [safe] (int result)
                                  {
                                      if (safe != nullptr)
                                          safe->handleKeyMenuResult (result);
                                  });
}

//==============================================================================
void DeckPanel::setHighlight (bool on)
{
    dropHighlight = on;
    repaint();
}

bool DeckPanel::isInterestedInFileDrag (const juce::StringArray&)
{
    // Every external file drag is accepted here; filesDropped then uses only the first file and
    // only when it is a full path.
    return true;
}

void DeckPanel::fileDragEnter (const juce::StringArray&, int, int)
{
    setHighlight (true);
}

void DeckPanel::fileDragExit (const juce::StringArray&)
{
    setHighlight (false);
}

void DeckPanel::filesDropped (const juce::StringArray& files, int, int)
{
    setHighlight (false);
    // Only a full path is handed on: a relative one would be resolved against whatever
    // the current folder happens to be.
    if (!files.isEmpty() && loadablePath (files[0]) && onLoadFile)
        onLoadFile (juce::File (files[0]));
}

bool DeckPanel::isInterestedInDragSource (const SourceDetails& details)
{
    const auto text = details.description.toString();
    // Internal "file:" drags are always accepted. Deck drags are accepted only from another valid
    // deck, so a panel ignores its own header being dropped on it.
    if (text.startsWith ("file:"))
        return true;
    const int from = payloadDeck (text);
    return from >= 0 && from != deckIndex;
}

void DeckPanel::itemDragEnter (const SourceDetails&)
{
    setHighlight (true);
}

void DeckPanel::itemDragExit (const SourceDetails&)
{
    setHighlight (false);
}

void DeckPanel::itemDropped (const SourceDetails& details)
{
    setHighlight (false);
    const auto text = details.description.toString();
    // A deck payload asks for a copy from the source deck and never falls through to the file
    // path.
    if (text.startsWith ("deck:"))
    {
        const int from = payloadDeck (text);
        if (from >= 0 && from != deckIndex && onCopyFromDeck)
            onCopyFromDeck (from);
        return;
    }
    const auto file = payloadFile (text);
    // An empty File means the payload held no loadable full path.
    if (file != juce::File() && onLoadFile)
        onLoadFile (file);
}
