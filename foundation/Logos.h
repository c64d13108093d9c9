#pragma once

#include "foundation/LogoFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace theme
{
/** The DJ's own logo (the customLogo preference), decoded once per path and shrunk so
    that its larger side is at most 1024 pixels; null when there is none, it cannot be
    read, or it is still being decoded. A path not seen before is decoded on the logo
    thread, never here: its picture comes a moment later (customLogoPending() meanwhile),
    and every CustomLogoWatch hears of it. Message thread only. */
juce::Image customLogo();

/** True while the logo the preference names is being decoded (the call starts that decode
    when the preference names a new file). Message thread only. */
bool customLogoPending();

/** Hands over the picture of the logo file at path, decoded already (the import checks each
    file by decoding it), so that it is not decoded again. Message thread only. */
void adoptCustomLogo (const juce::String& path, const juce::Image& image);

/** Calls its function on the message thread each time a decode of the DJ's logo has ended
    (with or without a picture), for as long as it lives. Message thread only. */
class CustomLogoWatch
{
public:
    explicit CustomLogoWatch (std::function<void()> onDecoded);
    ~CustomLogoWatch();

    const std::function<void()> onDecoded;

    JUCE_DECLARE_NON_COPYABLE (CustomLogoWatch)
};

/** Runs a job on the logo thread, after every job posted before it: a thread its owner
    joins, where jobs that have not started by the end of the program are dropped. The logo
    decodes and imports run there. Any thread. */
void postLogoJob (std::function<void()> job);

/** Waits at most timeoutMs until every job posted to the logo thread so far has run (tests). */
bool waitForLogoJobs (int timeoutMs);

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
