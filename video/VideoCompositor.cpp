// The render step of the video engine: the output canvas from the two decks' frames,
// the mix and the transition style, and the cover-fit drawing every style uses.

#include "video/Compositor.h"

#include <cmath>
#include <cstring>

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

/** Where drawCover (and composeCover) place an image over an area: scale and top left. */
struct Placement
{
    double s, x, y;
};

Placement place (const juce::Image& img, juce::Rectangle<float> area)
{
    const double iw = img.getWidth(), ih = img.getHeight();
    double s = juce::jmax ((double)area.getWidth() / iw, (double)area.getHeight() / ih);
    double x = area.getX() + (area.getWidth() - iw * s) * 0.5;
    double y = area.getY() + (area.getHeight() - ih * s) * 0.5;
    // Frames arrive at the size that covers the canvas: at zoom 1 a whole-pixel position
    // makes the draw a plain copy instead of a resampled one (the shift is under half a pixel).
    if (std::abs (s - 1.0) < 1.0e-4)
    {
        s = 1.0;
        x = std::round (x);
        y = std::round (y);
    }
    return { s, x, y };
}

/** The whole pixels an opaque image covered over an area surely paints opaque: all of
    its placed rectangle at zoom 1; at other zooms less a pixel on each side, where the
    resampler's edges may be partly transparent. */
juce::Rectangle<int> paintedBy (const juce::Image& img, juce::Rectangle<float> area)
{
    if (!img.isValid())
        return {};
    const auto p = place (img, area);
    if (!(p.s > 0.0) || !std::isfinite (p.s) || !std::isfinite (p.x) || !std::isfinite (p.y))
        return {};
    const double right = p.x + img.getWidth() * p.s, bottom = p.y + img.getHeight() * p.s;
    const int margin = p.s == 1.0 ? 0 : 1;
    const auto clampInt = [] (double v) { return (int)juce::jlimit (-(double)(1 << 24), (double)(1 << 24), v); };
    const int l = clampInt (std::ceil (p.x)) + margin, t = clampInt (std::ceil (p.y)) + margin;
    const int r = clampInt (std::floor (right)) - margin, b = clampInt (std::floor (bottom)) - margin;
    return r > l && b > t ? juce::Rectangle<int>::leftTopRightBottom (l, t, r, b) : juce::Rectangle<int>();
}
} // namespace

