#pragma once

#include "support/Snapshots.h"

#include "engine/DJEngine.h"
#include "foundation/LookAndFeel.h"
#include "foundation/Prefs.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <memory>

namespace kvo::panelstest
{
/** A track of `seconds` with a tempo, a key and a three-band waveform of 150 points per
    second that pulses on the beat. The audio runs at a token rate of 1000 Hz: the panels
    only read its length. */
inline std::shared_ptr<Track> wavyTrack (double seconds, double bpm = 124.0, int key = 9, double firstBeat = 0.35)
{
    auto t = std::make_shared<Track>();
    t->sampleRate = 1000.0;
    t->left.assign ((size_t)(seconds * 1000.0), 0.0f);
    t->right = t->left;
    t->bpm = bpm;
    t->firstBeat = firstBeat;
    t->key = key;
    t->length = seconds;
    t->title = "Fixture";
    t->path = "/music/fixture.wav";
    t->secondsPerPoint = 1.0 / 150.0;
    const auto points = (size_t)(seconds * 150.0);
    t->waveform.resize (points);
    for (size_t i = 0; i < points; ++i)
    {
        const double s = (double)i / 150.0;
        const double beatPhase = bpm > 0.0 ? std::fmod (std::max (s - firstBeat, 0.0) * bpm / 60.0, 1.0) : 0.5;
        const double kick = std::exp (-beatPhase * 7.0);
        const double swell = 0.55 + 0.45 * std::sin (s * 0.37);
        auto level = [] (double v) { return (uint8_t)std::lround (std::clamp (v, 0.0, 1.0) * 255.0); };
        t->waveform[i].low = level (0.25 + 0.75 * kick * swell);
        t->waveform[i].mid = level (0.2 + 0.5 * swell * (0.6 + 0.4 * std::sin (s * 13.0)));
        t->waveform[i].high = level (0.1 + 0.4 * std::fabs (std::sin (s * 31.0)));
    }
    return t;
}

/** Puts a playing track on a deck at a position, with a loop, cue point and hot cues. */
inline void loadDeck (DJEngine& engine, int d, std::shared_ptr<Track> t, double position, bool playing = true)
{
    auto& deck = engine.decks[d];
    deck.setTrack (std::move (t));
    deck.position.store (position);
    deck.playing.store (playing);
    deck.cuePoint = position - 1.2;
    deck.hotCues[0].store (position + 0.8);
    deck.hotCues[2].store (position - 2.5);
    deck.loopIn.store (position + 1.5);
    deck.loopOut.store (position + 3.4);
    deck.loopActive.store (d % 2 == 0);
}

/** Restores the preferences the panels read, around each test. */
struct PrefsGuard
{
    PrefsGuard()
        : fourDecks (prefs().fourDecks), vertical (prefs().verticalWaves), endWarning (prefs().endWarning), myFx (prefs().myFx)
    {
    }
    ~PrefsGuard()
    {
        prefs().fourDecks = fourDecks;
        prefs().verticalWaves = vertical;
        prefs().endWarning = endWarning;
        prefs().myFx = myFx;
    }
    bool fourDecks, vertical, endWarning;
    juce::String myFx;
};

/** Writes a PNG of the panels under the build folder. */
inline void savePng (const juce::Image& img, const juce::String& name)
{
    kvo::test::savePng (img, "panels-png", name);
}

/** Saves a part of an image, scaled up, for a closer look. */
inline void saveZoomed (const juce::Image& img, juce::Rectangle<int> area, int scale, const juce::String& name)
{
    const auto part = img.getClippedImage (area);
    savePng (part.rescaled (area.getWidth() * scale, area.getHeight() * scale, juce::Graphics::lowResamplingQuality), name);
}

/** Renders a component (software renderer) at its size. */
inline juce::Image render (juce::Component& c)
{
    return kvo::test::render (c);
}

/** A synthetic mouse event on a component. */
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods = {})
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (source, p, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p, now, 1, false);
}

/** Runs the message loop for a while (posted clicks, async notifications, timers). */
inline void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** Colour distance, for pixel checks. */
using kvo::test::colourDistance;
} // namespace kvo::panelstest
