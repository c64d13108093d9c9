// The deck panel's arithmetic, case by case: layout scale, pitch range, tempo and grid
// edits, TAP, CALL, pads and stems, platter speeds, the overview's time axis, key shift
// and the drag payloads.
#include "decks/DeckMath.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kvo::deckmath;

// The scale is the height over 392, held to 0.6..1.35: 294 / 392 gives 0.75, 200 / 392 (about
// 0.51) rises to 0.6, and 800 / 392 (about 2.04) falls to 1.35.
TEST (DeckMath, LayoutScaleFollowsTheHeightWithinLimits)
{
    EXPECT_FLOAT_EQ (layoutScale (392), 1.0f);
    EXPECT_FLOAT_EQ (layoutScale (200), 0.6f);
    EXPECT_FLOAT_EQ (layoutScale (100), 0.6f);
    EXPECT_FLOAT_EQ (layoutScale (800), 1.35f);
    EXPECT_FLOAT_EQ (layoutScale (294), 0.75f);
    // Halves round away from zero.
    EXPECT_EQ (scaled (3, 0.5f), 2);
    EXPECT_EQ (scaled (5, 0.5f), 3);
    // Other products round to the nearest: 28 × 0.6 = 16.8 gives 17, and 96 × 0.6 = 57.6 gives 58.
    EXPECT_EQ (scaled (28, 0.6f), 17);
    EXPECT_EQ (scaled (96, 0.6f), 58);
    EXPECT_EQ (scaled (28, 0.75f), 21);
}

TEST (DeckMath, PitchRangeCyclesThroughThreeRanges)
{
    struct Case
    {
        double range, next;
        const char* label;
    };
    // Ranges step 8 → 16 → 50 → 8 percent; a range outside the three still lands on one of them (3
    // % goes to 16 %, 90 % to 8 %), and the label shows the given range, not the next.
    const Case cases[] = {
        { 0.08, 0.16, "8" }, { 0.16, 0.5, "16" }, { 0.5, 0.08, "50" }, { 0.03, 0.16, "3" }, { 0.9, 0.08, "90" }
    };
    for (const auto& c : cases)
    {
        EXPECT_DOUBLE_EQ (nextPitchRange (c.range), c.next) << c.range;
        EXPECT_EQ (rangeLabel (c.range), juce::String::fromUTF8 ("\xc2\xb1") + c.label);
    }
}

// A result outside 50..220 BPM (240 and 45 here) or a zero tempo gives nothing; 220 itself is
// allowed.
TEST (DeckMath, TempoDoublingStaysWithin50To220)
{
    EXPECT_FALSE (scaledBpm (120, 2).has_value());
    EXPECT_DOUBLE_EQ (*scaledBpm (100, 2), 200.0);
    EXPECT_FALSE (scaledBpm (90, 0.5).has_value());
    EXPECT_DOUBLE_EQ (*scaledBpm (128, 0.5), 64.0);
    EXPECT_FALSE (scaledBpm (0, 2).has_value());
    EXPECT_DOUBLE_EQ (*scaledBpm (110, 2), 220.0);
}

TEST (DeckMath, GridIsClampedAndTheFirstBeatLiesInTheFirstPeriod)
{
    struct Case
    {
        double bpm, first, wantBpm, wantFirst;
    };
    // The tempo is held to 40..250 BPM and the first beat reduced into [0, 60 / BPM): -0.1 s with
    // a 0.5 s period becomes 0.4 s, and 2.0 s with the 1.5 s period of 40 BPM becomes 0.5 s.
    const Case cases[] = {
        { 120, -0.1, 120, 0.4 },  // negative first beat
        { 120, 10.3, 120, 0.3 },  // SET at 10.3 s without a tempo
        { 30, 2.0, 40, 0.5 },     // slow tempo raised to 40 (1.5 s period)
        { 300, 0.1, 250, 0.1 },   // fast tempo lowered to 250 (0.24 s period)
        { 120, 0.5, 120, 0.0 },   // exactly one period
        { 120, -1e-18, 120, 0.0 } // a tiny negative never becomes the period itself
    };
    for (const auto& c : cases)
    {
        const auto g = normaliseGrid (c.bpm, c.first);
        EXPECT_DOUBLE_EQ (g.bpm, c.wantBpm) << c.bpm << " " << c.first;
        EXPECT_NEAR (g.firstBeat, c.wantFirst, 1e-12) << c.bpm << " " << c.first;
        EXPECT_GE (g.firstBeat, 0.0);
        EXPECT_LT (g.firstBeat, 60.0 / g.bpm);
    }
}

