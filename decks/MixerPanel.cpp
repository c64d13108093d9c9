/*
 * Implements a 16-segment peak meter and a two-strip mixer whose controls write DJEngine atomics
 * straight from their change callbacks. Each strip side maps to one of four decks through
 * stripDeck, and channelOf resolves that at every write, so one knob drives whichever deck the
 * strip shows at that moment. A 33 ms timer polls the four meters; refreshFx rebuilds the effect
 * lists from preferences, fxChosen applies a selection and fxPressed fires it. The midi* entry
 * points mostly move on-screen controls so controller input runs through the same callbacks as the
 * mouse, and fxGeneration orders delayed brake-echo switch-offs against later effect switches.
 */
#include "decks/MixerPanel.h"

#include "foundation/LookAndFeel.h"
#include "foundation/Prefs.h"
#include "foundation/Theme.h"

#include <cmath>

namespace
{
// Colour of unlit segments, brightened by the theme level at paint time.
const juce::Colour unlitSegment{ 0xff1c2046 };

// Labels of beat-length ids 1..8; fxBeats' onChange turns id into 2^(id-4) beats, so id 4 ("1") is
// one beat.
const char* const beatTexts[8] = { "1/8", "1/4", "1/2", "1", "2", "4", "8", "16" };
} // namespace

//==============================================================================
LevelMeter::LevelMeter (std::function<float()> levelGetter) : level (std::move (levelGetter)) {}

LevelMeter::~LevelMeter() = default;

void LevelMeter::tick()
{
    // With no getter the meter just decays towards zero.
    const float now = level != nullptr ? level() : 0.0f;
    // Peak hold with decay: a higher level shows at once, otherwise the value loses 10 % per tick,
    // e.g. about half after 7 ticks (0.9^7 ≈ 0.48).
    value = now > value ? now : value * 0.9f;
    kvo::PaintKey key;
    // Size is part of the key, so a resize repaints even when the lit count is the same.
    key << litSegments (value) << theme::brightnessLevel() << getWidth() << getHeight();
    if (shown.changed (key))
        repaint();
}

int LevelMeter::litSegments (float linear)
{
    float e = 0.0f;
    // Zero, negative, NaN and infinite levels all give 0 segments.
    if (linear > 0.0f && std::isfinite (linear))
        e = juce::jmax (20.0f * std::log10 (linear), -48.0f) + 48.0f;
    return juce::jlimit (0, 16, (int)std::round (e / 48.0f * 16.0f));
}

void LevelMeter::paint (juce::Graphics& g)
{
    const float w = (float)getWidth(), h = (float)getHeight();
    const int n = litSegments (value);
    const auto unlit = theme::brighten (unlitSegment, theme::brightnessLevel());
    // Segment 0 is at the bottom: 11 mint, 3 orange, 2 red.
    for (int i = 0; i < 16; ++i)
    {
        if (i < n)
            g.setColour (i < 11 ? theme::mint : i < 14 ? theme::orange : theme::red);
        else
            g.setColour (unlit);
        // Each segment is h/16 high with a 1 px gap above and below; when h is small enough the
        // rectangle is empty and skipped.
        const juce::Rectangle<float> r (0.0f, h - (float)(i + 1) * h / 16.0f + 1.0f, w, h / 16.0f - 2.0f);
        if (!r.isEmpty())
            g.fillRoundedRectangle (r, 1.5f);
    }
}

//==============================================================================
MixerPanel::Strip::Strip() = default;

