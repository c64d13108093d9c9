#pragma once

#include "engine/DJEngine.h"
#include "engine/FxRegistry.h"
#include "foundation/PaintKey.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** A 16-segment level meter (3 dB per segment) that shows a getter's linear peak with a
    fall-back of 0.9 per tick. */
class LevelMeter : public juce::Component
{
public:
    /** Builds the meter on the getter of the linear peak level to show. */
    explicit LevelMeter (std::function<float()> levelGetter);
    ~LevelMeter() override;

    std::function<float()> level; ///< getter of the linear peak level to show
    float value = 0.0f;           ///< the displayed level

    /** One timer tick: rise at once to a higher level, else fall by the factor 0.9; then a
        repaint only when the lit segments changed. */
    void tick();
    /** Lit segments (0..16) for a linear level. */
    static int litSegments (float linear);

    void paint (juce::Graphics&) override;

private:
    kvo::RepaintGate shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};

/** The two-channel mixer: two strips (each bound to one of the four decks), crossfader,
    master, headphone blend and volume, four meters and each strip's beat-effect row.
    Every control stores one engine atomic at the moment it moves. */
class MixerPanel : public juce::Component, public juce::Timer
{
public:
    /** One channel strip's controls, including its beat-effect row. */
    struct Strip
    {
        Strip();

        juce::Slider trim, hi, mid, low, filter, fader, fxAmount;
        juce::TextButton cue{ "CUE" }, fx{ "ON" };
        juce::ComboBox fxList, fxBeats;
    };

    /** Builds every control, writes nothing to the engine but the faders' asynchronous
        initial value, and starts the 33 ms meter timer. */
    explicit MixerPanel (DJEngine& engine);
    ~MixerPanel() override;

    std::vector<const kvo::fx::Info*> fxItems; ///< the effects offered in both effect lists
    DJEngine& engine;                          ///< the engine the controls write
    Strip strips[2];                           ///< left (0) and right (1) strip
    int stripDeck[2] = { 0, 1 };               ///< deck shown by each strip; changed by MainComponent::showDeck
    LevelMeter meters[4];                      ///< left strip, right strip, master left, master right
    juce::Slider crossfader;                   ///< -1 (left) .. +1 (right)
    juce::Slider master;                       ///< master volume -60..+6 dB
    juce::Slider cueMix;                       ///< headphone blend -1 cue only .. +1 master only
    juce::Slider phones;                       ///< headphone volume -40..+6 dB

    /** Configures a knob: range, default (double-click and Alt-click), fill colour and callback. */
    void knob (juce::Slider& slider, juce::Colour colour, double minimum, double maximum, double defaultValue,
               std::function<void (double)> callback);
    /** Places one strip in its section (mirrored for the right side). */
    void layoutStrip (Strip& strip, int x, int size, LevelMeter& meter, int knobSize, bool rightSide);

    /** Rebuilds both effect lists from the preference myFx, keeping each side on its effect. */
    void refreshFx();
    /** Applies the entry selected in the side's effect list. */
    void fxChosen (int side);
    /** The side's fx button was clicked: switch the effect or start the one-shot action. */
    void fxPressed (int side);

    /** Controller: 0 crossfader, 1 master, 2 cue/master blend, 3 headphone volume, v 0..1 of travel. */
    void midiMasterKnob (int which, double v);
    /** Controller: selects the effect with this registry id on strip side & 1. */
    void midiFxPick (int side, const juce::String& id);
    /** Controller: beat-effect amount of a deck (moves the knob of a strip showing it). */
    void midiKnob (int deck, int unused, double v);
    /** Controller: switches the effect of strip side & 1 on or off (or fires an action on press),
        at once, before the call returns. */
    void midiFxSet (int side, bool on);
    /** Controller: moves the beat length of strip side & 1 by delta entries. */
    void midiFxBeats (int side, int delta);
    /** Controller: toggles a deck's headphone cue. */
    void midiPhonesCue (int deck);
    /** Controller: selects the next effect of strip side & 1, wrapping to the first. */
    void midiFxNext (int side, int unused);

    /** The channel of the deck a strip shows. */
    kvo::ChannelControls& channelOf (int side) { return engine.channels[stripDeck[side & 1] & 3]; }
    /** Duration in seconds of a one-shot action on a deck for a length in beats. */
    static double actionSeconds (const kvo::Deck& deck, float beats);

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

private:
    void setupStrip (int side);
    // Per deck: bumped by every start of a brake echo and every switch of a continuous
    // effect, so a late brake-echo switch-off never cuts what came after it.
    unsigned fxGeneration[4] = { 0, 0, 0, 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerPanel)
};