// (60.1 - 0.1) / (60 / 128) = 128 beats; after the tempo rises by 0.05, the first beat moves so
// that beat 128 at the new period still lands on 60.1 s.
TEST (DeckMath, TempoNudgeKeepsTheBeatUnderThePlayhead)
{
    // 128 BPM, first beat 0.1 s, playhead 60.1 s = beat 128.
    const auto g = nudgedGrid (128.0, 0.1, 60.1, 0.05);
    EXPECT_DOUBLE_EQ (g.bpm, 128.05);
    EXPECT_NEAR (g.firstBeat + 128.0 * 60.0 / 128.05, 60.1, 1e-9);
    const auto n = normaliseGrid (g.bpm, g.firstBeat);
    EXPECT_NEAR (std::fmod (60.1 - n.firstBeat, 60.0 / n.bpm), 0.0, 1e-9);
}

// Three taps give no tempo; the fourth, at 0.5 s steps, gives 60 / 0.5 = 120 BPM.
TEST (DeckMath, TapSeriesAndTempo)
{
    std::vector<double> taps;
    for (double t : { 10.0, 10.5, 11.0 })
        addTap (taps, t);
    EXPECT_FALSE (tapBpm (taps).has_value());
    addTap (taps, 11.5);
    EXPECT_DOUBLE_EQ (*tapBpm (taps), 120.0);

    addTap (taps, 14.0); // 2.5 s later: a new series
    EXPECT_EQ (taps.size(), 1u);

    // Only the last eight taps are kept: of twelve taps 0.25 s apart from 100 s, the oldest kept
    // is the fifth, at 101 s; the 0.25 s step gives 240 BPM.
    taps.clear();
    for (int i = 0; i < 12; ++i)
        addTap (taps, 100.0 + 0.25 * i);
    EXPECT_EQ (taps.size(), 8u);
    EXPECT_DOUBLE_EQ (taps.front(), 101.0);
    EXPECT_DOUBLE_EQ (*tapBpm (taps), 240.0);

    // Taps that coincide span no time: no tempo instead of a division by zero.
    taps.assign (5, 7.0);
    EXPECT_FALSE (tapBpm (taps).has_value());
}

// Direction -1 looks back and 1 forward, and -1 marks an empty cue slot. A cue just behind the
// playhead is skipped going back, so from 10.4 s nothing qualifies; with no cue ahead, or no cues
// at all, there is no target.
TEST (DeckMath, CallFindsTheNeighbouringCue)
{
    std::array<double, 8> cues{ -1, 20.0, -1, 10.0, -1, -1, -1, -1 };
    EXPECT_DOUBLE_EQ (*callTarget (cues, 20.3, -1), 10.0); // 20 s is not before 19.8 s
    EXPECT_DOUBLE_EQ (*callTarget (cues, 9.97, 1), 20.0);  // 10 s is not after 10.02 s
    EXPECT_DOUBLE_EQ (*callTarget (cues, 25.0, -1), 20.0);
    EXPECT_FALSE (callTarget (cues, 10.4, -1).has_value());
    EXPECT_FALSE (callTarget (cues, 20.0, 1).has_value());
    cues.fill (-1.0);
    EXPECT_FALSE (callTarget (cues, 5.0, 1).has_value());
}

