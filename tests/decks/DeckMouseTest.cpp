// Mouse behaviour of the deck panel and its parts with synthesized events under Xvfb:
// hot-cue pad clicks and menus (right button and Control-click both open them), the
// platter's scratch and nudge, the overview's seeks, the deck drag out of the header,
// the key menu, and the drop targets with their payload checks.
#include "DeckTestSupport.h"
#include "support/MessageLoop.h"
#include "decks/DeckPanel.h"
#include "decks/HotCuePad.h"
#include "decks/Overview.h"
#include "decks/Platter.h"
#include "foundation/Prefs.h"
#include "foundation/Texts.h"
#include "foundation/Theme.h"

#include <gtest/gtest.h>

using namespace kvo::deckstest;

namespace
{
/** A window on the desktop that is the drag-and-drop container, as the main component is. */
struct Host : public juce::Component, public juce::DragAndDropContainer
{
    explicit Host (juce::Component& child)
    {
        setSize (720, 420);
        addAndMakeVisible (child);
        addToDesktop (juce::ComponentPeer::windowIsTemporary);
        setVisible (true);
    }
    ~Host() override { removeFromDesktop(); }
};

/** Items of a menu (and its sub-menus) by id: text and enabled state. */
std::map<int, std::pair<juce::String, bool>> menuItems (const juce::PopupMenu& menu)
{
    std::map<int, std::pair<juce::String, bool>> items;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.itemID != 0)
            items[item.itemID] = { item.text, item.isEnabled };
    }
    return items;
}

bool menuWasOpen()
{
    const bool open = juce::PopupMenu::dismissAllActiveMenus();
    pump (30);
    return open;
}
} // namespace

TEST (HotCuePadMouse, ClickSetsAndJumpsShiftDeletesMenusOpenOnRightOrCtrl)
{
    kvo::Deck deck;
    deck.setTrack (makeTrack());
    deck.quantize = false;
    HotCuePad pad (deck, 2);
    pad.setSize (160, 28);
    Host host (pad);
    int changes = 0;
    pad.onChanged = [&] { ++changes; };

    deck.position.store (33.0);
    pad.mouseDown (mouseAt (pad, { 40, 14 }, leftButton));
    EXPECT_DOUBLE_EQ (deck.hotCues[2].load(), 33.0);
    deck.position.store (50.0);
    pad.mouseDown (mouseAt (pad, { 40, 14 }, leftButton));
    EXPECT_DOUBLE_EQ (deck.seekTo.load(), 33.0);
    EXPECT_TRUE (deck.playing.load());
    EXPECT_EQ (changes, 2); // a plain jump reports too

    // Right button opens the menu; so does Control with the left button (on Linux
    // isPopupMenu() is the right button only). Neither changes the cue.
    EXPECT_TRUE (HotCuePad::isMenuClick (rightButton));
    EXPECT_TRUE (HotCuePad::isMenuClick (ctrlLeft));
    EXPECT_FALSE (HotCuePad::isMenuClick (leftButton));
    EXPECT_FALSE (HotCuePad::isMenuClick (shiftLeft));
    for (auto mods : { rightButton, ctrlLeft })
    {
        pad.mouseDown (mouseAt (pad, { 40, 14 }, mods));
        EXPECT_TRUE (menuWasOpen());
        EXPECT_DOUBLE_EQ (deck.hotCues[2].load(), 33.0);
    }
    EXPECT_EQ (changes, 2);

    deck.hotCueColours[2] = 0x123456;
    deck.hotCueNames[2] = "drop";
    pad.mouseDown (mouseAt (pad, { 40, 14 }, shiftLeft));
    EXPECT_DOUBLE_EQ (deck.hotCues[2].load(), -1.0);
    EXPECT_EQ (deck.hotCueColours[2], 0x0000cc);
    EXPECT_TRUE (deck.hotCueNames[2].empty());
    EXPECT_EQ (changes, 3);
    // Shift-click on an empty pad deletes all the same and still reports.
    pad.mouseDown (mouseAt (pad, { 40, 14 }, shiftLeft));
    EXPECT_EQ (changes, 4);
}

