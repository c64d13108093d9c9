#pragma once

#include "video/VideoEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A screen that shows the video engine's picture: the in-window monitor with its
    control bar, or the plain variant of the big-screen window. */
class VideoScreen : public juce::Component, private juce::ChangeListener, private juce::Timer
{
public:
    /** big selects the plain big-screen variant. Starts the 250 ms timer. */
    VideoScreen (VideoEngine& engine, bool big);
    ~VideoScreen() override;

    /** The screen's big-screen button. */
    std::function<void()> onOpenBigScreen;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }
    void timerCallback() override {}

    VideoEngine& engine;
    bool big;
    juce::TextButton bigButton { juce::String::fromUTF8 ("⤢") };
    juce::Rectangle<int> videoArea; ///< where the picture goes

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VideoScreen)
};
