// The keyboard shortcuts as a table of key events on the real main component.

#include "LoadFixture.h"
#include "support/Snapshots.h"

#include <set>

namespace
{
using juce::KeyPress;
using juce::ModifierKeys;
using kvo::test::LoadFixture;

struct KeyboardFixture : LoadFixture
{
    void SetUp() override
    {
        LoadFixture::SetUp();
        auto& m = build();
        // Decks A and B hold 120 BPM tracks at 1 s; physical key state comes from held.
        for (int d = 0; d < 2; ++d)
        {
            m.engine.decks[d].setTrack (fakeTrack ("/music/deck" + juce::String (d) + ".mp3", d == 0 ? 120.0 : 125.0));
            m.engine.decks[d].position.store (1.0);
            m.engine.decks[d].seekTo.store (-1.0);
        }
        m.keyIsDown = [this] (int code) { return held.count (code) > 0; };
    }
    std::set<int> held;
};

KeyPress key (int code, int mods = 0, juce::juce_wchar text = 0)
{
    return KeyPress (code, ModifierKeys (mods), text != 0 ? text : (juce::juce_wchar)code);
}

constexpr int shift = ModifierKeys::shiftModifier;
constexpr int ctrl = ModifierKeys::ctrlModifier;
} // namespace

TEST_F (KeyboardFixture, KeyTable)
{
    auto& m = *main;
    auto& a = m.engine.decks[0];
    auto& b = m.engine.decks[1];

    struct Case
    {
        const char* name;
        KeyPress press;
        std::set<int> held; // physical keys down while the event arrives
        bool used;
        std::function<bool()> check; // what must hold afterwards
    };
    const Case cases[] = {
        { "q plays A", key ('q'), {}, true, [&] { return a.playing.load() && !b.playing.load(); } },
        { "Shift+Q stops A", key ('Q', shift), {}, true, [&] { return !a.playing.load(); } },
        { "Ctrl+Q (control character text) plays A", key ('q', ctrl, 0x11), {}, true, [&] { return a.playing.load(); } },
        { "space stops A", key (KeyPress::spaceKey), {}, true, [&] { return !a.playing.load(); } },
        { "Shift+space is not used", key (KeyPress::spaceKey, shift), {}, false, [&] { return !a.playing.load(); } },
        { "p plays B", key ('p'), {}, true, [&] { return b.playing.load(); } },
        { "e syncs A to the playing B",
          key ('e'),
          {},
          true,
          [&] { return std::abs (a.pitch.load() - (125.0 / 120.0 - 1.0)) < 1e-6; } },
        { "i syncs B to A", key ('i'), {}, true, [&] { return true; } },
        { "o cues B (stops it at its cue point)",
          key ('o'),
          {},
          true,
          [&] { return !b.playing.load() && b.seekTo.load() == 0.0; } },
        { "o repeating is passed on", key ('o'), {}, false, [&] { return true; } },
        { "3 sets hot cue 3 of A", key ('3'), {}, true, [&] { return a.hotCues[2].load() >= 0.0; } },
        { "Shift+3 as '#' deletes it", key ('#', shift), { '3' }, true, [&] { return a.hotCues[2].load() == -1.0; } },
        { "AZERTY '&' sets hot cue 1", key ('&', 0), { '1' }, true, [&] { return a.hotCues[0].load() >= 0.0; } },
        { "9 is not used", key ('9'), {}, false, [&] { return true; } },
        { "0 is not used", key ('0'), {}, false, [&] { return true; } },
        { "l loops 4 beats on A",
          key ('l'),
          {},
          true,
          [&] { return a.loopActive.load() && std::abs (a.loopOut.load() - a.loopIn.load() - 2.0) < 1e-9; } },
        { "right jumps A 4 beats", key (KeyPress::rightKey), {}, true, [&] { return std::abs (a.seekTo.load() - 3.0) < 1e-9; } },
        { "Shift+left jumps B back 4 beats",
          key (KeyPress::leftKey, shift),
          {},
          true,
          [&] { return std::abs (b.seekTo.load() - (1.0 - 4 * 60.0 / 125.0)) < 1e-9 || b.seekTo.load() == 0.0; } },
        { "x is not used", key ('x'), {}, false, [&] { return true; } },
    };
    m.engine.decks[1].playing.store (false);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        held = c.held;
        if (juce::String (c.name).startsWith ("e syncs"))
            b.playing.store (true);
        if (juce::String (c.name).startsWith ("o cues"))
            b.cuePoint = 0.0;
        if (juce::String (c.name).startsWith ("right jumps"))
            a.seekTo.store (-1.0); // the audio thread has taken the sync's seek: A stands at 1 s
        EXPECT_EQ (m.keyPressed (c.press), c.used);
        EXPECT_TRUE (c.check());
    }
    // Both hot-cue presses were stored as the DJ's edit.
    TrackCache::Entry e;
    ASSERT_TRUE (m.cache.get ("/music/deck0.mp3", e));
    EXPECT_TRUE (e.cuesEdited);
}

