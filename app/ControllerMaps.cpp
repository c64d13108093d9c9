// The built-in controller maps: the generic map (DDJ-GRV6 and every port without a
// layout of its own, and the fallback of the other families) and the REV5 map. Each
// table reads row by row: a MIDI number, what it does, and its argument.
#include "app/MainComponent.h"
#include "foundation/Prefs.h"
#include "foundation/Texts.h"


namespace
{
/** What a row does. */
enum class Act
{
    fn,          // runFunction (arg + 100 x deck) on press
    fnBoth,      // the same on press and on release, passing pressed
    censor,      // the deck plays backwards exactly while the note is held
    padMode,     // the deck's controller pad mode = arg
    quantize,    // toggles the quantize preference
    shift,       // the deck's SHIFT = pressed, on press and release
    stopAtCue,   // seek to the cue point and stop
    stopAtStart, // stop and seek to 0
    keyDown,     // key shift one semitone down
    keyUp,       // key shift one semitone up
    target,      // effect target = arg
    pick,        // effect pick of effectIds[arg]
    forTarget,   // forFxTarget (arg)
    toSongs,     // browsing focus back on the track table
    back,        // browsing focus toggles between sidebar and table
    masterFull,  // headphone cue/master mix fully to master
    load,        // loads the selected track, arg the deck in two-deck mode (-1: note & 1)
};

struct Row
{
    int number;
    Act act;
    int arg;
};

template <size_t N>
const Row* findRow (const Row (&table)[N], int number)
{
    for (const auto& r : table)
        if (r.number == number)
            return &r;
    return nullptr;
}

// Deck channels 0 to 3, notes.
const Row genericDeckNotes[] = {
    { 0, Act::fn, 17 },            // STEM vocal
    { 1, Act::fn, 18 },            // STEM melody
    { 2, Act::fn, 19 },            // STEM bass
    { 3, Act::fn, 20 },            // STEM drums
    { 11, Act::fn, 1 },            // PLAY
    { 12, Act::fnBoth, 2 },        // CUE
    { 16, Act::fn, 4 },            // LOOP IN
    { 17, Act::fn, 5 },            // LOOP OUT
    { 20, Act::fn, 7 },            // LOOP 4
    { 26, Act::fn, 12 },           // KEY LOCK
    { 27, Act::padMode, 0 },       // hot cue
    { 30, Act::padMode, 1 },       // stems
    { 32, Act::padMode, 2 },       // beat jump
    { 34, Act::padMode, 3 },       // sampler
    { 53, Act::quantize, 0 },
    { 63, Act::shift, 0 },
    { 64, Act::fn, 14 },           // SLIP
    { 71, Act::stopAtCue, 0 },
    { 72, Act::stopAtStart, 0 },
    { 77, Act::fn, 6 },            // RELOOP
    { 80, Act::fn, 6 },            // RELOOP
    { 81, Act::fn, 10 },           // BEAT JUMP <
    { 83, Act::fn, 11 },           // BEAT JUMP >
    { 84, Act::fn, 21 },           // CUE (phones)
    { 88, Act::fn, 3 },            // SYNC
    { 101, Act::fn, 13 },          // KEY SYNC
    { 105, Act::padMode, 4 },      // pitch play
    { 107, Act::padMode, 5 },      // beat effect
    { 109, Act::padMode, 6 },      // loop
    { 111, Act::padMode, 7 },      // key shift
};

// Deck channels, controllers (after pairing): runFunction with the value.
const Row genericDeckControllers[] = {
    { 0, Act::fn, 60 },  // TEMPO
    { 4, Act::fn, 62 },  // TRIM
    { 7, Act::fn, 63 },  // EQ HI
    { 11, Act::fn, 64 }, // EQ MID
    { 15, Act::fn, 65 }, // EQ LOW
    { 19, Act::fn, 67 }, // FADER
};

// Channel 4, the effect section, notes on press.
const Row genericFxNotes[] = {
    { 16, Act::target, 0 },     { 18, Act::target, 0 },     { 17, Act::target, 1 },     { 19, Act::target, 1 },
    { 20, Act::target, -1 },    { 22, Act::target, -1 },    { 32, Act::pick, 0 },       { 33, Act::pick, 1 },
    { 34, Act::pick, 2 },       { 35, Act::pick, 3 },       { 36, Act::pick, 4 },       { 37, Act::pick, 5 },
    { 38, Act::pick, 6 },       { 39, Act::pick, 7 },       { 40, Act::pick, 8 },       { 41, Act::pick, 9 },
    { 42, Act::pick, 10 },      { 43, Act::pick, 11 },      { 44, Act::pick, 12 },      { 45, Act::pick, 13 },
    { 71, Act::forTarget, 22 }, { 74, Act::forTarget, 24 }, { 75, Act::forTarget, 25 },
};

// The effect ids of the picks, by note - 32.
const char* const effectIds[] = {
    "delay",   "echo",      "cleanecho", "lfofilter", "phaser",    "reverb",   "flanger",
    "phaser",  "lfofilter", "transform", "pingpong",  "repeater",  "flanger",  "phaser",
};

// Channel 6, the browser and master section, notes on press.
const Row genericBrowserNotes[] = {
    { 65, Act::toSongs, 0 },  { 66, Act::toSongs, 0 }, { 103, Act::toSongs, 0 }, { 122, Act::toSongs, 0 },
    { 101, Act::back, 0 },    { 102, Act::back, 0 },   { 99, Act::masterFull, 0 },
    { 70, Act::load, 0 },     { 71, Act::load, 1 },    { 72, Act::load, 0 },      { 73, Act::load, 1 },
};

// Channel 6, controllers.
enum class Knob
{
    mic,
    master,
    filter,
    browse,
};
struct KnobRow
{
    int number;
    Knob act;
    int arg;
};
const KnobRow genericBrowserControllers[] = {
    { 5, Knob::mic, 0 },
    { 8, Knob::master, 1 },  // MASTER
    { 12, Knob::master, 2 }, // PHONES MIX
    { 13, Knob::master, 3 }, // PHONES LEVEL
    { 23, Knob::filter, 0 }, // FILTER deck A (four decks: deck 0)
    { 24, Knob::filter, 1 }, // FILTER deck B (four decks: deck 1)
    { 25, Knob::filter, 0 }, // FILTER deck A (four decks: deck 2)
    { 26, Knob::filter, 1 }, // FILTER deck B (four decks: deck 3)
    { 31, Knob::master, 0 }, // CROSSFADER
    { 64, Knob::browse, 0 },
};

// REV5 deck channels, notes; a note not listed here goes to the generic table.
const Row rev5DeckNotes[] = {
    { 1, Act::fn, 8 },       // LOOP 1/2
    { 3, Act::fn, 9 },       // LOOP x2
    { 4, Act::fn, 7 },       // LOOP 4
    { 7, Act::fn, 21 },      // CUE (phones)
    { 9, Act::fn, 12 },      // KEY LOCK
    { 10, Act::fn, 3 },      // SYNC
    { 27, Act::stopAtCue, 0 },
    { 40, Act::fn, 14 },     // SLIP
    { 41, Act::censor, 0 },  // CENSOR, sounding while held
    { 42, Act::keyDown, 0 },
    { 43, Act::keyUp, 0 },
    { 44, Act::fn, 17 },     // STEM vocal
    { 45, Act::fn, 18 },     // STEM melody
    { 46, Act::fn, 19 },     // STEM bass
    { 47, Act::fn, 20 },     // STEM drums
};

// REV5 channels 4 (deck A) and 5 (deck B), the effect units: notes on press and controllers.
const Row rev5FxNotes[] = {
    { 112, Act::fn, 22 }, // FX ON
    { 113, Act::fn, 22 },
    { 114, Act::fn, 22 },
    { 6, Act::fn, 24 },   // FX BEAT -
    { 7, Act::fn, 25 },   // FX BEAT +
};
const Row rev5FxControllers[] = {
    { 2, Act::fn, 61 }, // FX DEPTH
    { 4, Act::fn, 61 },
    { 6, Act::fn, 61 },
};
} // namespace

