#include "decks/Platter.h"

#include "decks/DeckMath.h"
#include "foundation/Logos.h"
#include "foundation/LookAndFeel.h"
#include "foundation/Prefs.h"

#include <cmath>

using namespace kvo::deckmath;

Platter::Platter (kvo::Deck& d, juce::Colour c) : deck (d), colour (c)
{
    startTimer (16);
}

Platter::~Platter()
{
    stopTimer();
}

void Platter::mouseDown (const juce::MouseEvent& e)
{
    grab (e.position, juce::Time::getMillisecondCounterHiRes());
}

void Platter::mouseDrag (const juce::MouseEvent& e)
{
    drag (e.position, juce::Time::getMillisecondCounterHiRes());
}

void Platter::mouseUp (const juce::MouseEvent&)
{
    release();
}

void Platter::grab (juce::Point<float> p, double nowMs)
{
    const double w = getWidth(), h = getHeight();
    const double distance = std::hypot (p.x - w / 2.0, p.y - h / 2.0);
    nudging = grabNudges (deck.playing.load(), distance, w, h);
    lastAngle = platterAngle (p.x, p.y, w, h);
    lastMs = nowMs;
    touching = true;
    if (!nudging)
    {
        deck.scratchRate.store (0.0);
        deck.scratching.store (true);
    }
}

void Platter::drag (juce::Point<float> p, double nowMs)
{
    if (!touching)
        return;
    const double a = platterAngle (p.x, p.y, getWidth(), getHeight());
    const double v = platterSpeed (wrapAngle (a - lastAngle), nowMs - lastMs);
    if (nudging)
    {
        deck.bend.store (nudgeBend (v));
    }
    else
    {
        deck.scratchRate.store (scratchRate (v, platterRps (prefs().platterRpm)));
        deck.scratching.store (true);
    }
    lastAngle = a;
    lastMs = nowMs;
}

void Platter::release()
{
    if (!touching)
        return;
    touching = false;
    if (nudging)
    {
        deck.bend.store (0.0);
    }
    else
    {
        deck.scratchRate.store (0.0);
        deck.scratching.store (false);
    }
}

void Platter::tick (double nowMs)
{
    if (!touching)
        return;
    if (!nudging && nowMs - lastMs > 40.0)
    {
        deck.scratchRate.store (0.0);
        deck.scratching.store (true);
    }
    else if (nudging && nowMs - lastMs > 60.0)
    {
        deck.bend.store (0.0);
    }
}

void Platter::timerCallback()
{
    tick (juce::Time::getMillisecondCounterHiRes());
    repaint();
}

void Platter::paint (juce::Graphics& g)
{
    const float w = (float)getWidth(), h = (float)getHeight();
    const float r = std::max (0.0f, std::min (w - 6.0f, h - 6.0f)) / 2.0f;
    if (r <= 0.0f)
        return;
    const float cx = w / 2.0f, cy = h / 2.0f;
    const float L = 0.46f * r;
    const auto track = std::atomic_load (&deck.track);
    const double position = deck.position.load();
    const double rps = platterRps (prefs().platterRpm);
    const float theta =
        (float)std::fmod (rps * position * juce::MathConstants<double>::twoPi, juce::MathConstants<double>::twoPi);
    auto circle = [cx, cy] (float radius) { return juce::Rectangle<float> (cx - radius, cy - radius, 2 * radius, 2 * radius); };

    const juce::uint8 glow[4] = { 0x33, 0x26, 0x1a, 0x0d };
    for (int k = 1; k <= 4; ++k)
    {
        g.setColour (colour.withAlpha (glow[k - 1]));
        g.drawEllipse (circle (r + 1.5f * (float)(k - 1)), 3.0f * (float)k);
    }
    g.setColour (juce::Colour (0xff14183a));
    g.fillEllipse (circle (r));
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8)0x09));
    for (float gr = r - 8.0f; gr > L; gr -= 5.0f)
        g.drawEllipse (circle (gr), 1.0f);
    g.setColour (colour);
    g.drawEllipse (circle (r - 1.5f), 3.0f);

    const int skin = prefs().skin;
    juce::Image logo;
    if (skin == 1)
        logo = theme::velmoraLogo();
    else if (skin == 2)
        logo = theme::customLogo();
    const bool withLogo = logo.isValid() && logo.getWidth() > 0 && logo.getHeight() > 0;
    if (withLogo)
    {
        juce::Graphics::ScopedSaveState save (g);
        juce::Path clip;
        clip.addEllipse (circle (L));
        g.reduceClipRegion (clip);
        const float scale = 2.0f * L / (float)std::min (logo.getWidth(), logo.getHeight()) * (skin == 1 ? 1.12f : 1.0f);
        const auto t = juce::AffineTransform::translation (-logo.getWidth() / 2.0f, -logo.getHeight() / 2.0f)
                           .scaled (scale)
                           .rotated (theta)
                           .translated (cx, cy);
        g.drawImageTransformed (logo, t);
    }
    else
    {
        g.setColour (juce::Colour (0xff1b1f45));
        g.fillEllipse (circle (L));
    }
    g.setColour (juce::Colour (0xff0b0d22));
    g.drawEllipse (circle (L), 2.0f);

    if (track == nullptr)
    {
        g.setColour (theme::blue);
        g.setFont (theme::font (0.42f * L, true));
        g.drawText ("ZI", juce::Rectangle<float> (cx - L, cy - 0.45f * L, 2 * L, 0.45f * L), juce::Justification::centredBottom,
                    false);
        g.setColour (theme::text);
        g.setFont (theme::font (0.27f * L, true));
        g.drawText ("KARVELO", juce::Rectangle<float> (cx - L, cy + 0.02f * L, 2 * L, 0.34f * L), juce::Justification::centredTop,
                    false);
    }
    else
    {
        if (withLogo)
        {
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0x8c));
            g.fillEllipse (circle (L));
        }
        const double duration = track->sampleRate > 0.0 ? (double)track->left.size() / track->sampleRate : 0.0;
        const double remaining = duration - position;
        const bool warn = prefs().endWarning && deck.playing.load() && remaining < 30.0;
        g.setColour (warn ? theme::red : theme::text);
        g.setFont (theme::font (0.2f * r, true));
        g.drawText (theme::timeString (remaining, true), juce::Rectangle<float> (cx - r, cy - 0.2f * r, 2 * r, 0.24f * r),
                    juce::Justification::centred, false);
        g.setColour (theme::dim);
        g.setFont (theme::font (0.105f * r, false));
        g.drawText (theme::timeString (position, false), juce::Rectangle<float> (cx - r, cy + 0.05f * r, 2 * r, 0.13f * r),
                    juce::Justification::centred, false);
        g.setColour (theme::mint);
        g.setFont (theme::font (0.1f * r, true));
        g.drawText (pitchPercent (deck.pitch.load()), juce::Rectangle<float> (cx - r, cy + 0.19f * r, 2 * r, 0.13f * r),
                    juce::Justification::centred, false);
    }

    const float s = std::sin (theta), c = std::cos (theta);
    g.setColour (juce::Colours::white);
    g.drawLine (cx + 0.78f * r * s, cy - 0.78f * r * c, cx + 0.94f * r * s, cy - 0.94f * r * c, 3.0f);

    if (touching)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8)0x14));
        g.fillEllipse (circle (r));
    }
}
