/*
 * Drives a deck as a jog wheel and redraws only what a turn changes. Mouse events go to grab, drag
 * and release. These keep touching, nudging, lastAngle and lastMs: a grab decides once whether the
 * gesture bends the tempo or scratches. A 16 ms timer runs tick, which stops a held record or ends
 * a still nudge, and then refresh. refresh compares three keys and repaints the whole component,
 * the middle text area or the edge marker's box. paint places the backdrop and label images cached
 * by prepareLayers, then draws text, the marker and the touch tint.
 */
#include "decks/Platter.h"

#include "decks/DeckMath.h"
#include "foundation/Logos.h"
#include "foundation/LookAndFeel.h"
#include "foundation/Prefs.h"

#include <cmath>

using namespace kvo::deckmath;

Platter::Platter (kvo::Deck& d, juce::Colour c) : deck (d), colour (c)
{
    // 16 ms gives about sixty ticks a second.
    startTimer (16);
}

Platter::~Platter()
{
    stopTimer();
}

void Platter::mouseDown (const juce::MouseEvent& e)
{
    // High-resolution milliseconds, because the speed is the angle step divided by the time step.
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
    // The distance from the centre, together with the playing flag and the size, lets grabNudges
    // choose between a nudge and a scratch for the whole gesture.
    const double distance = std::hypot (p.x - w / 2.0, p.y - h / 2.0);
    nudging = grabNudges (deck.playing.load(), distance, w, h);
    // Seeds the first angle and time step for drag.
    lastAngle = platterAngle (p.x, p.y, w, h);
    lastMs = nowMs;
    touching = true;
    if (!nudging)
    {
        // A scratch starts with the record held still. The rate is stored before the flag, so the
        // engine never sees the flag with a stale rate.
        deck.scratchRate.store (0.0);
        deck.scratching.store (true);
    }
}

void Platter::drag (juce::Point<float> p, double nowMs)
{
    // Moves without a grab first are ignored.
    if (!touching)
        return;
    const double a = platterAngle (p.x, p.y, getWidth(), getHeight());
    // The angle change since the last event, passed through wrapAngle, is divided by the elapsed
    // milliseconds to give the speed.
    const double v = platterSpeed (wrapAngle (a - lastAngle), nowMs - lastMs);
    if (nudging)
    {
        deck.bend.store (nudgeBend (v));
    }
    else
    {
        // The speed is taken relative to the platter's turns per second at the preferred rpm.
        deck.scratchRate.store (scratchRate (v, platterRps (prefs().platterRpm)));
        deck.scratching.store (true);
    }
    // Each event becomes the reference for the next step.
    lastAngle = a;
    lastMs = nowMs;
}

void Platter::release()
{
    // A second release, or one without a grab, changes nothing.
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
    // lastMs is set only by mouse events, so this measures how long the hand has been still. After
    // 40 ms a scratch holds the record at rate 0 but keeps scratching; after 60 ms a nudge drops
    // its bend.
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
    // tick runs before refresh, so the same tick can show a changed state.
    refresh();
}

bool Platter::refresh()
{
    const float w = (float)getWidth(), h = (float)getHeight();
    // Radius from the smaller side less a 6 px margin, halved and never negative: 200 × 160 gives
    // 77.
    const float r = std::max (0.0f, std::min (w - 6.0f, h - 6.0f)) / 2.0f;
    const float cx = w / 2.0f, cy = h / 2.0f;
    const auto track = std::atomic_load (&deck.track);
    const double position = deck.position.load();
    const int skin = prefs().skin;
    // The fraction of a turn: with 0.5 turns per second at 3.2 s, that is 1.6 turns, leaving 0.6.
    const double turn = std::fmod (platterRps (prefs().platterRpm) * position, 1.0);
    const float theta = (float)(turn * juce::MathConstants<double>::twoPi);

    kvo::PaintKey whole;
    // The custom logo's pixel pointer enters the key only for skin 2, so swapping that logo
    // redraws everything.
    whole << getWidth() << getHeight() << touching << skin << colour.getARGB() << (skin == 2 ? theme::customLogo().getPixelData() : nullptr);
    if (wholeShown.changed (whole))
    {
        // After a full repaint, both partial gates are reset and then seeded with the current
        // state. This stops the next tick from repainting what the full repaint already covers.
        middleShown.forget();
        markerShown.forget();
        middleShown.changed (middleKey (track.get(), position, turn));
        markerShown.changed (kvo::PaintKey() << juce::roundToInt (turn * 3600.0));
        // The marker's box is remembered so the next partial repaint can erase the marker where it
        // was.
        markerBox = markerBounds (cx, cy, r, theta);
        repaint();
        return true;
    }

    // A turning record changes only its middle (label, times, pitch) and the marker on its
    // edge: the rings around stay as they are, and so does whatever lies behind them.
    bool asked = false;
    if (middleShown.changed (middleKey (track.get(), position, turn)))
    {
        // The label (0.46 r) and the three lines of text under and over its middle, whose
        // widest (the remaining time) stays within 0.8 r of the centre.
        repaint (juce::Rectangle<float> (cx - 0.8f * r, cy - 0.5f * r, 1.6f * r, r).getSmallestIntegerContainer().expanded (2));
        asked = true;
    }
    if (markerShown.changed (kvo::PaintKey() << juce::roundToInt (turn * 3600.0)))
    {
        // The old box is repainted to erase the marker, then the new box to draw it.
        repaint (markerBox);
        markerBox = markerBounds (cx, cy, r, theta);
        repaint (markerBox);
        asked = true;
    }
    return asked;
}

