// The sampler and microphone panel: pad presses and menu, drops, the clear hook, the
// microphone controls and the layout.
#include "decks/SamplerPanel.h"
#include "support/TestHome.h"

#include "PanelsFixtures.h"

#include <gtest/gtest.h>

using namespace kvo::panelstest;

namespace
{
// Each test gets a fresh engine and a panel sized like the snapshots (1484 x 64). The look and
// feel is declared before the engine and the panel, so it is built before them and destroyed after
// them.
struct SamplerTest : ::testing::Test
{
    theme::LookAndFeel lookAndFeel;
    DJEngine engine;
    SamplerPanel panel{ engine };
    kvo::test::TempFolder folder{ "sampler" };
    // Each call the panel makes to onLoadSample, in order, as the pad index and the full path. The
    // hook only records, so a drop never puts audio on the engine.
    std::vector<std::pair<int, juce::String>> loads;

    void SetUp() override
    {
        panel.setSize (1484, 64);
        panel.onLoadSample = [this] (int pad, const juce::File& f) { loads.emplace_back (pad, f.getFullPathName()); };
    }

    // Puts a one-second fixture track on the pad straight through the engine, so nothing is added
    // to loads and the pad's name stays empty.
    void loadPad (int i) { engine.sampler.setSample (engine.sampler.pads[(size_t)i], wavyTrack (1.0)); }

    juce::File makeFile (const char* name)
    {
        auto f = folder.file (name);
        // The drop test below shows that a path naming no file loads nothing, so each test file
        // gets a one-character body.
        f.replaceWithText ("x");
        return f;
    }

    // The pad's centre in panel coordinates, the point filesDropped and SourceDetails use to find
    // the pad under a drop.
    juce::Point<int> padCentre (int i) { return panel.pads[i]->getBounds().getCentre(); }

    // Flags of the menu items, by id: enabled, ticked.
    std::map<int, std::pair<bool, bool>> menuFlags (int pad)
    {
        std::map<int, std::pair<bool, bool>> flags;
        // Recurses into submenus so that items wherever they sit are keyed by their id; items with
        // id 0 are skipped.
        std::function<void (const juce::PopupMenu&)> walk = [&] (const juce::PopupMenu& m)
        {
            for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
            {
                const auto& item = it.getItem();
                if (item.subMenu != nullptr)
                    walk (*item.subMenu);
                else if (item.itemID != 0)
                    flags[item.itemID] = { item.isEnabled, item.isTicked };
            }
        };
        // padMenu builds the menu without showing it, so the flags reflect the pad's state at this
        // call.
        walk (panel.padMenu (pad));
        return flags;
    }
};
} // namespace

TEST_F (SamplerTest, PressTriggersALoadedPadAndOpensTheChooserOnAnEmptyOne)
{
    loadPad (2);
    auto& pad = *panel.pads[2];
    // A left press on a loaded pad sets its trigger flag and opens no chooser.
    pad.mouseDown (mouseAt (pad, { 5, 5 }));
    EXPECT_TRUE (engine.sampler.pads[2].trigger.load());
    EXPECT_EQ (panel.chooser, nullptr);

    auto& empty = *panel.pads[5];
    empty.mouseDown (mouseAt (empty, { 5, 5 }));
    EXPECT_FALSE (engine.sampler.pads[5].trigger.load());
    EXPECT_NE (panel.chooser, nullptr);
    // An empty pad opens the file chooser instead, held in panel.chooser. It is reset here so it
    // does not outlive the test.
    panel.chooser.reset();
}

TEST_F (SamplerTest, RightButtonOrCtrlOpensTheMenuInstead)
{
    loadPad (1);
    auto& pad = *panel.pads[1];
    // A right press, or a left press with Ctrl, must open the menu and neither trigger the pad nor
    // open a chooser.
    for (auto mods : { juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier),
                       juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier) })
    {
        panel.addToDesktop (0);
        pad.mouseDown (mouseAt (pad, { 5, 5 }, mods));
        EXPECT_FALSE (engine.sampler.pads[1].trigger.load());
        EXPECT_EQ (panel.chooser, nullptr);
        // A true result shows that a menu really was open. Pumping the loop lets the dismissal
        // finish before the next round.
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
        pump (20);
    }
    panel.removeFromDesktop();
}

