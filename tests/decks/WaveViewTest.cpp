// The shared waveform view: lane geometry, scratching with the mouse, zoom, drops and the
// waveform pass (maxima per pixel, no allocation per frame).
#include "decks/WaveView.h"
#include "support/Allocations.h"

#include "PanelsFixtures.h"

#include <gtest/gtest.h>

using namespace kvo::panelstest;

namespace
{
struct WaveViewTest : ::testing::Test
{
    PrefsGuard guard;
    theme::LookAndFeel lookAndFeel;
    DJEngine engine;
    WaveView view{ engine };

    void SetUp() override
    {
        prefs().fourDecks = false;
        prefs().verticalWaves = false;
        view.setSize (800, 106);
    }
};

juce::DragAndDropTarget::SourceDetails drag (const juce::String& text, juce::Point<int> at)
{
    return { juce::var (text), nullptr, at };
}
} // namespace

TEST_F (WaveViewTest, LanesSplitTheCrossAxisWithSixPixelGaps)
{
    // Two rows of (106 - 6) / 2 = 50 px.
    EXPECT_EQ (view.rowBounds (0), juce::Rectangle<float> (0, 0, 800, 50));
    EXPECT_EQ (view.rowBounds (1), juce::Rectangle<float> (0, 56, 800, 50));

    prefs().fourDecks = true;
    view.setSize (800, 118); // four rows of (118 - 18) / 4 = 25 px
    EXPECT_EQ (view.rowBounds (3), juce::Rectangle<float> (0, 93, 800, 25));

    prefs().verticalWaves = true;
    view.setSize (118, 400);
    EXPECT_EQ (view.rowBounds (2), juce::Rectangle<float> (62, 0, 25, 400));

    struct Case
    {
        bool four, vertical;
        int w, h;
        float p;
        int lane;
    };
    const Case cases[] = {
        { false, false, 800, 106, -3.0f, 0 }, { false, false, 800, 106, -3.5f, -1 }, { false, false, 800, 106, 53.0f, 0 },
        { false, false, 800, 106, 53.5f, 1 }, { false, false, 800, 106, 109.0f, 1 }, { false, false, 800, 106, 109.5f, -1 },
        { true, false, 800, 118, 60.0f, 2 },  { true, true, 118, 400, 100.0f, 3 },
    };
    for (const auto& c : cases)
    {
        prefs().fourDecks = c.four;
        prefs().verticalWaves = c.vertical;
        view.setSize (c.w, c.h);
        EXPECT_EQ (view.rowAt (c.p), c.lane) << c.p;
    }
}

TEST_F (WaveViewTest, LaneNames)
{
    EXPECT_EQ (WaveView::deckName (0), "A");
    EXPECT_EQ (WaveView::deckName (1), "B");
    EXPECT_EQ (WaveView::deckName (3), "B");
    prefs().fourDecks = true;
    for (int d = 0; d < 4; ++d)
        EXPECT_EQ (WaveView::deckName (d), juce::String (d + 1));
}

TEST_F (WaveViewTest, DragScratchesTheLaneUnderTheMouse)
{
    auto& deck = engine.decks[1];
    deck.setTrack (wavyTrack (60.0));
    deck.scratchRate.store (3.0);
    EXPECT_FALSE (view.isTimerRunning()) << "an idle view wakes the message thread for nothing";

    view.mouseDown (mouseAt (view, { 400, 80 }));
    EXPECT_TRUE (view.isTimerRunning()) << "the hold of a resting mouse is watched";
    EXPECT_EQ (view.dragDeck, 1);
    EXPECT_TRUE (deck.scratching.load());
    EXPECT_EQ (deck.scratchRate.load(), 0.0);

    // Far faster than 8 times normal speed: clamped. Dragging left plays forward in rows.
    view.mouseDrag (mouseAt (view, { -4000, 80 }));
    EXPECT_EQ (deck.scratchRate.load(), 8.0);
    view.mouseDrag (mouseAt (view, { 4000, 80 }));
    EXPECT_EQ (deck.scratchRate.load(), -8.0);

    // A mouse that rests for more than 40 ms holds the record still.
    view.lastMs -= 100.0;
    view.timerCallback();
    EXPECT_EQ (deck.scratchRate.load(), 0.0);
    EXPECT_TRUE (deck.scratching.load());

    view.mouseUp (mouseAt (view, { 4000, 80 }));
    EXPECT_FALSE (deck.scratching.load());
    EXPECT_EQ (view.dragDeck, -1);
    EXPECT_FALSE (view.isTimerRunning());

    // Columns: dragging down plays forward.
    prefs().verticalWaves = true;
    view.setSize (206, 400);
    view.mouseDown (mouseAt (view, { 150, 200 }));
    ASSERT_EQ (view.dragDeck, 1);
    view.mouseDrag (mouseAt (view, { 150, 9000 }));
    EXPECT_EQ (deck.scratchRate.load(), 8.0);
    view.mouseUp (mouseAt (view, { 150, 9000 }));
}

