#pragma once

#include "foundation/LogoFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace theme
{
/** The DJ's own logo (the customLogo preference), decoded once per path and shrunk so
    that its larger side is at most 1024 pixels; null when there is none or it cannot be
    read. Message thread only. */
juce::Image customLogo();

/** The branded "Velmora Party" platter skin, 640 x 640, built once. It carries no text:
    the platter writes over its middle. */
juce::Image velmoraLogo();

/** The side of the branded skin's image in pixels. */
inline constexpr int velmoraSide = 640;

/** The radius (image pixels, from the centre) of the branded skin's plain middle: the
    platter scales the image so that its label shows 640 / 2 / 1.12 = 286 pixels of radius,
    and its texts reach out to about 0.7 of that radius. */
inline constexpr float velmoraQuietRadius = 206.0f;
} // namespace theme

namespace logo
{
/** The maker's monogram on a rounded square, centred in the area. */
void drawBvSymbol (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour background, juce::Colour foreground);

/** The vinyl-disc logo of the header, drawn into a square area. */
void drawDisc (juce::Graphics& g, juce::Rectangle<float> area);
} // namespace logo