TEST_F (SamplerTest, MenuStatesFollowThePad)
{
    // The volume item ids are the percentage plus 100, as the 140 result below shows, so the
    // default volume of 0.8 ticks 180.
    auto flags = menuFlags (0);
    EXPECT_TRUE (flags[1].first);    // load
    EXPECT_FALSE (flags[3].first);   // stop: silent pad
    EXPECT_FALSE (flags[4].first);   // clear: empty pad
    EXPECT_TRUE (flags[180].second); // 0.8 ticks "80 %" only
    EXPECT_FALSE (flags[200].second || flags[160].second || flags[140].second || flags[120].second);

    auto& p = engine.sampler.pads[0];
    loadPad (0);
    p.playing.store (true);
    p.loop.store (true);
    p.volume.store (0.5f);
    flags = menuFlags (0);
    // Id 2 is ticked while looping. Stop is enabled only while playing, and clear only once a
    // sample is loaded. At 0.5 no volume step matches, so none is ticked.
    EXPECT_TRUE (flags[2].second);
    EXPECT_TRUE (flags[3].first);
    EXPECT_TRUE (flags[4].first);
    for (int id : { 200, 180, 160, 140, 120 })
        EXPECT_FALSE (flags[id].second) << id;
}

TEST_F (SamplerTest, MenuResults)
{
    auto& p = engine.sampler.pads[4];
    loadPad (4);
    panel.pads[4]->name = "kick";
    std::vector<int> cleared;
    panel.onClearSample = [&] (int pad) { cleared.push_back (pad); };

    // padMenuResult applies a choice without showing a menu. Id 2 toggles the loop each time it is
    // chosen.
    panel.padMenuResult (4, 2);
    EXPECT_TRUE (p.loop.load());
    panel.padMenuResult (4, 2);
    EXPECT_FALSE (p.loop.load());
    // 140 - 100 = 40 %, stored as 0.4.
    panel.padMenuResult (4, 140);
    EXPECT_FLOAT_EQ (p.volume.load(), 0.4f);
    panel.padMenuResult (4, 3);
    // The exchange clears the stop request, so the dismissed result (id 0) can be shown to set
    // nothing.
    EXPECT_TRUE (p.stop.exchange (false));
    panel.padMenuResult (4, 0); // dismissed
    EXPECT_FALSE (p.stop.load());

    // Clearing stops the pad, empties it and tells the shell, which forgets the file.
    panel.padMenuResult (4, 4);
    EXPECT_TRUE (p.stop.load());
    EXPECT_EQ (std::atomic_load (&p.sample), nullptr);
    EXPECT_TRUE (panel.pads[4]->name.isEmpty());
    EXPECT_EQ (cleared, std::vector<int>{ 4 });
}

TEST_F (SamplerTest, AClearedSampleIsReleasedOnTheMessageThread)
{
    loadPad (2);
    // Watches the sample's lifetime without keeping it alive.
    std::weak_ptr<kvo::Track> sample = std::atomic_load (&engine.sampler.pads[2].sample);
    // An audio block is running and has loaded the pad: the clear must not leave it the
    // last reference.
    engine.sampler.handoff.enterBlock();
    auto held = std::atomic_load (&engine.sampler.pads[2].sample);
    panel.padMenuResult (2, 4);
    // Once the block's own reference is dropped and the block ends, only the retired list keeps
    // the track alive. That is one entry, and collect frees it.
    held.reset();
    engine.sampler.handoff.leaveBlock();
    EXPECT_FALSE (sample.expired());
    EXPECT_EQ (engine.sampler.handoff.retiredCount(), 1u);
    engine.sampler.handoff.collect();
    EXPECT_TRUE (sample.expired());
}

