#pragma once

#include <juce_graphics/juce_graphics.h>

namespace theme
{
/** The image a custom-logo file holds (PNG, JPEG or GIF by content; of a GIF its first
    picture on the GIF's logical screen, cut off where it goes beyond), shrunk to at most
    1024 pixels on its larger side; null for anything unreadable, and for files or
    declared image sizes too large to decode safely. It may take a second or more for a
    large picture: not for the message thread. */
juce::Image loadLogoFile (const juce::File& file);

/** The same for the bytes of such a file. The bytes are outside input: truncated,
    corrupt or hostile data gives a null image, never a crash. Any thread. */
juce::Image decodeLogo (const void* data, size_t size);
} // namespace theme
