#pragma once

/*  The arithmetic behind the deck panel's controls, kept free of components so that it
    can be checked case by case: layout scale, pitch range, tempo and beat-grid edits,
    TAP, cue call, pad tables and stem solo, the platter's hand-on-record speeds, the
    overview's time axis, the drag payloads and the key menu. Pure functions, any thread. */

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <optional>
#include <vector>

namespace kvo::deckmath
{
/** The deck panel's scale for a height: height / 392, limited to 0.6..1.35. */
float layoutScale (int height);

/** n scaled by s and rounded to the nearest integer, halves away from zero. */
int scaled (int n, float s);

/** Rounded to the nearest integer, halves away from zero. */
double roundHalfAway (double v);

/** The pitch range after one click of the range button: 0.08 -> 0.16 -> 0.5 -> 0.08. */
double nextPitchRange (double range);

/** The range button's label, "±8" for 0.08. */
juce::String rangeLabel (double range);

/** The tempo after x2 or /2, or nothing when there is no tempo or the result leaves 50..220. */
std::optional<double> scaledBpm (double bpm, double factor);

/** A beat grid: tempo and the first beat in seconds. */
struct Grid
{
    double bpm = 0.0;       ///< beats per minute
    double firstBeat = 0.0; ///< seconds, 0 <= firstBeat < 60 / bpm once normalised
};

/** The stored form of a grid edit: tempo clamped to 40..250 and the first beat brought
    into the first beat period. */
Grid normaliseGrid (double bpm, double firstBeat);

/** The grid after changing the tempo by delta with the beat nearest the playhead kept
    where it is (not normalised). bpm must be above 0. */
Grid nudgedGrid (double bpm, double firstBeat, double position, double delta);

/** Keeps the tap series: a tap more than 2 s after the previous one starts a new
    series; at most the last 8 taps are held. */
void addTap (std::vector<double>& taps, double seconds);

/** The tempo of a tap series of at least 4 taps; nothing for fewer taps or when the
    taps do not span any time. */
std::optional<double> tapBpm (const std::vector<double>& taps);

/** The hot cue that CALL reaches from a position: backward the latest set cue strictly
    before position - 0.5, forward the earliest strictly after position + 0.05. */
std::optional<double> callTarget (const std::array<double, 8>& cues, double position, int direction);

/** The eight pad labels of a pad mode (0..4); empty texts for mode 0 or an unknown mode. */
std::array<juce::String, 8> padLabels (int mode);

/** Beats of the beat-jump pads: -1, +1, -2, +2, -4, +4, -8, +8. */
double jumpPadBeats (int pad);

/** Beats of the loop pads: 1/4 .. 32. */
double loopPadBeats (int pad);

/** Stem gains after a solo pad for stem k: un-solo (all 1) when k alone is on, else k alone. */
std::array<float, 4> soloGains (const std::array<float, 4>& gains, int k);

/** Stem gain after a toggle: 0 when above 0.5, else 1. */
float toggledGain (float gain);

/** Platter revolutions per second: 0.75 at 45 rpm, else 100/180 (33 1/3 rpm). */
double platterRps (int rpm);

/** Angle of a point in a w x h component, radians clockwise from twelve o'clock. */
double platterAngle (double x, double y, double w, double h);

/** An angle difference wrapped into -pi..pi. */
double wrapAngle (double delta);

/** Revolutions per second for an angle step over a time step (at least 1 ms). */
double platterSpeed (double deltaAngle, double deltaMs);

/** Scratch rate (times normal speed) for a hand speed, within -6..6. */
double scratchRate (double revsPerSecond, double rps);

/** Tempo bend for a hand speed on the outer ring, within -0.3..0.3. */
double nudgeBend (double revsPerSecond);

/** True when a grab at distance d from the centre nudges: deck playing, outer 20 % ring. */
bool grabNudges (bool playing, double distance, double w, double h);

/** Seconds under x on an overview w px wide for a track of duration seconds, within
    0..duration; nothing when the strip or the track has no length. */
std::optional<double> overviewTime (double x, double width, double duration);

/** A hot-cue colour (0xRRGGBB) moved 20 % toward white, as an opaque colour. */
juce::Colour cueMarkerColour (int rgb);

/** "+0.0%" style pitch text. */
juce::String pitchPercent (double pitch);

/** The key box's text: Camelot code (or "--") and the shift, "8A +2" / "8A -1". */
juce::String keyLabel (int effectiveKey, int shift);

/** The key shift after the key menu's up item (at most +12). */
int keyShiftUp (int shift);

/** The key shift after the key menu's down item (at least -12). */
int keyShiftDown (int shift);

/** The "deck:" drag description of a deck's file. */
juce::String deckPayload (int deckIndex, const juce::String& path);

/** The source deck of a "deck:" description, or -1 when the text is not one or names
    no deck 0..3. */
int payloadDeck (const juce::String& description);

/** The first path of a "file:" description when it is a full path; an empty File
    otherwise (also for a text that is not a "file:" description). */
juce::File payloadFile (const juce::String& description);

/** A dropped path that may be loaded: not empty and absolute. */
bool loadablePath (const juce::String& path);

/** The blinking end-of-track warning is lit at millisecond ms: the warning is wanted, the
    deck plays, less than 30 s of its duration remain after position, and ms falls in a lit
    400 ms half of the blink. */
inline bool endWarningLit (bool wanted, bool playing, double duration, double position, juce::uint32 ms)
{
    return wanted && playing && duration - position < 30.0 && (ms / 400) % 2 == 0;
}
} // namespace kvo::deckmath
