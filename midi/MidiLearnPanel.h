#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The MIDI-learn list of the settings overlay's MIDI tab. This form holds its place in
    the overlay, follows the language and carries the wizard hook; the list of functions
    and its buttons come with the MIDI-learn work. */
class MidiLearnPanel : public juce::Component
{
public:
    MidiLearnPanel();
    ~MidiLearnPanel() override;

    /** Asks the owner to open the mapping wizard's port chooser. */
    std::function<void()> onWizard;

    /** Sets the texts in the current language (the overlay calls it on a language change). */
    void applyTexts();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLearnPanel)
};
