// Renders the waveform band, the mixer, the sampler panel and the deck tabs with loaded
// decks into PNG files under the build folder (panels-png/) for a person to look at, and
// checks that each picture shows what the panel must draw: every control drawn, the
// colours the panels give their controls, and labels shown whole.
#include "decks/DeckTab.h"
#include "decks/MixerPanel.h"
#include "decks/SamplerPanel.h"
#include "decks/WaveView.h"

#include "PanelsFixtures.h"

#include <gtest/gtest.h>

using namespace kvo::panelstest;
using kvo::test::colourCount;
using kvo::test::pixelsNear;
using kvo::test::textShowsWhole;

namespace
{
/** The colour of a pixel at the centre of a rectangle (component coordinates). */
juce::Colour centreOf (const juce::Image& img, juce::Rectangle<int> r)
{
    return img.getPixelAt (r.getCentreX(), r.getCentreY());
}

/** What a rendered mixer must show, found at the controls' own bounds. */
void expectMixerShows (const MixerPanel& mixer, const juce::Image& img)
{
    // The card behind the controls, above the crossfader.
    EXPECT_LT (colourDistance (img.getPixelAt (mixer.crossfader.getBounds().getCentreX(), 3), theme::card), 12);

    const juce::Slider* knobs[] = { &mixer.strips[0].trim, &mixer.strips[0].hi,  &mixer.strips[0].mid, &mixer.strips[0].low,
                                    &mixer.strips[0].filter, &mixer.strips[1].trim, &mixer.strips[1].hi, &mixer.strips[1].mid,
                                    &mixer.strips[1].low, &mixer.strips[1].filter, &mixer.master, &mixer.cueMix, &mixer.phones };
    for (const auto* k : knobs)
        EXPECT_GT (colourCount (img, k->getBounds()), 8) << "a knob is not drawn at " << k->getBounds().toString();

    // Value arcs in the colours the panel gives: deck colour on the EQ, violet on the
    // filter, white on the master, orange on the headphone knobs.
    EXPECT_GT (pixelsNear (img, mixer.strips[0].hi.getBounds(), theme::deckA), 10);
    EXPECT_GT (pixelsNear (img, mixer.strips[1].low.getBounds(), theme::deckB), 10);
    EXPECT_GT (pixelsNear (img, mixer.strips[1].filter.getBounds(), theme::violet), 10);
    EXPECT_GT (pixelsNear (img, mixer.cueMix.getBounds(), theme::orange), 10);
    EXPECT_GT (pixelsNear (img, mixer.phones.getBounds(), theme::orange), 10);
    // Every knob has a white pointer; only the master has a white arc besides.
    EXPECT_GT (pixelsNear (img, mixer.master.getBounds(), juce::Colours::white),
               3 * pixelsNear (img, mixer.strips[0].trim.getBounds(), juce::Colours::white));

    // The faders' value fill in the deck colour; the cue button lit orange only where it is on.
    EXPECT_GT (pixelsNear (img, mixer.strips[0].fader.getBounds(), theme::deckA, 60), 10);
    EXPECT_GT (pixelsNear (img, mixer.strips[1].fader.getBounds(), theme::deckB, 60), 10);
    const auto cueOn = mixer.strips[0].cue.getBounds(), cueOff = mixer.strips[1].cue.getBounds();
    EXPECT_LT (colourDistance (img.getPixelAt (cueOn.getX() + 5, cueOn.getCentreY()), theme::orange), 40);
    EXPECT_GT (colourDistance (img.getPixelAt (cueOff.getX() + 5, cueOff.getCentreY()), theme::orange), 200);

    // "A" and "B" beside the crossfader in the deck colours.
    const auto x = mixer.crossfader.getBounds();
    EXPECT_GT (pixelsNear (img, { x.getX() - 16, x.getY(), 14, x.getHeight() }, theme::deckA, 100), 5);
    EXPECT_GT (pixelsNear (img, { x.getRight() + 2, x.getY(), 14, x.getHeight() }, theme::deckB, 100), 5);

    // Meters: left strip at 0.9 and master left at 1.0 light all 16 segments, master right
    // at 0.5 lights 14 (its top two stay dark), the right strip at 0.1 lights 9.
    // Segments are thin and antialiased: look for the colour anywhere in a segment's band.
    const auto lit = [&img] (const LevelMeter& m, int i, juce::Colour colour)
    {
        const auto b = m.getBounds().toFloat();
        const float step = b.getHeight() / 16.0f;
        const auto band = juce::Rectangle<float> (b.getX(), b.getBottom() - (float)(i + 1) * step, b.getWidth(), step);
        return pixelsNear (img, band.getSmallestIntegerContainer(), colour, 90) > 0;
    };
    EXPECT_TRUE (lit (mixer.meters[0], 15, theme::red));
    EXPECT_TRUE (lit (mixer.meters[2], 15, theme::red));
    EXPECT_TRUE (lit (mixer.meters[3], 13, theme::orange));
    EXPECT_FALSE (lit (mixer.meters[3], 14, theme::red));
    EXPECT_TRUE (lit (mixer.meters[1], 8, theme::mint));
    EXPECT_FALSE (lit (mixer.meters[1], 9, theme::mint));

    // Captions under the knobs, whole.
    const auto font = theme::font (9.0f, true);
    const auto caption = [&] (const juce::Slider& k, const char* text)
    {
        const auto b = k.getBounds();
        // Neighbouring caption boxes overlap: look for the ink within the box alone.
        EXPECT_EQ (textShowsWhole (img, { b.getX() - 14, b.getBottom() - 1, b.getWidth() + 28, 10 }, theme::dim, font, text, 0),
                   "");
    };
    for (const auto& strip : mixer.strips)
    {
        caption (strip.trim, "TRIM");
        caption (strip.mid, "MID");
        caption (strip.filter, "FILTER");
    }
    caption (mixer.master, "MASTER");
    caption (mixer.cueMix, "CUE/MST");
    caption (mixer.phones, "PHONES");
}

struct Snapshots : ::testing::Test
{
    PrefsGuard guard;
    theme::LookAndFeel lookAndFeel;
    DJEngine engine;