TEST_F (WaveViewTest, PressOnAnEmptyLaneDoesNothing)
{
    view.mouseDown (mouseAt (view, { 400, 10 }));
    EXPECT_EQ (view.dragDeck, -1);
    EXPECT_FALSE (engine.decks[0].scratching.load());
    view.mouseDrag (mouseAt (view, { 0, 10 }));
    EXPECT_EQ (engine.decks[0].scratchRate.load(), 0.0);
}

TEST_F (WaveViewTest, WheelZoomsWithinLimits)
{
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = 1.0f;
    view.mouseWheelMove (mouseAt (view, { 10, 10 }), wheel);
    EXPECT_NEAR (view.zoom, 140.0 * std::pow (1.15, 6.0), 1e-9);
    view.mouseWheelMove (mouseAt (view, { 10, 10 }), wheel);
    EXPECT_EQ (view.zoom, 600.0);
    wheel.deltaY = -4.0f;
    view.mouseWheelMove (mouseAt (view, { 10, 10 }), wheel);
    EXPECT_EQ (view.zoom, 30.0);
}

TEST_F (WaveViewTest, DropsLoadTheFirstFileOntoTheLane)
{
    std::vector<std::pair<juce::String, int>> loads;
    view.onLoadFile = [&] (const juce::File& f, int deck) { loads.emplace_back (f.getFullPathName(), deck); };

    EXPECT_TRUE (view.isInterestedInDragSource (drag ("file:/m/a.mp3", {})));
    EXPECT_FALSE (view.isInterestedInDragSource (drag ("deck:1\n/m/a.mp3", {})));

    view.itemDragMove (drag ("file:/m/a.mp3", { 100, 70 }));
    EXPECT_EQ (view.dropRow, 1);
    view.itemDropped (drag ("file:/m/a.mp3\n/m/b.mp3", { 100, 70 }));
    EXPECT_EQ (view.dropRow, -1);
    view.itemDropped (drag ("file:/m/c.mp3", { 100, 200 })); // below every lane
    view.filesDropped ({ "/m/d.wav", "/m/e.wav" }, 5, 5);
    view.filesDropped ({}, 5, 5);

    ASSERT_EQ (loads.size(), 2u);
    EXPECT_EQ (loads[0], std::make_pair (juce::String ("/m/a.mp3"), 1));
    EXPECT_EQ (loads[1], std::make_pair (juce::String ("/m/d.wav"), 0));

    view.itemDragMove (drag ("file:/m/a.mp3", { 100, 10 }));
    view.itemDragExit (drag ("file:/m/a.mp3", { 100, 10 }));
    EXPECT_EQ (view.dropRow, -1);
}

