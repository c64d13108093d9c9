#pragma once

/*  Images over pictures that are shared rather than copied: a frame a player handed over (its
    storage traded back for the next one) and a movie picture composed once and then given to
    the writer as it is. Whoever holds the image uses it on one thread at a time. */

#include "platform/VideoPlayer.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace kvo
{
/** Takes the player's newest frame due at t into frame (an ARGB image), trading storage
    with the player when frame holds a picture it handed over before and nothing else
    refers to it. False when no new picture came (frame unchanged but for a frame that
    was no picture, which leaves it empty when its storage was traded). */
bool takeFrame (VideoPlayer& player, double t, juce::Image& frame);

/** The time (deck seconds) of the player's frame an image shows; NaN when unknown. */
double frameTimeOf (const juce::Image& frame);

/** An ARGB image drawing straight into a picture's pixels (BGRA with opaque alpha is the
    ARGB image's own byte order): what is composed there is what the writer encodes. */
juce::Image pictureImage (std::shared_ptr<VideoFrameBuffer> picture);
} // namespace kvo
