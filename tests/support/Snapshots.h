#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Pictures of components for a person to look at, under the build folder. */
namespace kvo::test
{
/** <build folder>/<name>, created when missing. */
juce::File pngFolder (const juce::String& name);

/** Writes the image as a PNG into pngFolder (folder); false when it cannot be written. */
bool savePng (const juce::Image& image, const juce::String& folder, const juce::String& fileName);

/** Paints a component and its children with the software renderer at its size. */
juce::Image render (juce::Component& component);
} // namespace kvo::test
