#include "video/Visuals.h"

#include "engine/DJEngine.h"
#include "foundation/Logos.h"
#include "foundation/LookAndFeel.h"
#include "foundation/Prefs.h"

#include <cmath>

namespace kvo::visuals
{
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
    return f < 1.0 ? f : 0.0; // a tiny negative x rounds up to exactly 1
}
} // namespace

Beat beat (const Inputs& in)
{
    Beat b;
    // The engine's equal-power crossfader curve.
    const auto [gainA, gainB] = DJEngine::crossfaderGains (in.crossfader);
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
    if (std::isfinite (in.bpm[d]) && in.bpm[d] > 0.0 && std::isfinite (in.position[d]) && std::isfinite (in.firstBeat[d]))
        b.phase = wrap ((in.position[d] - in.firstBeat[d]) * in.bpm[d] / 60.0);
    else
        b.phase = wrap (2.0 * in.seconds);

    if (in.playing[0] || in.playing[1])
    {
        const float peak = juce::jmax (in.peak[0], in.peak[1]);
        const double level = std::isfinite (peak) ? juce::jlimit (0.0, 1.0, (double)peak * 1.4) : 1.0;
        b.pulse = (0.6 * level + 0.4) * std::exp (-5.0 * b.phase);
    }
    return b;
}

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
    if (!(value > 0.0))
        return 0;
    if (value >= 1.0)
        return 255;
    return (juce::uint8)juce::roundToInt (value * 255.0);
}

void draw (juce::Graphics& g, juce::Rectangle<float> area, const Beat& beat, int logoChoice, const juce::Image& customLogo)
{
    if (area.isEmpty())
        return;
    const auto geo = geometry (area, beat.pulse);
    const auto c = geo.centre;
    const float R = geo.glowRadius;

    // The glow: cyan at the centre fading to transparent at the radius.
    juce::ColourGradient glow (cyan.withAlpha (alphaByte (geo.glowAlpha)), c, juce::Colours::transparentBlack, { c.x + R, c.y },
                               true);
    g.setGradientFill (glow);
    g.fillEllipse (c.x - R, c.y - R, 2.0f * R, 2.0f * R);

    const auto square = geo.logo;
    const float L = square.getWidth();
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

    // The maker's name, its two words in two colours. The words are measured by their
    // advance, space included: the ink of a trailing space is empty and they would touch.
    const auto font = theme::font (geo.nameHeight, true);
    const juce::String first ("BV "), second ("BLOMVARD");
    const float w1 = std::ceil (font.getStringWidthFloat (first));
    const float w2 = std::ceil (font.getStringWidthFloat (second));
    const float x0 = c.x - (w1 + w2) * 0.5f;
    const float lineHeight = 1.2f * font.getHeight();
    g.setFont (font);
    g.setColour (cyan);
    g.drawText (first, juce::Rectangle<float> (x0, geo.nameTop, w1 + 4.0f, lineHeight), juce::Justification::centredLeft, false);
    g.setColour (juce::Colour (0xfff4f5f8));
    g.drawText (second, juce::Rectangle<float> (x0 + w1, geo.nameTop, w2 + 4.0f, lineHeight), juce::Justification::centredLeft,
                false);
}

void draw (juce::Graphics& g, juce::Rectangle<float> area, const DJEngine& engine, double seconds)
{
    const int choice = prefs().visualsLogo;
    draw (g, area, beat (read (engine, seconds)), choice, choice == 2 ? theme::customLogo() : juce::Image());
}
} // namespace kvo::visuals
