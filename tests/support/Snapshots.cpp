/*
 * Makes and inspects pictures of components for tests. render paints the whole component tree,
 * while shown paints only what the component's cached image holds, so the two can be compared. The
 * checks (pixelsNear, inkBounds, colourCount, textShowsWhole) all walk pixels through one clipped
 * visitor and match colours by colourDistance. pictureDifference and scaledTo compare whole
 * pictures, and savePng writes them under the build folder for a person to look at.
 */
#include "support/Snapshots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>

namespace kvo::test
{
juce::File pngFolder (const juce::String& name)
{
    // KARVELO_BUILD_DIR is a compile-time path; createDirectory leaves an existing folder as it
    // is.
    auto dir = juce::File (KARVELO_BUILD_DIR).getChildFile (name);
    dir.createDirectory();
    return dir;
}

bool savePng (const juce::Image& image, const juce::String& folder, const juce::String& fileName)
{
    auto file = pngFolder (folder).getChildFile (fileName);
    // JUCE's FileOutputStream appends to an existing file, so the old picture is removed first or
    // the new PNG would land after its bytes.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

juce::Image render (juce::Component& component)
{
    // A component of width or height 0 still gets a valid 1-pixel image, cleared to transparent.
    juce::Image image (juce::Image::ARGB, juce::jmax (component.getWidth(), 1), juce::jmax (component.getHeight(), 1), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

juce::Image shown (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (component.getWidth(), 1), juce::jmax (component.getHeight(), 1), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    // Only the cached image's own contents are drawn here, so areas that nothing invalidated keep
    // their old pixels.
    if (auto* cached = component.getCachedComponentImage())
        cached->paint (g);
    else
        ADD_FAILURE() << "the component is not buffered to an image";
    return image;
}

int colourDistance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}

PictureDifference pictureDifference (const juce::Image& a, const juce::Image& b, int far)
{
    PictureDifference d;
    // An invalid first picture or a size mismatch returns the largest difference, mean 255 and
    // every pixel far.
    if (!a.isValid() || a.getBounds() != b.getBounds())
        return { 255.0, 1.0 };
    double sum = 0.0;
    int farPixels = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const int distance = colourDistance (a.getPixelAt (x, y), b.getPixelAt (x, y));
            sum += distance;
            farPixels += distance > far ? 1 : 0;
        }
    const double pixels = (double)a.getWidth() * a.getHeight();
    // The per-pixel sum spans three channels, so it is divided by 3 per pixel. For example, with 4
    // pixels and one differing by red 30, the mean is 30 / 12 = 2.5 and farShare is 0 at far 96.
    d.mean = sum / (3.0 * pixels);
    d.farShare = farPixels / pixels;
    return d;
}

juce::Image scaledTo (const juce::Image& image, int w, int h)
{
    juce::Image out (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics g (out);
    // Stretches the whole source to the target's bounds using the Graphics default resampling
    // quality.
    g.drawImage (image, out.getBounds().toFloat());
    return out;
}

namespace
{
bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return colourDistance (a, b) <= tolerance;
}

template <typename Visit>
void forEachPixel (const juce::Image& image, juce::Rectangle<int> area, Visit&& visit)
{
    // Parts of the area outside the image are dropped, so an area wholly outside visits nothing.
    area = area.getIntersection (image.getBounds());
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            visit (x, y, pixels.getPixelColour (x, y));
}
} // namespace

int pixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int count = 0;
    forEachPixel (image, area, [&] (int, int, juce::Colour c) { count += near (c, colour, tolerance) ? 1 : 0; });
    return count;
}

juce::Rectangle<int> inkBounds (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    juce::Rectangle<int> ink;
    forEachPixel (image, area,
                  [&] (int x, int y, juce::Colour c)
                  {
                      if (!near (c, colour, tolerance))
                          return;
                      const juce::Rectangle<int> dot (x, y, 1, 1);
                      // The first matching pixel starts the bounds as a 1x1 rectangle, and each
                      // later one widens it by union.
                      ink = ink.isEmpty() ? dot : ink.getUnion (dot);
                  });
    return ink;
}

int colourCount (const juce::Image& image, juce::Rectangle<int> area)
{
    std::set<juce::uint32> colours;
    forEachPixel (image, area, [&] (int, int, juce::Colour c) { colours.insert (c.getARGB()); });
    // Alpha counts too, so two pixels of the same RGB but different opacity are distinct.
    return (int)colours.size();
}

juce::String textShowsWhole (const juce::Image& image, juce::Rectangle<int> box, juce::Colour colour, const juce::Font& font,
                             const juce::String& text, int margin)
{
    // Text is antialiased: a pixel counts as ink when it is mostly the text's colour.
    const auto ink = inkBounds (image, box.expanded (margin, 0), colour, 100);
    const auto where = "\"" + text + "\" in " + box.toString() + ": ";
    // No matching pixel within the box, widened by margin on each side, means the text was not
    // drawn at all.
    if (ink.isEmpty())
        return where + "not drawn";
    if (!box.contains (ink))
        return where + "ink " + ink.toString() + " leaves its box";
    // Side bearings make the ink a little narrower than the advance; an ellipsis or a cut
    // takes at least a letter.
    const auto expected = font.getStringWidthFloat (text);
    // Allows 3 px of slack: a text measured at 50.0 px needs ink at least 47 px wide.
    if ((float)ink.getWidth() < expected - 3.0f)
        return where + "ink " + juce::String (ink.getWidth()) + " px wide for a text of " + juce::String (expected, 1) + " px";
    return {};
}
} // namespace kvo::test
