#include "settings/SettingsPanel.h"

SettingsPanel::SettingsPanel()
{
    setWantsKeyboardFocus (true);
    closeButton.onClick = [this] { if (onClose) onClose(); };
    addAndMakeVisible (closeButton);
}

SettingsPanel::~SettingsPanel() = default;

void SettingsPanel::paint (juce::Graphics& g) { g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0xa6)); }

void SettingsPanel::resized() { closeButton.setBounds (getWidth() - 50, 10, 40, 30); }

bool SettingsPanel::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey && onClose)
        onClose();
    return true;
}
