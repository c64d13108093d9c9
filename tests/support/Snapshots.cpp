#include "support/Snapshots.h"

namespace kvo::test
{
juce::File pngFolder (const juce::String& name)
{
    auto dir = juce::File (KARVELO_BUILD_DIR).getChildFile (name);
    dir.createDirectory();
    return dir;
}

bool savePng (const juce::Image& image, const juce::String& folder, const juce::String& fileName)
{
    auto file = pngFolder (folder).getChildFile (fileName);
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

juce::Image render (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (component.getWidth(), 1), juce::jmax (component.getHeight(), 1), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}
} // namespace kvo::test
