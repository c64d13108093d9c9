/*
 * Draws one lane per deck along the cross axis and turns mouse and drag input into engine writes.
 * The cross axis is the height in rows and the width in columns, chosen by the verticalWaves
 * preference. rowBounds and rowAt map lanes to deck indices; paint draws each lane through
 * paintLane, which calls paintWaveform and a local marker helper. A press on a loaded lane starts
 * a scratch: mouseDown, mouseDrag and the 16 ms timer store scratchRate and scratching on that
 * deck until mouseUp clears them. refresh builds a PaintKey from everything drawn and repaints
 * only when the RepaintGate reports a change; drops resolve a lane and call onLoadFile.
 */
#include "decks/WaveView.h"

#include "decks/DeckMath.h"
#include "decks/Overview.h"
#include "foundation/LookAndFeel.h"
#include "foundation/Prefs.h"
#include "foundation/Texts.h"
#include "foundation/Theme.h"
#include "tracks/Keys.h"

#include <cmath>

namespace
{
// Only differences between two readings are used, to time scratch motion.
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// Track length in seconds from the left channel's sample count, e.g. 441000 samples at 44100 Hz
// give 10 s. A non-positive sample rate gives 0 instead of a division by zero.
double duration (const kvo::Track& t)
{
    return t.sampleRate > 0.0 ? (double)t.left.size() / t.sampleRate : 0.0;
}


// Effective tempo with the pitch applied, one decimal: bpm 128 with pitch 0.02 gives 130.56, shown
// as "130.6".
juce::String tempoText (const kvo::Track& t, double pitch)
{
    return juce::String (t.bpm * (1.0 + pitch), 1);
}
} // namespace

WaveView::WaveView (DJEngine& e) : engine (e)
{
    // The timer only watches a mouse scratch: it runs from the press to the release, so an
    // idle window is not woken for it.
}

// Clears the shell hook and stops the scratch timer before the members are destroyed.
WaveView::~WaveView()
{
    onLoadFile = nullptr;
    stopTimer();
}

int WaveView::laneCount()
{
    // Read from prefs on every call, so switching four-deck mode changes the layout at the next
    // paint with no other notice.
    return prefs().fourDecks ? 4 : 2;
}

bool WaveView::columns() const
{
    return prefs().verticalWaves;
}

juce::Rectangle<float> WaveView::rowBounds (int i) const
{
    // Lanes share the cross extent with 6 px gaps: two lanes get (extent - 6) / 2 each, four get
    // (extent - 18) / 4, and lane i starts at i * (size + 6). For example, a height of 206 with
    // two lanes gives size 100, and lane 1 starts at y = 106.
    const int n = laneCount();
    const float extent = (float)(columns() ? getWidth() : getHeight());
    const float size = n == 2 ? (extent - 6.0f) / 2.0f : (extent - 18.0f) / 4.0f;
    const float start = (6.0f + size) * (float)i;
    if (columns())
        return { start, 0.0f, size, (float)getHeight() };
    return { 0.0f, start, (float)getWidth(), size };
}

int WaveView::rowAt (float p) const
{
    // Each lane is widened by 3 px on both sides, so a 6 px gap is split between its neighbours.
    // At an exact tie the lower index wins because it is tested first. A point outside every
    // widened lane gives -1.
    for (int i = 0; i < laneCount(); ++i)
    {
        const auto r = rowBounds (i);
        const float lo = columns() ? r.getX() : r.getY();
        const float size = columns() ? r.getWidth() : r.getHeight();
        if (p >= lo - 3.0f && p <= lo + size + 3.0f)
            return i;
    }
    return -1;
}

juce::String WaveView::deckName (int deck)
{
    if (prefs().fourDecks)
        return juce::String (deck + 1);
    return deck == 0 ? "A" : "B";
}

