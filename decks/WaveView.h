#pragma once

/*  The deck, mixer and sampler panels.

    Every panel here lives on the message thread and talks to the audio thread only through
    the engine's atomics: controls store into DJEngine / kvo::Deck / kvo::ChannelControls
    at the moment they move, meters and position displays load what the audio thread
    published. The main component owns each panel by value, builds it on the engine and
    reaches back into the shell only through the std::function hooks it sets.
*/

#include "engine/DJEngine.h"
#include "foundation/PaintKey.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The shared scrolling waveform display: one lane per deck (two, or four in four-deck
    mode) centred on a fixed playhead, as rows or (preference verticalWaves) as columns
    with time running upward. Drag scratches, the wheel zooms, drops load a file. */
class WaveView : public juce::Component, public juce::DragAndDropTarget, public juce::FileDragAndDropTarget, public juce::Timer
{
public:
    /** Builds the view on the engine and starts the 16 ms scratch-hold timer. */
    explicit WaveView (DJEngine& engine);
    ~WaveView() override;

    /** Hook: load this file onto this deck (set by the main component). */
    std::function<void (const juce::File&, int)> onLoadFile;

    DJEngine& engine;     ///< source of the decks
    double zoom = 140.0;  ///< pixels per second of track time, shared by all lanes, 30..600
    int dragDeck = -1;    ///< deck being scratched with the mouse, -1 none
    int dropRow = -1;     ///< lane under an internal drag in progress, -1 none
    float lastPos = 0.0f; ///< mouse coordinate along the time axis at the last scratch event
    double lastMs = 0.0;  ///< high-resolution time of the last scratch event, ms

    /** The lane rectangle of lane i. */
    juce::Rectangle<float> rowBounds (int i) const;
    /** The first lane whose cross-axis span widened by 3 px holds p, else -1. */
    int rowAt (float p) const;
    /** "1".."4" in four-deck mode, otherwise "A" for deck 0 and "B" for any other. */
    static juce::String deckName (int deck);

    /** Number of lanes: 4 in four-deck mode, else 2. */
    static int laneCount();

    /** Draws one lane's three-band waveform into its content area: one 1-px bar per band per
        pixel along the time axis, straight from the track's points (allocates nothing). */
    static void paintWaveform (juce::Graphics& g, const kvo::Track& track, juce::Rectangle<float> content, bool columns,
                               float playhead, double position, double zoom);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    bool isInterestedInFileDrag (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray&, int x, int y) override;
    void timerCallback() override;

    /** The main timer's tick: repaints the view when anything it shows changed since the
        last repaint it asked for (a playhead, a cue, the zoom, a blink of the end warning);
        true when it asked. An idle view is not drawn again. */
    bool refresh();

private:
    bool columns() const;
    float crossOf (juce::Point<float> p) const { return columns() ? p.x : p.y; }
    float alongOf (juce::Point<float> p) const { return columns() ? p.y : p.x; }
    void paintLane (juce::Graphics&, int lane);

    kvo::RepaintGate shown; ///< what the view was last asked to show

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveView)
};