// Each strip meter reads stripDeck at every tick, so it follows the deck the strip shows; & 3
// keeps the index in 0..3.
MixerPanel::MixerPanel (DJEngine& e)
    : engine (e), meters{ LevelMeter ([this] { return engine.channels[stripDeck[0] & 3].level.load(); }),
                          LevelMeter ([this] { return engine.channels[stripDeck[1] & 3].level.load(); }),
                          LevelMeter ([this] { return engine.masterPeak[0].load(); }),
                          LevelMeter ([this] { return engine.masterPeak[1].load(); }) }
{
    setupStrip (0);
    setupStrip (1);

    crossfader.setSliderStyle (juce::Slider::LinearHorizontal);
    crossfader.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The value is set without notification, so the engine's crossfader is written only once the
    // slider moves.
    crossfader.setRange (-1.0, 1.0, 0.0);
    crossfader.setValue (0.0, juce::dontSendNotification);
    crossfader.setDoubleClickReturnValue (true, 0.0);
    crossfader.onValueChange = [this] { engine.crossfader.store ((float)crossfader.getValue()); };
    addAndMakeVisible (crossfader);

    knob (master, juce::Colours::white, -60.0, 6.0, 0.0, [this] (double v) { engine.masterDb.store ((float)v); });
    // Skews travel so its midpoint is -12 dB.
    master.setSkewFactorFromMidPoint (-12.0);
    master.setValue (0.0, juce::dontSendNotification);
    // Default -1 is cue only in the headphones.
    knob (cueMix, theme::orange, -1.0, 1.0, -1.0, [this] (double v) { engine.cueMix.store ((float)v); });
    knob (phones, theme::orange, -40.0, 6.0, 0.0, [this] (double v) { engine.phonesDb.store ((float)v); });

    refreshFx();
    for (auto& m : meters)
        addAndMakeVisible (m);
    // 33 ms gives about 30 meter updates a second.
    startTimer (33);
}

MixerPanel::~MixerPanel()
{
    stopTimer();
}

void MixerPanel::knob (juce::Slider& s, juce::Colour colour, double minimum, double maximum, double defaultValue,
                       std::function<void (double)> callback)
{
    s.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // A 270 degree sweep from 1.25π to 2.75π, gap at the bottom, stopping at both ends.
    s.setRotaryParameters (1.25f * juce::MathConstants<float>::pi, 2.75f * juce::MathConstants<float>::pi, true);
    s.setRange (minimum, maximum, 0.0);
    s.setValue (defaultValue, juce::dontSendNotification);
    s.setDoubleClickReturnValue (true, defaultValue); // Alt-click as well (the framework's default modifier)
    s.setColour (juce::Slider::rotarySliderFillColourId, colour);
    // Captures the slider by reference; the sliders are members of this panel, so they live as
    // long as the callback.
    s.onValueChange = [&s, cb = std::move (callback)] { cb (s.getValue()); };
    addAndMakeVisible (s);
}

void MixerPanel::setupStrip (int side)
{
    auto& s = strips[side];
    const auto colour = side == 0 ? theme::deckA : theme::deckB;
    // side is captured, not the channel, so channelOf picks the deck the strip shows at the moment
    // of each change.
    knob (s.trim, colour, -12.0, 12.0, 0.0, [this, side] (double v) { channelOf (side).trimDb.store ((float)v); });
    knob (s.hi, colour, -1.0, 1.0, 0.0, [this, side] (double v) { channelOf (side).hi.store ((float)v); });
    knob (s.mid, colour, -1.0, 1.0, 0.0, [this, side] (double v) { channelOf (side).mid.store ((float)v); });
    knob (s.low, colour, -1.0, 1.0, 0.0, [this, side] (double v) { channelOf (side).low.store ((float)v); });
    knob (s.filter, theme::violet, -1.0, 1.0, 0.0, [this, side] (double v) { channelOf (side).filter.store ((float)v); });

    s.fader.setSliderStyle (juce::Slider::LinearVertical);
    s.fader.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    s.fader.setRange (0.0, 1.0, 0.0);
    s.fader.setDoubleClickReturnValue (true, 1.0);
    s.fader.setColour (juce::Slider::trackColourId, colour);
    // The handler is set before setValue, so the asynchronous notification writes 1.0 into
    // whichever deck the strip shows when the message arrives.
    s.fader.onValueChange = [this, side] { channelOf (side).fader.store ((float)strips[side].fader.getValue()); };
    s.fader.setValue (1.0, juce::sendNotificationAsync);
    addAndMakeVisible (s.fader);

    s.cue.setClickingTogglesState (true);
    s.cue.setColour (juce::TextButton::buttonOnColourId, theme::orange);
    s.cue.onClick = [this, side] { channelOf (side).cue.store (strips[side].cue.getToggleState()); };
    addAndMakeVisible (s.cue);

    // The beat-effect row.
    s.fxAmount.setSliderStyle (juce::Slider::LinearHorizontal);
    s.fxAmount.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    s.fxAmount.setRange (0.0, 1.0, 0.0);
    // 0.6 and the one-beat id below are shown but not written to the engine until the control is
    // touched.
    s.fxAmount.setValue (0.6, juce::dontSendNotification);
    s.fxAmount.setColour (juce::Slider::trackColourId, theme::violet);
    s.fxAmount.onValueChange = [this, side] { channelOf (side).fxAmount.store ((float)strips[side].fxAmount.getValue()); };

    for (int id = 1; id <= 8; ++id)
        s.fxBeats.addItem (beatTexts[id - 1], id);
    s.fxBeats.setSelectedId (4, juce::dontSendNotification);
    s.fxBeats.onChange = [this, side]
    {
        const int id = strips[side].fxBeats.getSelectedId();
        if (id >= 1 && id <= 8)
            channelOf (side).fxBeats.store (std::pow (2.0f, (float)(id - 4)));
    };

    s.fx.setButtonText ("ON");
    s.fx.setClickingTogglesState (true);
    s.fx.setColour (juce::TextButton::buttonOnColourId, theme::violet);
    s.fx.onClick = [this, side] { fxPressed (side); };
    s.fxList.onChange = [this, side] { fxChosen (side); };

    addAndMakeVisible (s.fxList);
    addAndMakeVisible (s.fxBeats);
    addAndMakeVisible (s.fxAmount);
    addAndMakeVisible (s.fx);
}

