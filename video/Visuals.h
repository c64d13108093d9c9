#pragma once

/*  The logo visuals shown when no video is: a cyan glow that pulses on the beat of the
    deck that is heard, the maker's symbol (or the DJ's logo) swelling slightly with it,
    and the maker's name under it. What the picture shows is one pure function of the
    values read from the engine (`compute`); `draw` only paints its result. Message thread. */

#include <juce_gui_basics/juce_gui_basics.h>

class DJEngine;

namespace kvo::visuals
{
/** Everything the visuals depend on, read once per picture. */
struct Inputs
{
    float crossfader = 0.0f; ///< -1 deck A .. +1 deck B
    bool playing[2] = { false, false };
    double pitch[2] = { 0.0, 0.0 };    ///< tempo offset; the rate is 1 + pitch
    double position[2] = { 0.0, 0.0 }; ///< playhead in track seconds
    double bpm[2] = { 0.0, 0.0 };      ///< 0: no track or no tempo
    double firstBeat[2] = { 0.0, 0.0 };
    float fader[2] = { 1.0f, 1.0f }; ///< channel faders 0..1
    float peak[2] = { 0.0f, 0.0f };  ///< master peaks, left and right
    double seconds = 0.0;            ///< the clock of the 120-per-minute pulse without a tempo
};

/** Decks A and B, the crossfader, the faders and the master peaks of the engine now. */
Inputs read (const DJEngine& engine, double seconds);

/** The beat: which deck sets it, where in the beat it is and how strong the pulse is. */
struct Beat
{
    int deck = 0;       ///< 0 deck A, 1 deck B
    double phase = 0.0; ///< 0 on the beat .. 1
    double pulse = 0.0; ///< 0 (no deck playing) .. 1
};

/** The beat of what is heard. The phase follows the track's beat grid: beat n lies at
    firstBeat + n * 60 / bpm track seconds, and the playhead already moves at the tempo. */
Beat beat (const Inputs& in);

/** Where things go in an area for a pulse. */
struct Geometry
{
    juce::Point<float> centre;
    float m = 0.0f; ///< the smaller side of the area
    float glowRadius = 0.0f;
    float glowAlpha = 0.0f;      ///< opacity of the glow at its centre
    float scale = 1.0f;          ///< the logo's and the name's swelling
    juce::Rectangle<float> logo; ///< the logo's square
    float nameHeight = 0.0f;     ///< font height of the name
    float nameTop = 0.0f;        ///< top of the name's line
};

Geometry geometry (juce::Rectangle<float> area, double pulse);

/** The glow's cyan. */
inline const juce::Colour cyan{ 0xff2de2e6 };

/** Opacity 0..1 as the alpha byte: 0 at or below 0, 255 at or above 1, else rounded. */
juce::uint8 alphaByte (double value);

/** Paints the visuals of a beat into the area. logoChoice 2 draws the DJ's logo when
    customLogo is valid; anything else draws the maker's symbol. */
void draw (juce::Graphics& g, juce::Rectangle<float> area, const Beat& beat, int logoChoice, const juce::Image& customLogo);

/** The visuals of the engine now, with the logo the preferences choose. */
void draw (juce::Graphics& g, juce::Rectangle<float> area, const DJEngine& engine, double seconds);
} // namespace kvo::visuals
