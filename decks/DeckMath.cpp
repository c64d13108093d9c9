/*
 * Keeps the deck panel's control arithmetic in free functions with no shared state. Each takes
 * plain values and returns a number, an optional, a label or a colour. addTap is the only one that
 * changes an argument, the caller's tap vector, which tapBpm then reads.
 */
#include "decks/DeckMath.h"

#include "foundation/PathLines.h"

#include "tracks/Keys.h"

#include <algorithm>
#include <cmath>

namespace kvo::deckmath
{
// Height 392 gives 1.0. Height 200 gives 0.51, which is raised to 0.6. Height 600 gives 1.53,
// which is cut to 1.35.
float layoutScale (int height)
{
    return juce::jlimit (0.6f, 1.35f, (float)height / 392.0f);
}

int scaled (int n, float s)
{
    // lround sends halves away from zero: 46 * 0.75 = 34.5 becomes 35.
    return (int)std::lround ((float)n * s);
}

double roundHalfAway (double v)
{
    // std::round sends halves away from zero whatever the rounding mode is: 2.5 gives 3 and -2.5
    // gives -3.
    return std::round (v);
}

double nextPitchRange (double range)
{
    // Any range below 0.1 steps to 0.16, any range below 0.2 steps to 0.5, and anything larger
    // wraps back to 0.08.
    if (range < 0.1)
        return 0.16;
    if (range < 0.2)
        return 0.5;
    return 0.08;
}

juce::String rangeLabel (double range)
{
    // The range is shown in whole percent after the UTF-8 sign literal: 0.08 * 100 gives 8 and
    // 0.16 gives 16.
    return juce::String (juce::CharPointer_UTF8 ("\xc2\xb1")) + juce::String ((int)roundHalfAway (range * 100.0));
}

std::optional<double> scaledBpm (double bpm, double factor)
{
    // The negated test also rejects NaN, zero and negative tempos.
    if (!(bpm > 0.0))
        return std::nullopt;
    const double b = bpm * factor;
    // For example, 128 * 2 = 256 is refused, while 128 * 0.5 = 64 is kept.
    if (b < 50.0 || b > 220.0)
        return std::nullopt;
    return b;
}

Grid normaliseGrid (double bpm, double firstBeat)
{
    Grid g;
    // For NaN, the test bpm < 40 is false and std::min (NaN, 250) returns NaN, so the isfinite
    // check below falls back to 40.
    g.bpm = bpm < 40.0 ? 40.0 : std::min (bpm, 250.0);
    if (!std::isfinite (g.bpm))
        g.bpm = 40.0;
    const double period = 60.0 / g.bpm;
    // fmod keeps the sign of firstBeat. At 120 bpm the period is 0.5, so a first beat of -0.2
    // gives -0.2 and then 0.3 after the wrap.
    double f = std::isfinite (firstBeat) ? std::fmod (firstBeat, period) : 0.0;
    if (f < 0.0)
        f += period;
    if (f >= period) // -tiny + period rounds up to the period itself
        f = 0.0;
    g.firstBeat = f;
    return g;
}

Grid nudgedGrid (double bpm, double firstBeat, double position, double delta)
{
    const double period = 60.0 / bpm;
    // k is the beat index nearest the playhead. The new first beat is chosen so that beat k keeps
    // its time. At 120 bpm with firstBeat 0, position 10.1 and delta +0.05, k = 20, and the new
    // firstBeat is 10 - 1200 / 120.05 ≈ 0.00417.
    const double k = roundHalfAway ((position - firstBeat) / period);
    return { bpm + delta, firstBeat + k * period - k * 60.0 / (bpm + delta) };
}

void addTap (std::vector<double>& taps, double seconds)
{
    // A gap of more than 2 s throws away the old series, and this tap starts the new one.
    if (!taps.empty() && seconds - taps.back() > 2.0)
        taps.clear();
    taps.push_back (seconds);
    while (taps.size() > 8)
        taps.erase (taps.begin());
}

std::optional<double> tapBpm (const std::vector<double>& taps)
{
    if (taps.size() < 4)
        return std::nullopt;
    const double span = taps.back() - taps.front();
    // Taps that coincide (or a clock that stepped back) give no tempo rather than a division by zero.
    if (!(span > 0.0))
        return std::nullopt;
    // n taps span n - 1 intervals: taps at 0, 0.5, 1.0 and 1.5 give 3 * 60 / 1.5 = 120.
    return (double)(taps.size() - 1) * 60.0 / span;
}

std::optional<double> callTarget (const std::array<double, 8>& cues, double position, int direction)
{
    std::optional<double> best;
    for (double c : cues)
    {
        // Negative and NaN slots count as unset cues.
        if (!(c >= 0.0))
            continue;
        if (direction < 0)
        {
            // The 0.5 s margin makes a press just after a cue go to the cue before it. With cues
            // at 10 and 20 and the playhead at 20.3, 20 is not below 19.8, so the target is 10.
            if (c < position - 0.5 && (!best || c > *best))
                best = c;
        }
        else if (c > position + 0.05 && (!best || c < *best))
        {
            best = c;
        }
    }
    return best;
}

std::array<juce::String, 8> padLabels (int mode)
{
    switch (mode)
    {
    case 1:
        return { "V", "M", "B", "D", "SOLO V", "SOLO M", "SOLO B", "SOLO D" };
    case 2:
        return { "-1", "+1", "-2", "+2", "-4", "+4", "-8", "+8" };
    case 3:
        return { "S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8" };
    case 4:
        return { "1/4", "1/2", "1", "2", "4", "8", "16", "32" };
    default:
        return {};
    }
}

double jumpPadBeats (int pad)
{
    static constexpr double beats[8] = { -1, 1, -2, 2, -4, 4, -8, 8 };
    // An index outside 0..7 uses the nearest end of the table: pad 9 jumps 8 beats.
    return beats[juce::jlimit (0, 7, pad)];
}

double loopPadBeats (int pad)
{
    static constexpr double beats[8] = { 0.25, 0.5, 1, 2, 4, 8, 16, 32 };
    return beats[juce::jlimit (0, 7, pad)];
}

std::array<float, 4> soloGains (const std::array<float, 4>& gains, int k)
{
    // alreadySolo holds only when k is on and every other stem is off. k indexes the array
    // unchecked, so it must be 0..3.
    bool alreadySolo = gains[(size_t)k] > 0.5f;
    for (int i = 0; i < 4; ++i)
        if (i != k && gains[(size_t)i] > 0.5f)
            alreadySolo = false;
    std::array<float, 4> out{};
    // With gains {1,0,0,0}, k = 0 gives {1,1,1,1} and k = 1 gives {0,1,0,0}.
    for (int i = 0; i < 4; ++i)
        out[(size_t)i] = (alreadySolo || i == k) ? 1.0f : 0.0f;
    return out;
}

float toggledGain (float gain)
{
    return gain > 0.5f ? 0.0f : 1.0f;
}

double platterRps (int rpm)
{
    // 100/180 ≈ 0.556 revolutions per second is 33 1/3 rpm divided by 60. Any rpm other than 45
    // gets this speed.
    return rpm == 45 ? 0.75 : 100.0 / 180.0;
}

double platterAngle (double x, double y, double w, double h)
{
    // Screen y grows downward, so atan2 (dx, -dy) is 0 at the top and π/2 at the middle of the
    // right edge.
    return std::atan2 (x - w / 2.0, h / 2.0 - y);
}

double wrapAngle (double delta)
{
    // A single wrap step is enough for the difference of two atan2 angles: going from 3.0 to -3.0
    // gives -6.0, which becomes about +0.283.
    if (delta > juce::MathConstants<double>::pi)
        delta -= juce::MathConstants<double>::twoPi;
    else if (delta < -juce::MathConstants<double>::pi)
        delta += juce::MathConstants<double>::twoPi;
    return delta;
}

double platterSpeed (double deltaAngle, double deltaMs)
{
    // The 1 ms floor keeps a zero or backward time step from dividing by zero. π/2 over 250 ms
    // gives 1 revolution per second.
    return deltaAngle / juce::MathConstants<double>::twoPi / (std::max (deltaMs, 1.0) / 1000.0);
}

double scratchRate (double revsPerSecond, double rps)
{
    // At 33 1/3 rpm, a hand speed of 1 revolution per second gives 1 / 0.556 = 1.8 times normal
    // speed.
    return juce::jlimit (-6.0, 6.0, revsPerSecond / rps);
}

double nudgeBend (double revsPerSecond)
{
    // 2 revolutions per second bend the tempo by 0.16. The 0.3 limit is reached at 3.75
    // revolutions per second.
    return juce::jlimit (-0.3, 0.3, 0.08 * revsPerSecond);
}

bool grabNudges (bool playing, double distance, double w, double h)
{
    // The ring starts at 80 % of the inscribed radius: in a 200 x 200 platter, grabs more than 80
    // px from the centre nudge.
    return playing && distance > 0.8 * std::min (w, h) / 2.0;
}

std::optional<double> overviewTime (double x, double width, double duration)
{
    // The negated tests also reject NaN sizes. A strip 300 px wide over a 240 s track maps x = 150
    // to 120 s, and x values outside the strip are held to 0 or duration.
    if (!(width > 0.0) || !(duration > 0.0) || !std::isfinite (x))
        return std::nullopt;
    return juce::jlimit (0.0, duration, x / width * duration);
}

juce::Colour cueMarkerColour (int rgb)
{
    // Each channel keeps 80 % of its distance to 255, truncated: 0 becomes 51, 100 becomes 131 and
    // 255 stays 255.
    auto toward = [] (int c) { return (juce::uint8) (int)(255.0 - 0.8 * (255.0 - (double)c)); };
    return juce::Colour (toward ((rgb >> 16) & 0xff), toward ((rgb >> 8) & 0xff), toward (rgb & 0xff));
}

juce::String pitchPercent (double pitch)
{
    const double p = pitch * 100.0;
    return (p >= 0.0 ? "+" : "") + juce::String (p, 1) + "%";
}

juce::String keyLabel (int effectiveKey, int shift)
{
    // A positive shift gets an explicit plus. A negative number prints its own minus. A shift of
    // zero adds nothing.
    juce::String s (kvo::camelot (effectiveKey));
    if (shift > 0)
        s << " +" << shift;
    else if (shift < 0)
        s << " " << shift;
    return s;
}

int keyShiftUp (int shift)
{
    // The shift is capped at +12: 12 stays 12 and 5 becomes 6.
    return std::min (shift, 11) + 1;
}

int keyShiftDown (int shift)
{
    return std::max (shift, -11) - 1;
}

juce::String deckPayload (int deckIndex, const juce::String& path)
{
    // For example, deck 1 gives "deck:1", a newline, then the path.
    return "deck:" + juce::String (deckIndex) + "\n" + path;
}

int payloadDeck (const juce::String& description)
{
    // Only the single character after the prefix is read, so "deck:12" yields deck 1.
    if (!description.startsWith ("deck:") || description.length() < 6)
        return -1;
    const auto c = description[5];
    if (c < '0' || c > '3')
        return -1;
    return (int)(c - '0');
}

bool loadablePath (const juce::String& path)
{
#if JUCE_WINDOWS
    // On Windows, loadability is left to JUCE's absolute-path test.
    return path.isNotEmpty() && juce::File::isAbsolutePath (path);
#else
    // "~" counts as absolute for JUCE and would be expanded against HOME: only a real root path.
    return path.startsWithChar ('/');
#endif
}

juce::File payloadFile (const juce::String& description)
{
    // Any other prefix gives an empty File. Only the text up to the first newline is used.
    if (!description.startsWith ("file:"))
        return {};
    // A path that holds a line break travels in its escaped form (kvo::pathlines).
    const auto path = kvo::pathlines::fromLine (description.substring (5).upToFirstOccurrenceOf ("\n", false, false));
    if (!loadablePath (path))
        return {};
    return juce::File (path);
}
} // namespace kvo::deckmath