//==============================================================================
void MixerPanel::refreshFx()
{
    // The list ids are these indices plus one; fxChosen, fxPressed and midiFxSet index fxItems
    // with id - 1.
    fxItems = kvo::fx::mine (prefs().myFx);
    for (int side = 0; side < 2; ++side)
    {
        auto& list = strips[side].fxList;
        // The text is kept so each side stays on the same effect by name; an effect no longer
        // offered falls back to id 1, and with no items at all nothing is selected and fxChosen
        // returns.
        const auto shown = list.getText();
        list.clear (juce::dontSendNotification);
        int keep = 0;
        for (size_t i = 0; i < fxItems.size(); ++i)
        {
            list.addItem (fxItems[i]->name, (int)i + 1);
            if (shown == fxItems[i]->name)
                keep = (int)i + 1;
        }
        list.setSelectedId (keep > 0 ? keep : 1, juce::dontSendNotification);
        // Called by hand because setSelectedId sent no notification; it syncs fxType and the
        // button mode with the selection.
        fxChosen (side);
    }
}

void MixerPanel::fxChosen (int side)
{
    auto& s = strips[side & 1];
    const int id = s.fxList.getSelectedId();
    if (id < 1 || id > (int)fxItems.size())
        return;
    const auto& info = *fxItems[(size_t)id - 1];
    auto& channel = channelOf (side);
    juce::String text;
    // A continuous effect makes the button a toggle labelled ON; a deck action makes it a
    // momentary GO button.
    if (info.deckAction == kvo::fx::noAction)
    {
        // fxOn keeps its value, so a running effect switches over at once.
        if (info.engineFx >= 0)
            channel.fxType.store (info.engineFx);
        text = "ON";
        s.fx.setClickingTogglesState (true);
    }
    else
    {
        // Switching to a deck action turns off any effect running on that channel.
        channel.fxOn.store (false);
        s.fx.setToggleState (false, juce::dontSendNotification);
        text = "GO";
        s.fx.setClickingTogglesState (false);
    }
    if (s.fx.getButtonText() != text)
        s.fx.setButtonText (text);
}

double MixerPanel::actionSeconds (const kvo::Deck& deck, float beats)
{
    const auto track = std::atomic_load (&deck.track);
    // Tempo is the track's bpm scaled by 1 + pitch; no track, a tempo of 1 or less, or a
    // non-finite one fall back to 120.
    double tempo = track != nullptr ? track->bpm * (1.0 + deck.pitch.load()) : 0.0;
    if (!(tempo > 1.0) || !std::isfinite (tempo))
        tempo = 120.0;
    // E.g. 4 beats at 128 BPM give 4 * 60 / 128 = 1.875 s; 1/8 beat at 120 BPM gives 0.0625 s,
    // clamped up to 0.15.
    return juce::jlimit (0.15, 8.0, (double)beats * 60.0 / tempo);
}

