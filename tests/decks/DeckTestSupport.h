#pragma once

// Small helpers of the deck panel tests: a generated track, clicks through the message
// loop (as a mouse or a controller would post them) and synthesized mouse events.
#include "engine/Track.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <memory>

namespace kvo::deckstest
{
/** A track of `seconds` at a low rate with a pulsing waveform, title, artist and path. */
inline std::shared_ptr<Track> makeTrack (double seconds = 180.0, double bpm = 128.0, double firstBeat = 0.1,
                                         bool withStems = false)
{
    auto t = std::make_shared<Track>();
    t->sampleRate = 2000.0;
    const auto frames = (size_t)(seconds * t->sampleRate);
    t->left.assign (frames, 0.1f);
    t->right.assign (frames, 0.1f);
    t->title = "Generated Groove (Extended Mix)";
    t->artist = "Test Signal Orchestra";
    t->path = "/music/generated groove.wav";
    t->bpm = bpm;
    t->firstBeat = firstBeat;
    t->length = seconds;
    t->key = 21; // A minor, 8A
    const auto points = (size_t)(seconds / t->secondsPerPoint);
    t->waveform.resize (points);
    for (size_t i = 0; i < points; ++i)
    {
        const double x = (double)i * t->secondsPerPoint;
        const auto level = (uint8_t)(120 + 120 * std::sin (x * 0.35) * std::sin (x * 7.0));
        t->waveform[i] = { level, (uint8_t)(level / 2), (uint8_t)(level / 3) };
    }
    if (withStems)
        for (auto& s : t->stems)
        {
            s.left.assign (frames, 100);
            s.right.assign (frames, 100);
        }
    return t;
}

/** Clicks a button the way the controller code does (posted) and lets the click run. */
inline void click (juce::Button& b)
{
    b.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (15);
}

/** Lets posted messages and async callbacks run. */
inline void pump (int ms = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** A mouse event on c at pos, pressed at downPos, with these modifiers. */
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods, juce::Point<float> downPos,
                                 bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, downPos, now, 1, dragged);
}

inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods = {})
{
    return mouseAt (c, pos, mods, pos);
}

const juce::ModifierKeys leftButton{ juce::ModifierKeys::leftButtonModifier };
const juce::ModifierKeys rightButton{ juce::ModifierKeys::rightButtonModifier };
const juce::ModifierKeys ctrlLeft{ juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier };
const juce::ModifierKeys shiftLeft{ juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier };
} // namespace kvo::deckstest