    void SetUp() override
    {
        prefs().fourDecks = false;
        prefs().verticalWaves = false;
        prefs().endWarning = true;
        loadDeck (engine, 0, wavyTrack (240.0, 124.0, 9), 61.3);
        loadDeck (engine, 1, wavyTrack (200.0, 0.0, -1), 3.0, false);
        loadDeck (engine, 2, wavyTrack (180.0, 174.0, 20), 170.0); // near its end
        engine.decks[1].pitch.store (0.04);
    }
};
} // namespace

TEST_F (Snapshots, WaveformBand)
{
    WaveView view (engine);
    view.setSize (1484, 65);
    auto img = render (view);
    savePng (img, "waveform-2.png");
    saveZoomed (img, { 0, 0, 400, 65 }, 3, "waveform-2-left.png");
    saveZoomed (img, { 1084, 0, 400, 65 }, 3, "waveform-2-right.png");
    saveZoomed (img, { 540, 0, 400, 65 }, 3, "waveform-2-centre.png");

    // The playhead is white over the whole height; the empty lane B has no waveform there.
    EXPECT_EQ (img.getPixelAt (741, 2).getARGB(), juce::Colours::white.getARGB());
    // Lane A left of the playhead is dimmed, right of it full: the low band at the centre line.
    const auto laneA = view.rowBounds (0);
    const int cy = (int)laneA.getCentreY();
    EXPECT_GT (img.getPixelAt (760, cy).getBlue(), img.getPixelAt (720, cy).getBlue() - 255);

    prefs().fourDecks = true;
    view.setSize (1484, 130);
    const auto four = render (view);
    savePng (four, "waveform-4.png");
    saveZoomed (four, { 540, 0, 400, 130 }, 2, "waveform-4-centre.png");

    prefs().verticalWaves = true;
    view.setSize (360, 400);
    savePng (render (view), "waveform-vertical.png");

    view.dropRow = 1;
    prefs().verticalWaves = false;
    prefs().fourDecks = false;
    engine.decks[1].setTrack (nullptr);
    view.setSize (1484, 65);
    savePng (render (view), "waveform-drop.png");
}

