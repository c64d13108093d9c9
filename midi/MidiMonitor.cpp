#include "midi/MidiMonitor.h"

MidiMonitor::MidiMonitor()
{
    applyTexts();
}

MidiMonitor::~MidiMonitor() = default;

void MidiMonitor::applyTexts()
{
    repaint();
}
