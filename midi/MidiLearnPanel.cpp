#include "midi/MidiLearnPanel.h"

MidiLearnPanel::MidiLearnPanel()
{
    applyTexts();
}

MidiLearnPanel::~MidiLearnPanel() = default;

void MidiLearnPanel::applyTexts()
{
    repaint();
}
