// The built-in handlers of the controller families with a layout of their own: REV7,
// FLX10 (its extra deck notes), FLX6 (its effect section) and RX2. REV7 and FLX10 say
// whether they took an event, so the generic map can run for the rest; FLX6 effect events
// and every RX2 event end here. Each table reads row by row: a MIDI number, what it does,
// and its argument (a base function id, an effect, a strip action). Message thread.
#include "app/MainComponent.h"
#include "foundation/Prefs.h"

namespace
{
/** What a deck-note row does. */
enum class Act
{
    fn,        // runFunction (arg + 100 x deck) on press
    fnBoth,    // the same on press and on release, passing pressed
    censor,    // the deck plays backwards exactly while the note is held
    taken,     // taken, no action
    keyUp,     // key shift one semitone up
    keyDown,   // key shift one semitone down
    bend,      // the deck's bend = arg / 100 while held, 0 at release
    pitchZero, // the deck's tempo offset back to 0 (press)
    stopAtCue, // seek to the cue point and stop (press)
    reloop,    // the loop on or off (press)
};

struct Row
{
    int number;
    Act act;
    int arg;
};

template <size_t N> const Row* findRow (const Row (&table)[N], int number)
{
    for (const auto& r : table)
        if (r.number == number)
            return &r;
    return nullptr;
}

// clang-format off
// REV7 deck channels, notes.
const Row rev7DeckNotes[] = {
    { 11, Act::fn, 1 },      // PLAY
    { 16, Act::taken, 0 },
    { 17, Act::taken, 0 },
    { 18, Act::fn, 8 },      // LOOP 1/2
    { 19, Act::fn, 9 },      // LOOP x2
    { 20, Act::fn, 7 },      // LOOP 4
    { 35, Act::fn, 7 },      // LOOP 4
    { 21, Act::censor, 0 },  // CENSOR, sounding while held
    { 26, Act::fn, 12 },     // KEY LOCK
    { 28, Act::keyUp, 0 },
    { 31, Act::keyDown, 0 },
    { 57, Act::bend, -4 },   // -0.04 while held
    { 58, Act::bend, 4 },    // +0.04 while held
    { 64, Act::fn, 14 },     // SLIP
    { 69, Act::pitchZero, 0 },
    { 71, Act::stopAtCue, 0 },
    { 80, Act::reloop, 0 },
};

// REV7 channel 6: the effect picks of notes 0 to 5 (note 5 picks nothing).
const char* const rev7EffectIds[] = { "echo", "backspin", "flanger", "reverb", "braker", "" };

// FLX10 deck channels, notes.
const Row flx10DeckNotes[] = {
    { 13, Act::fn, 20 },     // STEM drums
    { 14, Act::fn, 17 },     // STEM vocal
    { 15, Act::fn, 18 },     // STEM melody
    { 21, Act::censor, 0 },  // CENSOR, sounding while held
    { 26, Act::taken, 0 },
    { 65, Act::pitchZero, 0 },
    { 94, Act::fn, 10 },     // BEAT JUMP <
    { 95, Act::fn, 11 },     // BEAT JUMP >
};

// RX2 deck channels, notes.
const Row rx2DeckNotes[] = {
    { 0, Act::fn, 1 },      // PLAY
    { 1, Act::fnBoth, 2 },  // CUE
    { 6, Act::fn, 4 },      // LOOP IN
    { 7, Act::fn, 5 },      // LOOP OUT
    { 8, Act::fn, 6 },      // RELOOP
    { 11, Act::fn, 11 },    // BEAT JUMP >
    { 12, Act::fn, 10 },    // BEAT JUMP <
    { 17, Act::fn, 12 },    // KEY LOCK
    { 31, Act::fn, 3 },     // SYNC
    { 33, Act::fn, 15 },    // REVERSE
    { 44, Act::fn, 14 },    // SLIP
    { 69, Act::fn, 7 },     // LOOP 4
    { 81, Act::fn, 26 },    // load
};

/** What an effect-section row does to the strips its target names. */
enum class Fx
{
    fn,          // runFunction (arg) with pressed true and the value
    master,      // MixerPanel::midiMasterKnob (arg, value)
    target,      // the effect target = arg (when the value is not 0)
    phonesCue,   // headphone cue of deck arg toggles (when the value is not 0)
    depth,       // effect depth of the target strips
    pick,        // effect pick of effectIds[arg] on the target strips (when the value is not 0)
    click,       // FX button of the target strips clicked (when the value is not 0)
    beatsDown,   // beat length down on the target strips (when the value is not 0)
    beatsUp,     // beat length up on the target strips (when the value is not 0)
    nextEffect,  // next effect on the target strips
};

struct FxRow
{
    int number;
    Fx act;
    int arg;
};

template <size_t N>
const FxRow* findFx (const FxRow (&table)[N], int number)
{
    for (const auto& r : table)
        if (r.number == number)
            return &r;
    return nullptr;
}

// RX2 channel 4, controllers: the mixer and the effect section.
const FxRow rx2Mixer[] = {
    { 1, Fx::fn, 62 },   { 12, Fx::fn, 62 },    // TRIM A
    { 2, Fx::fn, 63 },   { 14, Fx::fn, 63 },    // EQ HI A
    { 3, Fx::fn, 64 },   { 15, Fx::fn, 64 },    // EQ MID A
    { 4, Fx::fn, 65 },   { 21, Fx::fn, 65 },    // EQ LOW A
    { 5, Fx::fn, 66 },   { 22, Fx::fn, 66 },    // FILTER A
    { 17, Fx::fn, 67 },  { 19, Fx::fn, 67 },    // FADER A
    { 6, Fx::fn, 162 },  { 80, Fx::fn, 162 },   // TRIM B
    { 7, Fx::fn, 163 },  { 81, Fx::fn, 163 },   // EQ HI B
    { 8, Fx::fn, 164 },  { 92, Fx::fn, 164 },   // EQ MID B: 92, not 82, is what the unit sends
    { 9, Fx::fn, 165 },  { 82, Fx::fn, 165 },   // EQ LOW B
    { 10, Fx::fn, 166 }, { 83, Fx::fn, 166 },   // FILTER B
    { 18, Fx::fn, 167 }, { 20, Fx::fn, 167 },   // FADER B
    { 11, Fx::master, 0 },                      // CROSSFADER
    { 24, Fx::master, 1 },                      // MASTER
    { 27, Fx::master, 2 },                      // PHONES MIX
    { 26, Fx::master, 3 },                      // PHONES LEVEL
    { 34, Fx::target, 0 },  { 39, Fx::target, 0 },
    { 35, Fx::target, 1 },  { 40, Fx::target, 1 },
    { 36, Fx::target, -1 }, { 38, Fx::target, -1 }, { 41, Fx::target, -1 },
    { 70, Fx::phonesCue, 0 }, { 72, Fx::phonesCue, 0 },
    { 71, Fx::phonesCue, 1 }, { 73, Fx::phonesCue, 1 },
    { 91, Fx::depth, 0 },
    { 42, Fx::pick, 0 }, { 43, Fx::pick, 1 }, { 46, Fx::pick, 2 }, { 50, Fx::pick, 3 },
    { 53, Fx::pick, 4 }, { 54, Fx::pick, 5 }, { 55, Fx::pick, 6 }, { 59, Fx::pick, 7 },
    { 64, Fx::click, 0 },
    { 76, Fx::beatsDown, 0 },
    { 77, Fx::beatsUp, 0 },
};

// The effect ids of the RX2 picks, by the row's argument.
const char* const rx2EffectIds[] = { "delay", "lfofilter", "repeater", "flanger", "transform", "reverb", "echo", "phaser" };

// FLX6 channels 4 and 5, notes on press and controllers.
const FxRow flx6Notes[] = {
    { 28, Fx::target, 0 }, { 29, Fx::target, 1 }, { 30, Fx::target, 0 }, { 31, Fx::target, 1 },
    { 20, Fx::target, -1 },
    { 71, Fx::click, 0 },  { 72, Fx::click, 0 },  { 73, Fx::click, 0 },
    { 6, Fx::beatsDown, 0 },
    { 7, Fx::beatsUp, 0 },
    { 112, Fx::nextEffect, 0 }, { 113, Fx::nextEffect, 0 }, { 114, Fx::nextEffect, 0 },
};
const FxRow flx6Controllers[] = {
    { 2, Fx::depth, 0 },
    { 4, Fx::depth, 0 },
    { 6, Fx::depth, 0 },
};

// clang-format on

/** Runs an action on the strips a target names: the left for -1 and 0, then the right for -1 and 1. */
template <typename Action> void onTargetStrips (int target, Action&& action)
{
    if (target == -1 || target == 0)
        action (0);
    if (target == -1 || target == 1)
        action (1);
}

/** One deck-note row on a deck; true: the note is taken. */
bool deckNote (MainComponent& m, const Row& r, int deck, bool pressed)
{
    auto& d = m.engine.decks[deck];
    if (r.act == Act::fnBoth)
    {
        m.runFunction (r.arg + 100 * deck, pressed, -1.0, 0);
        return true;
    }
    if (r.act == Act::censor)
    {
        // The flag follows the note, as the panel's CENSOR button does: the function table's
        // CENSOR toggles on press only, so a release would leave the track running backwards.
        d.censor.store (pressed);
        return true;
    }
    if (r.act == Act::bend)
    {
        // Held until release: the jog engine writes the bend only while a platter moves.
        d.bend.store (pressed ? r.arg / 100.0 : 0.0);
        return true;
    }
    if (!pressed)
        return true; // a press-only row's release is taken without action
    switch (r.act)
    {
    case Act::fn:
        m.runFunction (r.arg + 100 * deck, true, -1.0, 0);
        break;
    case Act::keyUp:
        d.keyShift.store (juce::jmin (juce::jmax (d.keyShift.load(), -13), 11) + 1);
        break;
    case Act::keyDown:
        d.keyShift.store (juce::jmin (juce::jmax (d.keyShift.load(), -11), 13) - 1);
        break;
    case Act::pitchZero:
        d.pitch.store (0.0);
        break;
    case Act::stopAtCue:
        d.seekTo.store (juce::jmax (d.cuePoint, 0.0));
        d.setPlaying (false);
        break;
    case Act::reloop:
        if (d.loopIn.load() < d.loopOut.load())
        {
            if (d.loopActive.load())
                d.loopActive.store (false);
            else
            {
                d.loopActive.store (true);
                d.seekTo.store (juce::jmax (d.loopIn.load(), 0.0));
            }
        }
        break;
    case Act::taken:
    case Act::fnBoth:
    case Act::censor:
    case Act::bend:
        break;
    }
    return true;
}

/** A strip action of an effect-section row on the strips the target names. */
void stripAction (MainComponent& m, const FxRow& r, int target, double value)
{
    auto& mixer = m.mixer;
    onTargetStrips (target,
                    [&] (int i)
                    {
                        if (r.act == Fx::click)
                            mixer.strips[i].fx.triggerClick();
                        else if (r.act == Fx::beatsDown || r.act == Fx::beatsUp)
                            mixer.midiFxBeats (i, r.act == Fx::beatsDown ? -1 : 1);
                        else if (r.act == Fx::nextEffect)
                            mixer.midiFxNext (i, 0);
                        else if (r.act == Fx::depth)
                            mixer.midiKnob (i, 0, value);
                        else if (r.act == Fx::pick)
                            mixer.midiFxPick (i, rx2EffectIds[r.arg]);
                    });
}
} // namespace

