#pragma once

#include "video/VideoScreen.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The borderless big-screen window for a projector, showing the plain video screen. */
class VideoWindow : public juce::DocumentWindow
{
public:
    /** Creates the window (not yet visible) around a big-screen VideoScreen. */
    explicit VideoWindow (VideoEngine& engine);

    /** Hides the window; the owner keeps it for the next opening. */
    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VideoWindow)
};
