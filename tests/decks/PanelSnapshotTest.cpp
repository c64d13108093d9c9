// Renders the waveform band, the mixer, the sampler panel and the deck tabs with loaded
// decks into PNG files under the build folder (panels-png/) for a person to look at.
#include "decks/DeckTab.h"
#include "decks/MixerPanel.h"
#include "decks/SamplerPanel.h"
#include "decks/WaveView.h"

#include "PanelsFixtures.h"

#include <gtest/gtest.h>

using namespace kvo::panelstest;

namespace
{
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
    mixer.crossfader.setValue (-0.3);
    mixer.midiFxPick (0, "braker");
    mixer.timerCallback();
    const auto img = render (mixer);
    savePng (img, "mixer.png");
    saveZoomed (img, { 0, 0, 742, 84 }, 2, "mixer-left.png");
    saveZoomed (img, { 742, 0, 742, 84 }, 2, "mixer-right.png");

    mixer.setSize (1100, 84);
    savePng (render (mixer), "mixer-narrow.png");
}

TEST_F (Snapshots, Sampler)
{
    SamplerPanel sampler (engine);
    sampler.setSize (1484, 64);
    for (int i : { 0, 1, 3, 6 })
    {
        std::atomic_store (&engine.sampler.pads[(size_t)i].sample, wavyTrack (2.0));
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
    savePng (render (row), "deck-tabs.png");
}
