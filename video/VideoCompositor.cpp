// The render step of the video engine: the output canvas from the two decks' frames,
// the mix and the transition style, and the cover-fit drawing every style uses.

#include "foundation/Prefs.h"
#include "video/VideoEngine.h"

#include <cmath>

namespace
{
enum Style
{
    fade,
    cut,
    wipe,
    push,
    zoom,
    iris,
    flash,
    pixelate
};

constexpr int visualsWidth = 640, visualsHeight = 360;
} // namespace

void VideoEngine::drawVisuals (juce::Graphics& g, juce::Rectangle<float> area, double seconds)
{
    // The logo visuals are not drawn yet: the area stays as it is.
    juce::ignoreUnused (g, area, seconds);
}

void VideoEngine::drawCover (juce::Graphics& g, const juce::Image& img, juce::Rectangle<float> area, float alpha)
{
    if (!img.isValid())
        return;
    g.setOpacity (alpha);
    const float iw = (float)img.getWidth(), ih = (float)img.getHeight();
    float s = juce::jmax (area.getWidth() / iw, area.getHeight() / ih);
    float x = area.getX() + (area.getWidth() - iw * s) * 0.5f;
    float y = area.getY() + (area.getHeight() - ih * s) * 0.5f;
    // Frames arrive at the size that covers the canvas: at zoom 1 a whole-pixel position
    // makes the draw a plain copy instead of a resampled one (the shift is under half a pixel).
    if (std::abs (s - 1.0f) < 1.0e-4f)
    {
        s = 1.0f;
        x = std::round (x);
        y = std::round (y);
    }
    // No clip to the area: the overflow is cut by the canvas edge or the active clip.
    g.drawImageTransformed (img, juce::AffineTransform::scale (s).translated (x, y), false);
    g.setOpacity (1.0f);
}

juce::Image VideoEngine::sideImage (int deck, bool hasVideo, double seconds)
{
    if (hasVideo)
        return frames[deck];
    if (!visualsCanvas.isValid())
        visualsCanvas = juce::Image (juce::Image::ARGB, visualsWidth, visualsHeight, true);
    juce::Graphics g (visualsCanvas);
    g.fillAll (juce::Colours::black);
    if (prefs().visualsWhenNoVideo)
        drawVisuals (g, visualsCanvas.getBounds().toFloat(), seconds);
    return visualsCanvas;
}

void VideoEngine::renderCanvas (double seconds)
{
    if (!output.isValid())
        return;
    juce::Graphics g (output);
    const auto canvas = output.getBounds().toFloat();
    g.fillAll (juce::Colours::black);
    if (mode == 2)
        return;

    const bool hasA = paths[0].isNotEmpty() && frames[0].isValid();
    const bool hasB = paths[1].isNotEmpty() && frames[1].isValid();
    if (mode == 0 && (hasA || hasB))
    {
        const auto a = sideImage (0, hasA, seconds);
        const auto b = sideImage (1, hasB, seconds);
        const float u = juce::jlimit (0.0f, 1.0f, mix);
        if (u <= 0.001f)
            drawCover (g, a, canvas, 1.0f);
        else if (u >= 0.999f)
            drawCover (g, b, canvas, 1.0f);
        else
            drawStyle (g, juce::jlimit (0, 7, prefs().videoTransition), u, a, b);
    }
    else if (mode == 1 || prefs().visualsWhenNoVideo)
    {
        drawVisuals (g, canvas, seconds);
    }
}

void VideoEngine::drawStyle (juce::Graphics& g, int style, float u, const juce::Image& a, const juce::Image& b)
{
    const float W = (float)output.getWidth(), H = (float)output.getHeight();
    const juce::Rectangle<float> canvas (0.0f, 0.0f, W, H);
    switch (style)
    {
    case fade:
        drawCover (g, a, canvas, 1.0f);
        drawCover (g, b, canvas, u);
        break;
    case cut:
        drawCover (g, u < 0.5f ? a : b, canvas, 1.0f);
        break;
    case wipe:
    {
        drawCover (g, a, canvas, 1.0f);
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (juce::Rectangle<int> (0, 0, juce::roundToInt (juce::jmax (u * W, 0.0f)), juce::roundToInt (H)));
        drawCover (g, b, canvas, 1.0f);
        // The wipe front: a 2-pixel white edge inside the revealed part.
        g.setColour (juce::Colours::white);
        g.fillRect (juce::Rectangle<float> (u * W - 2.0f, 0.0f, 4.0f, H));
        break;
    }
    case push:
    {
        const float s = u * u * (3.0f - 2.0f * u);
        drawCover (g, a, { -s * W, 0.0f, W, H }, 1.0f);
        drawCover (g, b, { (1.0f - s) * W, 0.0f, W, H }, 1.0f);
        break;
    }
    case zoom:
    {
        // Both pictures are resampled on every frame: nearest pixels keep a 1080p canvas
        // within the tick, and the blockiness lasts only as long as the transition.
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        const float ka = 1.0f + 0.4f * u;
        drawCover (g, a, canvas.withSizeKeepingCentre (ka * W, ka * H), 1.0f);
        const float kb = 0.2f + 0.8f * u;
        drawCover (g, b, canvas.withSizeKeepingCentre (kb * W, kb * H), juce::jmin (1.6f * u, 1.0f));
        break;
    }
    case iris:
    {
        drawCover (g, a, canvas, 1.0f);
        const float r = std::hypot (W, H) * 0.5f * u;
        juce::Path circle;
        circle.addEllipse (W * 0.5f - r, H * 0.5f - r, 2.0f * r, 2.0f * r);
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (circle);
        drawCover (g, b, canvas, 1.0f);
        break;
    }
    case flash:
    {
        drawCover (g, u < 0.5f ? a : b, canvas, 1.0f);
        const float alpha = juce::jlimit (0.0f, 1.0f, 1.0f - 3.0f * std::abs (u - 0.5f));
        const auto alphaByte = (juce::uint8)(alpha <= 0.0f ? 0 : alpha >= 1.0f ? 255 : juce::roundToInt (alpha * 255.0f));
        g.setColour (juce::Colours::white.withAlpha (alphaByte));
        g.fillAll();
        break;
    }
    default: // pixelate
    {
        const auto& source = u < 0.5f ? a : b;
        const float k = std::abs (u - 0.5f);
        const int cells = juce::jmax ((int)std::trunc (W / ((1.0f - 2.0f * k) * 60.0f + 1.0f)), 8);
        const int rows = juce::jmax (cells * output.getHeight() / output.getWidth(), 4);
        juce::Image small (juce::Image::ARGB, cells, rows, true);
        {
            juce::Graphics sg (small);
            drawCover (sg, source, small.getBounds().toFloat(), 1.0f);
        }
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImage (small, canvas);
        break;
    }
    }
}
