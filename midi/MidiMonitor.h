#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The MIDI monitor of the settings overlay's MIDI tab. This form holds its place in the
    overlay and follows the language; listening to a port, the table of controls and
    the capture file come with the monitor work. */
class MidiMonitor : public juce::Component
{
public:
    MidiMonitor();
    ~MidiMonitor() override;

    /** Sets the texts in the current language (the overlay calls it on a language change). */
    void applyTexts();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMonitor)
};
