// Controller functions and performance pads: every controller route (learned map,
// profiles, built-in maps) ends in runFunction or padPressed. Message thread.
#include "app/MainComponent.h"
#include "foundation/Prefs.h"

#include <cmath>

namespace
{
// Beats per pad in beat-jump mode.
constexpr double padJump[8] = { -1.0, 1.0, -2.0, 2.0, -4.0, 4.0, -8.0, 8.0 };
// Loop length in beats per pad in loop mode.
constexpr double padLoop[8] = { 0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0, 32.0 };
} // namespace

// The slot is read before and after, so the deck state is saved, and true returned, only when the
// press set, moved or erased a cue; a press that leaves the slot's value unchanged writes nothing.
bool MainComponent::hotCuePress (int deck, int slot, bool erase)
{
    if (deck < 0 || deck > 3 || slot < 0 || slot > 7)
        return false;
    auto& d = engine.decks[deck];
    const double before = d.hotCues[slot].load();
    if (erase)
        d.deleteHotCue (slot);
    else
        d.hotCue (slot);
    const bool changed = d.hotCues[slot].load() != before;
    if (changed)
        saveDeckState (deck, true, false);
    return changed;
}

// fxTarget 0 runs only the deck-A id, 1 only the deck-B id (base + 100), and any other value, such
// as -1, runs both.
void MainComponent::forFxTarget (int base)
{
    if (fxTarget != 1)
        runFunction (base, true, -1.0, 0);
    if (fxTarget != 0)
        runFunction (base + 100, true, -1.0, 0);
}

// The onRunFunction hook sees every call first. Ids of 1000 and above are global; below that an id
// is deck × 100 + function, so 163 is deck B (index 1), function 63, its HI EQ.
void MainComponent::runFunction (int id, bool pressed, double value, int rel)
{
    if (onRunFunction)
        onRunFunction (id, pressed, value, rel);

    const auto* row = midimap::find (id);
    const bool continuous = row != nullptr && row->kind == 1;
    auto& p = prefs();

    if (id >= 1000)
    {
        // A continuous function ignores a negative value, which note events pass; a button
        // function acts on press only.
        if (continuous ? value < 0.0 : ! pressed)
            return;
        if (id >= 1000 && id <= 1007)
            engine.sampler.pads[(size_t) (id - 1000)].trigger.store (true);
        else if (id == 1010)
            toggleAutomix();
        else if (id == 1011)
            toggleRecording();
        else if (id == 1012)
            openBigScreen();
        else if (id == 1013)
            library.midiBrowse (-1);
        else if (id == 1014)
            library.midiBrowse (1);
        else if (id == 1015)
        {
            if (library.onToggleSampler)
                library.onToggleSampler();
        }
        else if (id >= 1060 && id <= 1063)
            mixer.midiMasterKnob (id - 1060, value);
        else if (id == 1064)
            engine.micGainDb.store ((float) (value * 52.0 - 40.0));
        else if (id == 1065 && rel != 0)
            library.midiBrowse (rel < 64 ? rel : rel - 128);
        return;
    }

    // The clamp sends any id of 400 to 999 to deck D.
    const int d = juce::jlimit (0, 3, id / 100);
    const int f = id % 100;
    // A button release is ignored except for CUE (2) and SHIFT (27), which act on release as well.
    if (continuous ? value < 0.0 : (! pressed && f != 2 && f != 27))
        return;

    auto& deck = engine.decks[d];
    auto& panel = deckPanels[d];
    // Decks A and C share the left mixer strip, B and D the right.
    const int s = d & 1;
    switch (f)
    {
        case 1:
            // SHIFT with PLAY returns to the cue point and stops instead of toggling play.
            if (midiShift[d])
            {
                deck.seekTo.store (juce::jmax (deck.cuePoint, 0.0));
                deck.setPlaying (false);
            }
            else
                deck.togglePlay();
            return;
        case 2:
            if (pressed)
                deck.cueDown();
            else if (deck.cuePreview)
            {
                deck.cuePreview = false;
                deck.setPlaying (false);
                deck.seekTo.store (juce::jmax (deck.cuePoint, 0.0));
            }
            return;
        case 3: syncDeck (d); return;
        case 4: deck.loopInHere(); return;
        case 5: deck.loopOutHere(); return;
        case 6:
            // Acts only on a valid loop, in before out; switching it on jumps to the loop start.
            if (deck.loopIn.load() < deck.loopOut.load())
            {
                if (deck.loopActive.load())
                    deck.loopActive.store (false);
                else
                {
                    deck.loopActive.store (true);
                    deck.seekTo.store (juce::jmax (deck.loopIn.load(), 0.0));
                }
            }
            return;
        case 7: deck.autoLoop (4.0); return;
        case 8: deck.scaleLoop (0.5); return;
        case 9: deck.scaleLoop (2.0); return;
        case 10: panel.jumpBackButton.triggerClick(); return;
        case 11: panel.jumpForwardButton.triggerClick(); return;
        case 12: deck.keyLock.store (! deck.keyLock.load()); return;
        case 13:
            if (panel.onKeySync)
                panel.onKeySync();
            return;
        case 14: deck.slip.store (! deck.slip.load()); return;
        case 15: deck.reverse.store (! deck.reverse.load()); return;
        case 16: deck.censor.store (! deck.censor.load()); return;
        case 17:
        case 18:
        case 19:
        case 20:
            if (f - 17 < panel.stemButtons.size())
                panel.stemButtons[f - 17]->triggerClick();
            return;
        case 21: mixer.midiPhonesCue (d); return;
        case 22: mixer.strips[s].fx.triggerClick(); return;
        case 23: mixer.midiFxNext (d, 0); return;
        case 24: mixer.midiFxBeats (d, -1); return;
        case 25: mixer.midiFxBeats (d, 1); return;
        case 26: loadSelectedOn (d); return;
        case 27: midiShift[d] = pressed; return;
        case 60:
        {
            // Without inversion the value is flipped: a controller value of 0.25 puts the slider
            // at 0.75 of its length.
            const double x = juce::jlimit (0.0, 1.0, p.midiTempoInvert ? value : 1.0 - value);
            panel.pitchSlider.setValue (panel.pitchSlider.proportionOfLengthToValue (x), juce::sendNotificationSync);
            return;
        }
        default: break;
    }

    // Functions 40 to 47 are hot-cue slots 0 to 7; held SHIFT erases instead of setting.
    if (f >= 40 && f <= 47)
    {
        if (p.hotCuesEnabled)
            hotCuePress (d, f - 40, midiShift[d]);
        return;
    }
    // Functions 61 to 67 are strip controls. When the strip shows this deck the slider moves and
    // its listener updates the engine; otherwise only the engine field is written, so the strip
    // keeps showing its own deck.
    if (f >= 61 && f <= 67)
    {
        auto& strip = mixer.strips[s];
        auto& ch = engine.channels[d];
        juce::Slider* sliders[] = { &strip.fxAmount, &strip.trim, &strip.hi, &strip.mid, &strip.low, &strip.filter, &strip.fader };
        std::atomic<float>* fields[] = { &ch.fxAmount, &ch.trimDb, &ch.hi, &ch.mid, &ch.low, &ch.filter, &ch.fader };
        auto& slider = *sliders[f - 61];
        const double v = slider.proportionOfLengthToValue (juce::jmin (value, 1.0));
        if (mixer.stripDeck[s] == d)
            slider.setValue (v, juce::sendNotificationSync);
        else
            fields[f - 61]->store ((float) v);
    }
}