TEST_F (SamplerTest, DropsLoadExistingFilesOntoThePadUnderThePoint)
{
    const auto a = makeFile ("a.wav"), b = makeFile ("b.wav");
    // Of these five drops only the first loads, and only its first file, a, goes onto pad 3. A
    // folder, a missing file, a point outside every pad and an empty list load nothing.
    panel.filesDropped ({ a.getFullPathName(), b.getFullPathName() }, padCentre (3).x, padCentre (3).y);
    panel.filesDropped ({ folder.get().getFullPathName() }, padCentre (4).x, padCentre (4).y);
    panel.filesDropped ({ folder.file ("missing.wav").getFullPathName() }, padCentre (4).x, padCentre (4).y);
    panel.filesDropped ({ a.getFullPathName() }, 2, 2); // outside every pad
    panel.filesDropped ({}, padCentre (4).x, padCentre (4).y);

    using Details = juce::DragAndDropTarget::SourceDetails;
    // A library drag carries "file:" followed by newline-separated paths, and the first path, b,
    // goes onto pad 6. A "deck:" source is refused.
    const Details library{ juce::var ("file:" + b.getFullPathName() + "\n" + a.getFullPathName()), nullptr, padCentre (6) };
    EXPECT_TRUE (panel.isInterestedInDragSource (library));
    panel.itemDropped (library);
    EXPECT_FALSE (panel.isInterestedInDragSource ({ juce::var ("deck:0\n" + a.getFullPathName()), nullptr, {} }));

    ASSERT_EQ (loads.size(), 2u);
    EXPECT_EQ (loads[0], std::make_pair (3, a.getFullPathName()));
    EXPECT_EQ (loads[1], std::make_pair (6, b.getFullPathName()));
    // The pad is named after the file name without its extension.
    EXPECT_EQ (panel.pads[3]->name, "a");
    EXPECT_EQ (panel.pads[6]->name, "b");
    EXPECT_TRUE (panel.pads[4]->name.isEmpty());

    // Without the hook nothing happens.
    panel.onLoadSample = nullptr;
    // With no hook the drop does not even rename the pad.
    panel.filesDropped ({ a.getFullPathName() }, padCentre (0).x, padCentre (0).y);
    EXPECT_TRUE (panel.pads[0]->name.isEmpty());
}

TEST_F (SamplerTest, MicrophoneAndVolumeControls)
{
    std::vector<bool> mic;
    panel.onMic = [&] (bool on) { mic.push_back (on); };
    // triggerClick posts the click, so the message loop must run before the engine flag and onMic
    // show it.
    panel.micButton.triggerClick();
    pump (30);
    EXPECT_TRUE (engine.micOn.load());
    panel.micButton.triggerClick();
    pump (30);
    EXPECT_FALSE (engine.micOn.load());
    EXPECT_EQ (mic, (std::vector<bool>{ true, false }));

    struct Case
    {
        juce::Slider* slider;
        double min, max, value;
        std::atomic<float>* field;
    };
    // Each slider's range and the engine atomic it writes on a synchronous change. The -40..12
    // range and the -6.5 value show that the microphone gain is kept in decibels.
    const Case cases[] = {
        { &panel.volSlider, 0, 1, 0.35, &engine.samplerVolume },
        { &panel.micVolSlider, -40, 12, -6.5, &engine.micGainDb },
        { &panel.micHiSlider, -1, 1, 0.7, &engine.micHi },
        { &panel.micLowSlider, -1, 1, -1, &engine.micLow },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.slider->getMinimum(), c.min);
        EXPECT_EQ (c.slider->getMaximum(), c.max);
        c.slider->setValue (c.value, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (c.field->load(), (float)c.value);
    }
    // A fresh engine starts the sampler volume at 0.8.
    EXPECT_EQ (DJEngine().samplerVolume.load(), 0.8f);
}

TEST_F (SamplerTest, TheMicKnobShowsAGainSetByAController)
{
    // The controllers write the microphone gain on the engine; the knob shows it at the
    // panel's next tick and leaves it as it is.
    for (const float gain : { 6.0f, -40.0f, 12.0f })
    {
        engine.micGainDb.store (gain);
        // timerCallback copies the engine's gain into the knob. The next check shows that moving
        // the knob does not write a changed value back, even at the range ends -40 and 12.
        panel.timerCallback();
        EXPECT_NEAR (panel.micVolSlider.getValue(), gain, 1e-3);
        EXPECT_EQ (engine.micGainDb.load(), gain);
    }
}

