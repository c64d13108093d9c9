/*
 * Draws a deck's whole loaded track as a strip of bars, with the loop region, hot cues, cue point
 * and playhead, and turns clicks and drags into seek requests. The panel's timer calls refresh. It
 * folds size, brightness, the track pointer, the playhead in half pixels and every marker into a
 * PaintKey, and repaints only when the gate sees a new key. paint reads the same deck atomics
 * again and maps each time to x as time / duration × width. A seek only stores the target time in
 * deck.seekTo.
 */
#include "decks/Overview.h"

#include "decks/DeckMath.h"
#include "foundation/Prefs.h"
#include "foundation/Theme.h"

#include <algorithm>
#include <cmath>

namespace
{
// Length in seconds as sample count over sample rate, for example 441000 samples at 44100 Hz gives
// 10 s. A non-positive rate gives 0, which every caller treats as "no time axis".
double durationOf (const kvo::Track& t)
{
    return t.sampleRate > 0.0 ? (double)t.left.size() / t.sampleRate : 0.0;
}
} // namespace

Overview::Overview (kvo::Deck& d, juce::Colour c) : deck (d), colour (c) {}

Overview::~Overview() = default;

void Overview::mouseDown (const juce::MouseEvent& e)
{
    seekTo (e.position.x);
}

void Overview::mouseDrag (const juce::MouseEvent& e)
{
    seekTo (e.position.x);
}

void Overview::seekTo (float x)
{
    // The preference is checked first, so with it set, a click or drag on a playing deck does
    // nothing at all.
    if (prefs().noNeedleWhilePlaying2 && deck.playing.load())
        return;
    // The atomic load gives a stable pointer even if the deck swaps its track at the same moment.
    const auto track = std::atomic_load (&deck.track);
    if (track == nullptr)
        return;
    // A strip or a track without length has no time axis: nothing to seek to.
    if (const auto t = kvo::deckmath::overviewTime (x, getWidth(), durationOf (*track)))
        deck.seekTo.store (*t > 0.0 ? *t : 0.0);
}

// Static so other deck views can fold the same marker set. It adds the loop bounds and flag, the
// cue point, and all eight hot cues with their colours, so a change in any of them changes the
// key.
void Overview::addMarkers (kvo::PaintKey& key, const kvo::Deck& deck)
{
    key << deck.loopIn.load() << deck.loopOut.load() << deck.loopActive.load() << deck.cuePoint;
    for (int i = 0; i < 8; ++i)
        key << deck.hotCues[i].load() << deck.hotCueColours[i];
}

bool Overview::refresh()
{
    const auto track = std::atomic_load (&deck.track);
    kvo::PaintKey key;
    // The track pointer is part of the key, so loading another track repaints even when the
    // playhead lands at the same place.
    key << getWidth() << getHeight() << theme::brightnessLevel() << track.get();
    if (track != nullptr)
    {
        const double D = durationOf (*track);
        const double p = D > 0.0 ? juce::jlimit (0.0, 1.0, deck.position.load() / D) : 0.0;
        // Half pixels: at width 300 and p = 0.5 this adds 300. A playhead that moves less than
        // half a pixel leaves the key unchanged and costs no repaint.
        key << juce::roundToInt (p * getWidth() * 2.0);
        addMarkers (key, deck);
    }
    if (!shown.changed (key))
        return false;
    repaint();
    return true;
}

void Overview::paint (juce::Graphics& g)
{
    const int wi = getWidth();
    const float w = (float)wi, h = (float)getHeight();
    g.setColour (theme::brighten (juce::Colour (0xff0b0d22), theme::brightnessLevel()));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);

    const auto track = std::atomic_load (&deck.track);
    if (track == nullptr || track->waveform.empty())
        return;
    const double D = durationOf (*track);
    if (!(D > 0.0) || wi <= 0)
        return; // no time axis: markers would divide by zero

    const double p = juce::jlimit (0.0, 1.0, deck.position.load() / D);
    const float mid = h / 2.0f, H = h / 2.0f - 4.0f;
    const auto& wf = track->waveform;
    const size_t n = wf.size();
    const auto faint = colour.withAlpha ((juce::uint8)0x52);
    // One bar 2 px wide every 3 px; the condition keeps the last bar fully inside the width.
    for (int x = 0; x + 2 <= wi; x += 3)
    {
        // Each bar covers its share of the waveform entries. With n = 1000 and w = 300, the bar at
        // x = 0 takes entries 0 to 9. It always takes at least one entry and never runs past n.
        const size_t from = std::min (n, (size_t)std::floor ((double)x / w * (double)n));
        const size_t to = std::min (n, std::max (from + 1, (size_t)std::floor ((double)(x + 3) / w * (double)n)));
        int v = 0;
        for (size_t i = from; i < to; ++i)
            v = std::max ({ v, (int)wf[i].low, (int)wf[i].mid });
        // The larger of the low and mid bands over the span sets the height. It is mapped to
        // 0.45–1.0, so v = 0 still draws a 45% bar and v = 255 fills the half-height.
        const float a = (float)v / 255.0f * 0.55f + 0.45f;
        // Bars up to the playhead use the full deck colour; the rest use the faint one.
        g.setColour ((double)x / w <= p ? colour : faint);
        g.fillRect (juce::Rectangle<float> ((float)x, mid - a * H, 2.0f, 2.0f * a * H));
    }

    const double loopIn = deck.loopIn.load(), loopOut = deck.loopOut.load();
    if (loopOut > loopIn)
    {
        const float x0 = (float)(loopIn / D * w);
        // Kept at least 2 px wide, so a very short loop stays visible.
        const float x1 = std::max ((float)(loopOut / D * w), x0 + 2.0f);
        g.setColour (theme::mint.withAlpha ((juce::uint8) (deck.loopActive.load() ? 0x59 : 0x1f)));
        g.fillRect (juce::Rectangle<float> (x0, 0.0f, x1 - x0, h));
    }

    for (int i = 0; i < 8; ++i)
    {
        const double t = deck.hotCues[i].load();
        // A negative time marks an unset hot cue.
        if (t < 0.0)
            continue;
        g.setColour (kvo::deckmath::cueMarkerColour (deck.hotCueColours[i]));
        g.fillRect (juce::Rectangle<float> ((float)(t / D * w) - 1.0f, 0.0f, 2.0f, h));
    }
    g.setColour (theme::orange);
    g.fillRect (juce::Rectangle<float> ((float)(deck.cuePoint / D * w) - 1.0f, 0.0f, 2.0f, h));

    g.setColour (juce::Colours::white);
    // The playhead runs 1 px past the top and bottom edges.
    g.fillRect (juce::Rectangle<float> ((float)p * w - 1.0f, -1.0f, 2.0f, h + 2.0f));
}
