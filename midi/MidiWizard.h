#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The mapping wizard: a full-window overlay owned by the main component while open. */
class MidiWizard : public juce::Component, private juce::Timer
{
public:
    /** Starts the wizard's 50 ms timer. */
    MidiWizard();
    ~MidiWizard() override;

    /** Asked to close; the owner removes the wizard asynchronously. */
    std::function<void()> onClose;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override {}

private:
    void timerCallback() override {}

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiWizard)
};
