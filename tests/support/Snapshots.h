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

/** What the screen shows of a component that is buffered to an image (setBufferedToImage):
    only the areas that something asked to repaint since the last picture are drawn anew, as
    a window redraws only what was repainted. Compare it with render() to find a change that
    nothing repainted. */
juce::Image shown (juce::Component& component);

// What a picture must show. Colours match when the red, green and blue differences add up
// to at most `tolerance`; areas are clipped to the image.

/** The sum of the differences of the red, green and blue channels. */
int colourDistance (juce::Colour a, juce::Colour b);

/** Pixels of the area that match the colour. */
int pixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 36);

/** The smallest rectangle holding the area's pixels that match the colour; empty when none do. */
juce::Rectangle<int> inkBounds (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 36);

/** How far two pictures of one size lie apart. */
struct PictureDifference
{
    double mean = 0.0;     ///< mean difference of the red, green and blue channels, 0..255
    double farShare = 1.0; ///< share of pixels whose colourDistance exceeds the `far` asked for
};

/** The difference of two pictures; pictures of different sizes are as far apart as can be. */
PictureDifference pictureDifference (const juce::Image& a, const juce::Image& b, int far = 96);

/** The picture scaled to w x h as a component draws an image into a rectangle (the
    graphics' default resampling): how the screens showed the full canvas. */
juce::Image scaledTo (const juce::Image& image, int w, int h);

/** Distinct colours in the area: 1 for a plain fill, many where something is drawn. */
int colourCount (const juce::Image& image, juce::Rectangle<int> area);

/** Text drawn in a colour and font into a box shows whole: its ink (pixels near the colour
    in the box and `margin` pixels to either side) lies inside the box and is about as wide
    as the text, not shortened by an ellipsis or cut. Empty when it holds, else what is wrong. */
juce::String textShowsWhole (const juce::Image& image, juce::Rectangle<int> box, juce::Colour colour, const juce::Font& font,
                             const juce::String& text, int margin = 8);
} // namespace kvo::test