//==============================================================================
void WaveView::mouseDown (const juce::MouseEvent& e)
{
    // A scratch starts only on a lane whose deck has a track; otherwise dragDeck stays -1 and
    // mouseDrag and mouseUp leave the decks alone. Rate 0 with scratching set holds the record
    // until the first drag.
    dragDeck = rowAt (crossOf (e.position));
    if (dragDeck < 0 || std::atomic_load (&engine.decks[dragDeck].track) == nullptr)
    {
        dragDeck = -1;
        return;
    }
    lastPos = alongOf (e.position);
    lastMs = nowMs();
    auto& deck = engine.decks[dragDeck];
    deck.scratchRate.store (0.0);
    deck.scratching.store (true);
    startTimer (16);
}

void WaveView::mouseDrag (const juce::MouseEvent& e)
{
    if (dragDeck < 0)
        return;
    const float pos = alongOf (e.position);
    // Moving the content with the mouse plays it: left in rows, down in columns is forward.
    const double d = columns() ? (double)(pos - lastPos) : -(double)(pos - lastPos);
    const double now = nowMs();
    // Floored at 1 ms, so two events in the same millisecond cannot divide by zero.
    const double dt = juce::jmax (now - lastMs, 1.0);
    // Pixels divided by zoom give track seconds, and dividing by elapsed seconds gives a speed
    // relative to normal play, clamped to ±8. For example, in rows at zoom 140, 7 px to the left
    // in 10 ms gives 0.05 s / 0.01 s = 5.
    const double rate = juce::jlimit (-8.0, 8.0, d / zoom / (dt / 1000.0));
    auto& deck = engine.decks[dragDeck];
    deck.scratchRate.store (rate);
    deck.scratching.store (true);
    lastPos = pos;
    lastMs = now;
}

void WaveView::mouseUp (const juce::MouseEvent&)
{
    // Ends any scratch and stops the timer; the timer runs only between press and release.
    if (dragDeck >= 0)
    {
        auto& deck = engine.decks[dragDeck];
        deck.scratchRate.store (0.0);
        deck.scratching.store (false);
    }
    dragDeck = -1;
    stopTimer();
}

void WaveView::timerCallback()
{
    // A mouse that stops moving holds the record still.
    if (dragDeck >= 0 && nowMs() - lastMs > 40.0)
    {
        // lastMs is left unchanged, so every later tick stores 0 again until the mouse moves.
        auto& deck = engine.decks[dragDeck];
        deck.scratchRate.store (0.0);
        deck.scratching.store (true);
    }
}

bool WaveView::refresh()
{
    const int lanes = laneCount();
    // Sampled once, so every lane's end-warning blink in the key uses the same instant.
    const auto ms = juce::Time::getMillisecondCounter();
    kvo::PaintKey key;
    // The key covers everything paint reads globally: size, zoom, drop highlight, layout,
    // brightness and language. Each lane then adds its track pointer; only loaded decks add
    // position, pitch, end-warning state and markers.
    key << getWidth() << getHeight() << zoom << dropRow << lanes << columns() << theme::brightnessLevel() << lang::versionRef();
    for (int lane = 0; lane < lanes; ++lane)
    {
        const auto& deck = engine.decks[lane];
        const auto track = std::atomic_load (&deck.track);
        key << track.get();
        if (track == nullptr)
            continue;
        const double position = deck.position.load();
        key << position << deck.pitch.load()
            << kvo::deckmath::endWarningLit (prefs().endWarning, deck.playing.load(), duration (*track), position, ms);
        Overview::addMarkers (key, deck);
    }
    // The gate remembers the last key, so an unchanged view is never repainted by this tick.
    if (!shown.changed (key))
        return false;
    repaint();
    return true;
}

void WaveView::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Each unit of wheel deltaY multiplies the zoom by 1.15^6 (about 2.31), clamped to 30..600.
    // For example, zoom 140 with deltaY 0.5 becomes 140 * 1.15^3, about 212.9. Zoom is also in the
    // refresh key.
    zoom = juce::jlimit (30.0, 600.0, zoom * std::pow (1.15, 6.0 * (double)wheel.deltaY));
    repaint();
}