TEST (HotCuePadMouse, MenuOffersWhatTheSlotAllows)
{
    kvo::Deck deck;
    deck.setTrack (makeTrack());
    HotCuePad pad (deck, 0);
    auto empty = menuItems (pad.buildMenu());
    EXPECT_EQ (empty[1].first, tr ("setHere"));
    EXPECT_TRUE (empty[1].second);
    EXPECT_FALSE (empty[2].second);
    EXPECT_FALSE (empty[3].second);

    deck.hotCues[0].store (5.0);
    auto set = menuItems (pad.buildMenu());
    EXPECT_EQ (set[1].first, tr ("jump"));
    EXPECT_TRUE (set[2].second);
    EXPECT_TRUE (set[3].second);
    EXPECT_EQ (set[109].first, "0000CC");
    EXPECT_EQ (set[113].first, "FFFFFF");

    int changes = 0;
    pad.onChanged = [&] { ++changes; };
    pad.handleMenuResult (113);
    EXPECT_EQ (deck.hotCueColours[0], 0xffffff);
    pad.handleMenuResult (0);
    EXPECT_EQ (changes, 1);
    pad.applyName ("Vocal in");
    EXPECT_EQ (deck.hotCueNames[0], "Vocal in");
    pad.applyName ("");
    EXPECT_TRUE (deck.hotCueNames[0].empty());
    EXPECT_EQ (changes, 3);
    pad.handleMenuResult (3);
    EXPECT_DOUBLE_EQ (deck.hotCues[0].load(), -1.0);
    EXPECT_EQ (deck.hotCueColours[0], 0xcc0000);
    EXPECT_EQ (changes, 4);
}

TEST (PlatterMouse, ScratchHoldsTheRecordAndNudgeBendsOnlyWhilePlaying)
{
    kvo::Deck deck;
    deck.setTrack (makeTrack());
    Platter platter (deck, theme::deckA);
    platter.setSize (200, 200);
    prefs().platterRpm = 33;

    // Outer ring of a stopped deck: scratch.
    platter.grab ({ 100, 15 }, 1000.0);
    EXPECT_FALSE (platter.nudging);
    EXPECT_TRUE (deck.scratching.load());
    EXPECT_DOUBLE_EQ (deck.scratchRate.load(), 0.0);
    // Crossing twelve o'clock clockwise: a small positive step, not a full turn back.
    platter.drag ({ 96, 15 }, 1010.0);
    platter.drag ({ 104, 15 }, 1020.0);
    EXPECT_GT (deck.scratchRate.load(), 0.0);
    EXPECT_LT (deck.scratchRate.load(), 6.0);
    platter.tick (1050.0); // 30 ms still: keeps the rate
    EXPECT_GT (deck.scratchRate.load(), 0.0);
    platter.tick (1061.0); // more than 40 ms still: the hand holds the record
    EXPECT_DOUBLE_EQ (deck.scratchRate.load(), 0.0);
    EXPECT_TRUE (deck.scratching.load());
    platter.drag ({ 185, 100 }, 1071.0); // a quarter turn in 10 ms: saturates
    EXPECT_DOUBLE_EQ (deck.scratchRate.load(), 6.0);
    platter.mouseUp (mouseAt (platter, { 185, 100 }));
    EXPECT_FALSE (deck.scratching.load());
    EXPECT_FALSE (platter.touching);

    // The same grab on a playing deck nudges and never touches the scratch flag.
    deck.playing.store (true);
    platter.grab ({ 100, 15 }, 2000.0);
    EXPECT_TRUE (platter.nudging);
    EXPECT_FALSE (deck.scratching.load());
    platter.drag ({ 185, 100 }, 2010.0);
    EXPECT_DOUBLE_EQ (deck.bend.load(), 0.3);
    platter.tick (2071.0);
    EXPECT_DOUBLE_EQ (deck.bend.load(), 0.0);
    platter.drag ({ 100, 185 }, 2081.0);
    platter.release();
    EXPECT_DOUBLE_EQ (deck.bend.load(), 0.0);
    EXPECT_FALSE (deck.scratching.load());

    // An inner grab on a playing deck scratches.
    platter.mouseDown (mouseAt (platter, { 100, 60 }, leftButton));
    EXPECT_FALSE (platter.nudging);
    EXPECT_TRUE (deck.scratching.load());
    platter.release();
}

