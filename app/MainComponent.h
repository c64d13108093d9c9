#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The composition root: creates and wires every other part of the application. */
class MainComponent : public juce::Component
{
public:
    MainComponent();
    ~MainComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Asked when the DJ wants to quit. True means the main component took over the
        request (it asks the DJ first); false lets the application quit now. */
    bool quitRequested();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
