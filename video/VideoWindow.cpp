#include "video/VideoWindow.h"

VideoWindow::VideoWindow (VideoEngine& engine)
    : juce::DocumentWindow ("ZI KARVELO VIDEO", juce::Colours::black, 0, true)
{
    setUsingNativeTitleBar (false);
    setTitleBarHeight (0);
    setContentOwned (new VideoScreen (engine, true), false);
    centreWithSize (1280, 720);
}

void VideoWindow::closeButtonPressed() { setVisible (false); }
