/*
 * Turns the engine's state into the logo visuals in three steps: read() copies the deck, fader and
 * peak values once, beat() picks the heard deck and works out its beat phase and pulse, and
 * geometry() places the glow, the logo and the name for that pulse. The free draw() paints all of
 * this directly on every call. Painter paints the same picture at pulse 0 into three images, kept
 * until the area, the logo choice or the shown logo changes, and then only scales and fades those
 * images per picture. prepare() must run before drawPrepared(), which otherwise paints nothing.
 */
#include "video/Visuals.h"

#include "engine/DJEngine.h"
#include "foundation/Logos.h"
#include "foundation/LookAndFeel.h"
#include "foundation/Prefs.h"

#include <cmath>

namespace kvo::visuals
{
// Each atomic is loaded once, so a picture works from one snapshot; bpm and firstBeat stay 0 when
// a deck has no track.
Inputs read (const DJEngine& engine, double seconds)
{
    Inputs in;
    in.crossfader = engine.crossfader.load();
    for (int i = 0; i < 2; ++i)
    {
        const auto& deck = engine.decks[i];
        in.playing[i] = deck.playing.load();
        in.pitch[i] = deck.pitch.load();
        in.position[i] = deck.position.load();
        if (const auto track = std::atomic_load (&deck.track))
        {
            in.bpm[i] = track->bpm;
            in.firstBeat[i] = track->firstBeat;
        }
        in.fader[i] = engine.channels[i].fader.load();
        in.peak[i] = engine.masterPeak[i].load();
    }
    in.seconds = seconds;
    return in;
}

namespace
{
/** The fractional part in [0, 1), also for negative values. */
double wrap (double x)
{
    const double f = x - std::floor (x);
    // For example, x = -1e-20: floor gives -1, and x + 1 rounds to exactly 1.0, so 0 is returned
    // instead.
    return f < 1.0 ? f : 0.0; // a tiny negative x rounds up to exactly 1
}
} // namespace

Beat beat (const Inputs& in)
{
    Beat b;
    // The engine's equal-power crossfader curve.
    const auto [gainA, gainB] = DJEngine::crossfaderGains (in.crossfader);
    // Deck A is a candidate when it plays with a non-zero weighted gain. Deck B wins only when
    // gainB times its fader exceeds gainA, or exceeds 0 when A is no candidate. Ties go to A, and
    // with no candidate the beat follows deck A.
    int candidate = -1;
    float score = 0.0f;
    if (in.playing[0] && in.fader[0] * gainA > 0.0f)
    {
        candidate = 0;
        score = gainA;
    }
    if (in.playing[1] && gainB * in.fader[1] > score)
        candidate = 1;
    b.deck = candidate < 0 ? 0 : candidate;

    const int d = b.deck;
    // Worked example: bpm 120, firstBeat 0.5 and position 2.25 give (1.75) * 2 = 3.5 beats, so the
    // phase is 0.5. Without a usable grid, 2 * seconds counts beats at 120 per minute.
    if (std::isfinite (in.bpm[d]) && in.bpm[d] > 0.0 && std::isfinite (in.position[d]) && std::isfinite (in.firstBeat[d]))
        b.phase = wrap ((in.position[d] - in.firstBeat[d]) * in.bpm[d] / 60.0);
    else
        b.phase = wrap (2.0 * in.seconds);

    // With neither deck playing, the pulse keeps its default of 0. Example: peak 0.5 gives level
    // 0.7 and a pulse of 0.82 on the beat, decaying by exp(-5 * phase) to about 0.067 at phase
    // 0.5. Peaks from about 0.714 up, and non-finite ones, count as full level.
    if (in.playing[0] || in.playing[1])
    {
        const float peak = juce::jmax (in.peak[0], in.peak[1]);
        const double level = std::isfinite (peak) ? juce::jlimit (0.0, 1.0, (double)peak * 1.4) : 1.0;
        b.pulse = (0.6 * level + 0.4) * std::exp (-5.0 * b.phase);
    }
    return b;
}

// Example for a 400 x 300 area: m = 300. At pulse 0 the glow radius is 165, the alpha 0.1, the
// side 90 and nameTop is centre.y + 27.6. At pulse 1 these become radius 195, alpha 0.32 and scale
// 1.06.
Geometry geometry (juce::Rectangle<float> area, double pulse)
{
    Geometry geo;
    geo.centre = area.getCentre();
    geo.m = juce::jmin (area.getWidth(), area.getHeight());
    geo.glowRadius = (float)(0.1 * pulse + 0.55) * geo.m;
    geo.glowAlpha = (float)(0.22 * pulse + 0.1);
    geo.scale = (float)(0.06 * pulse + 1.0);
    const float side = 0.3f * geo.m * geo.scale;
    geo.logo = { geo.centre.x - 0.5f * side, geo.centre.y - 0.86f * side, side, side };
    geo.nameHeight = 0.11f * geo.m * geo.scale;
    geo.nameTop = geo.centre.y + 0.14f * side + 0.05f * geo.m;
    return geo;
}

juce::uint8 alphaByte (double value)
{
    // Written as !(value > 0) so that NaN also gives 0.
    if (!(value > 0.0))
        return 0;
    if (value >= 1.0)
        return 255;
    return (juce::uint8)juce::roundToInt (value * 255.0);
}

namespace
{
void drawGlow (juce::Graphics& g, juce::Point<float> c, float R, juce::uint8 alpha)
{
    // Cyan at the centre fading to transparent at the radius.
    juce::ColourGradient glow (cyan.withAlpha (alpha), c, juce::Colours::transparentBlack, { c.x + R, c.y }, true);
    g.setGradientFill (glow);
    g.fillEllipse (c.x - R, c.y - R, 2.0f * R, 2.0f * R);
}

void drawMark (juce::Graphics& g, juce::Rectangle<float> square, int logoChoice, const juce::Image& customLogo)
{
    const float L = square.getWidth();
    // The DJ's logo is scaled by the larger ratio, so it covers the whole square, centred, and the
    // rounded clip crops what overflows.
    if (logoChoice == 2 && customLogo.isValid())
    {
        juce::Graphics::ScopedSaveState state (g);
        juce::Path rounded;
        rounded.addRoundedRectangle (square, 0.23f * L);
        g.reduceClipRegion (rounded);
        const float iw = (float)customLogo.getWidth(), ih = (float)customLogo.getHeight();
        const float s = juce::jmax (L / iw, L / ih);
        g.drawImageTransformed (customLogo, juce::AffineTransform::scale (s).translated (square.getCentreX() - iw * s * 0.5f,
                                                                                         square.getCentreY() - ih * s * 0.5f));
    }
    else
    {
        logo::drawBvSymbol (g, square, cyan, juce::Colour (0xff0a0c1c));
    }
}

/** The maker's name, its two words in two colours; returns the box it is drawn in. The
    words are measured by their advance, space included: the ink of a trailing space is
    empty and they would touch. */
juce::Rectangle<float> drawName (juce::Graphics* g, const Geometry& geo)
{
    // When g is null nothing is painted; prepare() uses this to learn the box the name's image
    // must hold.
    const auto font = theme::font (geo.nameHeight, true);
    const juce::String first ("BV "), second ("BLOMVARD");
    const float w1 = std::ceil (font.getStringWidthFloat (first));
    const float w2 = std::ceil (font.getStringWidthFloat (second));
    const float x0 = geo.centre.x - (w1 + w2) * 0.5f;
    const float lineHeight = 1.2f * font.getHeight();
    if (g != nullptr)
    {
        g->setFont (font);
        g->setColour (cyan);
        g->drawText (first, juce::Rectangle<float> (x0, geo.nameTop, w1 + 4.0f, lineHeight), juce::Justification::centredLeft,
                     false);
        g->setColour (juce::Colour (0xfff4f5f8));
        g->drawText (second, juce::Rectangle<float> (x0 + w1, geo.nameTop, w2 + 4.0f, lineHeight),
                     juce::Justification::centredLeft, false);
    }
    return { x0, geo.nameTop, w1 + w2 + 4.0f, lineHeight };
}

/** A transparent image holding what paint draws inside bounds (plus a margin), aligned
    on the destination's pixel grid: drawn back at `at` it lands exactly where paint would
    have drawn. */
juce::Image rendered (juce::Rectangle<float> bounds, float margin, juce::Point<int>& at,
                      const std::function<void (juce::Graphics&)>& paint)
{
    // The translation lets paint draw in destination coordinates while landing inside the image.
    // at is set even when the box is empty.
    const auto box = bounds.expanded (margin).getSmallestIntegerContainer();
    at = box.getPosition();
    if (box.isEmpty())
        return {};
    juce::Image image (juce::Image::ARGB, box.getWidth(), box.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::translation ((float)-at.x, (float)-at.y));
    paint (g);
    return image;
}
} // namespace

void draw (juce::Graphics& g, juce::Rectangle<float> area, const Beat& beat, int logoChoice, const juce::Image& customLogo)
{
    if (area.isEmpty())
        return;
    const auto geo = geometry (area, beat.pulse);
    drawGlow (g, geo.centre, geo.glowRadius, alphaByte (geo.glowAlpha));
    drawMark (g, geo.logo, logoChoice, customLogo);
    drawName (&g, geo);
}

bool Painter::isPreparedFor (juce::Rectangle<float> area, int logoChoice, const juce::Image& customLogo) const
{
    // Compares the logo actually shown, so a new DJ logo only forces new images while choice 2 is
    // active. A painter without a valid glow never counts as prepared.
    const auto logoShown = logoChoice == 2 && customLogo.isValid() ? customLogo : juce::Image();
    return area == madeFor && logoChoice == madeLogoChoice && logoShown == madeLogo && glow.isValid();
}

void Painter::prepare (juce::Rectangle<float> area, int logoChoice, const juce::Image& customLogo)
{
    const auto logoShown = logoChoice == 2 && customLogo.isValid() ? customLogo : juce::Image();
    if (isPreparedFor (area, logoChoice, customLogo))
        return;
    madeFor = area;
    madeLogoChoice = logoChoice;
    madeLogo = logoShown;
    // All three images are made at pulse 0. drawPrepared() derives every per-picture change from
    // them by scaling about fixed points.
    const auto rest = geometry (area, 0.0);
    const auto c = rest.centre;
    const float R = rest.glowRadius;
    glow = rendered ({ c.x - R, c.y - R, 2.0f * R, 2.0f * R }, 1.0f, glowAt,
                     [&] (juce::Graphics& g) { drawGlow (g, c, R, 255); });
    mark = rendered (rest.logo, 0.05f * rest.logo.getWidth() + 2.0f, markAt,
                     [&] (juce::Graphics& g) { drawMark (g, rest.logo, logoChoice, logoShown); });
    name = rendered (drawName (nullptr, rest), 0.3f * rest.nameHeight + 2.0f, nameAt,
                     [&] (juce::Graphics& g) { drawName (&g, rest); });
}

void Painter::draw (juce::Graphics& g, juce::Rectangle<float> area, const Beat& beat, int logoChoice, const juce::Image& customLogo)
{
    if (area.isEmpty())
        return;
    // When nothing has changed, prepare() returns at once, so a steady picture costs only
    // drawPrepared().
    prepare (area, logoChoice, customLogo);
    drawPrepared (g, area, beat);
}

void Painter::drawPrepared (juce::Graphics& g, juce::Rectangle<float> area, const Beat& beat) const
{
    // An empty area, or a painter never prepared with a non-empty one, paints nothing here.
    if (area.isEmpty() || !glow.isValid())
        return;
    const auto rest = geometry (area, 0.0);
    const auto now = geometry (area, beat.pulse);
    const auto c = now.centre;
    auto placed = [] (juce::Point<int> at) { return juce::AffineTransform::translation ((float)at.x, (float)at.y); };

    juce::Graphics::ScopedSaveState state (g);
    // At rest every scale is exactly 1 and the images land on whole pixels: plain copies.
    const float k = rest.glowRadius > 0.0f ? now.glowRadius / rest.glowRadius : 1.0f;
    {
        // The glow is too smooth for the nearest pixel to show: no blending of four.
        juce::Graphics::ScopedSaveState glowState (g);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        // The glow image holds the gradient at alpha 255, so this opacity stands in for the alpha
        // that drawGlow would get.
        g.setOpacity ((float)alphaByte (now.glowAlpha) / 255.0f);
        g.drawImageTransformed (glow, placed (glowAt).scaled (k, k, c.x, c.y));
    }
    const float s = now.scale;
    // Scaling about the centre matches geometry(). At scale 1.06 the logo's top moves from
    // centre.y - 77.4 to centre.y - 82.0, as computed from the swollen side.
    g.drawImageTransformed (mark, placed (markAt).scaled (s, s, c.x, c.y));
    // The name keeps its top under the swollen logo while its size swells about it.
    g.drawImageTransformed (name, placed (nameAt).scaled (s, s, c.x, rest.nameTop).translated (0.0f, now.nameTop - rest.nameTop));
}

void draw (juce::Graphics& g, juce::Rectangle<float> area, const DJEngine& engine, double seconds)
{
    // The DJ's logo is only fetched for choice 2; any other choice passes an empty image and draws
    // the symbol.
    const int choice = prefs().visualsLogo;
    draw (g, area, beat (read (engine, seconds)), choice, choice == 2 ? theme::customLogo() : juce::Image());
}
} // namespace kvo::visuals