kvo::PaintKey Platter::middleKey (const kvo::Track* track, double position, double turn) const
{
    kvo::PaintKey key;
    key << track << theme::brightnessLevel();
    // A logo label turns with the record, so the middle must repaint with every tenth of a degree;
    // the plain label is round and needs no repaint for the turn.
    if (prefs().skin == 1 || prefs().skin == 2)
        key << juce::roundToInt (turn * 3600.0); // a logo turns with the record
    if (track != nullptr)
    {
        const double duration = track->sampleRate > 0.0 ? (double)track->left.size() / track->sampleRate : 0.0;
        // The key holds the displayed strings and the warning flag rather than the raw values, so
        // only a visible change repaints the middle.
        key << theme::timeString (duration - position, true) << theme::timeString (position, false)
            << pitchPercent (deck.pitch.load()) << (prefs().endWarning && deck.playing.load() && duration - position < 30.0);
    }
    return key;
}

juce::Rectangle<int> Platter::markerBounds (float cx, float cy, float r, float theta)
{
    const float s = std::sin (theta), c = std::cos (theta);
    const juce::Point<float> a (cx + 0.78f * r * s, cy - 0.78f * r * c), b (cx + 0.94f * r * s, cy - 0.94f * r * c);
    // Expanded by 3 px to cover the 3 px line width at both ends.
    return juce::Rectangle<float> (a, b).getSmallestIntegerContainer().expanded (3);
}

