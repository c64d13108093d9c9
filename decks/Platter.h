#pragma once

#include "engine/Deck.h"
#include "foundation/PaintKey.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The jog wheel in the middle of a deck panel. It turns with the playhead at 33 1/3 or
    45 rpm, shows the remaining and elapsed time and the pitch, and takes the mouse as a
    hand on the record: a grab scratches, except on the outer ring of a playing deck,
    where it nudges the tempo. Message thread; deck values through atomics only (the
    rate or bend is stored before the flag). */
class Platter : public juce::Component, private juce::Timer
{
public:
    /** A platter for deck, drawn in the deck colour; starts its 16 ms timer. */
    Platter (kvo::Deck& deck, juce::Colour colour);
    ~Platter() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** The press at (x, y) at time nowMs (high-resolution milliseconds). */
    void grab (juce::Point<float> p, double nowMs);
    /** A move to (x, y) at time nowMs. */
    void drag (juce::Point<float> p, double nowMs);
    /** The release. */
    void release();
    /** The timer's work at time nowMs: a still hand holds the record, a still nudge ends. */
    void tick (double nowMs);
    /** Repaints when what the platter shows changed since the repaint last asked for (the
        turn counted in tenths of a degree); true when it asked. */
    bool refresh();

    kvo::Deck& deck;           ///< the deck it shows and drives
    const juce::Colour colour; ///< the deck colour
    bool touching = false;     ///< the mouse is down on the platter
    bool nudging = false;      ///< the current grab nudges instead of scratching
    double lastAngle = 0.0;    ///< angle at the last event, radians clockwise from twelve o'clock
    double lastMs = 0.0;       ///< time of the last event, high-resolution milliseconds

private:
    void timerCallback() override;

    void prepareLayers (const juce::Image& logo);
    kvo::PaintKey middleKey (const kvo::Track* track, double position, double turn) const;
    static juce::Rectangle<int> markerBounds (float cx, float cy, float r, float theta);

    kvo::RepaintGate wholeShown, middleShown, markerShown; ///< what was last asked to show
    juce::Rectangle<int> markerBox;                       ///< where the marker was last asked to show
    kvo::RepaintGate layersMade;  ///< size, colour and logo the layers were made for
    juce::Image backdrop;         ///< glow rings, platter, grooves and rim at the component's size
    juce::Image label;            ///< the middle with its rim (a logo upright, to be turned)
    juce::Point<int> labelAt;     ///< where the plain label lands

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Platter)
};