void MainComponent::loadSelectedOn (int deck)
{
    const auto file = library.selectedFile();
    if (file == juce::File() || ! file.existsAsFile())
        return;
    showDeck (deck);
    loadTrack (file, deck);
}

void MainComponent::genericMap (const MidiController::Event& e, int channel, int deck, bool isNote, bool pressed,
                                int ccNumber, double value)
{
    auto& p = prefs();
    if (deck >= 0)
    {
        auto& d = engine.decks[deck];
        if (! isNote)
        {
            if (const auto* r = findRow (genericDeckControllers, ccNumber))
                runFunction (r->arg + 100 * deck, true, value, 0);
            return;
        }
        const auto* r = findRow (genericDeckNotes, e.data1);
        if (r == nullptr)
            return;
        if (r->act == Act::fnBoth)
        {
            runFunction (r->arg + 100 * deck, pressed, -1.0, 0);
            return;
        }
        if (r->act == Act::shift)
        {
            midiShift[deck] = pressed;
            return;
        }
        if (! pressed)
            return;
        if (r->act == Act::fn)
            runFunction (r->arg + 100 * deck, true, -1.0, 0);
        else if (r->act == Act::padMode)
            padMode[deck] = r->arg;
        else if (r->act == Act::quantize)
        {
            p.quantize = ! p.quantize;
            if (p.onChange)
                p.onChange();
        }
        else if (r->act == Act::stopAtCue)
        {
            d.seekTo.store (juce::jmax (d.cuePoint, 0.0));
            d.setPlaying (false);
        }
        else if (r->act == Act::stopAtStart)
        {
            d.setPlaying (false);
            d.seekTo.store (0.0);
        }
        return;
    }

    if (channel == 4)
    {
        if (! isNote)
        {
            if (ccNumber == 2)
            {
                if (fxTarget != 1)
                    runFunction (61, true, value, 0);
                if (fxTarget != 0)
                    runFunction (161, true, value, 0);
            }
            return;
        }
        const auto* r = findRow (genericFxNotes, e.data1);
        if (r == nullptr || ! pressed)
            return;
        if (r->act == Act::target)
            fxTarget = r->arg;
        else if (r->act == Act::pick)
        {
            if (fxTarget <= 0)
                mixer.midiFxPick (0, effectIds[r->arg]);
            if (fxTarget == -1 || fxTarget == 1)
                mixer.midiFxPick (1, effectIds[r->arg]);
        }
        else if (r->act == Act::forTarget)
            forFxTarget (r->arg);
        return;
    }

    if (channel == 6)
    {
        if (isNote)
        {
            const auto* r = findRow (genericBrowserNotes, e.data1);
            if (r == nullptr || ! pressed)
                return;
            if (r->act == Act::toSongs)
            {
                if (library.midiFocusSidebar)
                {
                    library.midiFocusSidebar = false;
                    library.repaint();
                    toast (tr ("browseSongs"));
                }
            }
            else if (r->act == Act::back)
            {
                library.midiBack();
                toast (tr (library.midiFocusSidebar ? "browseFolders" : "browseSongs"));
            }
            else if (r->act == Act::masterFull)
                mixer.midiMasterKnob (2, 1.0);
            else if (r->act == Act::load)
                loadSelectedOn (p.fourDecks ? e.data1 - 70 : (e.data1 & 1));
            return;
        }
        const KnobRow* r = nullptr;
        for (const auto& k : genericBrowserControllers)
            if (k.number == ccNumber)
                r = &k;
        if (r == nullptr)
            return;
        switch (r->act)
        {
            case Knob::mic:
                if (value >= 0.0)
                    engine.micGainDb.store ((float) (value * 52.0 - 40.0));
                break;
            case Knob::master: mixer.midiMasterKnob (r->arg, value); break;
            case Knob::filter: runFunction (66 + 100 * (p.fourDecks ? ccNumber - 23 : r->arg), true, value, 0); break;
            case Knob::browse:
                if (e.data2 != 0)
                    library.midiBrowse (e.data2 < 64 ? e.data2 : e.data2 - 128);
                break;
        }
        return;
    }

    if (channel >= 7 && channel <= 14)
    {
        if (! isNote)
            return;
        const int padDeck = p.fourDecks ? (channel - 7) >> 1 : ((channel + 1) >> 1) & 1;
        const bool shift = (channel & 1) != 0 ? midiShift[padDeck] : true;
        padPressed (padDeck, e.data1 >> 4, e.data1 & 7, pressed, shift);
    }
}