void MixerPanel::fxPressed (int side)
{
    side &= 1;
    auto& s = strips[side];
    const int id = s.fxList.getSelectedId();
    if (id < 1 || id > (int)fxItems.size())
        return;
    const auto& info = *fxItems[(size_t)id - 1];
    // The deck is fixed here, so the delayed switch-off below reaches this deck even if the strip
    // changes decks.
    const int deckIndex = stripDeck[side] & 3;
    auto& channel = engine.channels[deckIndex];
    auto& deck = engine.decks[deckIndex];

    if (info.deckAction == kvo::fx::noAction)
    {
        // The bump makes any pending brake-echo switch-off on this deck a no-op.
        ++fxGeneration[deckIndex];
        // By now the toggle state has already flipped, by the click or by midiFxSet's
        // setToggleState.
        channel.fxOn.store (s.fx.getToggleState());
        return;
    }

    const double d = actionSeconds (deck, channel.fxBeats.load());
    if (info.deckAction == kvo::fx::brake || info.deckAction == kvo::fx::backspin)
    {
        deck.brakeSeconds.store (d);
        // 1 selects brake and 2 backspin.
        deck.brakeMode.store (info.deckAction == kvo::fx::brake ? 1 : 2);
        return;
    }

    // Brake echo: the echo runs for the length of the brake on the deck it started on. The
    // switch-off is tied to that deck (the strip may show another deck by then) and to
    // this start (a later echo or a switch by the DJ on that deck is left alone).
    channel.fxType.store (0);
    channel.fxOn.store (true);
    deck.brakeSeconds.store (d);
    deck.brakeMode.store (1);
    const unsigned generation = ++fxGeneration[deckIndex];
    juce::Component::SafePointer<MixerPanel> safe (this);
    // The delay is the brake length in whole milliseconds, e.g. 1.875 s gives 1875 ms.
    juce::Timer::callAfterDelay ((int)(d * 1000.0),
                                 [safe, deckIndex, generation]
                                 {
                                     // Skips the switch-off when the panel is gone or anything
                                     // bumped this deck's generation since.
                                     if (safe == nullptr || safe->fxGeneration[deckIndex] != generation)
                                         return;
                                     safe->engine.channels[deckIndex].fxOn.store (false);
                                 });
}

//==============================================================================
void MixerPanel::midiMasterKnob (int which, double v)
{
    juce::Slider* controls[4] = { &crossfader, &master, &cueMix, &phones };
    if (which < 0 || which > 3)
        return;
    auto& s = *controls[which];
    // v is a share of travel, so skew applies: v = 0.5 on master gives -12 dB. The synchronous
    // notification runs onValueChange, which writes the engine.
    s.setValue (s.proportionOfLengthToValue (juce::jlimit (0.0, 1.0, v)), juce::sendNotificationSync);
}

void MixerPanel::midiFxPick (int side, const juce::String& id)
{
    for (size_t i = 0; i < fxItems.size(); ++i)
    {
        if (id == fxItems[i]->id)
        {
            // The synchronous notification runs fxChosen at once; an unknown id changes nothing.
            strips[side & 1].fxList.setSelectedId ((int)i + 1, juce::sendNotificationSync);
            return;
        }
    }
}

void MixerPanel::midiKnob (int deck, int, double v)
{
    if (deck < 0)
        return;
    v = juce::jlimit (0.0, 1.0, v);
    // A deck shown on a strip, or a value above 3 (mapped to strip deck & 1), moves the knob; a
    // hidden deck's amount is stored directly, e.g. deck 2 while the strips show 0 and 1.
    if (deck > 3 || stripDeck[deck & 1] == deck)
        strips[deck & 1].fxAmount.setValue (v, juce::sendNotificationSync);
    else
        engine.channels[deck].fxAmount.store ((float)v);
}

void MixerPanel::midiFxSet (int side, bool on)
{
    auto& s = strips[side & 1];
    const int id = s.fxList.getSelectedId();
    if (id < 1 || id > (int)fxItems.size())
        return;
    // Acts at once rather than through a posted click: a quick tap on the controller can
    // bring its press and release in one drain of the MIDI queue, and the release must see
    // the state the press left, or the effect would stay on.
    if (fxItems[(size_t)id - 1]->deckAction == kvo::fx::noAction)
        s.fx.setToggleState (on, juce::sendNotificationSync); // runs the button's handler when it changes
    else if (on)
        fxPressed (side);
}