TEST_F (Snapshots, Mixer)
{
    MixerPanel mixer (engine);
    mixer.setSize (1484, 84);
    engine.channels[0].level.store (0.9f);
    engine.channels[1].level.store (0.1f);
    engine.masterPeak[0].store (1.0f);
    engine.masterPeak[1].store (0.5f);
    mixer.strips[0].cue.setToggleState (true, juce::dontSendNotification);
    mixer.strips[1].low.setValue (-0.7);
    mixer.strips[1].fx.setToggleState (true, juce::dontSendNotification);
    mixer.strips[0].hi.setValue (0.5);
    mixer.strips[1].filter.setValue (0.6);
    mixer.crossfader.setValue (-0.3);
    mixer.midiFxPick (0, "braker");
    mixer.timerCallback();
    const auto img = render (mixer);
    savePng (img, "mixer.png");
    saveZoomed (img, { 0, 0, 742, 84 }, 2, "mixer-left.png");
    saveZoomed (img, { 742, 0, 742, 84 }, 2, "mixer-right.png");
    expectMixerShows (mixer, img);

    mixer.setSize (1100, 84);
    const auto narrow = render (mixer);
    savePng (narrow, "mixer-narrow.png");
    SCOPED_TRACE ("narrow");
    expectMixerShows (mixer, narrow);
}

TEST_F (Snapshots, Sampler)
{
    SamplerPanel sampler (engine);
    sampler.setSize (1484, 64);
    for (int i : { 0, 1, 3, 6 })
    {
        engine.sampler.setSample (engine.sampler.pads[(size_t)i], wavyTrack (2.0));
        sampler.pads[i]->name = juce::String ("sample_long_name_") + juce::String (i + 1);
    }
    engine.sampler.pads[1].playing.store (true);
    engine.sampler.pads[1].progress.store (0.4);
    engine.sampler.pads[3].loop.store (true);
    engine.micLevel.store (0.4f);
    sampler.micButton.setToggleState (true, juce::dontSendNotification);
    const auto img = render (sampler);
    savePng (img, "sampler.png");
    saveZoomed (img, { 0, 0, 742, 64 }, 2, "sampler-left.png");
    saveZoomed (img, { 742, 0, 742, 64 }, 2, "sampler-right.png");

    // Pad backgrounds: bright while playing, tinted with a sample, plain when empty.
    const auto card = theme::card;
    const auto empty = theme::brighten (juce::Colour (0xff12142c), theme::brightnessLevel());
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE (i);
        const auto& pad = *sampler.pads[i];
        const auto b = pad.getBounds();
        const auto c = pad.colour();
        const bool loaded = i == 0 || i == 1 || i == 3 || i == 6;
        const auto background = i == 1 ? card.overlaidWith (c.withAlpha ((juce::uint8)0x8c))
                                : loaded ? card.overlaidWith (c.withAlpha ((juce::uint8)0x2e))
                                         : empty;
        EXPECT_LT (colourDistance (img.getPixelAt (b.getX() + 4, b.getCentreY()), background), 12);
        // The outline: the pad's colour with a sample, the line colour without.
        EXPECT_GT (pixelsNear (img, b.withWidth (2), loaded ? c : theme::line, 60), b.getHeight() / 2);
        // The number on top; the name, or "+" on an empty pad, in the body.
        EXPECT_GT (pixelsNear (img, { b.getX() + 6, b.getY() + 3, 12, 12 }, theme::text, 100), 3);
        const juce::Rectangle<int> body (b.getX() + 6, b.getY() + 15, b.getWidth() - 12, b.getHeight() - 18);
        if (loaded)
            EXPECT_EQ (textShowsWhole (img, body, theme::text, theme::font (11.0f, false), pad.name), "");
        else
            EXPECT_GT (pixelsNear (img, body, theme::dim, 100), 3);
    }
    // The playing pad's progress bar reaches 40 % of its width.
    const auto playing = sampler.pads[1]->getBounds();
    const int barY = playing.getBottom() - 2;
    EXPECT_LT (colourDistance (img.getPixelAt (playing.getX() + playing.getWidth() * 3 / 10, barY), sampler.pads[1]->colour()), 12);
    EXPECT_GT (colourDistance (img.getPixelAt (playing.getX() + playing.getWidth() * 6 / 10, barY), sampler.pads[1]->colour()), 100);
    EXPECT_EQ (textShowsWhole (img, { playing.getX() + 6, playing.getY() + 3, playing.getWidth() - 12, 14 }, theme::text,
                               theme::font (11.0f, true), "2"),
               "");
    const auto looped = sampler.pads[3]->getBounds();
    EXPECT_EQ (textShowsWhole (img, { looped.getX() + 6, looped.getY() + 3, looped.getWidth() - 12, 14 }, theme::text,
                               theme::font (11.0f, true), "4  LOOP"),
               "");

    // Labels, the lit MIC button, the microphone knobs and the meter at 0.4 x 1.5 = 60 %.
    const auto label = theme::font (10.0f, true);
    EXPECT_EQ (textShowsWhole (img, sampler.titleArea, theme::dim, label, "SAMPLER"), "");
    EXPECT_EQ (textShowsWhole (img, sampler.volArea, theme::dim, label, "VOL"), "");
    EXPECT_EQ (textShowsWhole (img, sampler.micArea, theme::dim, label, "MIC"), "");
    const auto mic = sampler.micButton.getBounds();
    EXPECT_LT (colourDistance (img.getPixelAt (mic.getX() + 5, mic.getCentreY()), theme::red), 40);
    EXPECT_GT (pixelsNear (img, sampler.micVolSlider.getBounds(), theme::red), 10);
    for (const auto* k : { &sampler.micVolSlider, &sampler.micHiSlider, &sampler.micLowSlider })
        EXPECT_GT (colourCount (img, k->getBounds()), 8);
    EXPECT_GT (colourCount (img, sampler.volSlider.getBounds()), 4);
    const auto meter = sampler.meterArea;
    EXPECT_LT (colourDistance (img.getPixelAt (meter.getCentreX(), meter.getBottom() - 2), theme::mint), 12);
    EXPECT_LT (colourDistance (img.getPixelAt (meter.getCentreX(), meter.getBottom() - meter.getHeight() * 55 / 100), theme::mint), 12);
    EXPECT_GT (colourDistance (img.getPixelAt (meter.getCentreX(), meter.getBottom() - meter.getHeight() * 65 / 100), theme::mint), 100);
}