//==============================================================================
bool WaveView::isInterestedInDragSource (const SourceDetails& details)
{
    // Only internal drags whose description starts with "file:" are accepted; payloadFile parses
    // the rest at drop time.
    return details.description.toString().startsWith ("file:");
}

void WaveView::itemDragMove (const SourceDetails& details)
{
    // Repaints only when the highlighted lane changes, not on every move.
    const int row = rowAt (crossOf (details.localPosition.toFloat()));
    if (row != dropRow)
    {
        dropRow = row;
        repaint();
    }
}

void WaveView::itemDragExit (const SourceDetails&)
{
    dropRow = -1;
    repaint();
}

void WaveView::itemDropped (const SourceDetails& details)
{
    const int lane = rowAt (crossOf (details.localPosition.toFloat()));
    if (lane >= 0 && onLoadFile != nullptr)
    {
        // A payload that payloadFile resolves to a default juce::File is ignored; the highlight is
        // cleared either way.
        const auto file = kvo::deckmath::payloadFile (details.description.toString());
        if (file != juce::File())
            onLoadFile (file, lane);
    }
    dropRow = -1;
    repaint();
}

bool WaveView::isInterestedInFileDrag (const juce::StringArray&)
{
    // Accepts every external drag; filesDropped does the filtering, using only the first file and
    // only when loadablePath accepts it.
    return true;
}

void WaveView::filesDropped (const juce::StringArray& files, int x, int y)
{
    const int lane = rowAt ((float)(columns() ? x : y));
    if (lane >= 0 && !files.isEmpty() && onLoadFile != nullptr && kvo::deckmath::loadablePath (files[0]))
        onLoadFile (juce::File (files[0]), lane);
}

//==============================================================================
void WaveView::paint (juce::Graphics& g)
{
    g.fillAll (theme::bg0);
    for (int i = 0; i < laneCount(); ++i)
        paintLane (g, i);

    g.setColour (juce::Colours::white);
    // The playhead line sits at 62% of the height in columns and at the horizontal centre in rows.
    // These positions must match the playhead computed in paintLane.
    if (columns())
        g.fillRect (juce::Rectangle<float> (0.0f, 0.62f * (float)getHeight() - 1.0f, (float)getWidth(), 2.0f));
    else
        g.fillRect (juce::Rectangle<float> ((float)(getWidth() / 2 - 1), 0.0f, 2.0f, (float)getHeight()));
}