// The mode is stored even when it or the pad is out of range, and the onPadPressed hook sees every
// call.
void MainComponent::padPressed (int deck, int mode, int pad, bool pressed, bool shift)
{
    if (onPadPressed)
        onPadPressed (deck, mode, pad, pressed, shift);
    if (deck < 0 || deck > 3)
        return;
    padMode[deck] = mode;
    if (mode < 0 || mode > 7 || pad < 0 || pad > 7)
        return;
    auto& d = engine.decks[deck];
    auto& p = prefs();

    if (mode == 5)
    {
        // Set at once, not through a posted click: a quick tap brings press and release in
        // one drain of the MIDI queue.
        auto& strip = mixer.strips[deck & 1];
        // Pad n picks the strip's effect with id n + 1; the effect follows press and release.
        if (pressed && pad < strip.fxList.getNumItems())
            strip.fxList.setSelectedId (pad + 1, juce::sendNotificationSync);
        mixer.midiFxSet (deck & 1, pressed);
        return;
    }
    if (! pressed)
        return;

    switch (mode)
    {
        case 0:
            if (p.hotCuesEnabled)
                hotCuePress (deck, pad, shift);
            break;
        case 1:
            if (pad < 4)
            {
                auto& panel = deckPanels[deck & 3];
                if (pad < panel.stemButtons.size())
                    panel.stemButtons[pad]->triggerClick();
            }
            else
            {
                // Solo toggle: if pad k's stem is the only one above 0.5, all stems return to 1;
                // otherwise only k stays at 1. From 1,1,1,1, pad 5 gives 0,1,0,0, and pressing it
                // again gives 1,1,1,1.
                const int k = pad - 4;
                bool solo = d.stemGains[k].load() > 0.5f;
                for (int i = 0; i < 4; ++i)
                    if (i != k && d.stemGains[i].load() > 0.5f)
                        solo = false;
                for (int i = 0; i < 4; ++i)
                    d.stemGains[i].store (solo || i == k ? 1.0f : 0.0f);
            }
            break;
        // SHIFT multiplies the jump by four: pad 7 jumps 8 beats, 32 with SHIFT.
        case 2: d.beatJump (shift ? padJump[pad] * 4.0 : padJump[pad]); break;
        case 3:
            if (shift)
                engine.sampler.pads[(size_t) pad].stop.store (true);
            else
                engine.sampler.pads[(size_t) pad].trigger.store (true);
            break;
        case 4:
        {
            // Pads 0 to 7 give key shifts -3 to +4; with hot cue 1 set, playback restarts from it.
            d.keyShift.store (pad - 3);
            const double cue = d.hotCues[0].load();
            if (cue >= 0.0)
            {
                d.seekTo.store (cue);
                if (std::atomic_load (&d.track) != nullptr)
                    d.setPlaying (true);
            }
            break;
        }
        case 6:
        {
            const double length = padLoop[pad];
            // Pressing the pad of the active loop's length ends the loop; any other pad sets a new
            // loop of its length, such as 1 beat for pad 2.
            if (! d.loopActive.load() || std::abs (d.loopBeats - length) >= 1e-6)
                d.autoLoop (length);
            else if (d.loopIn.load() < d.loopOut.load())
                d.loopActive.store (false);
            break;
        }
        // The pad's stored key shift, held within one octave either way.
        case 7: d.keyShift.store (juce::jlimit (-12, 12, padKeyShift[pad])); break;
        default: break;
    }
}