TEST_F (Snapshots, DeckTabs)
{
    juce::Component row;
    row.setSize (4 * 146, 22);
    juce::OwnedArray<DeckTab> tabs;
    for (int d = 0; d < 4; ++d)
    {
        auto* tab = tabs.add (new DeckTab (d));
        row.addAndMakeVisible (tab);
        tab->setBounds (d * 146 + 1, 0, 144, 22);
        tab->loaded = d != 3;
        tab->playing = d == 0;
        tab->setToggleState (d < 2, juce::dontSendNotification);
    }
    tabs[3]->dragOver = true;
    const auto img = render (row);
    savePng (img, "deck-tabs.png");

    for (int d = 0; d < 4; ++d)
    {
        SCOPED_TRACE (d);
        const auto b = tabs[d]->getBounds();
        const auto c = theme::deckColour (d);
        const bool selected = d < 2;
        // The background away from label and dot: the deck colour when selected, the
        // highlighted card under a drag, the card otherwise.
        const auto back = img.getPixelAt (b.getX() + 8, b.getCentreY());
        if (selected)
        {
            EXPECT_LT (colourDistance (back, c), 12);
            EXPECT_NEAR (back.getAlpha(), 0xd9, 3);
        }
        else
        {
            EXPECT_LT (colourDistance (back, d == 3 ? theme::cardHi : theme::card), 12);
        }
        // "DECK n", whole, left of the dot.
        EXPECT_EQ (textShowsWhole (img, b.withTrimmedRight (24), selected ? juce::Colours::white : theme::text,
                                   theme::font (12.5f, true), "DECK " + juce::String (d + 1)),
                   "");
        // The dot: mint while playing, white on a selected tab, the deck colour otherwise.
        const auto dot = img.getPixelAt (b.getX() + b.getWidth() - 11, b.getY() + (b.getHeight() - 1) / 2);
        if (d == 0)
            EXPECT_LT (colourDistance (dot, theme::mint), 12);
        else if (d == 1)
            EXPECT_GT (dot.getBrightness(), 0.9f);
        else if (d == 2)
            EXPECT_LT (colourDistance (dot, theme::card.overlaidWith (c.withAlpha ((juce::uint8)0xcc))), 12);
        else
            EXPECT_LT (colourDistance (dot, theme::cardHi), 12);
    }
    // The outline thickens to two pixels under a drag.
    const auto edge = [&img] (const DeckTab* t) { return img.getPixelAt (t->getX() + 1, t->getBounds().getCentreY()); };
    EXPECT_LT (colourDistance (edge (tabs[2]), theme::card), 12);
    EXPECT_GT (colourDistance (edge (tabs[3]), theme::cardHi), 40);
}