void WaveView::paintWaveform (juce::Graphics& g, const kvo::Track& track, juce::Rectangle<float> content, bool cols,
                              float playhead, double position, double zoom)
{
    const auto& points = track.waveform;
    const int count = (int)points.size();
    const double spp = track.secondsPerPoint;
    // Nothing is drawn for an empty waveform, a non-positive or non-finite seconds-per-point, or a
    // non-positive zoom.
    if (count == 0 || !(spp > 0.0) || !std::isfinite (spp) || !(zoom > 0.0))
        return;

    // The epsilon keeps an exact ratio (30 px/s at 150 points/s) from truncating to one less.
    const double ppp = 1.0 / (zoom * spp) + 1e-9;
    // k is the number of points per pixel, at least 1; each band takes the maximum over those k
    // points. With 150 points per second, zoom 140 gives k = 1 and zoom 30 gives exactly k = 5.
    const int k = std::isfinite (ppp) ? juce::jlimit (1, count, (int)ppp) : 1;
    const float centre = cols ? content.getCentreX() : content.getCentreY();
    // Half-length available on each side of the centre line, keeping a 3 px margin.
    const float half = (cols ? content.getWidth() : content.getHeight()) / 2.0f - 3.0f;
    const int first = (int)(cols ? content.getY() : content.getX());
    const int last = (int)(cols ? content.getBottom() : content.getRight());

    static const juce::Colour bands[3] = { juce::Colour (0xff2846e6), juce::Colour (0xff9a6eff), juce::Colour (0xfff4f0ff) };
    // Bands are drawn low, mid, high at shrinking scales, so each later band sits inside the
    // earlier ones. A full low level with half = 40 reaches 40 px on each side.
    static const float scale[3] = { 1.0f, 0.8f, 0.6f };

    for (int p = first; p < last; ++p)
    {
        // Time grows to the right in rows and upward in columns.
        const double offset = cols ? (double)playhead - p : (double)p - playhead;
        const double t = position + offset / zoom;
        // Pixels before the track start, or at or beyond its last point, are left blank.
        if (t < 0.0)
            continue;
        const double indexD = t / spp;
        if (indexD >= (double)(count - 1))
            continue;
        const int index = (int)indexD;
        const int end = juce::jmin (index + k, count);
        uint8_t level[3] = { 0, 0, 0 };
        for (int j = index; j < end; ++j)
        {
            level[0] = juce::jmax (level[0], points[(size_t)j].low);
            level[1] = juce::jmax (level[1], points[(size_t)j].mid);
            level[2] = juce::jmax (level[2], points[(size_t)j].high);
        }
        // Strictly on the past side of the playhead the waveform is dimmed.
        const bool past = cols ? (float)p > playhead : (float)p < playhead;
        for (int b = 0; b < 3; ++b)
        {
            const float len = (float)level[b] / 255.0f * half * scale[b];
            if (!(len > 0.0f))
                continue;
            // Alpha 0x8c on the past side of the playhead.
            g.setColour (past ? bands[b].withAlpha ((juce::uint8)0x8c) : bands[b]);
            if (cols)
                g.fillRect (juce::Rectangle<float> (centre - len, (float)p, 2.0f * len, 1.0f));
            else
                g.fillRect (juce::Rectangle<float> ((float)p, centre - len, 1.0f, 2.0f * len));
        }
    }
}