namespace kvo
{
std::pair<bool, bool> Compositor::sidesShown (float mix, int style)
{
    const float u = juce::jlimit (0.0f, 1.0f, mix);
    if (u <= 0.001f)
        return { true, false };
    if (u >= 0.999f)
        return { false, true };
    switch (juce::jlimit (0, 7, style))
    {
    case cut:
    case flash:
    case pixelate:
        return { u < 0.5f, u >= 0.5f };
    default:
        return { true, true };
    }
}

void Compositor::drawCover (juce::Graphics& g, const juce::Image& img, juce::Rectangle<float> area, float alpha)
{
    if (!img.isValid())
        return;
    g.setOpacity (alpha);
    const auto p = place (img, area);
    // No clip to the area: the overflow is cut by the canvas edge or the active clip.
    g.drawImageTransformed (img, juce::AffineTransform::scale ((float)p.s).translated ((float)p.x, (float)p.y), false);
    g.setOpacity (1.0f);
}

bool Compositor::composeCover (juce::Image& dest, const juce::Image& img, juce::Rectangle<float> area, float alpha,
                                juce::Rectangle<int> clip, bool nearest, std::vector<int>& columns)
{
    if (!img.isValid() || !dest.isValid() || img.getFormat() != juce::Image::ARGB || dest.getFormat() != juce::Image::ARGB)
        return false;
    const double iw = img.getWidth(), ih = img.getHeight();
    const auto [s, x, y] = place (img, area);
    if (!(s > 0.0) || !std::isfinite (s) || !std::isfinite (x) || !std::isfinite (y) || (s != 1.0 && !nearest))
        return false;
    if (!(alpha > 0.0f))
        return true;

    const auto placed = juce::Rectangle<double> (x, y, iw * s, ih * s).getSmallestIntegerContainer();
    const auto region = clip.getIntersection (dest.getBounds()).getIntersection (placed);
    if (region.isEmpty())
        return true;

    // The source pixel under each output pixel's centre, as nearest-pixel drawing picks it.
    columns.resize ((size_t)region.getWidth());
    for (int i = 0; i < region.getWidth(); ++i)
    {
        const double sx = std::floor (((double)(region.getX() + i) + 0.5 - x) / s);
        columns[(size_t)i] = sx >= 0.0 && sx < iw ? (int)sx : -1;
    }

    const juce::Image::BitmapData out (dest, region.getX(), region.getY(), region.getWidth(), region.getHeight(),
                                       juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData in (img, juce::Image::BitmapData::readOnly);
    const bool opaque = alpha >= 0.999f;
    const auto a = (juce::uint32)juce::jlimit (0, 256, juce::roundToInt (alpha * 256.0f));
    const int n = region.getWidth();
    const bool straight = s == 1.0 && columns.front() >= 0 && columns.back() == columns.front() + n - 1;
    for (int j = 0; j < region.getHeight(); ++j)
    {
        const double sy = std::floor (((double)(region.getY() + j) + 0.5 - y) / s);
        if (sy < 0.0 || sy >= ih)
            continue;
        auto* d = reinterpret_cast<juce::uint32*> (out.getLinePointer (j));
        const auto* row = reinterpret_cast<const juce::uint32*> (in.getLinePointer ((int)sy));
        if (straight && opaque)
        {
            std::memcpy (d, row + columns.front(), (size_t)n * 4);
            continue;
        }
        for (int i = 0; i < n; ++i)
        {
            const int c = straight ? columns.front() + i : columns[(size_t)i];
            if (c < 0)
                continue;
            const juce::uint32 src = row[c];
            if (opaque)
            {
                d[i] = src;
                continue;
            }
            // Two 8-bit channels per 16-bit lane: src x a + dest x (256 - a), never overflowing a lane.
            const juce::uint32 dst = d[i];
            const juce::uint32 rb = (((src & 0x00ff00ffu) * a + (dst & 0x00ff00ffu) * (256u - a)) >> 8) & 0x00ff00ffu;
            const juce::uint32 ag = (((src >> 8) & 0x00ff00ffu) * a + ((dst >> 8) & 0x00ff00ffu) * (256u - a)) & 0xff00ff00u;
            d[i] = rb | ag;
        }
    }
    return true;
}

void Compositor::cover (juce::Graphics& g, const juce::Image& img, juce::Rectangle<float> area, float alpha, juce::Rectangle<int> clip,
                         bool nearest)
{
    // The frames and the visuals canvas are opaque ARGB: written straight into the output,
    // a copy per row at zoom 1, instead of a blend per pixel through the graphics context.
    if (composeCover (*output, img, area, alpha, clip, nearest, coverColumns))
        return;
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (clip);
    drawCover (g, img, area, alpha);
}

juce::Rectangle<float> Compositor::standbyArea (int canvasWidth, int canvasHeight)
{
    // No larger than the canvas it is drawn onto: on the small screen's canvas the full
    // stand-by size would only be drawn to be shrunk again.
    const int w = juce::jmax (juce::jmin (visualsWidth, canvasWidth), 1), h = juce::jmax (juce::jmin (visualsHeight, canvasHeight), 1);
    return { 0.0f, 0.0f, (float)w, (float)h };
}

juce::Image Compositor::sideImage (int deck, bool hasVideo, const Scene& scene, const Visuals& visuals)
{
    if (hasVideo)
        return scene.frames[deck];
    const auto area = standbyArea (output->getWidth(), output->getHeight());
    const int w = (int)area.getWidth(), h = (int)area.getHeight();
    if (!visualsCanvas.isValid() || visualsCanvas.getWidth() != w || visualsCanvas.getHeight() != h)
        visualsCanvas = juce::Image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (visualsCanvas);
    g.fillAll (juce::Colours::black);
    if (scene.visualsWhenNoVideo && visuals)
        visuals (g, visualsCanvas.getBounds().toFloat(), true);
    return visualsCanvas;
}

void Compositor::render (juce::Image& canvasImage, const Scene& scene, const Visuals& visuals)
{
    if (!canvasImage.isValid())
        return;
    const juce::ScopedValueSetter<juce::Image*> forgetCanvas (output, &canvasImage, nullptr);
    juce::Graphics g (canvasImage);
    const auto canvas = canvasImage.getBounds().toFloat();
    const bool hasA = scene.video[0] && scene.frames[0].isValid();
    const bool hasB = scene.video[1] && scene.frames[1].isValid();
    if (scene.mode != 0 || !(hasA || hasB))
    {
        g.fillAll (juce::Colours::black);
        if (scene.mode != 2 && (scene.mode == 1 || scene.visualsWhenNoVideo) && visuals)
            visuals (g, canvas, false);
        return;
    }

    const float u = juce::jlimit (0.0f, 1.0f, scene.mix);
    const int style = juce::jlimit (0, 7, scene.style);
    // A side the crossfader hides is not drawn at all: one without video would paint its
    // visuals for nothing.
    const auto [showA, showB] = sidesShown (u, style);
    const auto a = showA ? sideImage (0, hasA, scene, visuals) : juce::Image();
    const auto b = showB ? sideImage (1, hasB, scene, visuals) : juce::Image();

    // Black only where the opaque picture underneath leaves bars: a picture that covers
    // the canvas is not drawn over a fill.
    juce::RectangleList<int> bare (canvasImage.getBounds());
    if (u <= 0.001f || u >= 0.999f)
        bare.subtract (paintedBy (u <= 0.001f ? a : b, canvas));
    else
        switch (style)
        {
        case cut:
        case flash:
            bare.subtract (paintedBy (u < 0.5f ? a : b, canvas));
            break;
        case push:
        {
            const float W = canvas.getWidth(), H = canvas.getHeight(), k = u * u * (3.0f - 2.0f * u);
            bare.subtract (paintedBy (a, { -k * W, 0.0f, W, H }));
            bare.subtract (paintedBy (b, { (1.0f - k) * W, 0.0f, W, H }));
            break;
        }
        case zoom:
            bare.subtract (paintedBy (a, canvas.withSizeKeepingCentre ((1.0f + 0.4f * u) * canvas.getWidth(),
                                                                       (1.0f + 0.4f * u) * canvas.getHeight())));
            break;
        case pixelate:
            // The opaque cells stretched over the canvas, resampled at its edges.
            bare.subtract (canvasImage.getBounds().reduced (1));
            break;
        default: // fade, wipe, iris: A underneath
            bare.subtract (paintedBy (a, canvas));
            break;
        }
    if (!bare.isEmpty())
    {
        g.setColour (juce::Colours::black);
        g.fillRectList (bare);
    }

    if (u <= 0.001f)
        cover (g, a, canvas, 1.0f);
    else if (u >= 0.999f)
        cover (g, b, canvas, 1.0f);
    else
        drawStyle (g, style, u, a, b);
}

void Compositor::drawStyle (juce::Graphics& g, int style, float u, const juce::Image& a, const juce::Image& b)
{
    const float W = (float)output->getWidth(), H = (float)output->getHeight();
    const juce::Rectangle<float> canvas (0.0f, 0.0f, W, H);
    switch (style)
    {
    case fade:
        cover (g, a, canvas, 1.0f);
        cover (g, b, canvas, u);
        break;
    case cut:
        cover (g, u < 0.5f ? a : b, canvas, 1.0f);
        break;
    case wipe:
    {
        cover (g, a, canvas, 1.0f);
        const juce::Rectangle<int> revealed (0, 0, juce::roundToInt (juce::jmax (u * W, 0.0f)), juce::roundToInt (H));
        cover (g, b, canvas, 1.0f, revealed);
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (revealed);
        // The wipe front: a 2-pixel white edge inside the revealed part.
        g.setColour (juce::Colours::white);
        g.fillRect (juce::Rectangle<float> (u * W - 2.0f, 0.0f, 4.0f, H));
        break;
    }
    case push:
    {
        const float s = u * u * (3.0f - 2.0f * u);
        cover (g, a, { -s * W, 0.0f, W, H }, 1.0f);
        cover (g, b, { (1.0f - s) * W, 0.0f, W, H }, 1.0f);
        break;
    }
    case zoom:
    {
        // Both pictures are resampled on every frame: nearest pixels keep a 1080p canvas
        // within the tick, and the blockiness lasts only as long as the transition.
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        const float ka = 1.0f + 0.4f * u;
        cover (g, a, canvas.withSizeKeepingCentre (ka * W, ka * H), 1.0f, output->getBounds(), true);
        const float kb = 0.2f + 0.8f * u;
        cover (g, b, canvas.withSizeKeepingCentre (kb * W, kb * H), juce::jmin (1.6f * u, 1.0f), output->getBounds(), true);
        break;
    }
    case iris:
    {
        cover (g, a, canvas, 1.0f);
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
        cover (g, u < 0.5f ? a : b, canvas, 1.0f);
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
        const int rows = juce::jmax (cells * output->getHeight() / output->getWidth(), 4);
        // Opaque black under the picture, as the canvas was: the stretched cells cover the
        // canvas whole.
        juce::Image small (juce::Image::ARGB, cells, rows, false);
        small.clear (small.getBounds(), juce::Colours::black);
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
} // namespace kvo
