#pragma once

/*  The logo visuals shown when no video is: a cyan glow that pulses on the beat of the
    deck that is heard, the maker's symbol (or the DJ's logo) swelling slightly with it,
    and the maker's name under it. What the picture shows is one pure function of the
    values read from the engine (`compute`); `draw` only paints its result. `Painter` draws
    the same picture from images made once per size: 30 times a second only the glow's
    opacity and the swelling change, and a path-filled gradient and text at that rate cost
    a core on a modest machine. Message thread, but for a prepared Painter's drawPrepared
    (the movie's pictures are composed on the recorder's thread). */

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

/** What draw paints, from images kept between pictures: the glow's gradient at full
    strength, the logo and the name at the base size, each made again only when the
    area's size, the logo choice or the DJ's logo changes. A picture then costs three
    image draws: the glow at its opacity and radius, the logo and the name scaled by the
    pulse's swelling (at rest a plain copy). */
class Painter
{
public:
    /** Paints the visuals of a beat into the area (what draw paints, within resampling). */
    void draw (juce::Graphics& g, juce::Rectangle<float> area, const Beat& beat, int logoChoice, const juce::Image& customLogo);

    /** Makes the images for an area, a logo choice and a logo (it draws text: message thread). */
    void prepare (juce::Rectangle<float> area, int logoChoice, const juce::Image& customLogo);
    /** True when prepare() was last called with these. */
    bool isPreparedFor (juce::Rectangle<float> area, int logoChoice, const juce::Image& customLogo) const;
    /** Paints a beat with the images made by prepare() for this area; changes nothing, so a
        painter that is no longer prepared may draw on any thread. */
    void drawPrepared (juce::Graphics& g, juce::Rectangle<float> area, const Beat& beat) const;

private:

    juce::Rectangle<float> madeFor;       ///< the area the images were made for
    int madeLogoChoice = 0;               ///< the logo choice they show
    juce::Image madeLogo;                 ///< the DJ's logo they show
    juce::Image glow;                     ///< the gradient at full strength, radius at rest
    juce::Point<int> glowAt;              ///< where glow's top-left lands at rest
    juce::Image mark, name;               ///< the logo and the name at rest
    juce::Point<int> markAt, nameAt;      ///< where their top-left lands at rest
};
} // namespace kvo::visuals
