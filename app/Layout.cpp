// The main window's layout: header buttons, the two deck sides (with the deck tabs of
// four-deck mode), the waveform band or centre column, the video screen, the mixer, the
// sampler, the library and any full-window overlay. Integer pixels, divisions truncate;
// every slice is clamped by what remains so that a tiny window never gets negative sizes.
#include "app/MainComponent.h"

#include "foundation/Prefs.h"

namespace
{
// Takes up to amount from rest and returns what it took.
int takeGap (int& rest, int amount)
{
    // Never takes more than remains, so rest stays at zero or above: with rest 5 and amount 8 it
    // returns 5 and leaves rest at 0.
    const int taken = juce::jmin (rest, amount);
    rest -= taken;
    return taken;
}
} // namespace

void MainComponent::placeSide (int side, juce::Rectangle<int> area)
{
    // Each side holds decks side and side + 2. Only the deck that sideDeck names for the side
    // shows its panel, and the tabs appear only in four-deck mode.
    const bool four = prefs().fourDecks;
    for (int d : { side, side + 2 })
    {
        deckTabs[d]->setVisible (four);
        deckPanels[d].setVisible (sideDeck[side] == d);
    }
    if (four)
    {
        // The tab strip takes up to 22 pixels, then a gap of up to 3 comes from what is left; an
        // area 20 high gets 20 of tabs, no gap and a panel 0 high.
        const int t = juce::jmin (area.getHeight(), 22);
        int rest = area.getHeight() - t;
        const int gap = takeGap (rest, 3);
        const int w = area.getWidth();
        // Each tab is inset 1 pixel at both ends of its half. With w = 301, half is 150, so the
        // left tab is 148 wide and the right one 149.
        const int half = juce::jmin (w, w / 2);
        for (int k = 0; k < 2; ++k)
        {
            const int d = side + 2 * k;
            auto* tab = deckTabs[d];
            tab->setToggleState (sideDeck[side] == d, juce::dontSendNotification);
            // The tab's loaded and playing marks are read from the engine again at every layout.
            tab->loaded = std::atomic_load (&engine.decks[d].track) != nullptr;
            tab->playing = engine.decks[d].playing.load();
            if (k == 0)
                tab->setBounds (area.getX() + 1, area.getY(), juce::jmax (half - 2, 0), juce::jmax (t, 0));
            else
                tab->setBounds (area.getX() + half + 1, area.getY(), juce::jmax (w - half - 2, 0), juce::jmax (t, 0));
        }
        area = { area.getX(), area.getY() + t + gap, w, rest };
    }
    // The & 3 keeps the index within the four panels.
    deckPanels[sideDeck[side] & 3].setBounds (area);
}

void MainComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    const int h = juce::jmin (H, 42);

    // Header buttons, right to left: gear, a free 70-pixel stretch, brightness, REC.
    const int g = juce::jmin (W, 40);
    gearButton.setBounds (W - g + 7, 7, juce::jmax (g - 14, 0), juce::jmax (h - 14, 0));
    // The buttons are placed leftward from the gear's column, each slice clamped by the x still
    // free.
    int x = W - g;
    x -= juce::jmin (x, 70);
    const int s = juce::jmin (x, 26);
    x -= s;
    // The brightness button is centred in its 26-pixel slot and in the header's height: h = 42
    // puts it at y = 8.
    sunButton.setBounds (x + (s - 24) / 2, (h - 26) / 2, 24, 26);
    x -= juce::jmin (x, 8);
    const int r = juce::jmin (x, 64);
    recButton.setBounds (x - r + 4, 9, juce::jmax (r - 8, 0), juce::jmax (h - 18, 0));

    const int u = juce::jmax (W - 16, 0);
    const int y0 = h + 6;
    // Height below the header, less 6 pixels above the decks and 6 at the bottom.
    int m = juce::jmax (H - h - 12, 0);
    const auto& p = prefs();
    videoScreen.setVisible (p.showVideoScreen);
    int y = y0;

    if (p.verticalWaves)
    {
        // The rows' extra height for the centre column: 86 below 800 pixels, else H / 10 (at most
        // 120) plus 6, so H = 1000 gives 106.
        const int e = H < 800 ? 86 : juce::jmin (H / 10, 120) + 6;
        const int R = juce::jmin (m, juce::jlimit (250, 340, (int)(H * 0.34)) + e);
        const int A = W < 1200 ? 240 : juce::jmin (W / 5, 360);
        // Sides share what the column and two 8-pixel gaps leave: W = 1600 gives A = 320 and C =
        // (1584 − 336) / 2 = 624.
        const int C = juce::jmax (0, juce::jmin (u, (u - A - 16) / 2));
        placeSide (0, { 8, y0, C, R });
        int rest = u - C;
        const int cx = 8 + C + takeGap (rest, 8);
        const int E = juce::jmin (rest, A);
        rest -= E;
        const int F = takeGap (rest, 8);
        placeSide (1, { cx + E + F, y0, rest, R });
        if (p.showVideoScreen)
        {
            // The video is 16:9 of the column's width plus 22 for its caption, at most half the
            // rows.
            const int v = juce::jmin (A * 9 / 16 + 22, R / 2, R);
            videoScreen.setBounds (cx, y0, E, v);
            int below = R - v;
            const int vg = takeGap (below, 6);
            waveView.setBounds (cx, y0 + v + vg, E, below);
        }
        else
            waveView.setBounds (cx, y0, E, R);
        y = y0 + R;
        m -= R;
    }
    else
    {
        // The decks' height is 34 % of H, kept between 250 and 340 and within m: H = 900 gives
        // 306.
        const int R = juce::jmin (juce::jmax ((int)(H * 0.34), 250), m, 340);
        const int V = p.showVideoScreen ? (W < 1100 ? 220 : juce::jmin (W / 5, 340)) : 0;
        const int C = juce::jmax (0, p.showVideoScreen ? juce::jmin (u, (u - 16 - V) / 2) : juce::jmin (u, (u - 8) / 2));
        placeSide (0, { 8, y0, C, R });
        m -= R;
        int rest = u - C;
        int cx = 8 + C + takeGap (rest, 8);
        if (p.showVideoScreen)
        {
            const int vw = juce::jmin (rest, V);
            videoScreen.setBounds (cx, y0, vw, R);
            rest -= vw;
            cx += vw;
            cx += takeGap (rest, 8);
        }
        placeSide (1, { cx, y0, rest, R });
        y = y0 + R + takeGap (m, 6);
        // The waveform band is 54 pixels below 756, else H / 14 up to 78 (64 at H = 900).
        const int L = juce::jmin (m, H < 756 ? 54 : juce::jmin (H / 14, 78));
        waveView.setBounds (8, y, u, L);
        y += L;
        m -= L;
    }

    y += takeGap (m, 6);
    const int mh = juce::jmin (m, 84);
    mixer.setBounds (8, y, u, mh);
    y += mh;
    m -= mh;
    y += takeGap (m, 6);
    sampler.setVisible (samplerShown);
    if (samplerShown)
    {
        const int sh = juce::jmin (m, 64);
        sampler.setBounds (8, y, u, sh);
        y += sh;
        m -= sh;
        y += takeGap (m, 6);
    }
    // The library takes whatever height remains, which may be zero.
    library.setBounds (8, y, u, m);

    for (juce::Component* overlay :
         { (juce::Component*)settingsPanel.get(), (juce::Component*)exitOverlay.get(), (juce::Component*)wizard.get() })
        if (overlay != nullptr)
            overlay->setBounds (0, 0, W, H);
}