TEST (OverviewMouse, SeeksWithinTheTrackAndRefusesWhatHasNoLength)
{
    kvo::Deck deck;
    Overview overview (deck, theme::deckB);
    overview.setSize (360, 16);
    const bool needle = prefs().noNeedleWhilePlaying2;

    overview.mouseDown (mouseAt (overview, { 90, 8 }, leftButton));
    EXPECT_DOUBLE_EQ (deck.seekTo.load(), -1.0); // no track

    deck.setTrack (makeTrack (180.0));
    overview.mouseDown (mouseAt (overview, { 90, 8 }, leftButton));
    EXPECT_DOUBLE_EQ (deck.seekTo.load(), 45.0);
    overview.mouseDrag (mouseAt (overview, { 360, 8 }, leftButton, { 90, 8 }, true));
    EXPECT_DOUBLE_EQ (deck.seekTo.load(), 180.0);
    overview.mouseDrag (mouseAt (overview, { -50, 8 }, leftButton, { 90, 8 }, true));
    EXPECT_DOUBLE_EQ (deck.seekTo.load(), 0.0);

    prefs().noNeedleWhilePlaying2 = true;
    deck.seekTo.store (-1.0);
    deck.playing.store (true);
    overview.seekTo (180.0f);
    EXPECT_DOUBLE_EQ (deck.seekTo.load(), -1.0);
    deck.playing.store (false);
    overview.seekTo (180.0f);
    EXPECT_DOUBLE_EQ (deck.seekTo.load(), 90.0);
    prefs().noNeedleWhilePlaying2 = needle;

    // A track without samples or a strip without width: no seek, and painting divides by nothing.
    auto silent = makeTrack (1.0);
    silent->left.clear();
    deck.setTrack (silent);
    deck.seekTo.store (-1.0);
    overview.seekTo (100.0f);
    EXPECT_DOUBLE_EQ (deck.seekTo.load(), -1.0);
    juce::Image img (juce::Image::ARGB, 360, 16, true);
    juce::Graphics g (img);
    overview.paint (g);
    deck.setTrack (makeTrack (10.0));
    overview.setSize (0, 16);
    overview.seekTo (0.0f);
    EXPECT_DOUBLE_EQ (deck.seekTo.load(), -1.0);
    overview.paint (g);
}

struct PanelMouse : public ::testing::Test
{
    DJEngine engine;
    DeckPanel panel{ engine, 1 };
    kvo::Deck& deck = engine.decks[1];
    std::unique_ptr<Host> host;

    PanelMouse()
    {
        panel.setSize (700, 392);
        host = std::make_unique<Host> (panel);
    }
    ~PanelMouse() override { host.reset(); }
};

TEST_F (PanelMouse, DeckDragStartsFromTheHeaderAfterEightPixels)
{
    const juce::Point<float> inHeader (200, 20);
    // Without a track nothing starts.
    panel.mouseDrag (mouseAt (panel, inHeader + juce::Point<float> (20, 0), leftButton, inHeader, true));
    EXPECT_FALSE (panel.dragStarted);

    deck.setTrack (makeTrack());
    panel.mouseDrag (mouseAt (panel, inHeader + juce::Point<float> (5, 5), leftButton, inHeader, true)); // 7 px
    EXPECT_FALSE (panel.dragStarted);
    const juce::Point<float> outside (200, 150);
    panel.mouseDrag (mouseAt (panel, outside + juce::Point<float> (30, 0), leftButton, outside, true));
    EXPECT_FALSE (panel.dragStarted);

    // The real gesture through the window's peer: press in the header, move 10 px, release
    // over the key box.
    auto* peer = host->getPeer();
    ASSERT_NE (peer, nullptr);
    auto send = [peer] (juce::Point<float> p, juce::ModifierKeys mods)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, mods, juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    };
    send (inHeader, {});
    send (inHeader, leftButton);
    send (inHeader + juce::Point<float> (10, 0), leftButton);
    EXPECT_TRUE (panel.dragStarted);
    EXPECT_TRUE (host->isDragAndDropActive());
    EXPECT_EQ (host->getCurrentDragDescription().toString(), "deck:1\n/music/generated groove.wav");

    // The release after a drag, even over the key box, opens no menu.
    send (panel.keyArea.getCentre().toFloat(), leftButton);
    send (panel.keyArea.getCentre().toFloat(), {});
    // The drag ends through the message loop, which a loaded machine runs late.
    kvo::test::pumpUntil ([&] { return ! panel.dragStarted && ! host->isDragAndDropActive(); }, 5000);
    EXPECT_FALSE (panel.dragStarted);
    EXPECT_FALSE (menuWasOpen());
    EXPECT_FALSE (host->isDragAndDropActive());
}

