// Renders deck panels A and B with a loaded generated track (hot cues, active loop,
// shifted key, stems ready) in Spanish and English, at the default window's deck size
// and at the smallest window's, into PNG files under build/<name>/decks-png/ for a person
// to look at; checks the pixels where the drawing rules leave no doubt.
#include "DeckTestSupport.h"
#include "decks/DeckPanel.h"
#include "foundation/LookAndFeel.h"
#include "foundation/Prefs.h"
#include "foundation/Texts.h"

#include "support/Snapshots.h"

#include <gtest/gtest.h>

using namespace kvo::deckstest;

namespace
{
void savePng (const juce::Image& img, const juce::String& name)
{
    ASSERT_TRUE (kvo::test::savePng (img, "decks-png", name));
}

void dressDeck (DJEngine& engine, int d)
{
    auto& deck = engine.decks[d];
    deck.setTrack (makeTrack (215.0, d == 0 ? 124.0 : 0.0, 0.12, true));
    const double cues[4] = { 0.5, 31.2, 62.0, 118.4 };
    for (int i = 0; i < 4; ++i)
        deck.hotCues[i].store (cues[i] + d);
    deck.hotCueNames[1] = "Drop";
    deck.hotCueColours[3] = 0xffffff;
    deck.cuePoint = 16.0;
    deck.loopIn.store (64.0);
    deck.loopOut.store (72.0);
    deck.loopActive.store (true);
    deck.loopBeats = 16;
    deck.keyShift.store (d == 0 ? 2 : -1);
    deck.position.store (d == 0 ? 70.3 : 12.0);
    deck.pitch.store (d == 0 ? -0.035 : 0.0);
    deck.stemGains[2].store (0.0f);
    deck.keyLock.store (d == 0);
}

juce::Image render (DeckPanel& panel)
{
    panel.refresh();
    return panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
}
} // namespace

TEST (DeckRender, PanelsAandBInTwoLanguagesAtTwoSizes)
{
    Prefs& p = prefs();
    const auto language = p.language;
    const int skin = p.skin;
    theme::LookAndFeel lnf;
    DJEngine engine;
    dressDeck (engine, 0);
    dressDeck (engine, 1);
    DeckPanel a (engine, 0), b (engine, 1);
    for (auto* panel : { &a, &b })
    {
        panel->setLookAndFeel (&lnf);
        panel->stemsState = [] { return 2; };
    }
    b.setPadMode (1);
    engine.decks[1].playing.store (true);
    p.skin = 0;

    struct Size
    {
        int w, h;
        const char* name;
    };
    const Size sizes[] = { { 584, 312, "default" }, { 464, 258, "smallest" } };
    for (const char* langCode : { "es", "en" })
    {
        p.language = langCode;
        ++lang::versionRef();
        for (const auto& size : sizes)
        {
            for (auto* panel : { &a, &b })
            {
                panel->setSize (size.w, size.h);
                const auto img = render (*panel);
                ASSERT_TRUE (img.isValid());
                savePng (img, juce::String ("deck-") + (panel == &a ? "A" : "B") + "-" + langCode + "-" + size.name + ".png");

                // The badge is filled with the deck colour; the BPM and key boxes are drawn.
                const auto badge = img.getPixelAt (panel->headerArea.getX() + 4, panel->headerArea.getCentreY() + 6);
                EXPECT_NEAR (badge.getRed(), panel->colour.getRed(), 6);
                EXPECT_NEAR (badge.getBlue(), panel->colour.getBlue(), 6);
                const auto keyEdge = img.getPixelAt (panel->keyArea.getX() + 3, panel->keyArea.getCentreY() + 4);
                EXPECT_NE (keyEdge, img.getPixelAt (panel->keyArea.getX() - 6, panel->keyArea.getCentreY() + 4));
            }
        }
    }

    // An empty deck in grid mode with the branded skin.
    DJEngine empty;
    DeckPanel c (empty, 0);
    c.setLookAndFeel (&lnf);
    c.setSize (584, 312);
    p.skin = 1;
    click (c.gridButton);
    savePng (render (c), "deck-empty-grid.png");
    c.loading = true;
    savePng (render (c), "deck-empty-loading.png");

    for (auto* panel : { &a, &b, &c })
        panel->setLookAndFeel (nullptr);
    p.skin = skin;
    p.language = language;
    ++lang::versionRef();
}

TEST (DeckRender, RoundButtonDrawsOnlyItsDisc)
{
    RoundButton play ("PLAY", theme::mint, true);
    play.setSize (40, 60); // narrower than tall: diameter from the width, centred vertically
    auto img = play.createComponentSnapshot (play.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (img.getPixelAt (20, 5).getAlpha(), 0);  // above the disc: transparent
    EXPECT_GT (img.getPixelAt (20, 12).getAlpha(), 0); // the ring at the disc's top
    play.setToggleState (true, juce::dontSendNotification);
    const auto on = play.createComponentSnapshot (play.getLocalBounds(), true, 1.0f);
    EXPECT_GT (on.getPixelAt (8, 30).getAlpha(), img.getPixelAt (8, 30).getAlpha()); // active disc is stronger

    RoundButton tiny ("CUE", theme::orange, false);
    tiny.setSize (4, 30);
    const auto none = tiny.createComponentSnapshot (tiny.getLocalBounds(), true, 1.0f);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ (none.getPixelAt (x, y).getAlpha(), 0);
    RoundButton cue ("CUE AND A VERY LONG LABEL", theme::orange, false);
    cue.setSize (50, 50);
    savePng (cue.createComponentSnapshot (cue.getLocalBounds(), true, 2.0f), "round-cue-long.png");
}
