#pragma once

#include "video/VideoEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A screen that shows the video engine's picture: the in-window monitor with its control
    bar (mode buttons, transition style, AUTO transition with its length in beats, and the
    big-screen button), or the plain variant of the big-screen window, which only paints.
    Message thread only: it repaints on the engine's change message (once per tick); its
    250 ms timer only re-applies the texts and the AUTO light. */
class VideoScreen : public juce::Component, public juce::ChangeListener, public juce::Timer
{
public:
    /** big selects the plain big-screen variant (no controls, no timer). */
    VideoScreen (VideoEngine& engine, bool big);
    ~VideoScreen() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    /** The engine ticked: repaint. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    /** Re-applies the texts after a language change and lights AUTO while a transition runs. */
    void timerCallback() override;

    /** The size in pixels of the picture as this screen shows it: 16:9 fitted into
        videoArea at the display's scale (what the engine composes at); 0 x 0 when there
        is no room. */
    juce::Point<int> pictureSize() const;

    /** Applies the texts, the mode buttons' states, the chosen style and beat count. */
    void updateButtons();

    /** Starts a timed transition from the current mix to the other side (the AUTO button). */
    void startAutoTransition();

    /** The length of an AUTO transition: beats (at least 1) of a track of bpm at pitch;
        120 per minute when that tempo is not above 1. */
    static double autoTransitionMs (double bpm, double pitch, int beats);

    /** The width a mode button of that height needs to show the word whole. */
    static int modeButtonWidth (const juce::String& label, int height);

    /** The screen's big-screen button; the main component opens the big screen. */
    std::function<void()> onOpenBigScreen;

    VideoEngine& engine;                            ///< the engine shown
    const bool big;                                 ///< the plain big-screen variant
    juce::OwnedArray<juce::TextButton> modeButtons; ///< video, visuals, off
    juce::TextButton autoButton;                    ///< starts a timed transition
    juce::TextButton bigButton;                     ///< "⤢": opens the big-screen window
    juce::ComboBox styleBox;                        ///< transition style, ids 1..8
    juce::ComboBox beatsBox;                        ///< AUTO length: "1", "2", "4", "8"
    juce::Rectangle<int> videoArea;                 ///< where the picture goes
    int textVersion = 0;                            ///< lang::versionRef() when the texts were applied

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VideoScreen)
};