// Mode 0 has blank labels; jump pad 4 moves -4 beats and loop pad 7 spans 32.
TEST (DeckMath, PadTablesAndStemSolo)
{
    EXPECT_EQ (padLabels (1)[4], "SOLO V");
    EXPECT_EQ (padLabels (2)[7], "+8");
    EXPECT_EQ (padLabels (3)[0], "S1");
    EXPECT_EQ (padLabels (4)[0], "1/4");
    EXPECT_EQ (padLabels (0)[0], "");
    EXPECT_DOUBLE_EQ (jumpPadBeats (4), -4.0);
    EXPECT_DOUBLE_EQ (loopPadBeats (7), 32.0);

    // Soloing a stem from all-on isolates it, soloing it again restores all, and soloing another
    // moves the solo; toggling sends full gain to 0 and any lower gain, such as 0.5, to full.
    const std::array<float, 4> all{ 1, 1, 1, 1 };
    const auto solo = soloGains (all, 0);
    EXPECT_EQ (solo, (std::array<float, 4>{ 1, 0, 0, 0 }));
    EXPECT_EQ (soloGains (solo, 0), all);
    EXPECT_EQ (soloGains (solo, 2), (std::array<float, 4>{ 0, 0, 1, 0 }));
    EXPECT_FLOAT_EQ (toggledGain (1.0f), 0.0f);
    EXPECT_FLOAT_EQ (toggledGain (0.5f), 1.0f);
}

// Record speed is rpm / 60 turns a second, with 33 taken as 33⅓ (100 / 180). Half a turn in 1 ms
// gives exactly 6 at both speeds, so the scratch rate is held at ±6.
TEST (DeckMath, PlatterScratchAndNudgeSpeeds)
{
    const double pi = juce::MathConstants<double>::pi;
    for (int rpm : { 33, 45 })
    {
        const double rps = platterRps (rpm);
        // A tenth of a turn in a tenth of a turn's time at record speed is normal speed.
        const double dtMs = 0.1 / rps * 1000.0;
        EXPECT_NEAR (scratchRate (platterSpeed (0.2 * pi, dtMs), rps), 1.0, 1e-9) << rpm;
        EXPECT_DOUBLE_EQ (scratchRate (platterSpeed (pi, 1.0), rps), 6.0);
        EXPECT_DOUBLE_EQ (scratchRate (platterSpeed (-pi, 1.0), rps), -6.0);
    }
    EXPECT_DOUBLE_EQ (platterRps (45), 0.75);
    EXPECT_DOUBLE_EQ (platterRps (33), 100.0 / 180.0);
    // The bend is 0.08 per unit, held to ±0.3: 3.75 × 0.08 = 0.3.
    EXPECT_NEAR (nudgeBend (3.75), 0.3, 1e-12);
    EXPECT_DOUBLE_EQ (nudgeBend (10.0), 0.3);
    EXPECT_DOUBLE_EQ (nudgeBend (-10.0), -0.3);
    EXPECT_DOUBLE_EQ (nudgeBend (1.0), 0.08);
    // A time step below 1 ms counts as 1 ms.
    EXPECT_DOUBLE_EQ (platterSpeed (0.01, 0.0), platterSpeed (0.01, 1.0));

    // Angles: twelve o'clock 0, three o'clock pi/2; crossing twelve o'clock stays continuous.
    EXPECT_NEAR (platterAngle (50, 0, 100, 100), 0.0, 1e-12);
    EXPECT_NEAR (platterAngle (100, 50, 100, 100), pi / 2, 1e-12);
    // Just left and just right of twelve o'clock lie near 2π and near 0; wrapAngle folds their
    // difference into a small step, the same after an extra -2π, and negated when reversed.
    const double before = platterAngle (49, 0, 100, 100), after = platterAngle (51, 0, 100, 100);
    EXPECT_GT (wrapAngle (after - before), 0.0);
    EXPECT_LT (wrapAngle (after - before), 0.1);
    EXPECT_NEAR (wrapAngle (-before + after - 2 * pi), after - before, 1e-12);
    EXPECT_NEAR (wrapAngle (before - after), -(after - before), 1e-12);
}

TEST (DeckMath, GrabOnTheOuterRingOfAPlayingDeckNudges)
{
    struct Case
    {
        bool playing;
        double distance;
        bool nudges;
    };
    // With these ring sizes a grab at 41 nudges and one at 40 does not; a stopped deck does not
    // nudge even on the ring.
    const Case cases[] = { { true, 41, true }, { true, 40, false }, { false, 45, false }, { true, 10, false } };
    for (const auto& c : cases)
        EXPECT_EQ (grabNudges (c.playing, c.distance, 100, 120), c.nudges) << c.playing << " " << c.distance;
}

