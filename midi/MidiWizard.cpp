#include "midi/MidiWizard.h"

MidiWizard::MidiWizard()
{
    setWantsKeyboardFocus (true);
    startTimer (50);
}

MidiWizard::~MidiWizard() { stopTimer(); }

void MidiWizard::paint (juce::Graphics& g) { g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0xa6)); }