void MixerPanel::midiFxBeats (int side, int delta)
{
    auto& list = strips[side & 1].fxBeats;
    // Clamps at both ends rather than wrapping, e.g. id 8 + 1 stays 8.
    const int id = juce::jlimit (1, list.getNumItems(), list.getSelectedId() + delta);
    list.setSelectedId (id, juce::sendNotificationSync);
}

void MixerPanel::midiPhonesCue (int deck)
{
    if (deck < 0 || deck > 3)
        return;
    // A shown deck goes through its button so the button's state and the engine's cue stay in
    // step; a hidden deck is toggled in the engine only.
    if (stripDeck[deck & 1] == deck)
        strips[deck & 1].cue.triggerClick();
    else
        engine.channels[deck].cue.store (!engine.channels[deck].cue.load());
}

void MixerPanel::midiFxNext (int side, int)
{
    auto& list = strips[side & 1].fxList;
    const int n = list.getNumItems();
    if (n == 0)
        return;
    const int id = list.getSelectedId();
    // Wraps from the last entry, or from no valid selection, to id 1; e.g. with 5 items, id 5 goes
    // to 1.
    list.setSelectedId (id < 1 || id >= n ? 1 : id + 1, juce::sendNotificationSync);
}

//==============================================================================
void MixerPanel::timerCallback()
{
    for (auto& m : meters)
        m.tick();
}

void MixerPanel::paint (juce::Graphics& g)
{
    const auto w = (float)getWidth(), h = (float)getHeight();
    g.setColour (theme::card);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 8.0f);
    g.setColour (theme::line);
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 8.0f, 1.0f);

    g.setColour (theme::dim);
    g.setFont (theme::font (9.0f, true));
    // Each caption is 10 px tall, 28 px wider than its slider and starts 1 px above its bottom.
    auto caption = [&g] (const juce::Slider& s, const char* text)
    {
        const auto b = s.getBounds();
        g.drawText (text, juce::Rectangle<int> (b.getX() - 14, b.getBottom() - 1, b.getWidth() + 28, 10),
                    juce::Justification::centred, false);
    };
    for (auto& s : strips)
    {
        caption (s.trim, "TRIM");
        caption (s.hi, "HI");
        caption (s.mid, "MID");
        caption (s.low, "LOW");
        caption (s.filter, "FILTER");
    }
    caption (master, "MASTER");
    caption (cueMix, "CUE/MST");
    caption (phones, "PHONES");

    const auto x = crossfader.getBounds();
    g.setFont (theme::font (11.0f, true));
    g.setColour (theme::deckA);
    g.drawText ("A", juce::Rectangle<int> (x.getX() - 16, x.getY(), 14, x.getHeight()), juce::Justification::centred, false);
    g.setColour (theme::deckB);
    g.drawText ("B", juce::Rectangle<int> (x.getRight() + 2, x.getY(), 14, x.getHeight()), juce::Justification::centred, false);
}