TEST (DeckMath, OverviewTimeAxis)
{
    // The time is x / width × length, held to 0..length: 50 / 200 × 180 = 45 s, -30 gives 0 and
    // 900 gives 180 s.
    EXPECT_DOUBLE_EQ (*overviewTime (200, 200, 180), 180.0);
    EXPECT_DOUBLE_EQ (*overviewTime (50, 200, 180), 45.0);
    EXPECT_DOUBLE_EQ (*overviewTime (-30, 200, 180), 0.0);
    EXPECT_DOUBLE_EQ (*overviewTime (900, 200, 180), 180.0);
    // No width or no length: no time axis rather than a division by zero.
    EXPECT_FALSE (overviewTime (10, 0, 180).has_value());
    EXPECT_FALSE (overviewTime (10, 200, 0).has_value());
    EXPECT_FALSE (overviewTime (std::nan (""), 200, 180).has_value());
}

TEST (DeckMath, LabelsAndColours)
{
    // Pitch shows a sign and one decimal; key -1 shows as "--"; a key shift is appended with its
    // sign and stops at ±12.
    EXPECT_EQ (pitchPercent (0.0), "+0.0%");
    EXPECT_EQ (pitchPercent (-0.035), "-3.5%");
    EXPECT_EQ (pitchPercent (0.16), "+16.0%");
    EXPECT_EQ (keyLabel (21, 0), "8A"); // A minor
    EXPECT_EQ (keyLabel (21, 2), "8A +2");
    EXPECT_EQ (keyLabel (21, -1), "8A -1");
    EXPECT_EQ (keyLabel (-1, 0), "--");
    EXPECT_EQ (keyShiftUp (12), 12);
    EXPECT_EQ (keyShiftUp (3), 4);
    EXPECT_EQ (keyShiftDown (-12), -12);
    EXPECT_EQ (keyShiftDown (0), -1);
    EXPECT_EQ (cueMarkerColour (0xffffff), juce::Colours::white);
    // Other colours are made opaque and lifted about a fifth of the way toward white: red goes
    // from 0 to 51 and blue from 204 to 214.
    const auto c = cueMarkerColour (0x0000cc);
    EXPECT_EQ (c.getAlpha(), 255);
    EXPECT_NEAR (c.getRed(), 51, 1);
    EXPECT_NEAR (c.getBlue(), 214, 1);
}

TEST (DeckMath, DragPayloadsAreCheckedBeforeUse)
{
    EXPECT_EQ (deckPayload (1, "/music/a.mp3"), "deck:1\n/music/a.mp3");
    struct DeckCase
    {
        const char* text;
        int deck;
    };
    // Only a deck number 0..3 right after the prefix counts; 4, 9, a missing, non-digit or
    // negative number, or another prefix gives -1.
    const DeckCase decks[] = { { "deck:1\n/music/a.mp3", 1 },
                               { "deck:0", 0 },
                               { "deck:3\n", 3 },
                               { "deck:4\n/x", -1 },
                               { "deck:9", -1 },
                               { "deck:", -1 },
                               { "deck:x", -1 },
                               { "deck:-1", -1 },
                               { "file:/x", -1 },
                               { "", -1 } };
    for (const auto& c : decks)
        EXPECT_EQ (payloadDeck (c.text), c.deck) << c.text;

    struct FileCase
    {
        const char* text;
        const char* path;
    };
    const FileCase files[] = { { "file:/music/a.mp3\n/music/b.mp3\n/music/c.mp3", "/music/a.mp3" },
                               { "file:/music/only.flac", "/music/only.flac" },
                               { "file:file:///music/two%0Alines.mp3\n/music/b.mp3", "/music/two\nlines.mp3" },
                               { "file:file://music/relative.mp3", "" },
                               { "file:", "" },
                               { "file:\n/music/a.mp3", "" },
                               { "file:music/a.mp3", "" },
                               { "file:~/a.mp3", "" },
                               { "deck:1\n/music/a.mp3", "" },
                               { "/music/a.mp3", "" } };
    for (const auto& c : files)
        EXPECT_EQ (payloadFile (c.text).getFullPathName(), c.path) << c.text;
    EXPECT_FALSE (loadablePath (""));
    EXPECT_FALSE (loadablePath ("a.mp3"));
    EXPECT_TRUE (loadablePath ("/a.mp3"));
}