bool MainComponent::handleRev7 (const MidiController::Event& e, int channel, int deck, bool isNote, bool pressed, int ccNumber,
                                double value)
{
    if (deck >= 2)
        return true; // decks C and D have no REV7 layout: taken and ignored
    if (deck >= 0)
    {
        if (!isNote)
            return false;
        const auto* r = findRow (rev7DeckNotes, e.data1);
        return r != nullptr && deckNote (*this, *r, deck, pressed);
    }

    if (channel == 6)
    {
        if (!isNote)
        {
            if (ccNumber != 10)
                return false;
            mixer.midiKnob (0, 0, value);
            mixer.midiKnob (1, 0, value);
            return true;
        }
        const int note = e.data1;
        if (note == 63)
        {
            for (auto& s : midiShift)
                s = pressed;
            return true;
        }
        if (note > 7)
            return false;
        if (!pressed)
            return true;
        if (note <= 5)
        {
            if (*rev7EffectIds[note] != 0)
            {
                mixer.midiFxPick (0, rev7EffectIds[note]);
                mixer.midiFxPick (1, rev7EffectIds[note]);
            }
        }
        else
        {
            const int delta = note == 6 ? -1 : 1;
            mixer.midiFxBeats (0, delta);
            mixer.midiFxBeats (1, delta);
        }
        return true;
    }

    if (channel == 7 || channel == 9)
    {
        // Hot-cue pads; the upper eight delete, as SHIFT does on the lower eight.
        const int padDeck = channel == 7 ? 0 : 1;
        const int n = e.data1;
        if (isNote && pressed && prefs().hotCuesEnabled && n < 16)
            hotCuePress (padDeck, n & 7, n >= 8 || midiShift[padDeck]);
        return true;
    }

    if (channel == 4 || channel == 5)
    {
        const int unit = channel - 4;
        if (isNote)
        {
            if (e.data1 == 80)
                mixer.midiFxSet (unit, pressed);
            else if (pressed && (e.data1 == 6 || e.data1 == 7))
                mixer.midiFxBeats (unit, e.data1 == 6 ? -1 : 1);
        }
        else if (ccNumber == 2 || ccNumber == 4 || ccNumber == 6)
            mixer.midiKnob (unit, 0, value);
        return true;
    }
    return false;
}