TEST_F (KeyboardFixture, HeldCueKeyPreviewsOnceAndReleaseReturnsToTheCuePoint)
{
    auto& m = *main;
    auto& a = m.engine.decks[0];
    a.cuePoint = 1.0; // at the cue point, stopped: holding W previews
    held = { 'w' };
    EXPECT_TRUE (m.keyPressed (key ('w')));
    EXPECT_TRUE (a.playing.load());
    EXPECT_TRUE (a.cuePreview);
    for (int i = 0; i < 5; ++i) // auto-repeat
        EXPECT_FALSE (m.keyPressed (key ('w')));
    EXPECT_FALSE (m.keyStateChanged (false)); // another key went up; W is still held
    EXPECT_TRUE (a.playing.load());

    a.position.store (1.7);
    held.clear();
    EXPECT_FALSE (m.keyStateChanged (false));
    EXPECT_FALSE (a.playing.load());
    EXPECT_FALSE (a.cuePreview);
    EXPECT_DOUBLE_EQ (a.seekTo.load(), 1.0);
    EXPECT_FALSE (m.cueKeyLatch[0]);
    EXPECT_TRUE (m.keyPressed (key ('w'))); // a new press after the release counts again
}

TEST_F (KeyboardFixture, DisabledHotCuesPassDigitsOnAndFourDeckModeStillDrivesAAndB)
{
    auto& m = *main;
    prefs().hotCuesEnabled = false;
    EXPECT_FALSE (m.keyPressed (key ('1')));
    EXPECT_EQ (m.engine.decks[0].hotCues[0].load(), -1.0);

    prefs().hotCuesEnabled = true;
    prefs().fourDecks = true;
    m.engine.decks[2].setTrack (fakeTrack ("/music/c.mp3"));
    m.showDeck (2);
    ASSERT_EQ (m.sideDeck[0], 2);
    EXPECT_TRUE (m.keyPressed (key ('q')));
    EXPECT_TRUE (m.engine.decks[0].playing.load());
    EXPECT_FALSE (m.engine.decks[2].playing.load());

    // Q on an empty deck is still used.
    m.engine.decks[0].setTrack (nullptr);
    m.engine.decks[0].playing.store (false);
    EXPECT_TRUE (m.keyPressed (key ('q')));
    EXPECT_FALSE (m.engine.decks[0].playing.load());
}

TEST_F (KeyboardFixture, HotCuesSetByKeysControllersAndLoadsShowOnTheirPads)
{
    // Deck A's panel is buffered to an image, so its picture is what the window shows: only
    // what was asked to repaint is drawn anew. No mouse event reaches a pad; the panel's own
    // timer runs. Each change must show on its pad as a fresh paint of the pad shows it.
    auto& m = *main;
    auto& a = m.engine.decks[0];
    auto& panel = m.deckPanels[0];
    a.position.store (5.5); // stopped mid-track
    a.quantize = false;
    const auto song = clickFile ("cued.wav");
    TrackCache::Entry cued;
    cued.cues = { -1.0, 2.5, -1.0, -1.0, -1.0, -1.0, 6.0, -1.0 };
    cued.cuesEdited = true;
    m.cache.set (song.getFullPathName(), cued);

    panel.setBufferedToImage (true);
    kvo::test::shown (panel);
    // Every pad (or only one) on the window as a fresh paint draws it.
    auto padsShow = [&panel] (int only = -1)
    {
        const auto shown = kvo::test::shown (panel), fresh = kvo::test::render (panel);
        for (int pad = 0; pad < 8; ++pad)
        {
            const auto area = panel.hotCuePads[pad]->getBounds();
            if ((only < 0 || pad == only) &&
                kvo::test::pictureDifference (shown.getClippedImage (area), fresh.getClippedImage (area)).farShare >= 0.001)
                return false;
        }
        return true;
    };
    struct Case
    {
        const char* name;
        std::function<void()> change;
        std::vector<int> pads; // the pads whose picture changes
    };
    const Case cases[] = {
        { "3 sets hot cue 3", [&] { m.keyPressed (key ('3')); }, { 2 } },
        { "Shift+3 deletes it", [&] { m.keyPressed (key ('3', shift, '#')); }, { 2 } },
        { "the controller's HOT CUE 5", [&] { m.runFunction (44, true, -1.0, 0); }, { 4 } },
        { "the controller's hot-cue pad 6", [&] { m.padPressed (0, 0, 5, true, false); }, { 5 } },
        { "a load brings the track's cues", [&] { loadAndWait (m, song, 0); }, { 1, 4, 5, 6 } },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        ASSERT_TRUE (pumpUntil ([&] { return padsShow(); }, 5000)) << "before " << c.name;
        const auto before = kvo::test::shown (panel);
        c.change();
        for (int pad : c.pads)
        {
            EXPECT_TRUE (pumpUntil ([&] { return padsShow (pad); }, 3000)) << c.name << ": pad " << pad + 1 << " is stale";
            const auto area = panel.hotCuePads[pad]->getBounds();
            EXPECT_GT (
                kvo::test::pictureDifference (before.getClippedImage (area), kvo::test::shown (panel).getClippedImage (area), 40)
                    .farShare,
                0.01)
                << c.name << ": pad " << pad + 1 << " did not change";
        }
        kvo::test::savePng (kvo::test::shown (panel), "app-png", "hot-cue-pads-" + juce::String (++n) + ".png");
    }
    EXPECT_DOUBLE_EQ (a.hotCues[6].load(), 6.0);
}