void Platter::prepareLayers (const juce::Image& logo)
{
    // 60 pictures a second of a turning platter: the rings and grooves and the label are
    // drawn here once per size and logo, and painting only places them.
    const float w = (float)getWidth(), h = (float)getHeight();
    const float r = std::max (0.0f, std::min (w - 6.0f, h - 6.0f)) / 2.0f;
    const float cx = w / 2.0f, cy = h / 2.0f;
    const float L = 0.46f * r;
    const bool withLogo = logo.isValid() && logo.getWidth() > 0 && logo.getHeight() > 0;
    kvo::PaintKey key;
    key << getWidth() << getHeight() << colour.getARGB() << logo.getPixelData() << prefs().skin;
    // Images are reused while size, colour, logo and skin match and the backdrop exists.
    if (!layersMade.changed (key) && backdrop.isValid())
        return;
    auto circle = [] (juce::Point<float> c, float radius)
    { return juce::Rectangle<float> (c.x - radius, c.y - radius, 2 * radius, 2 * radius); };
    const juce::Point<float> c (cx, cy);

    // At least 1 × 1, so a zero-size component still gets an image.
    backdrop = juce::Image (juce::Image::ARGB, juce::jmax (getWidth(), 1), juce::jmax (getHeight(), 1), true);
    {
        juce::Graphics g (backdrop);
        const juce::uint8 glow[4] = { 0x33, 0x26, 0x1a, 0x0d };
        // Four glow rings, each wider and more transparent than the one inside it.
        for (int k = 1; k <= 4; ++k)
        {
            g.setColour (colour.withAlpha (glow[k - 1]));
            g.drawEllipse (circle (c, r + 1.5f * (float)(k - 1)), 3.0f * (float)k);
        }
        g.setColour (juce::Colour (0xff14183a));
        g.fillEllipse (circle (c, r));
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8)0x09));
        // Grooves every 5 px, from 8 px inside the rim down to the label.
        for (float gr = r - 8.0f; gr > L; gr -= 5.0f)
            g.drawEllipse (circle (c, gr), 1.0f);
        g.setColour (colour);
        g.drawEllipse (circle (c, r - 1.5f), 3.0f);
    }

    // The label with its rim: a logo is drawn upright about the middle of a square image
    // (turned when placed); the plain label is the same at every angle and is drawn where
    // it lands, on the component's own pixel grid.
    const int side = (int)std::ceil (2.0f * L + 6.0f);
    // For the plain label, lc is the platter centre relative to labelAt, so the label drawn at
    // that integer offset lines up with the component's pixels. For example, cx = 100.5 with side
    // 47 gives labelAt.x = 77 and lc.x = 23.5.
    const juce::Point<float> lc = withLogo ? juce::Point<float> (side * 0.5f, side * 0.5f)
                                           : juce::Point<float> (cx - std::floor (cx - side * 0.5f), cy - std::floor (cy - side * 0.5f));
    labelAt = { (int)std::floor (cx - side * 0.5f), (int)std::floor (cy - side * 0.5f) };
    label = juce::Image (juce::Image::ARGB, juce::jmax (side, 1), juce::jmax (side, 1), true);
    {
        juce::Graphics g (label);
        if (withLogo)
        {
            juce::Graphics::ScopedSaveState save (g);
            juce::Path clip;
            clip.addEllipse (circle (lc, L));
            g.reduceClipRegion (clip);
            // The logo is scaled so its shorter side spans the label's diameter; skin 1 draws it
            // 12% larger, and the clip keeps it inside the circle.
            const float scale = 2.0f * L / (float)std::min (logo.getWidth(), logo.getHeight()) * (prefs().skin == 1 ? 1.12f : 1.0f);
            g.drawImageTransformed (logo, juce::AffineTransform::translation (-logo.getWidth() / 2.0f, -logo.getHeight() / 2.0f)
                                              .scaled (scale)
                                              .translated (lc.x, lc.y));
        }
        else
        {
            g.setColour (juce::Colour (0xff1b1f45));
            g.fillEllipse (circle (lc, L));
        }
        g.setColour (juce::Colour (0xff0b0d22));
        g.drawEllipse (circle (lc, L), 2.0f);
    }
}

void Platter::paint (juce::Graphics& g)
{
    const float w = (float)getWidth(), h = (float)getHeight();
    const float r = std::max (0.0f, std::min (w - 6.0f, h - 6.0f)) / 2.0f;
    // Too small for a platter: nothing is drawn.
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

    const int skin = prefs().skin;
    juce::Image logo;
    if (skin == 1)
        logo = theme::velmoraLogo();
    else if (skin == 2)
        logo = theme::customLogo();
    const bool withLogo = logo.isValid() && logo.getWidth() > 0 && logo.getHeight() > 0;
    // Cheap when nothing it depends on changed.
    prepareLayers (logo);
    g.drawImageAt (backdrop, 0, 0);
    if (withLogo)
    {
        // Turned with the record: the label's picture is made once, only its angle changes.
        const float half = (float)label.getWidth() * 0.5f;
        // The square label image is turned about its own centre, then its centre is moved onto the
        // platter's centre.
        g.drawImageTransformed (label, juce::AffineTransform::translation (-half, -half).rotated (theta).translated (cx, cy));
    }
    else
    {
        g.drawImageAt (label, labelAt.x, labelAt.y);
    }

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
            // A dark disc over the logo keeps the time text readable.
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0x8c));
            g.fillEllipse (circle (L));
        }
        const double duration = track->sampleRate > 0.0 ? (double)track->left.size() / track->sampleRate : 0.0;
        const double remaining = duration - position;
        // This is the same condition that middleKey folds in, so turning the warning on or off
        // repaints the middle.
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
    // The same geometry that markerBounds boxes.
    g.drawLine (cx + 0.78f * r * s, cy - 0.78f * r * c, cx + 0.94f * r * s, cy - 0.94f * r * c, 3.0f);

    // touching is part of the whole key, so the tint appears and disappears with a full repaint.
    if (touching)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8)0x14));
        g.fillEllipse (circle (r));
    }
}