namespace
{
// A track of silent points with one loud point, to see which pixels take it.
std::shared_ptr<kvo::Track> spikeTrack (int spikeIndex)
{
    auto t = wavyTrack (10.0);
    for (auto& p : t->waveform)
        p = {};
    t->waveform[(size_t)spikeIndex] = { 255, 0, 0 };
    return t;
}

// Rows in a 200 x 46 content area with the playhead at x 100 and position 1 s: how many
// pixels of the column at x carry the low band's colour.
int lowPixels (const juce::Image& img, int x)
{
    int n = 0;
    for (int y = 0; y < img.getHeight(); ++y)
        n += colourDistance (img.getPixelAt (x, y), juce::Colour (0xff2846e6)) < 12 ? 1 : 0;
    return n;
}

juce::Image drawWaveform (const kvo::Track& t, double zoom)
{
    juce::Image img (juce::Image::RGB, 200, 46, true, juce::SoftwareImageType());
    juce::Graphics g (img);
    WaveView::paintWaveform (g, t, { 0, 0, 200, 46 }, false, 100.0f, 1.001, zoom);
    return img;
}
} // namespace

TEST (WaveViewWaveform, PixelsTakeTheMaximaOfTheirPoints)
{
    // Position 1.001 s at x 100. Point 162 lies at 1.08 s.
    const auto t = spikeTrack (162);

    // 30 px/s: 5 points per pixel; pixel 102 starts at point floor(150 * (1.001 + 2/30)) = 160
    // and takes points 160..164. Full height: 2 * (46/2 - 3) = 40 pixels.
    auto img = drawWaveform (*t, 30.0);
    EXPECT_EQ (lowPixels (img, 102), 40);
    EXPECT_EQ (lowPixels (img, 101), 0);
    EXPECT_EQ (lowPixels (img, 103), 0);

    // 600 px/s: a point spans 4 pixels (147.4 .. 151.4) and k is 1: pixels 148..151 repeat it.
    img = drawWaveform (*t, 600.0);
    int lit = 0;
    for (int x = 0; x < 200; ++x)
        lit += lowPixels (img, x) == 40 ? 1 : 0;
    EXPECT_EQ (lit, 4);
}

TEST (WaveViewWaveform, NegativeTimeAndTheLastPointDrawNothing)
{
    auto t = wavyTrack (2.0);
    for (auto& p : t->waveform)
        p = { 255, 255, 255 };
    juce::Image img (juce::Image::RGB, 200, 46, true, juce::SoftwareImageType());
    {
        juce::Graphics g (img);
        // Position 0 at x 100: everything left of the playhead is before the track's start.
        WaveView::paintWaveform (g, *t, { 0, 0, 200, 46 }, false, 100.0f, 0.0, 140.0);
    }
    EXPECT_EQ (img.getPixelAt (99, 23).getRed(), 0);
    EXPECT_GT (img.getPixelAt (100, 23).getRed(), 200);
    // The track ends 2 s in: 280 px right of the playhead, outside the area: no crash.

    // A lane too thin for a bar (half-amplitude below 0) draws nothing at all.
    juce::Image thin (juce::Image::RGB, 200, 5, true, juce::SoftwareImageType());
    {
        juce::Graphics g (thin);
        WaveView::paintWaveform (g, *t, { 0, 0, 200, 5 }, false, 100.0f, 1.0, 140.0);
    }
    for (int x = 0; x < 200; ++x)
        for (int y = 0; y < 5; ++y)
            ASSERT_EQ (thin.getPixelAt (x, y).getARGB(), juce::Colours::black.getARGB());
}

TEST (WaveViewWaveform, DrawsWithoutAllocating)
{
    const auto t = wavyTrack (300.0);
    juce::Image img (juce::Image::ARGB, 1484, 65, true, juce::SoftwareImageType());
    juce::Graphics g (img);
    const juce::Rectangle<float> content (40, 0, 1444, 65);
    WaveView::paintWaveform (g, *t, content, false, 742.0f, 100.0, 140.0); // warm-up
    kvo::test::AllocationScope scope;
    for (int i = 0; i < 3; ++i)
    {
        WaveView::paintWaveform (g, *t, content, false, 742.0f, 100.0 + i * 0.016, 140.0);
        WaveView::paintWaveform (g, *t, content, true, 40.0f, 100.0 + i * 0.016, 30.0);
    }
    EXPECT_EQ (scope.allocations(), 0u);
    EXPECT_EQ (scope.deallocations(), 0u);
}