void MainComponent::rev5Map (const MidiController::Event& e, int channel, int deck, bool isNote, bool pressed,
                             int ccNumber, double value)
{
    if (deck >= 0 && isNote)
    {
        const auto* r = findRow (rev5DeckNotes, e.data1);
        if (r == nullptr)
        {
            genericMap (e, channel, deck, isNote, pressed, ccNumber, value);
            return;
        }
        auto& d = engine.decks[deck];
        if (r->act == Act::censor)
        {
            // Follows the note like the panel's CENSOR button: the function table's CENSOR
            // toggles on press only, so its release would leave the track running backwards.
            d.censor.store (pressed);
            return;
        }
        if (! pressed)
            return;
        if (r->act == Act::fn)
            runFunction (r->arg + 100 * deck, true, -1.0, 0);
        else if (r->act == Act::stopAtCue)
        {
            d.seekTo.store (juce::jmax (d.cuePoint, 0.0));
            d.setPlaying (false);
        }
        else if (r->act == Act::keyDown)
            d.keyShift.store (juce::jmin (juce::jmax (d.keyShift.load(), -11), 13) - 1);
        else if (r->act == Act::keyUp)
            d.keyShift.store (juce::jmin (juce::jmax (d.keyShift.load(), -13), 11) + 1);
        return;
    }
    if (channel == 6 && isNote && e.data1 == 63)
    {
        for (auto& s : midiShift)
            s = pressed;
        return;
    }
    if (channel == 4 || channel == 5)
    {
        const int unit = channel - 4;
        if (isNote)
        {
            if (const auto* r = findRow (rev5FxNotes, e.data1); r != nullptr && pressed)
                runFunction (r->arg + 100 * unit, true, -1.0, 0);
        }
        else if (const auto* r = findRow (rev5FxControllers, ccNumber))
            runFunction (r->arg + 100 * unit, true, value, 0);
        return;
    }
    genericMap (e, channel, deck, isNote, pressed, ccNumber, value);
}
