#include "video/VideoScreen.h"

VideoScreen::VideoScreen (VideoEngine& e, bool isBig) : engine (e), big (isBig)
{
    if (! big)
    {
        bigButton.onClick = [this] { if (onOpenBigScreen) onOpenBigScreen(); };
        addAndMakeVisible (bigButton);
    }
    startTimer (250);
}

VideoScreen::~VideoScreen() { stopTimer(); }

void VideoScreen::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    juce::ignoreUnused (engine);
}

void VideoScreen::resized() { bigButton.setBounds (getWidth() - 26, 2, 24, 20); }
