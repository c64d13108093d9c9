#pragma once

#include "engine/Deck.h"
#include "foundation/PaintKey.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The thin strip under a deck panel's header showing the whole loaded track: bar
    waveform (played part bright), loop, cue point, hot cues and playhead. A click or
    drag seeks, unless jumps on a playing deck are forbidden. Repainted by the deck
    panel's timer. Message thread. */
class Overview : public juce::Component
{
public:
    /** An overview of deck in the deck colour. */
    Overview (kvo::Deck& deck, juce::Colour colour);
    ~Overview() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Requests a seek to the time under x (see the needle preference). */
    void seekTo (float x);

    /** Folds the deck's loop, cue point and hot cues, as the deck views draw them, into key. */
    static void addMarkers (kvo::PaintKey& key, const kvo::Deck& deck);

    /** Repaints when what the strip shows changed since the repaint last asked for (the
        playhead counted in half pixels); true when it asked. */
    bool refresh();

    kvo::Deck& deck;           ///< the deck shown
    const juce::Colour colour; ///< the deck colour

private:
    kvo::RepaintGate shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Overview)
};