TEST_F (PanelMouse, KeyBoxMenuShiftsTheKeyWithinTwelveSemitones)
{
    const auto key = panel.keyArea.getCentre().toFloat();
    panel.mouseUp (mouseAt (panel, key));
    EXPECT_FALSE (menuWasOpen()); // no track

    deck.setTrack (makeTrack());
    panel.mouseUp (mouseAt (panel, key));
    EXPECT_TRUE (menuWasOpen());
    panel.mouseUp (mouseAt (panel, { 300, 150 }));
    EXPECT_FALSE (menuWasOpen());

    auto items = menuItems (panel.buildKeyMenu());
    EXPECT_EQ (items[1].first, "KEY SYNC");
    EXPECT_EQ (items[2].first, tr ("keyUp"));
    EXPECT_FALSE (items[4].second); // reset disabled at shift 0

    deck.keyShift.store (12);
    panel.handleKeyMenuResult (2);
    EXPECT_EQ (deck.keyShift.load(), 12);
    EXPECT_TRUE (menuItems (panel.buildKeyMenu())[4].second);
    panel.handleKeyMenuResult (4);
    EXPECT_EQ (deck.keyShift.load(), 0);
    deck.keyShift.store (-12);
    panel.handleKeyMenuResult (3);
    EXPECT_EQ (deck.keyShift.load(), -12);
    panel.handleKeyMenuResult (2);
    EXPECT_EQ (deck.keyShift.load(), -11);
    int keySyncs = 0;
    panel.handleKeyMenuResult (1); // no hook: nothing
    panel.onKeySync = [&] { ++keySyncs; };
    panel.handleKeyMenuResult (1);
    panel.handleKeyMenuResult (0);
    EXPECT_EQ (keySyncs, 1);
    EXPECT_EQ (deck.keyShift.load(), -11);

    // A track without a key: "--" as code and as name.
    auto keyless = makeTrack();
    keyless->key = -1;
    deck.setTrack (keyless);
    const auto menu = panel.buildKeyMenu();
    juce::PopupMenu::MenuItemIterator it (menu);
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.getItem().text, "--  (--)");
}

TEST_F (PanelMouse, DropsAreValidatedBeforeTheHooksRun)
{
    std::vector<juce::File> loads;
    std::vector<int> copies;
    panel.onLoadFile = [&] (const juce::File& f) { loads.push_back (f); };
    panel.onCopyFromDeck = [&] (int from) { copies.push_back (from); };
    auto details = [this] (const juce::String& text) { return juce::DragAndDropTarget::SourceDetails (text, &panel, {}); };

    struct Case
    {
        const char* text;
        bool interested;
    };
    const Case cases[] = { { "deck:0\n/a.mp3", true }, { "deck:1\n/a.mp3", false },
                           { "deck:3", true },         { "deck:4\n/a.mp3", false },
                           { "deck:x", false },        { "file:/a.mp3", true },
                           { "track:/a.mp3", false },  { "", false } };
    for (const auto& c : cases)
        EXPECT_EQ (panel.isInterestedInDragSource (details (c.text)), c.interested) << c.text;

    panel.itemDragEnter (details ("deck:0\n/a.mp3"));
    EXPECT_TRUE (panel.dropHighlight);
    panel.itemDropped (details ("deck:0\n/a.mp3"));
    EXPECT_FALSE (panel.dropHighlight);
    panel.itemDropped (details ("deck:1\n/a.mp3")); // its own deck
    panel.itemDropped (details ("deck:7\n/a.mp3"));
    panel.itemDropped (details ("file:/music/one.mp3\n/music/two.mp3\n/music/three.mp3"));
    panel.itemDropped (details ("file:relative/one.mp3"));
    panel.itemDropped (details ("file:"));
    ASSERT_EQ (copies, std::vector<int>{ 0 });
    ASSERT_EQ (loads.size(), 1u);
    EXPECT_EQ (loads[0].getFullPathName(), "/music/one.mp3");

    EXPECT_TRUE (panel.isInterestedInFileDrag ({ "/x.mp3" }));
    panel.fileDragEnter ({ "/x.mp3" }, 5, 5);
    EXPECT_TRUE (panel.dropHighlight);
    panel.fileDragExit ({ "/x.mp3" });
    EXPECT_FALSE (panel.dropHighlight);
    panel.filesDropped ({ "/music/a.wav", "/music/b.wav" }, 5, 5);
    panel.filesDropped ({}, 5, 5);
    panel.filesDropped ({ "" }, 5, 5);
    panel.filesDropped ({ "b.wav" }, 5, 5);
    ASSERT_EQ (loads.size(), 2u);
    EXPECT_EQ (loads[1].getFullPathName(), "/music/a.wav");

    panel.onLoadFile = nullptr;
    panel.onCopyFromDeck = nullptr;
    panel.itemDropped (details ("deck:0\n/a.mp3")); // unset hooks are skipped
    panel.filesDropped ({ "/music/a.wav" }, 5, 5);
}