TEST_F (SamplerTest, Layout)
{
    // Content 1464 x 52: title 62, microphone 250 at 1224, volume column 110 at 1100.
    EXPECT_EQ (panel.titleArea, juce::Rectangle<int> (10, 6, 62, 52));
    EXPECT_EQ (panel.volArea, juce::Rectangle<int> (1100, 6, 110, 14));
    EXPECT_EQ (panel.volSlider.getBounds(), juce::Rectangle<int> (1100, 27, 110, 24));
    // Pads: (1028 - 10) / 8 = 127 px cells from x 72.
    EXPECT_EQ (panel.pads[0]->getBounds(), juce::Rectangle<int> (75, 8, 121, 48));
    EXPECT_EQ (panel.pads[7]->getBounds(), juce::Rectangle<int> (75 + 7 * 127, 8, 121, 48));
    EXPECT_EQ (panel.micArea, juce::Rectangle<int> (1224, 6, 30, 52));
    EXPECT_EQ (panel.micButton.getBounds(), juce::Rectangle<int> (1254, 18, 56, 28));
    // The meter is 8 px wide and 10 px in from the right: 1484 - 10 - 8 = 1466, and 64 - 20 = 44
    // high.
    EXPECT_EQ (panel.meterArea, juce::Rectangle<int> (1466, 10, 8, 44));

    // At zero, tiny and narrow sizes, the layout must give no child a negative size, and rendering
    // must still succeed.
    for (auto size : { juce::Point<int> (0, 0), juce::Point<int> (90, 10), juce::Point<int> (400, 64) })
    {
        panel.setSize (size.x, size.y);
        for (auto* child : panel.getChildren())
        {
            EXPECT_GE (child->getWidth(), 0);
            EXPECT_GE (child->getHeight(), 0);
        }
        render (panel);
    }
}

TEST_F (SamplerTest, MeterTurnsRedAboveSixtyPercent)
{
    const auto m = panel.meterArea;
    // The bar fills the level times 1.5 of its height. At 0.61 even the bottom pixel turns red, so
    // the colour follows the level, not the row.
    engine.micLevel.store (0.5f); // 0.75 of the bar: mint
    auto img = render (panel);
    EXPECT_LT (colourDistance (img.getPixelAt (m.getCentreX(), m.getBottom() - 2), theme::mint), 12);
    engine.micLevel.store (0.61f); // 0.915: red
    img = render (panel);
    EXPECT_LT (colourDistance (img.getPixelAt (m.getCentreX(), m.getBottom() - 2), theme::red), 12);
}

// The meter lights whole pixels of its height, as many as its repaint key counts: a level
// that rounds to no pixel draws nothing, so when the microphone then falls silent (a level
// the key cannot tell from it, and so no repaint) no dim row stays lit.
TEST_F (SamplerTest, MeterLightsWholePixelsAndNothingWhenSilent)
{
    const auto m = panel.meterArea;
    const float h = (float)m.getHeight();
    // The meter's unlit colour, brightened the way the panel brightens it.
    const auto unlit = theme::brighten (juce::Colour (0xff1e2246), theme::brightnessLevel());
    struct Case
    {
        float pixels; // the level as a height in pixels of the meter
        int lit;      // rows lit from the bottom
    };
    // The levels are given as pixel heights: 0.4 rounds to no row, 0.6 to one, 10.45 to 10 and
    // 10.55 to 11, and a full height lights every row.
    const Case cases[] = { { 0.0f, 0 }, { 0.4f, 0 }, { 0.6f, 1 }, { 10.45f, 10 }, { 10.55f, 11 }, { h, m.getHeight() } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pixels);
        // Dividing by 1.5 undoes the meter's scale, for example 10.45 / 44 / 1.5 ≈ 0.158.
        engine.micLevel.store (c.pixels / h / 1.5f);
        const auto img = render (panel);
        juce::String wrong; // rows drawn otherwise than lit whole or dark whole
        // The first pixel that is unlit in a row that should be lit, or lit in a row that should
        // be dark, records that row once and moves on to the next row.
        for (int y = m.getY(); y < m.getBottom(); ++y)
            for (int x = m.getX(); x < m.getRight(); ++x)
                if ((colourDistance (img.getPixelAt (x, y), unlit) > 3) != (y >= m.getBottom() - c.lit))
                {
                    wrong << y << " ";
                    break;
                }
        EXPECT_EQ (wrong, "");
    }
}