void WaveView::paintLane (juce::Graphics& g, int lane)
{
    const bool cols = columns();
    auto& deck = engine.decks[lane];
    const auto colour = theme::deckColour (lane);
    auto r = rowBounds (lane);

    g.setColour (theme::brighten (juce::Colour (0xff0c0e22), theme::brightnessLevel()));
    g.fillRoundedRectangle (r, 6.0f);

    const auto track = std::atomic_load (&deck.track);
    const double pitch = deck.pitch.load();

    juce::Rectangle<float> header;
    // Header of 26 px at the top in columns and 34 px at the left in rows, clipped to the lane.
    // Columns put the tempo and key in the header; rows draw them inside the content further down.
    if (cols)
        header = r.removeFromTop (juce::jmin (r.getHeight(), 26.0f));
    else
        header = r.removeFromLeft (juce::jmin (r.getWidth(), 34.0f));
    g.setColour (colour);
    g.fillRoundedRectangle (header, 6.0f);
    g.setColour (juce::Colours::white);
    if (cols)
    {
        auto text = deckName (lane);
        if (track != nullptr && track->bpm > 0.0)
            text << "  " << tempoText (*track, pitch) << "  " << kvo::camelot (track->key);
        g.setFont (theme::font (15.0f, true));
        g.drawText (text, header, juce::Justification::centred, true);
        r.removeFromTop (juce::jmin (r.getHeight(), 4.0f));
    }
    else
    {
        g.setFont (theme::font (18.0f, true));
        g.drawText (deckName (lane), header, juce::Justification::centred, true);
        r.removeFromLeft (juce::jmin (r.getWidth(), 6.0f));
    }
    const auto content = r;

    if (dropRow == lane)
    {
        g.setColour (colour.withAlpha ((juce::uint8)0x40));
        g.fillRoundedRectangle (content, 6.0f);
    }

    // An empty deck shows only the localized drop hint and gets no waveform, ticks or markers.
    if (track == nullptr)
    {
        g.setColour (theme::dim);
        if (cols)
        {
            g.setFont (theme::font (12.0f, false));
            const auto box =
                content.reduced (juce::jmin (6.0f, content.getWidth() / 2.0f), juce::jmin (6.0f, content.getHeight() / 2.0f));
            g.drawFittedText (tr ("dropHere"), box.toNearestInt(), juce::Justification::centred, 3);
        }
        else
        {
            g.setFont (theme::font (13.0f, false));
            g.drawText (tr ("dropHere"), content, juce::Justification::centred, true);
        }
        return;
    }

    const double position = deck.position.load();
    // Same playhead position as paint's line. pixelOf below maps a track time through it,
    // reversing direction in columns so that time runs upward.
    const float playhead = cols ? 0.62f * (float)getHeight() : (float)(getWidth() / 2);
    // Pixel coordinate along the time axis of a track time.
    auto pixelOf = [&] (double t)
    { return cols ? playhead - (float)((t - position) * zoom) : playhead + (float)((t - position) * zoom); };
    const float axisLo = cols ? content.getY() : content.getX();
    const float axisHi = cols ? content.getBottom() : content.getRight();

    // The saved state restores the clip when the function returns, so ticks, markers and flags
    // stop at the content edge.
    juce::Graphics::ScopedSaveState clipState (g);
    g.reduceClipRegion (content.getSmallestIntegerContainer());

    // Loop shading.
    const double loopIn = deck.loopIn.load(), loopOut = deck.loopOut.load();
    // Shaded only when loopOut > loopIn: mint for an active loop, faint dim otherwise. jmin and
    // abs handle columns, where the later time has the smaller pixel.
    if (loopOut > loopIn)
    {
        g.setColour (deck.loopActive.load() ? theme::mint.withAlpha ((juce::uint8)0x2e)
                                            : theme::dim.withAlpha ((juce::uint8)0x14));
        const float a = pixelOf (loopIn), b = pixelOf (loopOut);
        if (cols)
            g.fillRect (juce::Rectangle<float> (content.getX(), juce::jmin (a, b), content.getWidth(), std::abs (a - b)));
        else
            g.fillRect (juce::Rectangle<float> (juce::jmin (a, b), content.getY(), std::abs (a - b), content.getHeight()));
    }

    paintWaveform (g, *track, content, cols, playhead, position, zoom);

    // Beat ticks, counted from the first beat in both directions.
    if (track->bpm > 0.0 && std::isfinite (track->bpm))
    {
        const double beat = 60.0 / track->bpm;
        // t0 and t1 are the track times at the two ends of the content. firstK is the first beat
        // index at or after t0, counted from firstBeat and negative before it. In rows with
        // position 10, playhead 400, content 40..760 and zoom 140, t0 is about 7.43; at 120 BPM
        // with firstBeat 0.2 this gives firstK = 15, so the first tick is at 7.7 s.
        const double t0 =
            position + (cols ? (double)(playhead - content.getBottom()) : (double)(content.getX() - playhead)) / zoom;
        const double t1 =
            position + (cols ? (double)(playhead - content.getY()) : (double)(content.getRight() - playhead)) / zoom;
        const double firstK = std::ceil ((t0 - track->firstBeat) / beat);
        // A tempo from a hostile tag could ask for millions of ticks: draw none then.
        if (std::isfinite (firstK) && (t1 - t0) / beat < 20000.0)
        {
            for (auto k = (long long)firstK; track->firstBeat + (double)k * beat <= t1; ++k)
            {
                // Every fourth beat from firstBeat is a bar. The double modulo keeps negative k
                // right: -4 is a bar, while -1 gives 3 and is not.
                const bool bar = ((k % 4) + 4) % 4 == 0;
                const float len = bar ? 9.0f : 5.0f, thick = bar ? 2.0f : 1.0f;
                const float p = pixelOf (track->firstBeat + (double)k * beat) - 0.5f;
                g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (bar ? 0xbf : 0x4c)));
                if (cols)
                {
                    g.fillRect (juce::Rectangle<float> (content.getX(), p, len, thick));
                    g.fillRect (juce::Rectangle<float> (content.getRight() - len, p, len, thick));
                }
                else
                {
                    g.fillRect (juce::Rectangle<float> (p, content.getY(), thick, len));
                    g.fillRect (juce::Rectangle<float> (p, content.getBottom() - len, thick, len));
                }
            }
        }
    }

    auto marker = [&] (double t, juce::Colour c, const char* label)
    {
        // Markers more than 20 px beyond the content are skipped; a null label draws the line
        // without a flag.
        const float p = pixelOf (t);
        if (p < axisLo - 20.0f || p > axisHi + 20.0f)
            return;
        g.setColour (c.withAlpha ((juce::uint8)0xcc));
        if (cols)
            g.fillRect (juce::Rectangle<float> (content.getX(), p - 1.0f, content.getWidth(), 2.0f));
        else
            g.fillRect (juce::Rectangle<float> (p - 1.0f, content.getY(), 2.0f, content.getHeight()));
        if (label == nullptr)
            return;
        const auto flag = cols ? juce::Rectangle<float> (content.getX(), p - 14.0f, 16.0f, 14.0f)
                               : juce::Rectangle<float> (p, content.getY(), 16.0f, 14.0f);
        g.setColour (c);
        g.fillRect (flag);
        g.setColour (juce::Colours::black);
        g.setFont (theme::font (10.0f, true));
        g.drawText (label, flag, juce::Justification::centred, false);
    };

    marker (deck.cuePoint, theme::orange, nullptr);
    static const char* const cueLabels[8] = { "1", "2", "3", "4", "5", "6", "7", "8" };
    for (int i = 0; i < 8; ++i)
    {
        // A negative hot-cue time means the slot is empty.
        const double at = deck.hotCues[i].load();
        if (at < 0.0)
            continue;
        const int rgb = deck.hotCueColours[i];
        // Each 8-bit channel moves 20% toward white: c + 0.2 * (255 - c), so 0 becomes 51 and 200
        // becomes 211.
        auto toWhite = [] (int c) { return (juce::uint8) (int)(255.0 - 0.8 * (255.0 - (double)(c & 0xff))); };
        marker (at, juce::Colour (toWhite (rgb >> 16), toWhite (rgb >> 8), toWhite (rgb)), cueLabels[i]);
    }

    // Uses the same endWarningLit test as refresh, with the current time, so the red outline
    // blinks in step with the repaint key.
    if (kvo::deckmath::endWarningLit (prefs().endWarning, deck.playing.load(), duration (*track), position,
                                      juce::Time::getMillisecondCounter()))
    {
        const auto box =
            content.reduced (juce::jmin (1.0f, content.getWidth() / 2.0f), juce::jmin (1.0f, content.getHeight() / 2.0f));
        g.setColour (theme::red.withAlpha ((juce::uint8)0xcc));
        g.drawRoundedRectangle (box, 6.0f, 2.0f);
    }

    if (!cols)
    {
        // Rows only: tempo and key at the top right of the content, at most 150 x 20 px, showing
        // "-- BPM" when the bpm is not positive.
        const float w = juce::jmin (content.getWidth(), 150.0f), h = juce::jmin (content.getHeight(), 20.0f);
        const juce::Rectangle<float> box (content.getRight() - 8.0f - w, content.getY() + 2.0f, w, h);
        juce::String text = track->bpm > 0.0 ? tempoText (*track, pitch) + " BPM" : juce::String ("-- BPM");
        text << "   " << kvo::camelot (track->key);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8)0xd9));
        g.setFont (theme::font (12.0f, true));
        g.drawText (text, box, juce::Justification::centredRight, true);
    }
}