void MixerPanel::layoutStrip (Strip& s, int x, int size, LevelMeter& meter, int knobSize, bool rightSide)
{
    // t is the height above the 32 px reserved for the beat-effect row.
    const int t = juce::jmax (getHeight() - 32, 0);
    int rest = juce::jmax (size, 0);
    int used = 0; // from the inner edge outwards
    // The x of a block of width w placed `used` pixels from the inner edge.
    auto place = [&] (int w) { return rightSide ? x + used : x + size - used - w; };
    auto take = [&] (int w)
    {
        // Widths are clamped to the space left, so on a narrow strip the later blocks shrink to
        // zero rather than overflow.
        w = juce::jlimit (0, rest, w);
        return w;
    };
    auto gap = [&] (int w)
    {
        w = take (w);
        used += w;
        rest -= w;
    };

    int w = take (8);
    meter.setBounds (place (w), 7, w, juce::jmax (t - 6, 0));
    gap (w);
    gap (4);
    w = take (30);
    s.fader.setBounds (place (w), 4, w, t);
    gap (w);
    gap (4);
    w = take (46);
    s.cue.setBounds (place (w), (t - 22) / 2 + 4, w, 22);
    gap (w);

    // The knob block runs from the outer edge inwards; at least 6 px stay before the cue button.
    const int column = juce::jmax (juce::jmin ((rest - 6) / 5, 64), 0);
    const int k = juce::jmin (knobSize, column);
    const int ky = (juce::jmax (t, 10) - knobSize - 10) / 2 + 4;
    juce::Slider* knobs[5] = { &s.trim, &s.hi, &s.mid, &s.low, &s.filter };
    for (int j = 0; j < 5; ++j)
    {
        // Knob columns start at the outer edge: from x on the left side, from x + size on the
        // right.
        const int cx = rightSide ? x + size - (j + 1) * column : x + j * column;
        knobs[j]->setBounds (cx + (column - k) / 2, ky, k, k);
    }

    // The beat-effect row at the bottom of the section.
    const int u = juce::jmax (size, 0), y = getHeight() - 26;
    // The row splits into 34 % list, 16 % beats, 14 % button and the rest for the amount slider,
    // e.g. u = 500 gives 170, 80, 70 and 180.
    const int listW = juce::jmin (u, 34 * u / 100);
    int left = u - listW;
    const int beatsW = juce::jmin (left, 16 * u / 100);
    left -= beatsW;
    const int fxW = juce::jmin (left, 14 * u / 100);
    left -= fxW;
    s.fxList.setBounds (x + 1, y + 1, juce::jmax (listW - 2, 0), 20);
    s.fxBeats.setBounds (x + listW + 1, y + 1, juce::jmax (beatsW - 2, 0), 20);
    s.fx.setBounds (x + u - fxW + 1, y + 1, juce::jmax (fxW - 2, 0), 20);
    s.fxAmount.setBounds (x + listW + beatsW + 4, y, juce::jmax (left - 8, 0), 22);
}

void MixerPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    // b is the width inside 10 px margins; the centre takes a third of it up to 520 and the strips
    // share the rest, e.g. W = 1300 gives b = 1280, e = 426, s = 427.
    const int b = juce::jmax (W - 20, 0);
    const int e = juce::jmin (b / 3, 520);
    const int s = (b - e) / 2;
    const int t = juce::jmax (H - 32, 0);
    // Knob size is min(t, 46) less 12, so at most 34 px, leaving room for captions.
    const int K = juce::jmax (juce::jmin (t, 46) - 12, 0);

    layoutStrip (strips[0], 10, juce::jmax (s - 8, 0), meters[0], K, false);
    // With the W = 1300 example both strips get 419 px: x = 10 and x = 871.
    layoutStrip (strips[1], 10 + s + e + 8, juce::jmax (b - s - e - 8, 0), meters[1], K, true);

    // Centre: master column, the two master meters, crossfader, cue/master and phones columns.
    int x = 10 + s, rest = e;
    const int ky = (juce::jmax (H - 8, 10) - juce::jmin (t, 46) + 2) / 2 + 4;
    auto column = [&] (juce::Slider& knobSlider, int at, int width)
    {
        const int k = juce::jmin (K, width);
        knobSlider.setBounds (at + (width - k) / 2, ky, k, k);
    };
    int w = juce::jmin (rest, 52);
    column (master, x, w);
    x += w;
    rest -= w;
    const int meterH = juce::jmax (H - 16, 0);
    // Two 7 px master meters separated by a 2 px gap.
    w = juce::jmin (rest, 7);
    meters[2].setBounds (x, 8, w, meterH);
    x += w;
    rest -= w;
    w = juce::jmin (rest, 2);
    x += w;
    rest -= w;
    w = juce::jmin (rest, 7);
    meters[3].setBounds (x, 8, w, meterH);
    x += w;
    rest -= w;

    const int right = 10 + s + e;
    // Phones and then cue/master columns are placed inwards from the centre's right edge; the
    // crossfader gets what remains between them and the meters.
    const int phonesW = juce::jmin (rest, 52);
    column (phones, right - phonesW, phonesW);
    rest -= phonesW;
    const int mixW = juce::jmin (rest, 52);
    column (cueMix, right - phonesW - mixW, mixW);
    rest -= mixW;

    const int area = rest;
    // At most 240 px wide, leaving at least 24 px on each side for the A and B labels paint draws.
    const int cw = juce::jmax (juce::jmin (area, 288) - 48, 0);
    const int ch = juce::jmax (juce::jmin (H - 8, 34), 0);
    crossfader.setBounds (x + (area - cw) / 2, 4 + (juce::jmax (H - 8, 0) - ch) / 2, cw, ch);
}
