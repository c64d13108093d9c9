#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace theme
{
/** The DJ's own logo (the customLogo preference), decoded once per path and shrunk so
    that its larger side is at most 1024 pixels; null when there is none or it cannot be
    read. Message thread only. */
juce::Image customLogo();

/** The branded "Velmora Party" platter skin, 640 x 640, built once. */
juce::Image velmoraLogo();

/** The image a custom-logo file holds (PNG, JPEG or GIF by content), shrunk to at most
    1024 pixels on its larger side; null for anything unreadable, and for files or
    declared image sizes too large to decode safely. */
juce::Image loadLogoFile (const juce::File& file);
} // namespace theme

namespace logo
{
/** The maker's monogram on a rounded square, centred in the area. */
void drawBvSymbol (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour background, juce::Colour foreground);

/** The vinyl-disc logo of the header, drawn into a square area. */
void drawDisc (juce::Graphics& g, juce::Rectangle<float> area);
} // namespace logo
