// The Video tab's controls and layout, and the MIDI tab's hosting of the learn list and
// the monitor.

#include "SettingsFixture.h"

namespace
{
using kvo::test::SettingsFixture;
using R = juce::Rectangle<int>;

// Flattens a combo into "text=id" entries in item order, so one string comparison checks the
// texts, the ids and their order together; a combo with no items gives an empty array.
juce::StringArray items (const juce::ComboBox& box)
{
    juce::StringArray texts;
    for (int i = 0; i < box.getNumItems(); ++i)
        texts.add (box.getItemText (i) + "=" + juce::String (box.getItemId (i)));
    return texts;
}

TEST_F (SettingsFixture, VideoCombosHoldTheirExactTexts)
{
    // Each pass resets the stored preferences under that language and builds a fresh panel, so the
    // combo texts must be identical in every language while the button texts follow tr.
    for (const char* language : { "es", "en", "fr" })
    {
        kvo::test::resetSettingsPrefs (language);
        auto& p = build();
        // Codec and resolution ids run from 1, while the frame-rate ids are the rates themselves
        // (30, 60).
        EXPECT_EQ (items (p.codecBox).joinIntoString ("|"), "MP4  (H.264)=1|MP4  (HEVC / H.265)=2|MOV  (ProRes 422)=3");
        EXPECT_EQ (items (p.resBox).joinIntoString ("|"),
                   "720p  (1280 x 720)=1|1080p  (1920 x 1080)=2|4K  (3840 x 2160)=3");
        EXPECT_EQ (items (p.fpsBox).joinIntoString ("|"), "30 fps=30|60 fps=60");
        EXPECT_EQ (p.bigScreenButton.getButtonText(), tr ("openBig"));
        EXPECT_EQ (p.showScreenBox.getButtonText(), tr ("showScreen"));
        EXPECT_EQ (p.recVideoBox.getButtonText(), tr ("recVideo"));
    }
    // Added to the tab in the Part's order, the combos after all three are filled.
    auto& p = *panel;
    const std::vector<juce::Component*> order{ &p.showScreenBox, &p.visualsNoVideoBox, &p.bigScreenButton,
                                               &p.recVideoBox,   &p.codecBox,          &p.resBox,
                                               &p.fpsBox };
    // Whole-vector equality means an extra, missing or reordered Video control fails the test.
    EXPECT_EQ (p.tabs[4], order);
    // Asserted first so that a short MIDI list stops the test before it is indexed; the monitor
    // must come before the learn list.
    ASSERT_EQ (p.tabs[6].size(), 2u);
    EXPECT_EQ (p.tabs[6][0], &p.monitor);
    EXPECT_EQ (p.tabs[6][1], &p.learn);
}

TEST_F (SettingsFixture, VideoStoredValuesShowWithoutNotification)
{
    struct Case
    {
        int codec, res, fps;
        int codecId, resId, fpsId;
    };
    // Each case is stored codec, resolution and fps, then the ids expected on screen. Codec and
    // resolution show as their index plus one (0/1 shows ids 1/2). A rate with no item shows 30
    // (50 gives id 30). An out-of-range index shows no selection (codec 5 and resolution -1 give
    // id 0).
    for (const Case& c : { Case{ 0, 1, 30, 1, 2, 30 }, Case{ 2, 0, 60, 3, 1, 60 }, Case{ 1, 2, 50, 2, 3, 30 },
                           Case{ 5, -1, 0, 0, 0, 30 } })
    {
        const auto what = juce::String (c.codec) + "/" + juce::String (c.res) + "/" + juce::String (c.fps);
        prefs().videoCodec = c.codec;
        prefs().videoRes = c.res;
        prefs().videoFps = c.fps;
        // Zeroed before building, so any save made while the panel is built would be counted.
        changes = 0;
        auto& p = build();
        EXPECT_EQ (p.codecBox.getSelectedId(), c.codecId) << what;
        EXPECT_EQ (p.resBox.getSelectedId(), c.resId) << what;
        EXPECT_EQ (p.fpsBox.getSelectedId(), c.fpsId) << what;
        // Runs the message loop for 20 ms so a change posted asynchronously during the build would
        // be delivered before the checks.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        // Showing is not choosing: the stored values stay (50 fps, codec 5) and nothing is saved.
        EXPECT_EQ (prefs().videoCodec, c.codec) << what;
        EXPECT_EQ (prefs().videoRes, c.res) << what;
        EXPECT_EQ (prefs().videoFps, c.fps) << what;
        EXPECT_EQ (changes, 0) << what;
    }

    // 50 fps stays until the DJ picks; then the pick is stored.
    prefs().videoFps = 50;
    auto& p = build();
    // Zeroed after the build, so only the pick below is counted; the synchronous notification runs
    // the handler before the checks.
    changes = 0;
    p.fpsBox.setSelectedId (60, juce::sendNotificationSync);
    EXPECT_EQ (prefs().videoFps, 60);
    EXPECT_EQ (changes, 1);
}

TEST_F (SettingsFixture, EveryVideoPickWritesItsPreferenceOnce)
{
    auto& p = build();
    p.showTab (4);
    auto& prefsRef = prefs();
    struct Pick
    {
        const char* what;
        std::function<void()> act;
        std::function<bool()> stored;
    };
    // The checks need each toggle's starting state: screen and visuals start ticked and recording
    // unticked. Each combo pick also differs from the box's current selection. The stored codec
    // and resolution are the id minus one, and the stored rate is the id.
    const std::vector<Pick> picks{
        { "screen off", [&] { click (p.showScreenBox); }, [&] { return !prefsRef.showVideoScreen; } },
        { "visuals off", [&] { click (p.visualsNoVideoBox); }, [&] { return !prefsRef.visualsWhenNoVideo; } },
        { "record video", [&] { click (p.recVideoBox); }, [&] { return prefsRef.recordVideo; } },
        { "HEVC", [&] { p.codecBox.setSelectedId (2, juce::sendNotificationSync); }, [&] { return prefsRef.videoCodec == 1; } },
        { "ProRes", [&] { p.codecBox.setSelectedId (3, juce::sendNotificationSync); }, [&] { return prefsRef.videoCodec == 2; } },
        { "H.264", [&] { p.codecBox.setSelectedId (1, juce::sendNotificationSync); }, [&] { return prefsRef.videoCodec == 0; } },
        { "720p", [&] { p.resBox.setSelectedId (1, juce::sendNotificationSync); }, [&] { return prefsRef.videoRes == 0; } },
        { "4K", [&] { p.resBox.setSelectedId (3, juce::sendNotificationSync); }, [&] { return prefsRef.videoRes == 2; } },
        { "60 fps", [&] { p.fpsBox.setSelectedId (60, juce::sendNotificationSync); }, [&] { return prefsRef.videoFps == 60; } },
        { "30 fps", [&] { p.fpsBox.setSelectedId (30, juce::sendNotificationSync); }, [&] { return prefsRef.videoFps == 30; } },
    };
    for (const auto& pick : picks)
    {
        // Reset per pick, so each action must cause exactly one save, not zero and not a repeat.
        changes = 0;
        pick.act();
        EXPECT_TRUE (pick.stored()) << pick.what;
        EXPECT_EQ (changes, 1) << pick.what;
    }

    // The big-screen button asks on every press (the owner toggles the window) and stores nothing.
    int asks = 0;
    p.onOpenBigScreen = [&asks] { ++asks; };
    changes = 0;
    // Three presses give three calls, so the button calls the owner on every press rather than
    // latching.
    for (int i = 1; i <= 3; ++i)
    {
        click (p.bigScreenButton);
        EXPECT_EQ (asks, i);
    }
    EXPECT_EQ (changes, 0);
    // The final press with no callback set only has to return.
    p.onOpenBigScreen = nullptr;
    click (p.bigScreenButton);
}

TEST_F (SettingsFixture, VideoAndMidiTabLayout)
{
    auto& p = build (1500, 920);
    // Insetting the 1500 x 920 content area by 24 px at each side and 16 px at top and bottom
    // leaves 848 px of width; the assertion stops the test if that differs.
    const auto r = p.contentArea.reduced (24, 16);
    const int x = r.getX(), y = r.getY();
    ASSERT_EQ (r.getWidth(), 848);
    p.showTab (4);
    ASSERT_EQ (p.headers.size(), 2u);
    EXPECT_STREQ (p.headers[0].key, "videoHdr");
    EXPECT_EQ (p.headers[0].bounds, R (x, y, 848, 24));
    // Rows stack from the header: 24 + 6 gives y + 30, 30 + 26 + 2 gives 58, 58 + 26 + 8 gives 92,
    // and 92 + 30 + 18 gives the second header at 140.
    EXPECT_EQ (p.showScreenBox.getBounds(), R (x, y + 30, 848, 26));
    EXPECT_EQ (p.visualsNoVideoBox.getBounds(), R (x, y + 58, 848, 26));
    EXPECT_EQ (p.bigScreenButton.getBounds(), R (x, y + 92, 320, 30));
    EXPECT_STREQ (p.headers[1].key, "recVideoHdr");
    EXPECT_EQ (p.headers[1].bounds, R (x, y + 140, 848, 24));
    EXPECT_EQ (p.recVideoBox.getBounds(), R (x, y + 170, 848, 26));
    // The combo row sits at 170 + 26 + 4 = 200, with 10 px gaps: 0 + 230 + 10 = 240 and 240 + 210
    // + 10 = 460.
    EXPECT_EQ (p.codecBox.getBounds(), R (x, y + 200, 230, 26));
    EXPECT_EQ (p.resBox.getBounds(), R (x + 240, y + 200, 210, 26));
    EXPECT_EQ (p.fpsBox.getBounds(), R (x + 460, y + 200, 100, 26));
    for (auto* c : p.tabs[4])
        EXPECT_TRUE (c->isVisible());

    p.showTab (6);
    // 381 + 443 = 824, which leaves 24 of the 848 px outside the two.
    EXPECT_EQ (p.learn.getWidth(), 381);
    EXPECT_EQ (p.monitor.getWidth(), 443);

    // A small window: nothing negative, nothing below the working area (a combo of no
    // height keeps its 2 px inset below the row).
    auto& small = build (500, 300);
    small.showTab (4);
    const auto rs = small.contentArea.reduced (24, 16);
    // Every Video control is checked, including any squeezed to zero size.
    for (auto* c : small.tabs[4])
    {
        EXPECT_GE (c->getHeight(), 0);
        EXPECT_GE (c->getWidth(), 0);
        EXPECT_LE (c->getBottom(), rs.getBottom() + 2);
    }
}
} // namespace