bool MainComponent::handleFlx10 (int note, int deck, bool pressed)
{
    if (deck < 0 || deck > 3)
        return false;
    const auto* r = findRow (flx10DeckNotes, note);
    return r != nullptr && deckNote (*this, *r, deck, pressed);
}

void MainComponent::handleFlx6Fx (int number, int channel, bool isNote, bool pressed, int ccNumber, double value)
{
    if (channel < 0 || channel > 5)
        return;
    int& target = flxFxTarget[channel];
    if (isNote)
    {
        const auto* r = findFx (flx6Notes, number);
        if (r == nullptr || !pressed)
            return;
        if (r->act == Fx::target)
            target = r->arg;
        else
            stripAction (*this, *r, target, -1.0);
        return;
    }
    if (findFx (flx6Controllers, ccNumber) != nullptr)
    {
        // The FX DEPTH function of each target strip's own deck.
        const double v = juce::jlimit (0.0, 1.0, value);
        onTargetStrips (target, [this, v] (int i) { runFunction (61 + 100 * i, true, v, 0); });
    }
}

void MainComponent::handleXdjRx2 (const MidiController::Event& e, int channel, int deck, bool isNote, bool pressed, int ccNumber,
                                  double value)
{
    // The browse encoder comes first, whatever else channel 0 does.
    if (channel == 0 && !isNote && e.data1 == 79)
    {
        library.midiBrowse (e.data2 < 64 ? e.data2 : e.data2 - 128);
        return;
    }

    if (deck >= 0)
    {
        if (isNote)
        {
            if (const auto* r = findRow (rx2DeckNotes, e.data1))
                deckNote (*this, *r, deck, pressed);
        }
        else if (ccNumber == 0)
            runFunction (60 + 100 * deck, true, value, 0); // TEMPO, 14 bits with 32
        return;
    }

    if (channel >= 5 && channel <= 8)
    {
        const int padDeck = (channel == 5 || channel == 7) ? 0 : 1;
        const int n = e.data1;
        if (isNote && pressed && prefs().hotCuesEnabled && n < 16)
            hotCuePress (padDeck, n & 7, n >= 8);
        return;
    }

    if (channel != 4 || isNote)
        return;
    const auto* r = findFx (rx2Mixer, ccNumber);
    if (r == nullptr)
        return;
    const bool on = e.data2 != 0;
    switch (r->act)
    {
    case Fx::fn:
        runFunction (r->arg, true, value, 0);
        break;
    case Fx::master:
        if (value >= 0.0)
            mixer.midiMasterKnob (r->arg, value);
        break;
    case Fx::target:
        if (on)
            fxTarget = r->arg;
        break;
    case Fx::phonesCue:
        if (on)
            mixer.midiPhonesCue (r->arg);
        break;
    case Fx::depth:
        stripAction (*this, *r, fxTarget, value);
        break;
    case Fx::pick:
    case Fx::click:
    case Fx::beatsDown:
    case Fx::beatsUp:
        if (on)
            stripAction (*this, *r, fxTarget, value);
        break;
    case Fx::nextEffect:
        break;
    }
}
